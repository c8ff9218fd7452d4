#pragma once

// A Discovery for tests without Bonjour: services are listed by hand and
// resolve to loopback ports; browses and resolves are counted.
//
//   testing_support::FakeDiscovery fake;      // installed until it goes away
//   fake.add("Phone", phone.port());
//   auto endpoints = testing_support::run(browse(3));

#include "link/discovery.h"
#include "link/error.h"

#include <QHostAddress>
#include <QList>
#include <QString>

namespace testing_support {

class FakeDiscovery : public Discovery {
public:
    struct Service {
        QString name;
        QHostAddress host;
        quint16 port;
    };

    FakeDiscovery() { setDiscovery(this); }
    ~FakeDiscovery() override { setDiscovery(nullptr); }
    FakeDiscovery(const FakeDiscovery &) = delete;
    FakeDiscovery &operator=(const FakeDiscovery &) = delete;

    // Adds a service, or points an existing one (same name) at a new port.
    void add(const QString &name, quint16 port, QHostAddress host = QHostAddress::LocalHost)
    {
        for (Service &s : services)
            if (s.name == name) {
                s.host = host;
                s.port = port;
                return;
            }
        services.append({name, std::move(host), port});
    }

    QCoro::Task<QList<Endpoint>> browse(double) override
    {
        ++browses;
        QList<Endpoint> found;
        for (const Service &s : services) found.append(Endpoint{s.name});
        co_return found;
    }

    QCoro::Task<ResolvedAddress> resolve(Endpoint endpoint) override
    {
        ++resolves;
        for (const Service &s : services)
            if (s.name == endpoint.name) co_return ResolvedAddress{s.host, s.port};
        throw LinkError(QStringLiteral("ต่อไม่ได้: ไม่พบบริการ ") + endpoint.name);
    }

    QList<Service> services;
    int browses = 0;
    int resolves = 0;
};

} // namespace testing_support
