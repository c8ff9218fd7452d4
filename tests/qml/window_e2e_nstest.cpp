// The whole window against the stand-in phone, found over Bonjour in the
// test's own network namespace: the real model, the real polling loop and
// the real views, driven as a person would through the controls.
#include "app/linkstate.h"
#include "app/release.h"
#include "app/window_model.h"
#include "support/phone_sim.h"
#include "support/testing.h"
#include "window_setup.h"
#include "worker/worker.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>

Q_IMPORT_QML_PLUGIN(Quillora_LinkPlugin)

namespace {

using namespace std::chrono_literals;
using testing_support::PhoneSim;

// Spins the event loop until done() holds; false after the limit.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 30s)
{
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    if (!from) return nullptr;
    if (from->objectName() == name) return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = findItem(child, name)) return found;
    return nullptr;
}

class WindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
        PhoneSim::Options options;
        options.name = QStringLiteral("Window Test Phone");
        options.publish = true;
        phone = std::make_unique<PhoneSim>(options);
    }
    void TearDown() override
    {
        // The loop's pass under way ends first: its calls hold the model.
        if (model) {
            model->end();
            EXPECT_TRUE(waitUntil([&] { return !model->running(); }, 30s)) << "the polling loop did not end";
        }
        engine.reset();
    }

    // The window over a fresh model, its start task running with a short
    // pause between passes.
    void open()
    {
        state = std::make_unique<LinkState>();
        model = std::make_unique<LinkWindowModel>(*state, worker, home.path() + QStringLiteral("/settings.ini"));
        model->setPause(300ms);
        engine = std::make_unique<QQmlApplicationEngine>();
        WindowSetup::prepare(*engine, *model);
        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Quillora/Link/Main.qml")));
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
        model->begin({QStringLiteral("quillora-link-app")});
    }

    QQuickItem *item(const QString &name) { return findItem(window->contentItem(), name); }
    // Waits for a visible, enabled control and clicks its centre.
    bool click(const QString &name)
    {
        QQuickItem *found = nullptr;
        if (!waitUntil([&] {
                found = item(name);
                return found && found->isVisible() && found->isEnabled();
            }, 20s))
            return false;
        window->requestActivate();
        const QPointF centre = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        return true;
    }
    void show(const QString &page)
    {
        model->setPageRaw(page);
        QCoreApplication::processEvents();
    }

    testing_support::TempHome home;
    // The release check at start goes to a closed local port, never out.
    ReleaseSite::TestSite site{QStringLiteral("https://127.0.0.1:9"), 2s};
    std::unique_ptr<PhoneSim> phone;
    Worker worker{std::nullopt};
    std::unique_ptr<LinkState> state;
    std::unique_ptr<LinkWindowModel> model;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
};

TEST_F(WindowEndToEnd, APosterFromThePhoneReachesItsTile)
{
    phone->pairWith({QStringLiteral("pair-1"), QByteArray(32, 'k'), QStringLiteral("iPhone ทดสอบ")});
    ASSERT_TRUE(phone->start()) << phone->failure().toStdString();
    open();
    show(QStringLiteral("projects"));

    ASSERT_TRUE(waitUntil([&] { return !state->projects().isEmpty(); })) << "the loop listed the projects";
    const ProjectRow first = state->projects().first();
    ASSERT_TRUE(first.hasPoster);
    QQuickItem *picture = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *tile = item(QStringLiteral("tile-") + first.id);
        picture = tile ? findItem(tile, QStringLiteral("posterImage")) : nullptr;
        return picture && picture->isVisible() && picture->property("status").toInt() == 1 /* Image.Ready */;
    })) << "the poster shows on the tile of " << first.id.toStdString();
    EXPECT_FALSE(findItem(item(QStringLiteral("tile-") + first.id), QStringLiteral("posterPlaceholder"))->isVisible());
    EXPECT_FALSE(phone->requests(QStringLiteral("project_poster")).empty());

    // A click on the tile picks it; nothing goes to the phone for that.
    const size_t opensBefore = phone->requests(QStringLiteral("open_project")).size();
    ASSERT_TRUE(click(QStringLiteral("tile-") + first.id));
    EXPECT_EQ(state->picked(), first.id);
    EXPECT_EQ(phone->requests(QStringLiteral("open_project")).size(), opensBefore);
}

} // namespace

int main(int argc, char **argv)
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
