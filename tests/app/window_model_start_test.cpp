// The window's start of a job: who thinks, when the worker is switched on,
// what reaches the phone and the note when nothing may start; the start
// cards, the start button's enabling and the picked project it names.
#include "app/window_model.h"
#include "scripted_state.h"
#include "support/testing.h"
#include "worker_testing.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace {

using app_testing::answering;
using app_testing::projectList;
using app_testing::projectRow;
using app_testing::ScriptedState;
using worker_testing::ClaudeHome;

// This is the single pairing every case starts from.
const SavedPair aPair{QStringLiteral("pair-1"), QByteArray(32, 'k'), QStringLiteral("iPhone")};

class WindowStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A worker switched on waits long between its tries, so its status
        // stays put while a case runs.
        found.setTiming({.pause = std::chrono::minutes(1)});
        state.setPairs({aPair});
        state.take(projectList({projectRow("p1", true), projectRow("p2")}));
        state.setPicked(QStringLiteral("p1"));
        // Only run_start and projects_json are scripted. The cases that send wait for run_start's
        // reply text to appear as the start note.
        state.phone = answering({{"run_start", {QStringLiteral("เริ่มตัดแล้ว")}},
                                 {"projects_json", {projectList({projectRow("p1", true), projectRow("p2")})}}});
    }
    // Each call builds a fresh model over the shared state and the given worker, with its settings
    // file in the temporary home.
    std::unique_ptr<LinkWindowModel> modelWith(Worker &worker)
    {
        return std::make_unique<LinkWindowModel>(state, worker, claude.home.path() + QStringLiteral("/settings.ini"));
    }

    // A temporary HOME with the stand-in claude and no pairing file, so a
    // worker switched on looks for no phone on any network.
    ClaudeHome claude;
    // missing has no program path, so switching it on leaves it off with a not-found status.
    Worker found{claude.claude};
    Worker missing{std::nullopt};
    ScriptedState state;
};

// The computer thinks only in one or many mode with the computer chosen. Then a worker that is off
// gets switched on; if it cannot come on, nothing is sent and the note says why. Manual mode never
// touches the worker and always sends on_computer false.
TEST_F(WindowStartTest, TheComputerThinksOnlyWhenChosenAndItsWorkerIsOn)
{
    struct Case {
        const char *name;
        const char *mode;
        bool useComputer;
        bool claudeFound;
        bool workerOnBefore;
        // Then:
        bool workerOn;
        bool sent;
        bool onComputer;        // when sent
        const char *failure;    // the note when not sent
    };
    // A worker never switched on gives the first note. One switched on before without the program
    // gives the second, which embeds its status text in parentheses.
    const char *offNote = "คอมเครื่องนี้ยังคิดงานไม่ได้ (ปิดอยู่) จึงยังไม่ได้เริ่ม · ถ้าจะใช้คีย์ API ในมือถือ เลือก คีย์ API ในมือถือ ที่ AI ที่คิด";
    const char *notFoundNote =
        "คอมเครื่องนี้ยังคิดงานไม่ได้ (ไม่พบ Claude Code ในคอมเครื่องนี้ (ติดตั้งและล็อกอินก่อน: claude.com/product/claude-code)) "
        "จึงยังไม่ได้เริ่ม · ถ้าจะใช้คีย์ API ในมือถือ เลือก คีย์ API ในมือถือ ที่ AI ที่คิด";
    const std::vector<Case> cases = {
        {"one clip, computer, Claude Code found, worker off: switched on", "one", true, true, false, true, true, true, nullptr},
        {"many clips, computer, worker already on", "many", true, true, true, true, true, true, nullptr},
        {"one clip, computer, no Claude Code: not started", "one", true, false, false, false, false, false, offNote},
        {"many clips, computer, no Claude Code, tried before: its status in the note", "many", true, false, true, false, false,
         false, notFoundNote},
        {"by hand, computer chosen, worker off: never switched on", "manual", true, true, false, false, true, false, nullptr},
        {"by hand, computer chosen, worker on: left on, phone thinks", "manual", true, true, true, true, true, false, nullptr},
        {"by hand, computer chosen, no Claude Code: still starts", "manual", true, false, false, false, true, false, nullptr},
        {"one clip, phone's key, worker off: left off", "one", false, true, false, false, true, false, nullptr},
        {"many clips, phone's key, worker on: left on", "many", false, true, true, true, true, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The worker is chosen by whether the program is found.
        Worker &worker = c.claudeFound ? found : missing;
        // Switching missing on beforehand is what puts its not-found status into the failure note.
        worker.set(c.workerOnBefore);
        const QString statusBefore = worker.status();
        auto model = modelWith(worker);
        // Clears the calls recorded by earlier cases on the shared state.
        state.sent.clear();
        state.setStartMode(c.mode);
        state.setUseComputer(c.useComputer);
        state.setStartLength(QStringLiteral("90 วิ"));
        state.setStartCaptions(false);
        state.setStartKeep(true);
        state.setStartCount(7);
        state.setStartSplit(QStringLiteral("topics"));
        // startOK is set opposite to the expected outcome, so the later check proves startJob
        // itself set it.
        state.setStartOK(!c.sent);
        // A leftover note, so the failure cases show that the note was replaced.
        state.setStartNote(QStringLiteral("ครั้งก่อน"));

        model->startJob();
        if (c.sent) {
            // Waits up to 5s for run_start's scripted reply to land as the start note.
            ASSERT_TRUE(worker_testing::waitUntil([&] { return state.startNote() == QStringLiteral("เริ่มตัดแล้ว"); }, std::chrono::seconds(5)));
            EXPECT_TRUE(state.startOK());
            ASSERT_FALSE(state.sent.empty());
            EXPECT_EQ(state.sent.front().method, QStringLiteral("run_start"));
            // one and manual modes send mode, length, captions, keep_original and on_computer.
            // count (7) and split_mode are added only for many.
            Json expected = {{"mode", c.mode},        {"length", "90 วิ"},       {"captions", false},
                             {"keep_original", true}, {"on_computer", c.onComputer}};
            if (std::string(c.mode) == "many") {
                expected["count"] = 7;
                expected["split_mode"] = "topics";
            }
            EXPECT_EQ(state.sent.front().params, expected) << state.sent.front().params.dump();
        } else {
            // Spins the event loop briefly so that any late call would be recorded before checking
            // that none went out.
            worker_testing::spin(50);
            EXPECT_TRUE(state.sent.empty());
            EXPECT_FALSE(state.startOK());
            EXPECT_EQ(state.startNote(), QString::fromUtf8(c.failure));
        }
        EXPECT_EQ(worker.isOn(), c.workerOn);
        // When the on state did not change, the status text must be unchanged too. A restart would
        // move the status even if the worker ended where it began.
        if (c.workerOn == c.workerOnBefore) {
            EXPECT_EQ(worker.status(), statusBefore) << "the worker was not touched";
        }
        // Switches the worker off so the next case starts only from its own workerOnBefore.
        worker.set(false);
    }
}

// A tap always sets the tapped mode. The "ai" length survives only on many and otherwise falls
// back to the 60-second length; every other length is kept.
TEST_F(WindowStartTest, StartCardsSetTheModeAndDropTheAiLengthOutsideManyClips)
{
    struct Case {
        const char *name;
        const char *modeBefore;
        const char *lengthBefore;
        const char *tapped;
        const char *lengthAfter;
    };
    const std::vector<Case> cases = {
        {"many with ai, tap one", "many", "ai", "one", "60 วิ"},
        {"many with ai, tap by hand", "many", "ai", "manual", "60 วิ"},
        {"many with ai, tap many again", "many", "ai", "many", "ai"},
        {"one with 30, tap by hand", "one", "30 วิ", "manual", "30 วิ"},
        {"by hand with no limit, tap many", "manual", "ไม่จำกัด", "many", "ไม่จำกัด"},
        {"one with 90, tap one again", "one", "90 วิ", "one", "90 วิ"},
    };
    auto model = modelWith(missing);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.setStartMode(c.modeBefore);
        state.setStartLength(c.lengthBefore);
        model->tapStartCard(c.tapped);
        EXPECT_EQ(state.startMode(), QString::fromUtf8(c.tapped));
        EXPECT_EQ(state.startLength(), QString::fromUtf8(c.lengthAfter));
    }
    // Card taps change only local state, so no call reaches the phone.
    EXPECT_EQ(state.calls, 0);
}

TEST_F(WindowStartTest, StartIsEnabledOnlyIdlePairedAndWithAPick)
{
    auto model = modelWith(missing);
    // This walks all eight masks: bit 0 is busy, bit 1 paired, bit 2 picked. For example, mask 6
    // (idle, paired, picked) is the only one enabled.
    for (int mask = 0; mask < 8; ++mask) {
        const bool busy = mask & 1, paired = mask & 2, picked = mask & 4;
        SCOPED_TRACE(testing::Message() << "busy " << busy << ", paired " << paired << ", picked " << picked);
        state.setBusy(busy ? std::optional(QStringLiteral("กำลังทำ…")) : std::nullopt);
        state.setPairs(paired ? QList<SavedPair>{aPair} : QList<SavedPair>{});
        state.setPicked(picked ? std::optional(QStringLiteral("p2")) : std::nullopt);
        EXPECT_EQ(model->canStart(), !busy && paired && picked);
    }

    struct Case {
        const char *name;
        std::optional<QString> picked;
        bool canStart;
    };
    // canStart looks only for a non-empty pick; it does not check that the pick is still listed.
    const std::vector<Case> cases = {
        {"a pick no longer listed still starts", QStringLiteral("gone"), true},
        {"an empty pick does not", QString(), false},
    };
    state.setBusy(std::nullopt);
    state.setPairs({aPair});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.setPicked(c.picked);
        EXPECT_EQ(model->canStart(), c.canStart);
    }
}

// Each change of busy, pairs or pick emits enablingChanged exactly once, so the counts go up by
// one per step.
TEST_F(WindowStartTest, EnablingTellsItsReadersOfEachInput)
{
    auto model = modelWith(missing);
    QSignalSpy enabling(model.get(), &LinkWindowModel::enablingChanged);
    state.setBusy(QStringLiteral("กำลังทำ…"));
    EXPECT_EQ(enabling.count(), 1);
    state.setPairs({});
    EXPECT_EQ(enabling.count(), 2);
    state.setPicked(QStringLiteral("p2"));
    EXPECT_EQ(enabling.count(), 3);
}

// The pick is matched against the current project list. A pick that is unlisted or absent gives
// false and an empty name.
TEST_F(WindowStartTest, ThePickedProjectIsNamedOnlyWhileListed)
{
    auto model = modelWith(missing);
    QSignalSpy picked(model.get(), &LinkWindowModel::pickedChanged);
    struct Case {
        const char *name;
        std::optional<QString> picked;
        bool listed;
        QString name_;
    };
    // quiet has an empty name, so a listed pick can still name nothing.
    ProjectRow unnamed{.id = "quiet", .line = "", .open = false, .name = "", .length = "", .detail = "", .stamp = "", .hasPoster = false};
    ProjectRow named{.id = "p1", .line = "งานแรก", .open = true, .name = "งานแรก", .length = "", .detail = "", .stamp = "", .hasPoster = false};
    state.setProjects({named, unnamed});
    const std::vector<Case> cases = {
        {"listed", QStringLiteral("p1"), true, QStringLiteral("งานแรก")},
        {"listed with an empty name", QStringLiteral("quiet"), true, QString()},
        {"no longer listed", QStringLiteral("gone"), false, QString()},
        {"none", std::nullopt, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.setPicked(c.picked);
        EXPECT_EQ(model->pickedListed(), c.listed);
        EXPECT_EQ(model->pickedName(), c.name_);
    }
    // The list changing under a pick tells too.
    state.setPicked(QStringLiteral("quiet"));
    // Dropping the picked row must emit pickedChanged even though the pick itself stays the same.
    const qsizetype before = picked.count();
    state.setProjects({named});
    EXPECT_GT(picked.count(), before);
    EXPECT_FALSE(model->pickedListed());
}

// rows() follows the state's project list: two rows from SetUp, then one once take replaces the
// list.
TEST_F(WindowStartTest, TheRowsFollowTheStatesProjects)
{
    auto model = modelWith(missing);
    ASSERT_NE(model->rows(), nullptr);
    EXPECT_EQ(model->rows()->projects()->rowCount(), 2);
    state.take(projectList({projectRow("p3")}));
    ASSERT_EQ(model->rows()->projects()->rowCount(), 1);
    EXPECT_EQ(model->rows()->projects()->rows()[0].value("id"), QStringLiteral("p3"));
}

} // namespace
