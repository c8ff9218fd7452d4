/*
 * Writes each event as one compact JSON line on stdout, flushed immediately.
 */
#include "events.h"

#include <cstdio>

void emitEvent(const Json &event)
{
    const std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}
