// Inside the private namespace with its D-Bus running but no avahi-daemon
// (QUILLORA_NETNS_NO_AVAHI=1).

#include "no_daemon_cases.h"

namespace {
[[maybe_unused]] const bool guarded = [] {
    // Outside the namespace the host's daemon could answer.
    if (qgetenv("QUILLORA_IN_NETNS") != "1" || qgetenv("QUILLORA_NETNS_NO_AVAHI") != "1")
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillora-test/no-bus");
    return true;
}();
} // namespace
