#include "app/linkstate.h"
#include "link/buildstamp.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

#include <cstdio>
#include <cstring>

namespace {

// The window until its pages exist: the app's size limits and dark ground.
class MainWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), QColor(0x16, 0x17, 0x1b));
    }
};

bool asksForVersion(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Answered before any GUI object exists, so it works with no display.
    if (asksForVersion(argc, argv)) {
        const QByteArray line = BuildStamp::line().toUtf8() + '\n';
        const bool written = std::fwrite(line.constData(), 1, size_t(line.size()), stdout) == size_t(line.size());
        return std::fflush(stdout) == 0 && written ? 0 : 1;
    }

    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Quillora"));
    QGuiApplication::setApplicationName(QStringLiteral("QuilloraLink"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillora Link"));

    MainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setTitle(QStringLiteral("Quillora Link"));
    window.setMinimumSize(QSize(980, 700));
    window.resize(1180, 820);
    if (QScreen *screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        window.setPosition(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
    LinkState state;
    window.show();
    return app.exec();
}
