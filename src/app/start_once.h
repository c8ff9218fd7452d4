#pragma once

// When a window's start task begins: at its first frame, or a short while
// after the window is shown when no frame has come by then (a window that
// starts minimised, or on a workspace that is not on screen, is not drawn:
// compositors send hidden windows no frame callbacks). Exactly once per
// gate, whichever comes first.

#include <QObject>
#include <QTimer>
#include <QWindow>

#include <chrono>

class StartOnce : public QObject {
    Q_OBJECT

public:
    // How long after the window is shown the start waits for a frame.
    static constexpr std::chrono::milliseconds defaultGrace{1000};

    // Watches window's showing (it may be shown already); its frames come
    // through frame(). The gate belongs to the window.
    explicit StartOnce(QWindow *window, std::chrono::milliseconds grace = defaultGrace);

    bool begun() const { return m_begun; }

public slots:
    // A frame of the window is on screen.
    void frame();

signals:
    // Emitted once, on the first frame or grace after the window was shown.
    void begin();

private:
    void showing(bool shown);
    void open();

    QTimer m_grace;
    bool m_begun = false;
};
