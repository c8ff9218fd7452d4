// quillora-window-shots: a picture of every page of the window, for people to
// look at.
//
//   quillora-window-shots --out DIR [--preview] [--size WxH]... [--wait SECONDS]
//   quillora-window-shots --probe
//
// Loads the window's views over the window's own model and start task, the
// way quillora-link-app does, selects each of the eight pages in turn and
// saves what the window shows as DIR/NN-<page>-<W>x<H>.png (NN: the page's
// place in the sidebar), printing each path on a line of its own.
//
// --preview shows the sample data and uses no network. Without it the start
// task runs against the paired phone, and the pictures wait until the
// projects and their posters have arrived and the model has been quiet for a
// moment, at most --wait seconds (default 30); after that they are taken as
// the window is, and standard error says so.
//
// The page setting lives in a temporary file, so the user's own selection is
// never changed. --probe only opens the display (exit 0 when it can): scripts
// use it to tell whether the display they were given is usable.
#include "app/linkstate.h"
#include "app/window_model.h"
#include "window_setup.h"
#include "worker/worker.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMetaMethod>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

Q_IMPORT_QML_PLUGIN(Quillora_LinkPlugin)

namespace {

using namespace std::chrono_literals;

int fail(const QString &text, int code = 1)
{
    std::fprintf(stderr, "quillora-window-shots: %s\n", qPrintable(text));
    return code;
}

// Runs the event loop until done() holds or the time is up; says which.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(20ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Tells when the model last changed: any of its change signals.
class Quiet : public QObject {
    Q_OBJECT
public:
    explicit Quiet(LinkState &state)
    {
        const QMetaObject *meta = state.metaObject();
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("touched()"));
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            if (meta->method(i).methodType() == QMetaMethod::Signal) connect(&state, meta->method(i), this, slot);
        m_since.start();
    }
    std::chrono::milliseconds since() const { return std::chrono::milliseconds(m_since.elapsed()); }

public slots:
    void touched() { m_since.start(); }

private:
    QElapsedTimer m_since;
};

// The projects are listed and every poster they name has been fetched (or
// refused: its stamp is recorded either way).
bool arrived(const LinkState &state)
{
    if (state.projects().isEmpty()) return false;
    for (const ProjectRow &row : state.projects()) {
        if (!row.hasPoster) continue;
        const auto recorded = state.posterStamp().constFind(row.id);
        if (recorded == state.posterStamp().cend() || *recorded != row.stamp) return false;
    }
    return true;
}

// Whether a picture of the scene is still on its way.
bool imagesLoading(QQuickItem *item)
{
    if (item->inherits("QQuickImageBase") && item->property("status").toInt() == 2 /* Image.Loading */) return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), imagesLoading);
}

// One rendered frame after the scene has settled: bindings run, pictures in.
void settle(QQuickWindow &window)
{
    waitUntil([&] { return !imagesLoading(window.contentItem()); }, 5s);
    bool swapped = false;
    const QMetaObject::Connection c =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&swapped] { swapped = true; });
    window.requestUpdate();
    waitUntil([&] { return swapped; }, 2s);
    QObject::disconnect(c);
}

std::optional<QSize> parseSize(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QSize size(m.captured(1).toInt(), m.captured(2).toInt());
    if (size.width() < 1 || size.height() < 1) return std::nullopt;
    return size;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Quillora"));
    QGuiApplication::setApplicationName(QStringLiteral("QuilloraLink"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillora Link"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Saves a picture of every page of the Quillora Link window"));
    parser.addHelpOption();
    const QCommandLineOption out(QStringLiteral("out"), "Folder for the pictures (made when missing).", "DIR");
    const QCommandLineOption preview(QStringLiteral("preview"), "Sample data, no network.");
    const QCommandLineOption size(QStringLiteral("size"), "Window size; may be repeated (default 1180x820).", "WxH");
    const QCommandLineOption wait(QStringLiteral("wait"), "Longest wait for the phone's projects and posters.", "SECONDS",
                                  QStringLiteral("30"));
    const QCommandLineOption probe(QStringLiteral("probe"), "Only check that the display can be used.");
    parser.addOptions({out, preview, size, wait, probe});
    if (!parser.parse(QCoreApplication::arguments())) return fail(parser.errorText(), 2);
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument ") + parser.positionalArguments().first(), 2);
    if (parser.isSet(probe)) return 0;

    if (!parser.isSet(out) || parser.value(out).isEmpty()) return fail(QStringLiteral("--out DIR is needed"), 2);
    QList<QSize> sizes;
    for (const QString &text : parser.values(size)) {
        const std::optional<QSize> parsed = parseSize(text);
        if (!parsed) return fail(QStringLiteral("--size needs WIDTHxHEIGHT in pixels, got ") + text, 2);
        sizes.append(*parsed);
    }
    if (sizes.isEmpty()) sizes.append(QSize(1180, 820));
    bool waitOK = false;
    const double waitSeconds = parser.value(wait).toDouble(&waitOK);
    if (!waitOK || waitSeconds < 0 || waitSeconds > 600)
        return fail(QStringLiteral("--wait needs a number of seconds from 0 to 600"), 2);

    QTemporaryDir settings;
    if (!settings.isValid()) return fail(QStringLiteral("cannot make a temporary folder: ") + settings.errorString());

    LinkState state;
    Quiet quiet(state);
    LinkWindowModel model(state, Worker::shared(), settings.filePath(QStringLiteral("page.conf")));
    QQmlApplicationEngine engine;
    WindowSetup::prepare(engine, model);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quillora/Link/Main.qml")));
    if (engine.rootObjects().isEmpty()) return fail(QStringLiteral("the window's views did not load"));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) return fail(QStringLiteral("the window's views made no window"));
    for (const QSize &wanted : sizes)
        if (wanted.width() < window->minimumWidth() || wanted.height() < window->minimumHeight())
            return fail(QStringLiteral("--size: the window is at least %1x%2")
                            .arg(window->minimumWidth())
                            .arg(window->minimumHeight()),
                        2);

    const QDir folder(parser.value(out));
    if (!folder.mkpath(QStringLiteral("."))) return fail(QStringLiteral("cannot make the folder ") + folder.path());

    QStringList arguments{QCoreApplication::applicationFilePath()};
    if (parser.isSet(preview)) arguments << QStringLiteral("--preview");
    model.begin(arguments);
    if (!parser.isSet(preview)) {
        const bool ready = waitUntil([&] { return arrived(state) && quiet.since() >= 1s; },
                                     std::chrono::milliseconds(qint64(waitSeconds * 1000)));
        if (!ready)
            fail(QStringLiteral("the phone's projects and posters did not all arrive within %1 s; "
                                "the pictures show the window as it is")
                     .arg(waitSeconds));
    }

    int written = 0;
    for (const QSize &wanted : sizes) {
        window->resize(wanted);
        if (!waitUntil([&] { return window->size() == wanted; }, 5s))
            return fail(QStringLiteral("the window did not take the size %1x%2").arg(wanted.width()).arg(wanted.height()));
        const QStringList &pages = LinkWindowModel::pages();
        for (qsizetype i = 0; i < pages.size(); ++i) {
            model.select(pages[i]);
            settle(*window);
            const QImage picture = window->grabWindow();
            const QString path = folder.absoluteFilePath(QStringLiteral("%1-%2-%3x%4.png")
                                                             .arg(i + 1, 2, 10, QLatin1Char('0'))
                                                             .arg(pages[i])
                                                             .arg(wanted.width())
                                                             .arg(wanted.height()));
            if (picture.isNull() || !picture.save(path)) return fail(QStringLiteral("cannot save ") + path);
            std::printf("%s\n", qPrintable(path));
            std::fflush(stdout);
            ++written;
        }
    }
    model.end();
    return written > 0 ? 0 : 1;
}

#include "main.moc"
