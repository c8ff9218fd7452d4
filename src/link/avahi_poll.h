#pragma once

#include <avahi-common/watch.h>

// Avahi's poll interface served by the Qt event loop of the thread that uses
// it: watches are socket notifiers and time-outs precise timers, so every
// Avahi callback runs on that loop, one after another, like any other event.
// The returned object is static; it needs no freeing.
const AvahiPoll *qtAvahiPoll();
