// The edit card's actions in the window model: the worker is switched on
// before a command goes out, the phone hears whether this computer thinks,
// proposals are numbered from 1, and sending is enabled only for a command
// with more than blanks.
#include "app/window_model.h"
#include "scripted_state.h"
#include "support/testing.h"
#include "worker_testing.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using app_testing::answering;
using app_testing::projectList;
using app_testing::projectRow;
using app_testing::Reply;
using app_testing::ScriptedState;
using worker_testing::ClaudeHome;
using worker_testing::waitUntil;

// The parameters of each call of a method as the phone received them, as
// JSON text.
std::vector<std::string> paramsOf(const ScriptedState &s, const QString &method)
{
    std::vector<std::string> out;
    for (const auto &sent : s.sent)
        if (sent.method == method) out.push_back(sent.params.dump());
    return out;
}
using Texts = std::vector<std::string>;

// A model over a scripted phone with one project, open and chosen, and a
// worker with the stand-in Claude Code or without any.
class EditModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.phone = answering({
            {QStringLiteral("run_edit"), Reply{QStringLiteral("แก้แล้ว")}},
            {QStringLiteral("list_proposals"), Reply{QStringLiteral("ไม่มีข้อเสนอ")}},
            {QStringLiteral("resolve_proposals"), Reply{QStringLiteral("รับแล้ว")}},
        });
        state.take(projectList({projectRow("a", true)}));
        state.setPicked(QStringLiteral("a"));
    }

    void makeModel(bool claudeFound)
    {
        worker = std::make_unique<Worker>(claudeFound ? std::optional(claude.claude) : std::nullopt);
        // No retry of the connection while a test runs: its status moves
        // only by what the test does.
        worker->setTiming({.pause = std::chrono::hours(1)});
        model = std::make_unique<LinkWindowModel>(state, *worker, claude.home.path() + QStringLiteral("/settings.ini"));
    }

    // Sends the command and waits until the proposals were read after it.
    void sendAndWait()
    {
        model->send();
        ASSERT_TRUE(waitUntil([this] { return state.methods().contains(QStringLiteral("list_proposals")); }, std::chrono::seconds(10)))
            << state.methods().join(u',').toStdString();
    }

    ClaudeHome claude;
    ScriptedState state;
    std::unique_ptr<Worker> worker;
    std::unique_ptr<LinkWindowModel> model;
};

TEST_F(EditModelTest, SendSwitchesTheWorkerFirstAndTellsThePhoneWhoThinks)
{
    struct Case {
        const char *name;
        bool useComputer;
        bool claudeFound;
        bool onBefore;
        bool onAfter;
        bool switched;  // whether send itself restarted the worker
        bool onComputer;
    };
    const std::vector<Case> cases = {
        {"computer, found, off: switched on", true, true, false, true, true, true},
        {"computer, already on: left alone", true, true, true, true, false, true},
        {"computer, not found: stays off", true, false, false, false, true, false},
        {"phone key, worker off: untouched", false, true, false, false, false, false},
        {"phone key, worker on: untouched, still the phone", false, true, true, true, false, false},
        {"phone key, no Claude Code", false, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.sent.clear();
        state.setCommand(QStringLiteral("ตัดช่วงเงียบ"));
        state.setUseComputer(c.useComputer);
        makeModel(c.claudeFound);
        if (c.onBefore) worker->set(true);
        worker_testing::spin(30);
        ASSERT_EQ(worker->isOn(), c.onBefore);
        const QString statusBefore = worker->status();
        QSignalSpy statusMoves(worker.get(), &Worker::statusChanged);

        sendAndWait();

        EXPECT_EQ(worker->isOn(), c.onAfter);
        EXPECT_EQ(!statusMoves.isEmpty(), c.switched) << worker->status().toStdString();
        if (!c.switched) { EXPECT_EQ(worker->status(), statusBefore); }
        if (c.useComputer && !c.claudeFound) {
            EXPECT_TRUE(worker->status().startsWith(QStringLiteral("ไม่พบ Claude Code"))) << worker->status().toStdString();
        }
        const std::string expected = std::string(R"({"command":"ตัดช่วงเงียบ","on_computer":)") +
                                     (c.onComputer ? "true" : "false") + R"(,"changes_cut":false,"copy_first":false})";
        EXPECT_EQ(paramsOf(state, QStringLiteral("run_edit")), Texts{expected});
        EXPECT_EQ(state.command(), QString());
        model.reset();
        worker.reset();
    }
}

TEST_F(EditModelTest, ResolveNumbersFromOneAndSendsOnlyItsKey)
{
    struct Case {
        const char *name;
        std::function<void(LinkWindowModel &)> click;
        const char *params;
    };
    const std::vector<Case> cases = {
        {"accept the first row", [](LinkWindowModel &m) { m.resolveOne(0, true); }, R"({"accept":[1]})"},
        {"accept the third row", [](LinkWindowModel &m) { m.resolveOne(2, true); }, R"({"accept":[3]})"},
        {"reject the second row", [](LinkWindowModel &m) { m.resolveOne(1, false); }, R"({"reject":[2]})"},
        {"accept all", [](LinkWindowModel &m) { m.resolveAll(true); }, R"({"accept":"all"})"},
        {"reject all", [](LinkWindowModel &m) { m.resolveAll(false); }, R"({"reject":"all"})"},
    };
    makeModel(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.sent.clear();
        state.setWaiting({QStringLiteral("หนึ่ง"), QStringLiteral("สอง"), QStringLiteral("สาม")});
        c.click(*model);
        ASSERT_TRUE(waitUntil([this] { return state.methods().contains(QStringLiteral("list_proposals")); }, std::chrono::seconds(10)));
        EXPECT_EQ(paramsOf(state, QStringLiteral("resolve_proposals")), Texts{c.params});
        EXPECT_EQ(state.boxNote(), QStringLiteral("รับแล้ว"));
        EXPECT_TRUE(state.waiting().isEmpty());
    }
}

// The enabling and the action agree: what the button allows is sent, what it
// does not is not.
TEST_F(EditModelTest, CanSendTrimsBlanksAndLineBreaks)
{
    struct Case {
        const char *name;
        QString command;
        bool sends;
    };
    const std::vector<Case> cases = {
        {"empty", QString(), false},
        {"spaces", QStringLiteral("   "), false},
        {"tabs", QStringLiteral("\t\t"), false},
        {"line breaks", QStringLiteral("\n\r\n"), false},
        {"all of them", QStringLiteral(" \t\n \r\n\t "), false},
        {"no-break and line separator", QStringLiteral("\u00a0\u2028\u3000"), false},
        {"one letter", QStringLiteral("x"), true},
        {"text between blanks", QStringLiteral("\n\t ใส่ซับ \n"), true},
    };
    makeModel(false);
    state.setPairs({SavedPair{QStringLiteral("p"), QByteArray(32, 'k'), QStringLiteral("iPhone")}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.sent.clear();
        state.setCommand(QStringLiteral("(before)"));
        QSignalSpy told(model.get(), &LinkWindowModel::enablingChanged);
        state.setCommand(c.command);
        EXPECT_FALSE(told.isEmpty()) << "the button is told to look again";
        EXPECT_EQ(model->canSend(), c.sends);

        model->send();
        if (c.sends) {
            ASSERT_TRUE(waitUntil([this] { return !paramsOf(state, QStringLiteral("run_edit")).empty(); }, std::chrono::seconds(10)));
        } else {
            worker_testing::spin(20);
            EXPECT_TRUE(state.sent.empty());
            EXPECT_EQ(state.command(), c.command) << "a blank command stays as typed";
        }
    }

    // A sendable command still waits for a pairing and for a running action.
    state.setCommand(QStringLiteral("ตัด"));
    EXPECT_TRUE(model->canSend());
    state.setBusy(QStringLiteral("กำลังอ่านข้อเสนอ…"));
    EXPECT_FALSE(model->canSend());
    state.setBusy(std::nullopt);
    state.setPairs({});
    EXPECT_FALSE(model->canSend());
}

} // namespace
