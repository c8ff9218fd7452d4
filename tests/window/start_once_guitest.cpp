// When the window's start task begins: at the first frame, or a short while
// after the window is shown when no frame comes (a window nobody draws, as a
// minimised window or one on a hidden workspace), and exactly once.
// Plain windows here are never drawn, so they never have a frame.
#include "app/linkstate.h"
#include "app/start_once.h"
#include "app/window_model.h"
#include "support/testing.h"
#include "worker/worker.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing_support::waitUntil;

constexpr std::chrono::milliseconds grace{300};

// Whether the gate begins again within a few of its grace times.
bool beginsAgain(const QSignalSpy &begun) { return waitUntil([&] { return begun.count() > 1; }, 4 * grace); }

TEST(StartOnce, AWindowShownButNeverDrawnBeginsOnceAfterTheGrace)
{
    struct Case {
        const char *name;
        bool shownBeforeTheGate;  // as a window declared visible is, once loaded
    };
    for (const Case c : {Case{"shown after the gate is made", false}, Case{"already shown", true}}) {
        SCOPED_TRACE(c.name);
        QWindow window;
        if (c.shownBeforeTheGate) window.show();
        auto *gate = new StartOnce(&window, grace);
        QSignalSpy begun(gate, &StartOnce::begin);
        if (!c.shownBeforeTheGate) window.show();
        ASSERT_TRUE(waitUntil([&] { return begun.count() == 1; }, 10s));
        EXPECT_TRUE(gate->begun());
        EXPECT_FALSE(beginsAgain(begun));
    }
}

TEST(StartOnce, TheFirstFrameBeginsAtOnceAndNothingAfterItBeginsAgain)
{
    QWindow window;
    auto *gate = new StartOnce(&window, grace);
    QSignalSpy begun(gate, &StartOnce::begin);
    window.show();
    gate->frame();
    EXPECT_EQ(begun.count(), 1);
    // Neither the grace running out nor later frames, nor showing again.
    gate->frame();
    window.hide();
    window.show();
    gate->frame();
    EXPECT_FALSE(beginsAgain(begun));
}

TEST(StartOnce, AWindowNotShownDoesNotBeginUntilItIsShown)
{
    struct Case {
        const char *name;
        bool shownAndHidden;  // shown, and hidden again before the grace ran out
    };
    for (const Case c : {Case{"never shown", false}, Case{"hidden again at once", true}}) {
        SCOPED_TRACE(c.name);
        QWindow window;
        auto *gate = new StartOnce(&window, grace);
        QSignalSpy begun(gate, &StartOnce::begin);
        if (c.shownAndHidden) {
            window.show();
            window.hide();
        }
        EXPECT_FALSE(waitUntil([&] { return begun.count() > 0; }, 4 * grace));
        window.show();
        EXPECT_TRUE(waitUntil([&] { return begun.count() == 1; }, 10s));
        EXPECT_FALSE(beginsAgain(begun));
    }
}

TEST(StartOnce, TheModelOfAWindowNeverDrawnStartsOnce)
{
    testing_support::TempHome home;
    QTemporaryDir settings;
    LinkState state;
    Worker worker{std::nullopt};
    LinkWindowModel model(state, worker, settings.filePath(QStringLiteral("settings.ini")));
    QSignalSpy runs(&model, &LinkWindowModel::runningChanged);
    QWindow window;
    auto *gate = new StartOnce(&window, grace);
    // As the app wires it; the sample data show that the start ran.
    QObject::connect(gate, &StartOnce::begin, &model,
                     [&] { model.begin({QStringLiteral("app"), QStringLiteral("--preview")}); });
    window.show();
    ASSERT_TRUE(waitUntil([&] { return runs.count() == 1; }, 10s));
    EXPECT_EQ(state.projects().size(), 9);
    EXPECT_FALSE(waitUntil([&] { return runs.count() > 1; }, 4 * grace));
}

} // namespace

// A window needs the GUI application (headless: the offscreen platform).
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
