#pragma once

// A Discovery for tests without Bonjour: services are listed by hand and
// resolve to loopback ports; browses and resolves are counted.
//
//   testing_support::FakeDiscovery fake;      // installed until it goes away
//   fake.add("Phone", phone.port());
//   fake.addAddress("Phone", other.port());   // tried when the first cannot be reached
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
        QList<ResolvedAddress> addresses;  // in the order resolve gives them
    };

    FakeDiscovery() { setDiscovery(this); }
    ~FakeDiscovery() override { setDiscovery(nullptr); }
    FakeDiscovery(const FakeDiscovery &) = delete;
    FakeDiscovery &operator=(const FakeDiscovery &) = delete;

    // Adds a service, or points an existing one (same name) at one new address.
    void add(const QString &name, quint16 port, QHostAddress host = QHostAddress::LocalHost)
    {
        if (Service *s = find(name)) {
            s->addresses = {ResolvedAddress{std::move(host), port}};
            return;
        }
        services.append({name, {ResolvedAddress{std::move(host), port}}});
    }

    // One more address of a service, after those it has.
    void addAddress(const QString &name, quint16 port, QHostAddress host = QHostAddress::LocalHost)
    {
        if (Service *s = find(name))
            s->addresses.append(ResolvedAddress{std::move(host), port});
        else
            services.append({name, {ResolvedAddress{std::move(host), port}}});
    }

    QCoro::Task<QList<Endpoint>> browse(double) override
    {
        ++browses;
        QList<Endpoint> found;
        for (const Service &s : services) found.append(Endpoint{s.name});
        co_return found;
    }

    QCoro::Task<QList<ResolvedAddress>> resolve(Endpoint endpoint, const async::CancelToken *cancel) override
    {
        ++resolves;
        if (cancel && cancel->isCancelled()) throw LinkError(QStringLiteral("การเชื่อมถูกปิด"));
        if (const Service *s = find(endpoint.name); s && !s->addresses.isEmpty()) co_return s->addresses;
        throw LinkError(QStringLiteral("ต่อไม่ได้: ไม่พบบริการ ") + endpoint.name);
    }

    QList<Service> services;
    int browses = 0;
    int resolves = 0;

private:
    Service *find(const QString &name)
    {
        for (Service &s : services)
            if (s.name == name) return &s;
        return nullptr;
    }
};

} // namespace testing_support
