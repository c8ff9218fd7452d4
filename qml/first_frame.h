#pragma once

// An opt-in report of a window's first frame, for start-up measurements:
// with QUILLORA_FIRST_FRAME=1 in the environment the program writes
//
//   first-frame <CLOCK_MONOTONIC in nanoseconds>
//
// to standard error when the window's first frame has been swapped onto the
// screen; with QUILLORA_FIRST_FRAME=quit it then quits as well. A measuring
// program reads the same clock just before it starts this one. Header-only,
// so a bare comparison window can use it without the views.

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace FirstFrame {

inline void reportWhenAsked(QQuickWindow *window)
{
    const QByteArray mode = qgetenv("QUILLORA_FIRST_FRAME");
    if (mode != "1" && mode != "quit") return;
    const bool quit = mode == "quit";
    auto done = std::make_shared<std::atomic_bool>(false);
    // frameSwapped comes from the render thread when there is one: read the
    // clock there, at once, and leave the quitting to the main thread.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [done, quit] {
            if (done->exchange(true)) return;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            char line[64];
            const int n = std::snprintf(line, sizeof line, "first-frame %lld\n",
                                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            if (n > 0 && ::write(STDERR_FILENO, line, size_t(n)) < 0) {
                // Nothing else to say it with.
            }
            if (quit)
                QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); },
                                          Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

} // namespace FirstFrame
