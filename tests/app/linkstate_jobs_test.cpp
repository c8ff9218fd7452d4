// Start jobs, edit commands and proposals in the model: what the phone is
// sent, how its answers are read, and the caption question.
#include "app/linkstate.h"
#include "scripted_state.h"
#include "support/testing.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using app_testing::answering;
using app_testing::logEntries;
using app_testing::refusal;
using app_testing::Reply;
using app_testing::ScriptedState;
using testing_support::run;
using testing_support::TempHome;

// The failed-link note is taken from the model itself, so the cases that expect it follow whatever
// text the model returns.
const QString hint = LinkState::connectionHint();
// This is the start note expected when the phone refuses run_start as an unknown command. It is
// compared verbatim, so it must match the model's wording exactly.
const QString updateText = QStringLiteral("แอปบนมือถือรุ่นนี้ยังเริ่มงานจากคอมไม่ได้ · อัปเดตแอปก่อน");

// The phone trusts this computer unless a test says otherwise.
QString listOf(std::vector<Json> rows, bool trusted = true)
{
    // Builds the projects_json answer text from the rows plus a top-level trusted flag. The
    // default of true keeps every test that does not pass a value on the trusted path.
    return app_testing::projectList(std::move(rows), {{"trusted", trusted}});
}
using app_testing::projectRow;

// A model with two projects, a open on the phone and chosen.
class JobsTest : public ::testing::Test {
protected:
    // take loads the list straight into the model without a phone call. Each test therefore starts
    // with sent empty and calls at zero, and the first call it makes is sent[0].
    void SetUp() override { state.take(listOf({projectRow("a", true), projectRow("b")})); }
    // Members are built in declaration order and destroyed in reverse, so home exists before state
    // is built and outlives it.
    TempHome home;
    ScriptedState state;
};

// --- Starting a job ---

TEST_F(JobsTest, StartSendsTheOptionsOfItsMode)
{
    // Each row is one start. params is compared as dumped text, so both key order and value
    // spelling are part of what is checked.
    struct Case {
        const char *name;
        QString mode, length, split;
        qint64 count;
        bool captions, keep, onComputer;
        const char *params;  // exactly as the phone receives them
    };
    // count and split_mode are expected only for the many mode. The first two rows also set a
    // count and a split, yet expect neither key, so the model must leave both out for one and
    // manual.
    const std::vector<Case> cases = {
        {"one", "one", "60 วิ", "topics", 7, true, true, true,
         R"({"mode":"one","length":"60 วิ","captions":true,"keep_original":true,"on_computer":true})"},
        {"manual", "manual", "ไม่จำกัด", "auto", 3, false, false, false,
         R"({"mode":"manual","length":"ไม่จำกัด","captions":false,"keep_original":false,"on_computer":false})"},
        {"many: count and split too", "many", "ai", "versions", 12, true, false, true,
         R"({"mode":"many","length":"ai","captions":true,"keep_original":false,"on_computer":true,"count":12,"split_mode":"versions"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model per case keeps sent from earlier cases out, so sent[0] is always this
        // case's run_start.
        ScriptedState s;
        s.take(listOf({projectRow("a", true)}));
        s.setStartMode(c.mode);
        s.setStartLength(c.length);
        s.setStartSplit(c.split);
        s.setStartCount(c.count);
        s.setStartCaptions(c.captions);
        s.setStartKeep(c.keep);
        // The phone answers run_start with a success text and the follow-up projects_json with the
        // same list, so the start runs to its end.
        s.phone = answering({{"run_start", {QStringLiteral("เริ่มแล้ว")}}, {"projects_json", {listOf({projectRow("a", true)})}}});
        run(s.start(c.onComputer));
        ASSERT_FALSE(s.sent.empty());
        EXPECT_EQ(s.sent[0].method, QStringLiteral("run_start"));
        // on_computer comes from the argument to start, not from a setter, and it is placed after
        // keep_original in the sent object.
        EXPECT_EQ(s.sent[0].params.dump(), c.params);
        EXPECT_EQ(s.sent[0].busy, QStringLiteral("กำลังส่งคำสั่งไปที่มือถือ…"));
    }
}

TEST_F(JobsTest, StartOutcomesEndInTheStartNote)
{
    struct Case {
        const char *name;
        std::optional<QString> picked;
        Reply answer;
        QStringList calls;
        std::optional<QString> startNote;
        bool startOK;
    };
    // The last two rows never reach run_start. With nothing picked, no call is made at all. With
    // b, which is not open, open_project goes out first, and its refusal text ends the start.
    const std::vector<Case> cases = {
        {"started: then one quiet reload", "a", {QStringLiteral("เริ่มตัดต่อแล้ว")}, {"run_start", "projects_json"},
         QStringLiteral("เริ่มตัดต่อแล้ว"), true},
        {"refused", "a", refusal(QStringLiteral("กำลังตัดอีกงานอยู่")), {"run_start"}, QStringLiteral("กำลังตัดอีกงานอยู่"),
         false},
        {"a phone without run_start", "a", refusal(QStringLiteral("ไม่รู้จักคำสั่ง run_start")), {"run_start"}, updateText,
         false},
        {"the link failed", "a", Reply::failure(QStringLiteral("ต่อไม่ทันเวลา")), {"run_start"}, hint, false},
        {"nothing chosen", std::nullopt, {QStringLiteral("ไม่ควรถึง")}, {}, QStringLiteral("เลือกโปรเจกต์ก่อน"), false},
        {"the phone would not open it", "b", {QStringLiteral("ไม่ควรถึง")}, {"open_project"},
         QStringLiteral("ผู้ใช้ไม่อนุญาต"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        s.take(listOf({projectRow("a", true), projectRow("b")}));
        // For the nothing-chosen row, setPicked(nullopt) undoes the choice that take made.
        s.setPicked(c.picked);
        // The box note, start note and flag are seeded with the opposite of each expected result,
        // so every check proves the start wrote the value rather than left it alone.
        s.setBoxNote(QStringLiteral("เก่า"));
        s.setStartNote(QStringLiteral("ครั้งก่อน"));
        s.setStartOK(!c.startOK);
        // Only the run_start answer varies between rows. open_project always refuses, which is
        // what ends the b row.
        s.phone = answering({{"run_start", c.answer},
                             {"open_project", refusal(QStringLiteral("ผู้ใช้ไม่อนุญาต"))},
                             {"projects_json", {listOf({projectRow("a", true), projectRow("b")})}}});
        QSignalSpy notes(&s, &LinkState::startNoteChanged);
        run(s.start(true));
        EXPECT_EQ(s.methods(), c.calls);
        EXPECT_EQ(s.startNote(), c.startNote);
        EXPECT_EQ(s.startOK(), c.startOK);
        // The shared box note, seeded with old text, is cleared in every row, failures included.
        EXPECT_EQ(s.boxNote(), std::nullopt);
        // busy is back to nullopt once the start ends, whatever the outcome.
        EXPECT_EQ(s.busy(), std::nullopt);
        // Cleared when the start began, set when it ended.
        EXPECT_EQ(notes.count(), 2);
    }
}

TEST_F(JobsTest, TheReloadAfterAStartIsQuiet)
{
    // The reloaded list has only c, open on the phone, so a finished start moves the choice to
    // whatever project the phone now has open.
    state.phone = answering({{"run_start", {QStringLiteral("เริ่มแล้ว")}}, {"projects_json", {listOf({projectRow("c", true)})}}});
    run(state.start(false));
    // Exactly two calls are expected: run_start, then the projects_json reload.
    ASSERT_EQ(state.sent.size(), 2u);
    // The reload carries no busy text, unlike the start itself.
    EXPECT_EQ(state.sent[1].busy, std::nullopt);
    EXPECT_EQ(state.picked(), QStringLiteral("c"));
    // Only one log entry is expected for the two calls, so the reload adds none.
    EXPECT_EQ(logEntries().size(), 1);
}

// --- Edit commands ---

TEST_F(JobsTest, ACommandOfBlanksSendsNothing)
{
    // The command holds only spaces, tabs and line breaks.
    state.setCommand(QStringLiteral("  \n\t \n"));
    run(state.send(true));
    // No call at all is made, not even open_project.
    EXPECT_EQ(state.calls, 0);
    // A blank command is left exactly as typed, not trimmed.
    EXPECT_EQ(state.command(), QStringLiteral("  \n\t \n"));
}

TEST_F(JobsTest, SendTrimsTheCommandAndSendsTheEditOptions)
{
    // The leading line break and spaces and the trailing space and line break are stripped before
    // the command is sent.
    state.setCommand(QStringLiteral("\n  ตัดช่วงเงียบออก \n"));
    state.setMayCut(true);
    // The run_edit answer has a thinker line and then a message, with no copy line, so no
    // projects_json reload is expected.
    state.phone = answering({{"run_edit", {QStringLiteral("คิดด้วย: คอม\nได้ข้อเสนอ 1 รายการ")}},
                             {"list_proposals", {QStringLiteral("1. ตัดช่วงเงียบ 0:03–0:05")}}});
    run(state.send(true));
    ASSERT_EQ(state.methods(), QStringList({"run_edit", "list_proposals"}));
    EXPECT_EQ(state.sent[0].params.dump(),
              R"({"command":"ตัดช่วงเงียบออก","on_computer":true,"changes_cut":true,"copy_first":false})");
    EXPECT_EQ(state.sent[0].busy, QStringLiteral("AI กำลังคิดตามคำสั่ง… (อาจใช้เวลาเป็นนาที)"));
    // A command that was sent and answered is cleared.
    EXPECT_EQ(state.command(), QString());
    // Each line of the list_proposals answer becomes one waiting entry.
    EXPECT_EQ(state.waiting(), QStringList({"1. ตัดช่วงเงียบ 0:03–0:05"}));
}

TEST_F(JobsTest, EditAnswersSplitIntoCopyLineThinkerAndMessage)
{
    struct Case {
        const char *name;
        QString answer;
        std::optional<QString> boxNote;
        std::optional<QString> thoughtBy;
        bool reloadsProjects;
    };
    // The answer is read by position. First comes an optional copy line, then an optional thinker
    // line right after it, then the message, which stops at a blank line before the waiting-list
    // heading. In the first row, the copy line and the message are joined with a line break to
    // form the box note, the thinker line goes to thoughtBy, and the copy line brings a projects
    // reload. A single line with no line break is never split off, whichever kind it is.
    const std::vector<Case> cases = {
        {"copy line, thinker, message", QStringLiteral("ทำสำเนาแล้ว: ร้านกาแฟ (2)\nคิดด้วย: คอม (Claude Code)\nได้ข้อเสนอ 2 รายการ"),
         QStringLiteral("ทำสำเนาแล้ว: ร้านกาแฟ (2)\nได้ข้อเสนอ 2 รายการ"), QStringLiteral("คิดด้วย: คอม (Claude Code)"),
         true},
        {"only a thinker line, no line break: it is the note", QStringLiteral("คิดด้วย: คอม"),
         QStringLiteral("คิดด้วย: คอม"), std::nullopt, false},
        {"the waiting list is left out",
         QStringLiteral("คิดด้วย: AI ในแอป\nได้ข้อเสนอ 2 รายการ\n\nข้อเสนอที่รออยู่\n1. ก\n2. ข"),
         QStringLiteral("ได้ข้อเสนอ 2 รายการ"), QStringLiteral("คิดด้วย: AI ในแอป"), false},
        {"message only", QStringLiteral("ไม่มีอะไรต้องแก้\nบรรทัดสอง"), QStringLiteral("ไม่มีอะไรต้องแก้\nบรรทัดสอง"),
         std::nullopt, false},
        {"copy line alone, no line break: no copy line", QStringLiteral("ทำสำเนาแล้ว"), QStringLiteral("ทำสำเนาแล้ว"),
         std::nullopt, false},
        {"thinker not first after the copy line is message",
         QStringLiteral("ทำสำเนาแล้ว\nข้อความ\nคิดด้วย: คอม\nอีก"), QStringLiteral("ทำสำเนาแล้ว\nข้อความ\nคิดด้วย: คอม\nอีก"),
         std::nullopt, true},
        {"list right at the start", QStringLiteral("\n\nข้อเสนอที่รออยู่\n1. ก"), QString(), std::nullopt, false},
        {"empty answer", QString(), QString(), std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        s.take(listOf({projectRow("a", true), projectRow("b")}));
        // thoughtBy is seeded, so the rows without a thinker line prove it is reset to nullopt
        // rather than kept.
        s.setThoughtBy(QStringLiteral("คิดด้วย: ครั้งก่อน"));
        s.setCommand(QStringLiteral("แก้หัวข้อ"));
        // The reloaded list moves the open flag from a to a2, so a reload shows up as a change of
        // picked.
        s.phone = answering({{"run_edit", {c.answer}},
                             {"projects_json", {listOf({projectRow("a"), projectRow("b"), projectRow("a2", true)})}},
                             {"list_proposals", {QStringLiteral("ไม่มีข้อเสนอ")}}});
        run(s.send(false));
        EXPECT_EQ(s.boxNote(), c.boxNote);
        EXPECT_EQ(s.thoughtBy(), c.thoughtBy);
        // The command is cleared in every row, even for an empty answer, because each row's
        // run_edit succeeds.
        EXPECT_EQ(s.command(), QString());
        // Only the rows with a copy line, recognised as a line of its own, expect projects_json
        // between run_edit and list_proposals.
        if (c.reloadsProjects) {
            EXPECT_EQ(s.methods(), QStringList({"run_edit", "projects_json", "list_proposals"}));
            // The chosen project goes to the copy, now open on the phone.
            EXPECT_EQ(s.picked(), QStringLiteral("a2"));
        } else {
            EXPECT_EQ(s.methods(), QStringList({"run_edit", "list_proposals"}));
            EXPECT_EQ(s.picked(), QStringLiteral("a"));
        }
    }
}

TEST_F(JobsTest, ACommandTypedWhileThePhoneThinksStays)
{
    state.setCommand(QStringLiteral("ใส่เพลง"));
    // With hold set, the next call is kept in held instead of being answered, so the test can act
    // while run_edit is still out.
    state.hold = true;
    auto sending = state.send(true);
    ASSERT_EQ(state.held.size(), 1u);
    // This text is typed while the first command is still waiting for its answer.
    state.setCommand(QStringLiteral("แล้วตัดตอนจบ"));
    state.hold = false;
    // The phone is swapped before the held call is resolved, so the list_proposals read that
    // follows is answered by it.
    state.phone = answering({{"list_proposals", {QStringLiteral("ไม่มีข้อเสนอ")}}});
    state.held.front().resolve(QStringLiteral("ได้ข้อเสนอ 1 รายการ"));
    testing_support::run(std::move(sending));
    // Success does not clear the newer text typed during the wait.
    EXPECT_EQ(state.command(), QStringLiteral("แล้วตัดตอนจบ"));
    EXPECT_EQ(state.boxNote(), QStringLiteral("ได้ข้อเสนอ 1 รายการ"));
}

TEST_F(JobsTest, ARefusedCommandStaysTyped)
{
    state.setCommand(QStringLiteral("ใส่เพลง"));
    state.setThoughtBy(QStringLiteral("คิดด้วย: ครั้งก่อน"));
    // run_edit is refused, so no list_proposals follows.
    state.phone = answering({{"run_edit", refusal(QStringLiteral("ยังไม่มีคลิปในโปรเจกต์"))}});
    run(state.send(true));
    EXPECT_EQ(state.methods(), QStringList({"run_edit"}));
    // A refusal keeps the typed command, turns its reason into the box note, and leaves the
    // thoughtBy seeded before the send.
    EXPECT_EQ(state.command(), QStringLiteral("ใส่เพลง"));
    EXPECT_EQ(state.boxNote(), QStringLiteral("ยังไม่มีคลิปในโปรเจกต์"));
    EXPECT_FALSE(state.boxOK());
    EXPECT_EQ(state.thoughtBy(), QStringLiteral("คิดด้วย: ครั้งก่อน"));
}

TEST_F(JobsTest, SendOpensTheChosenProjectFirst)
{
    state.setPicked(QStringLiteral("b"));
    state.setCommand(QStringLiteral("ใส่เพลง"));
    // b is not open, so open_project is sent first. Its refusal ends the send before run_edit.
    state.phone = answering({{"open_project", refusal(QStringLiteral("ผู้ใช้ไม่อนุญาต"))}});
    run(state.send(true));
    EXPECT_EQ(state.methods(), QStringList({"open_project"}));
    EXPECT_EQ(state.boxNote(), QStringLiteral("ผู้ใช้ไม่อนุญาต"));
    EXPECT_EQ(state.command(), QStringLiteral("ใส่เพลง"));
}

// --- Proposals ---

TEST_F(JobsTest, ProposalListsBecomeWaitingLines)
{
    struct Case {
        const char *name;
        Reply answer;
        QStringList waiting;
    };
    // An answer that starts with the prefix used in the first row gives no lines, and the second
    // row shows the bare prefix is enough. Any other answer is split at line breaks: empty lines
    // are dropped and the rest are kept unchanged. In the third row, "2. ข " keeps its trailing
    // space and " 3. ค" its leading one. A refusal or a link failure keeps the previous list.
    const std::vector<Case> cases = {
        {"none waits", {QStringLiteral("ไม่มีข้อเสนอที่รออยู่")}, {}},
        {"any text beginning ไม่มี", {QStringLiteral("ไม่มี")}, {}},
        {"three lines, an empty one between", {QStringLiteral("1. ก\n\n2. ข \n 3. ค")}, {"1. ก", "2. ข ", " 3. ค"}},
        {"trailing line break", {QStringLiteral("1. ก\n")}, {"1. ก"}},
        {"refused: the last list stays", refusal(QStringLiteral("ไม่ว่าง")), {"เดิม"}},
        {"failed: the last list stays", Reply::failure(QStringLiteral("ต่อไม่ทันเวลา")), {"เดิม"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        s.take(listOf({projectRow("a", true)}));
        // The list is seeded, so the failing rows can show it is left untouched.
        s.setWaiting({QStringLiteral("เดิม")});
        s.phone = answering({{"list_proposals", c.answer}});
        run(s.loadProposals());
        EXPECT_EQ(s.waiting(), c.waiting);
        // at() rather than [] makes a case that sent nothing throw instead of reading past the
        // end.
        EXPECT_EQ(s.sent.at(0).busy, QStringLiteral("กำลังอ่านข้อเสนอ…"));
        // list_proposals is sent with an empty object.
        EXPECT_EQ(s.sent.at(0).params, Json::object());
    }
}

TEST_F(JobsTest, WithNoOpenProjectTheListEmptiesWithoutACall)
{
    // take replaces the fixture's list with one in which neither project is open.
    state.take(listOf({projectRow("a"), projectRow("b")}));
    state.setWaiting({QStringLiteral("1. ก")});
    run(state.loadProposals());
    // With no open project, the list is emptied without asking the phone.
    EXPECT_EQ(state.calls, 0);
    EXPECT_TRUE(state.waiting().isEmpty());
}

TEST_F(JobsTest, ResolveSendsOnlyTheGivenArgumentsThenRereadsTheList)
{
    struct Case {
        const char *name;
        std::optional<Json> accept, reject;
        std::optional<QString> captions;
        const char *params;
    };
    // Each optional argument becomes a key only when given, always in the order accept, reject,
    // captions. With none given, the object is empty.
    const std::vector<Case> cases = {
        {"accept all", Json("all"), std::nullopt, std::nullopt, R"({"accept":"all"})"},
        {"reject all", std::nullopt, Json("all"), std::nullopt, R"({"reject":"all"})"},
        {"accept one", Json::array({2}), std::nullopt, std::nullopt, R"({"accept":[2]})"},
        {"reject one", std::nullopt, Json::array({1}), std::nullopt, R"({"reject":[1]})"},
        {"the question's answer", Json::array({1, 3}), Json::array({2}), QStringLiteral("follow"),
         R"({"accept":[1,3],"reject":[2],"captions":"follow"})"},
        {"nothing given", std::nullopt, std::nullopt, std::nullopt, "{}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        s.take(listOf({projectRow("a", true)}));
        s.phone = answering({{"resolve_proposals", {QStringLiteral("รับข้อเสนอแล้ว")}},
                             {"list_proposals", {QStringLiteral("ไม่มีข้อเสนอ")}}});
        run(s.resolve(c.accept, c.reject, c.captions));
        // A successful resolve is followed by a fresh read of the waiting list.
        ASSERT_EQ(s.methods(), QStringList({"resolve_proposals", "list_proposals"}));
        EXPECT_EQ(s.sent[0].params.dump(), c.params);
        EXPECT_EQ(s.sent[0].busy, QStringLiteral("กำลังส่งไปที่แอป…"));
        // The resolve answer text becomes the box note, not the list_proposals text.
        EXPECT_EQ(s.boxNote(), QStringLiteral("รับข้อเสนอแล้ว"));
    }
}

TEST_F(JobsTest, ACaptionRefusalBecomesAQuestionWithTheCallsArguments)
{
    struct Case {
        const char *name;
        QString reason;
        QString question;
    };
    // A refusal whose reason starts with the ASK_CAPTIONS marker becomes a question. The rest of
    // the reason is trimmed of spaces and tabs only. In the second row, the space after the marker
    // goes, but the line breaks on both sides stay.
    const std::vector<Case> cases = {
        {"blanks around it are trimmed", QStringLiteral("ASK_CAPTIONS  ให้คำบรรยายย้ายตามคลิปไหม?\t "),
         QStringLiteral("ให้คำบรรยายย้ายตามคลิปไหม?")},
        {"its line breaks stay", QStringLiteral("ASK_CAPTIONS \nย้ายตามไหม?\n"), QStringLiteral("\nย้ายตามไหม?\n")},
        // A question that happens to name a connection phrase is still the
        // question, not the connection hint.
        {"naming a connection phrase", QStringLiteral("ASK_CAPTIONS  คลิปที่ต่อไม่ได้จะถูกตัด ให้คำบรรยายย้ายตามไหม?"),
         QStringLiteral("คลิปที่ต่อไม่ได้จะถูกตัด ให้คำบรรยายย้ายตามไหม?")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        s.take(listOf({projectRow("a", true)}));
        // The box note is seeded, so the check below shows a question clears it.
        s.setBoxNote(QStringLiteral("เก่า"));
        s.phone = answering({{"resolve_proposals", refusal(c.reason)}});
        QSignalSpy asked(&s, &LinkState::captionQuestionChanged);
        // The accept and reject arguments are given, so the question can be checked for keeping
        // them.
        run(s.resolve(Json::array({1, 2}), Json("all"), std::nullopt));
        // Unlike a success, a question is not followed by a list_proposals read.
        EXPECT_EQ(s.methods(), QStringList({"resolve_proposals"}));
        ASSERT_TRUE(s.captionQuestion());
        EXPECT_EQ(s.captionQuestion()->text, c.question);
        // The question keeps the exact accept and reject values of the refused call.
        EXPECT_EQ(s.captionQuestion()->accept, Json::array({1, 2}));
        EXPECT_EQ(s.captionQuestion()->reject, Json("all"));
        EXPECT_FALSE(s.captionQuestion()->id.isNull());
        // A question is not shown as a failure: the box note is cleared and boxOK stays true.
        EXPECT_EQ(s.boxNote(), std::nullopt);
        EXPECT_TRUE(s.boxOK());
        // The question signal fires exactly once per refused call.
        EXPECT_EQ(asked.count(), 1);
    }
}

TEST_F(JobsTest, EachCaptionQuestionIsANewOneAndAbsentArgumentsStayAbsent)
{
    state.phone = answering({{"resolve_proposals", refusal(QStringLiteral("ASK_CAPTIONS ย้ายตามไหม?"))}});
    // accept is absent here. The question keeps it as nullopt, not as an empty array.
    run(state.resolve(std::nullopt, Json::array({3}), std::nullopt));
    ASSERT_TRUE(state.captionQuestion());
    const QUuid first = state.captionQuestion()->id;
    EXPECT_EQ(state.captionQuestion()->accept, std::nullopt);
    run(state.resolve(std::nullopt, Json::array({3}), std::nullopt));
    // The same refusal with the same arguments still gives a new id, so two questions with equal
    // text can be told apart.
    EXPECT_NE(state.captionQuestion()->id, first);
}

TEST_F(JobsTest, OtherResolveFailuresStayInTheNote)
{
    // Matching the marker is case-sensitive: the lowercase second row is treated as a plain
    // refusal. A link failure becomes the connection hint.
    const std::vector<std::pair<Reply, QString>> cases = {
        {refusal(QStringLiteral("ข้อเสนอที่ 5 ไม่มี")), QStringLiteral("ข้อเสนอที่ 5 ไม่มี")},
        {refusal(QStringLiteral("ask_captions ตัวเล็ก")), QStringLiteral("ask_captions ตัวเล็ก")},
        {Reply::failure(QStringLiteral("ต่อไม่ทันเวลา")), hint},
    };
    for (const auto &[reply, note] : cases) {
        SCOPED_TRACE(note.toStdString());
        ScriptedState s;
        s.take(listOf({projectRow("a", true)}));
        // The waiting list is seeded, so the rows can show a failed resolve neither rereads nor
        // clears it.
        s.setWaiting({QStringLiteral("1. ก")});
        s.phone = answering({{"resolve_proposals", reply}});
        run(s.resolve(Json("all"), std::nullopt, std::nullopt));
        EXPECT_EQ(s.boxNote(), note);
        EXPECT_FALSE(s.boxOK());
        EXPECT_FALSE(s.captionQuestion());
        EXPECT_EQ(s.waiting(), QStringList({"1. ก"}));
    }
}

} // namespace
