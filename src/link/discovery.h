#pragma once

#include "channel.h"
#include "wire.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

inline constexpr char serviceType[] = "_quillora-link._tcp";

// One Bonjour service as the browser reported it.
struct Endpoint {
    QString name;
    QString type = serviceType;
    QString domain = QStringLiteral("local");
    int interfaceIndex = -1;  // AVAHI_IF_UNSPEC
    int protocol = -1;        // AVAHI_PROTO_UNSPEC
    bool operator==(const Endpoint &) const = default;
};

struct ResolvedAddress {
    QHostAddress host;
    quint16 port = 0;
};

// Finds services and resolves them. The programs use Avahi; unit tests of the
// call client put a fake in its place.
class Discovery {
public:
    virtual ~Discovery() = default;
    // The current result set after the settle rule; never fails.
    virtual QCoro::Task<QList<Endpoint>> browse(double seconds) = 0;
    // Fails with "ต่อไม่ได้: " followed by the resolver's own error text.
    virtual QCoro::Task<ResolvedAddress> resolve(Endpoint endpoint) = 0;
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
// Opens a keyed channel to one service: resolve, TCP with keep-alive, the
// 8-second open time-out, then the four handshake steps.
QCoro::Task<Connection> connect(Endpoint endpoint, QString mode, QString id, QByteArray secret);
