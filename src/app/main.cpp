#include "app/linkstate.h"
#include "app/start_task.h"
#include "app/window_model.h"
#include "first_frame.h"
#include "link/buildstamp.h"
#include "window_setup.h"
#include "worker/worker.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstring>

Q_IMPORT_QML_PLUGIN(Quillora_LinkPlugin)

namespace {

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
    // Names the installed menu entry, so the desktop shows the window under it.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLORA_APP_ID));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Quillora/Link/icons/quillora-icon.png")));
    // Stock controls drawn by the window's own backgrounds, always dark.
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    LinkState state;
    LinkWindowModel model(state, Worker::shared());
    const QStringList arguments = QCoreApplication::arguments();
    // The preview's page shows from the first frame.
    if (const auto preview = StartTask::preview(arguments); preview && preview->page) model.setPageRaw(*preview->page);
    QQmlApplicationEngine engine;
    WindowSetup::prepare(engine, model);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quillora/Link/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) return 1;
    // Opt-in start-up measurement (QUILLORA_FIRST_FRAME, see first_frame.h).
    FirstFrame::reportWhenAsked(window);

    // The start task of this showing, once its first frame is on screen (its
    // first steps read files and start network work the frame need not wait
    // for); it ends when the window goes.
    // Frames may be swapped on the render thread: more than one can be queued
    // before the first reaches the main thread.
    auto started = std::make_shared<QMetaObject::Connection>();
    *started = QObject::connect(window, &QQuickWindow::frameSwapped, &model, [&model, arguments, started] {
        if (!*started) return;
        QObject::disconnect(*started);
        *started = {};
        model.begin(arguments);
    }, Qt::QueuedConnection);
    QObject::connect(window, &QWindow::visibleChanged, &model, [&model](bool shown) {
        if (!shown) model.end();
    });
    QObject::connect(&app, &QGuiApplication::aboutToQuit, &model, &LinkWindowModel::end);
    return app.exec();
}
