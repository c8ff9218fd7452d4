#pragma once

#include "discovery.h"

#include <chrono>

// Discovery over the Avahi daemon (through D-Bus). Every browse and every
// resolve makes its own client, so nothing is shared between calls and a
// daemon that restarts costs nothing. All Avahi callbacks run on the Qt event
// loop of the calling thread.
class AvahiDiscovery : public Discovery {
public:
    // How long a resolve may take; as long as a connection's open time-out.
    static constexpr std::chrono::milliseconds defaultResolveTimeout = openTimeout;
    // How long the other instances of a service may still answer once one
    // has given an address.
    static constexpr std::chrono::milliseconds graceTime{1000};
    // How long a browse waits after a change that leaves a non-empty list.
    static constexpr std::chrono::milliseconds settleTime{400};

    explicit AvahiDiscovery(std::chrono::milliseconds resolveTimeout = defaultResolveTimeout)
        : m_resolveTimeout(resolveTimeout) {}

    QCoro::Task<QList<Endpoint>> browse(double seconds) override;
    QCoro::Task<QList<ResolvedAddress>> resolve(Endpoint endpoint, const async::CancelToken *cancel) override;

private:
    std::chrono::milliseconds m_resolveTimeout;
};
