#pragma once

#include "async.h"
#include "channel.h"
#include "json_text.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

inline constexpr char serviceType[] = "_quillora-link._tcp";

// How long one connection may take to open and finish the handshake; a
// resolve has as long.
inline constexpr std::chrono::milliseconds openTimeout{8000};

// One Bonjour service (name, type, domain) with every place the browser saw it.
struct Endpoint {
    // The browser reports a service once per interface and protocol it is
    // seen on (IPv4 and IPv6 on nearly every network).
    struct Instance {
        int interfaceIndex = -1;  // AVAHI_IF_UNSPEC
        int protocol = -1;        // AVAHI_PROTO_UNSPEC
        bool operator==(const Instance &) const = default;
    };

    QString name;
    QString type = serviceType;
    QString domain = QStringLiteral("local");
    // In the order the browser reported them; empty (a service known by name
    // alone): looked for on every interface, over IPv4 and IPv6.
    QList<Instance> instances = {};

    bool sameService(const Endpoint &other) const
    {
        return name == other.name && type == other.type && domain == other.domain;
    }
    bool operator==(const Endpoint &) const = default;
};

struct ResolvedAddress {
    QHostAddress host;  // a link-local IPv6 address carries its interface as scope
    quint16 port = 0;
    bool operator==(const ResolvedAddress &) const = default;
};

// Finds services and resolves them. The programs use Avahi; unit tests of the
// call client put a fake in its place.
class Discovery {
public:
    virtual ~Discovery() = default;
    // Each service once, in order of first appearance, after the settle rule;
    // never fails.
    virtual QCoro::Task<QList<Endpoint>> browse(double seconds) = 0;
    // The addresses to try: IPv4 first, then IPv6, each once. Fails only when
    // none resolves: "ต่อไม่ได้: " followed by the resolver's own error text,
    // "ต่อไม่ทันเวลา" after the open time-out, "การเชื่อมถูกปิด" once cancel
    // fires (everything is released at once).
    virtual QCoro::Task<QList<ResolvedAddress>> resolve(Endpoint endpoint, const async::CancelToken *cancel) = 0;
};

// The discovery in use (Avahi unless a test installed another).
Discovery &discovery();
// Installs d (owned by the caller) in place of Avahi; nullptr restores Avahi.
void setDiscovery(Discovery *d);

// The phone app's services on the network, honouring QUILLORA_LINK_DEVICE.
QCoro::Task<QList<Endpoint>> browse(double seconds);

struct Connection {
    std::shared_ptr<LinkChannel> channel;
    Json hello;  // the phone's step-4 answer
};
// Opens a keyed channel to one service: resolve, then per address TCP with
// keep-alive and the four handshake steps, all within `bound`. Only a failure
// to establish TCP moves on to the next address; once connected, the
// handshake's outcome is final. When cancel fires, fails at once with
// "การเชื่อมถูกปิด" and leaves nothing open.
QCoro::Task<Connection> connect(Endpoint endpoint, QString mode, QString id, QByteArray secret,
                                const async::CancelToken *cancel = nullptr,
                                std::chrono::milliseconds bound = openTimeout);
