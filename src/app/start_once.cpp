#include "start_once.h"

StartOnce::StartOnce(QWindow *window, std::chrono::milliseconds grace) : QObject(window)
{
    m_grace.setSingleShot(true);
    m_grace.setInterval(grace);
    connect(&m_grace, &QTimer::timeout, this, &StartOnce::open);
    connect(window, &QWindow::visibleChanged, this, &StartOnce::showing);
    // A window declared visible is shown while it is loaded, before anyone
    // could watch for it.
    if (window->isVisible()) showing(true);
}

void StartOnce::frame() { open(); }

void StartOnce::showing(bool shown)
{
    if (m_begun) return;
    // Counted from the latest showing: a window hidden again before its
    // start has nothing to start for.
    if (shown)
        m_grace.start();
    else
        m_grace.stop();
}

void StartOnce::open()
{
    if (m_begun) return;
    m_begun = true;
    m_grace.stop();
    emit begin();
}
