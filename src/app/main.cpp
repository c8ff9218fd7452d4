#include "app/linkstate.h"
#include "app/single_instance.h"
#include "app/start_once.h"
#include "app/start_task.h"
#include "app/window_model.h"
#include "first_frame.h"
#include "link/buildstamp.h"
#include "window_setup.h"
#include "worker/worker.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstring>
#include <memory>

Q_IMPORT_QML_PLUGIN(Quillora_LinkPlugin)

namespace {

Q_LOGGING_CATEGORY(lcWindow, "quillora.window", QtInfoMsg)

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

    const QStringList arguments = QCoreApplication::arguments();
    const auto preview = StartTask::preview(arguments);
    // One window per user: a later start brings the running one forward
    // and ends. The preview shows no user data and is left out.
    std::unique_ptr<SingleInstance> instance;
    if (!preview) {
        instance = std::make_unique<SingleInstance>(SingleInstance::runtimeFolder(), SingleInstance::dataFolder());
        // The desktop's token for this start lets the running window come
        // forward in its place (Wayland).
        switch (instance->claim(qgetenv("XDG_ACTIVATION_TOKEN"))) {
        case SingleInstance::Start::First:
            break;
        case SingleInstance::Start::HandedOver:
            return 0;
        case SingleInstance::Start::NoAnswer:
            std::fputs("quillora-link-app: Quillora Link เปิดอยู่แล้ว แต่หน้าต่างที่เปิดอยู่ไม่ตอบ\n", stderr);
            return 1;
        }
    }

    LinkState state;
    LinkWindowModel model(state, Worker::shared());
    // The preview's page shows from the first frame.
    if (preview && preview->page) model.setPageRaw(*preview->page);
    QQmlApplicationEngine engine;
    WindowSetup::prepare(engine, model);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quillora/Link/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) return 1;
    // Opt-in start-up measurement (QUILLORA_FIRST_FRAME, see first_frame.h).
    FirstFrame::reportWhenAsked(window);

    if (instance)
        QObject::connect(instance.get(), &SingleInstance::activated, window, [window](const QByteArray &token) {
            qCDebug(lcWindow, "another start asked for the window: bringing it forward");
            if (!token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token);
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
            window->show();
            window->raise();
            window->requestActivate();
        });

    // The start task of this showing, once its first frame is on screen (its
    // first steps read files and start network work the frame need not wait
    // for), or soon after the window is shown when no frame comes (a window
    // that is minimised or on a hidden workspace is not drawn); it ends when
    // the window goes. Frames may be swapped on the render thread.
    auto *start = new StartOnce(window);
    const QMetaObject::Connection frames =
        QObject::connect(window, &QQuickWindow::frameSwapped, start, &StartOnce::frame, Qt::QueuedConnection);
    QObject::connect(start, &StartOnce::begin, &model, [&model, arguments, frames] {
        // Later frames have nothing to start: no event per frame for them.
        QObject::disconnect(frames);
        model.begin(arguments);
    });
    QObject::connect(window, &QWindow::visibleChanged, &model, [&model](bool shown) {
        if (!shown) model.end();
    });
    QObject::connect(&app, &QGuiApplication::aboutToQuit, &model, &LinkWindowModel::end);
    return app.exec();
}
