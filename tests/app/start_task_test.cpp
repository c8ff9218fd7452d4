// The window's start steps and polling loop, against a scripted phone found
// through a fake Discovery with nothing on it.
#include "app/release.h"
#include "app/start_task.h"
#include "link/store.h"
#include "scripted_state.h"
#include "support/fake_discovery.h"
#include "support/testing.h"
#include "worker/worker.h"

#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using app_testing::answering;
using app_testing::Reply;
using app_testing::ScriptedState;
using testing_support::runWithin;

// The project list the scripted phone sends for projects_json: one open project flagged as having
// a poster. In the full pass below, the project_poster call comes right after this refresh.
const QString projects = QStringLiteral(
    R"({"projects":[{"id":"a","line":"A","open":true,"stamp":"1","poster":true}],"trusted":true})");
const QString gallery = QStringLiteral(R"({"groups":[],"current":""})");
const QString mine = QStringLiteral(R"({"templates":[{"id":"my.a","name":"ของฉัน"}]})");
const QString layouts = QStringLiteral(R"({"layouts":[]})");

class StartTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One pair is saved before each test, so a pass that reads the pairs again finds exactly
        // one.
        Store::save({SavedPair{QStringLiteral("p"), QByteArray(32, 'k'), QStringLiteral("iPhone")}});
        // Each of the five methods of a full pass gets one scripted reply. The poster reply is
        // text, not image data, and the expected call order shows the pass still goes on to the
        // later loads.
        state.phone = answering({{"projects_json", {projects}},
                                 {"project_poster", {QStringLiteral("not a picture")}},
                                 {"templates_mine", {mine}},
                                 {"templates_json", {gallery}},
                                 {"layouts_json", {layouts}}});
    }
    testing_support::TempHome home;
    // A discovery that finds nothing. Its browses count shows whether a start looked for phones at
    // all.
    testing_support::FakeDiscovery nothingAround;
    // The release check at start goes to a closed local port, never out.
    ReleaseSite::TestSite site{QStringLiteral("https://127.0.0.1:9"), 2s};
    // The worker is built with no program path, so it cannot come on. The run test checks that it
    // stays off.
    Worker worker{std::nullopt};
    ScriptedState state;
    // Every run test shares this token, and cancelling it is how a test closes the window.
    async::CancelToken cancel;
};

// Only the exact token --preview asks for a preview, wherever it stands. The argument right after
// it, if any, becomes the page, and later arguments are ignored.
TEST(StartTaskPreview, OnlyAnExactArgumentAsksForIt)
{
    struct Case {
        QStringList arguments;
        bool preview;
        std::optional<QString> page;
    };
    const std::vector<Case> cases = {
        {{"app"}, false, std::nullopt},
        {{"app", "--preview"}, true, std::nullopt},
        {{"app", "--preview", "edit"}, true, "edit"},
        {{"app", "-x", "--preview", "ไม่มีหน้านี้", "more"}, true, "ไม่มีหน้านี้"},
        {{"app", "--preview=edit"}, false, std::nullopt},
        {{"app", "--PREVIEW"}, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const auto found = StartTask::preview(c.arguments);
        // This is an ASSERT so that the page is compared only when a preview was found.
        ASSERT_EQ(found.has_value(), c.preview);
        if (found) {
            EXPECT_EQ(found->page, c.page);
        }
    }
}

TEST_F(StartTaskTest, PreviewShowsTheSampleAndNothingElse)
{
    // A preview start fills the state with the sample (nine projects) and returns. It makes no
    // phone call, does no browse and writes no bridge file.
    runWithin(10s, StartTask::run(state, worker, {"app", "--preview", "edit"}, cancel));
    EXPECT_EQ(state.projects().size(), 9);
    EXPECT_EQ(state.calls, 0);
    EXPECT_EQ(nothingAround.browses, 0);
    EXPECT_FALSE(QFile::exists(LinkState::bridge()));
}

TEST_F(StartTaskTest, APassLoadsMoreOnlyWhileThePhoneAnswersAndNoActionRuns)
{
    struct Case {
        const char *name;
        std::function<void(ScriptedState &)> before;
        QStringList calls;
    };
    // The cases differ only in the state before the pass. The call lists give the load order:
    // refresh, then poster, own templates, gallery and layouts.
    const std::vector<Case> cases = {
        {"reachable and idle: every load", [](ScriptedState &) {},
         {"projects_json", "project_poster", "templates_mine", "templates_json", "layouts_json"}},
        {"own templates known: not reloaded",
         [](ScriptedState &s) { s.setMyTemplates({MyTemplate{"my.a", "ของฉัน", ""}}); },
         {"projects_json", "project_poster", "templates_json", "layouts_json"}},
        {"phone away: only the refresh",
         [](ScriptedState &s) {
             // A failing refresh ends the pass, and none of the later loads is tried.
             s.phone = answering({{"projects_json", Reply::failure(QStringLiteral("ต่อไม่ทันเวลา"))}});
         },
         {"projects_json"}},
        {"an action runs: nothing", [](ScriptedState &s) { s.setBusy(QStringLiteral("กำลังทำ")); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh state that shares only the scripted phone, so the recorded
        // methods come from this pass alone.
        ScriptedState s;
        s.phone = state.phone;
        c.before(s);
        runWithin(10s, StartTask::pass(s));
        EXPECT_EQ(s.methods(), c.calls);
        // The pass looked for phones and read the pairs again.
        EXPECT_EQ(s.pairs().size(), 1);
    }
}

TEST_F(StartTaskTest, StartStepsThenPassesUntilCancelled)
{
    // Passes follow each other until the window goes; closing it during the
    // pause ends the loop at once (the pause here is far longer than the
    // test's bound).
    int passes = 0;
    // The wrapper counts refreshes. On the third it queues the cancel through a zero-delay timer
    // rather than cancelling inside the call, so the current pass runs to its end.
    state.phone = [&, phone = state.phone](const QString &method, const Json &params) {
        if (method == QLatin1String("projects_json") && ++passes == 3) QTimer::singleShot(0, &cancel, &async::CancelToken::cancel);
        return phone(method, params);
    };
    // The pause between passes is 10ms. If runWithin returns at all, cancellation ended the loop.
    auto running = StartTask::run(state, worker, {"app"}, cancel, 10ms);
    runWithin(10s, std::move(running));
    // The count is exactly three: the cancel queued during the third pass stops any fourth.
    EXPECT_EQ(passes, 3);
    // The tool's copy and the AI programs came first.
    EXPECT_EQ(state.programs().size(), 2);
    // Claude Code is not here: the worker stays off.
    EXPECT_FALSE(worker.isOn());
}

TEST_F(StartTaskTest, ClosingDuringAPassLetsItFinishWithoutThePause)
{
    // With hold set, the scripted phone parks each call in held instead of answering it. The test
    // can then close the window while the first refresh is still waiting.
    state.hold = true;
    auto running = StartTask::run(state, worker, {"app"}, cancel, 1h);
    // This polls every 5ms until the first call is parked.
    ASSERT_TRUE(testing_support::runWithin(10s, [](ScriptedState &s) -> QCoro::Task<bool> {
        while (s.held.empty()) co_await async::sleep(5ms);
        co_return true;
    }(state)));
    // Cancel first, then answer the parked call. With a 1h pause, finishing within 10s shows that
    // the pause after a cancelled pass is skipped.
    cancel.cancel();
    state.hold = false;
    state.held.front().resolve(projects);
    runWithin(10s, std::move(running));
    // The rest of the pass still ran; no second pass began.
    EXPECT_EQ(state.methods(), QStringList({"projects_json", "project_poster", "templates_mine", "templates_json", "layouts_json"}));
}

TEST_F(StartTaskTest, ClosingBeforeTheFirstPassMakesNone)
{
    // The token is cancelled before run begins, so neither a phone call nor a browse may happen.
    cancel.cancel();
    runWithin(10s, StartTask::run(state, worker, {"app"}, cancel, 1h));
    EXPECT_EQ(state.calls, 0);
    EXPECT_EQ(nothingAround.browses, 0);
}

} // namespace
