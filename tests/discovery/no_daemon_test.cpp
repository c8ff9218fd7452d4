// Without any system bus: the client library cannot even reach D-Bus.

#include <QByteArray>
#include <QtGlobal>

namespace {
// Before anything talks to D-Bus (it reads the address once per process).
[[maybe_unused]] const bool busPointedNowhere = [] {
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillora-test/no-bus");
    return true;
}();
} // namespace

#include "no_daemon_cases.h"
