/*
 * Uses the discovery a test installed when one is set, otherwise a single Avahi instance built on
 * first use.
 */
#include "discovery.h"

#include "discovery_avahi.h"

namespace {
Discovery *installed = nullptr;
}

Discovery &discovery()
{
    if (installed) return *installed;
    static AvahiDiscovery avahi;
    return avahi;
}

void setDiscovery(Discovery *d) { installed = d; }

QCoro::Task<QList<Endpoint>> browse(double seconds) { return discovery().browse(seconds); }
