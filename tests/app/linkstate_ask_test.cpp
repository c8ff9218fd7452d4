// The shared call path of the window's actions: busy text, log line, and the
// reachable / boxOK / boxNote it leaves; the connection hint; the hand-over
// of a failed call's note to the action's own note.
#include "app/linkstate.h"
#include "link/error.h"
#include "scripted_state.h"
#include "support/testing.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using app_testing::logEntries;
using app_testing::ScriptedState;
using testing_support::run;
using testing_support::TempHome;

// The single note that plain turns every connection failure into, shown after time-outs, refusals
// that name a closed link, and the phone not being found.
const QString hint = QStringLiteral(
    "ต่อกับแอปไม่ได้ · เปิด Quillora บน iPhone / iPad ค้างหน้าจอไว้ (ฉัน › เชื่อมกับคอม เปิดสวิตช์อยู่ และอยู่ Wi-Fi "
    "วงเดียวกับคอมเครื่องนี้) แล้วลองใหม่");
// A failure text that plain leaves unchanged, so the note repeats it word for word.
const QString notPaired = QStringLiteral(
    "คอมเครื่องนี้ยังไม่ได้จับคู่กับแอป Quillora · ในแอปกด ⋯ › เชื่อมกับคอม แล้วรัน: quillora-link pair <รหัส>");
// A not-found text that plain maps to hint, though the log line keeps it in full.
const QString notFound = QStringLiteral(
    "หาแอป Quillora ไม่เจอในเครือข่าย · เปิดโปรเจกต์ในแอป กด ⋯ › เชื่อมกับคอม เปิดสวิตช์ และให้ iPhone/iPad อยู่ Wi-Fi "
    "วงเดียวกับคอม (เปิดแอปค้างหน้าจอไว้)");

// Repeats piece n times; an n of zero or less gives an empty string.
QString times(const QString &piece, int n)
{
    QString out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// A scripted phone that answers with the same text whatever method and parameters it is given.
std::function<QString(const QString &, const Json &)> answers(QString text)
{
    return [text](const QString &, const Json &) { return text; };
}
// A scripted phone that throws a copy of error on every call. The cases use both LinkError and
// std::runtime_error to show that each reaches ask as a failure.
template <typename E>
std::function<QString(const QString &, const Json &)> fails(E error)
{
    return [error](const QString &, const Json &) -> QString { throw error; };
}

// The keys of runEdit are shown in ascending order in every description, which is why log lines
// list changes_cut first.
const Json runEdit = {{"command", "ตัดช่วงเงียบ"}, {"on_computer", true}, {"copy_first", false}, {"changes_cut", true}};

// The flags and note set on the state before ask runs, so each case can check what the call keeps
// or replaces.
struct Before {
    const char *boxNote;  // none when null
    bool boxOK;
    bool reachable;
};

// One ask case. A result of nullopt means ask gave none, as after a refusal or a failure.
// elapsedMs is printed in seconds to one decimal: 1234 is 1.2, 960 is 1.0 and 70 is 0.1.
struct AskCase {
    const char *name;
    QString method;
    Json params;
    std::function<QString(const QString &, const Json &)> phone;
    qint64 elapsedMs;
    Before before;
    std::optional<QString> result;
    QString logLine;
    bool boxOK;
    std::optional<QString> boxNote;
    bool reachable;
};

// The refusal prefix counts as 7 characters, so a log line cut to 300 characters keeps only 293
// pairs of this body, while the note keeps all 400.
const QString refusalBody = times(QStringLiteral("กิ"), 400);  // 400 characters, 800 code units

// Characters are counted as readers see them, not as code units: ที่นี่ is six code units but
// logged as 2. An answer counts as a refusal only when it starts with the prefix; then the result
// is none, boxOK is false, the note is the text after the prefix, and reachable becomes true. A
// thrown failure clears reachable and sets the note to plain of its text. A success keeps an
// earlier note.
std::vector<AskCase> askCases()
{
    return {
        {"answer, no parameters: an earlier note stays", "projects_json", Json::object(), answers("abc"), 1234,
         {"บันทึกเก่า", false, false}, QStringLiteral("abc"), "✓ projects_json · 1.2 วิ · 3 ตัวอักษร",
         true, QStringLiteral("บันทึกเก่า"), true},
        {"Thai answer counted in characters", "list_proposals", Json::object(), answers("ที่นี่"), 960,
         {nullptr, false, false}, QStringLiteral("ที่นี่"), "✓ list_proposals · 1.0 วิ · 2 ตัวอักษร", true,
         std::nullopt, true},
        {"empty answer is a success", "layouts_json", Json::object(), answers(""), 0, {nullptr, false, false},
         QString(), "✓ layouts_json · 0.0 วิ · 0 ตัวอักษร", true, std::nullopt, true},
        {"prefix later in the answer is no refusal", "projects_json", Json::object(), answers("ok ทำไม่ได้: x"), 70,
         {nullptr, false, false}, QStringLiteral("ok ทำไม่ได้: x"), "✓ projects_json · 0.1 วิ · 11 ตัวอักษร", true,
         std::nullopt, true},
        {"refusal: the reason without the prefix", "open_project", {{"id", "p1"}}, answers("ทำไม่ได้: ผู้ใช้ไม่อนุญาต"),
         12345, {nullptr, true, false}, std::nullopt,
         "✗ open_project id=p1 · 12.3 วิ · แอปตอบ: ทำไม่ได้: ผู้ใช้ไม่อนุญาต", false, QStringLiteral("ผู้ใช้ไม่อนุญาต"),
         true},
        {"refusal naming a closed link shows the hint", "run_edit", runEdit, answers("ทำไม่ได้: แอปปิดการเชื่อมแล้ว"),
         100, {nullptr, true, false}, std::nullopt,
         "✗ run_edit changes_cut=true command=ตัดช่วงเงียบ copy_first=false on_computer=true · 0.1 วิ · แอปตอบ: "
         "ทำไม่ได้: แอปปิดการเชื่อมแล้ว",
         false, hint, true},
        {"empty refusal leaves an empty note", "resolve_proposals", Json::object(), answers("ทำไม่ได้: "), 0,
         {"เก่า", true, false}, std::nullopt, "✗ resolve_proposals · 0.0 วิ · แอปตอบ: ทำไม่ได้: ",
         false, QString(), true},
        {"long refusal: 300 characters in the log, all in the note", "templates_json", Json::object(),
         answers(QStringLiteral("ทำไม่ได้: ") + refusalBody), 0, {nullptr, true, true}, std::nullopt,
         "✗ templates_json · 0.0 วิ · แอปตอบ: ทำไม่ได้: " + times(QStringLiteral("กิ"), 293), false, refusalBody, true},
        {"time-out: unreachable, the hint", "run_edit", runEdit, fails(LinkError(QStringLiteral("ต่อไม่ทันเวลา"))), 8000,
         {nullptr, true, true}, std::nullopt,
         "✗ run_edit changes_cut=true command=ตัดช่วงเงียบ copy_first=false on_computer=true · 8.0 วิ · ต่อไม่ได้: "
         "ต่อไม่ทันเวลา",
         false, hint, false},
        {"phone not found: the hint", "projects_json", Json::object(), fails(LinkError(notFound)), 3100,
         {nullptr, true, true}, std::nullopt, "✗ projects_json · 3.1 วิ · ต่อไม่ได้: " + notFound, false, hint,
         false},
        {"not paired: the text itself", "projects_json", Json::object(), fails(LinkError(notPaired)), 0,
         {nullptr, true, true}, std::nullopt, "✗ projects_json · 0.0 วิ · ต่อไม่ได้: " + notPaired, false,
         notPaired, false},
        {"platform error: its own text", "layout_get", {{"id", "l1"}}, fails(std::runtime_error("disk gone")), 0,
         {"เก่า", true, true}, std::nullopt, "✗ layout_get id=l1 · 0.0 วิ · ต่อไม่ได้: disk gone", false,
         QStringLiteral("disk gone"), false},
    };
}

TEST(LinkStateAsk, OutcomesLogLinesAndNotes)
{
    for (const AskCase &c : askCases()) {
        // A fresh home and state for each case keep the log entries and flags of one case out of
        // the next.
        TempHome home;
        ScriptedState state;
        if (c.before.boxNote) state.setBoxNote(QString::fromUtf8(c.before.boxNote));
        state.setBoxOK(c.before.boxOK);
        state.setReachable(c.before.reachable);
        state.phone = c.phone;
        state.elapsedMs = c.elapsedMs;
        QSignalSpy busySignals(&state, &LinkState::busyChanged);
        const QString busyText = QStringLiteral("กำลังคุยกับแอป…");

        // run drives the asynchronous call to its end before anything is checked.
        const std::optional<QString> result = run(state.ask(c.method, c.params, busyText));

        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(state.calls, 1) << c.name;
        EXPECT_EQ(state.lastMethod, c.method) << c.name;
        EXPECT_EQ(state.lastParams, c.params) << c.name;
        EXPECT_EQ(logEntries(), QStringList{c.logLine}) << c.name;
        EXPECT_EQ(state.boxOK(), c.boxOK) << c.name;
        EXPECT_EQ(state.boxNote(), c.boxNote) << c.name;
        EXPECT_EQ(state.reachable(), c.reachable) << c.name;
        // busyDuringCall records busy at the moment the phone was called, which shows the text was
        // set before the call and not only signalled.
        EXPECT_EQ(state.busyDuringCall, busyText) << c.name;
        EXPECT_EQ(state.busy(), std::nullopt) << c.name;
        // Two signals, one for setting the busy text and one for clearing it; a success that
        // cleared and set again would show more.
        EXPECT_EQ(busySignals.count(), 2) << c.name;
    }
}

// When an answer came, reachable is set before the log line and boxOK and
// boxNote after it; when the call threw, the line comes first.
TEST(LinkStateAsk, OrderOfTheLogLineAndTheFlags)
{
    const struct {
        const char *name;
        std::function<QString(const QString &, const Json &)> phone;
        bool reachableBefore;
        qsizetype linesAtReachable;
        qsizetype linesAtBoxOK;
    } cases[] = {
        {"answer", answers("x"), false, 0, 1},
        {"refusal", answers("ทำไม่ได้: ไม่"), false, 0, 1},
        {"failure", fails(LinkError(QStringLiteral("ต่อไม่ได้: ปฏิเสธ"))), true, 1, 1},
    };
    for (const auto &c : cases) {
        TempHome home;
        ScriptedState state;
        state.setReachable(c.reachableBefore);
        // boxOK starts at the opposite of each outcome, and reachable does too, so both change
        // signals fire and their timing can be recorded.
        state.setBoxOK(c.name == std::string_view("answer") ? false : true);
        state.phone = c.phone;
        // A value of −1 means the signal never came.
        qsizetype atReachable = -1, atBoxOK = -1;
        QObject::connect(&state, &LinkState::reachableChanged, [&] { atReachable = logEntries().size(); });
        QObject::connect(&state, &LinkState::boxOKChanged, [&] { atBoxOK = logEntries().size(); });
        run(state.ask(QStringLiteral("projects_json"), Json::object(), QStringLiteral("โหลด")));
        EXPECT_EQ(atReachable, c.linesAtReachable) << c.name;
        EXPECT_EQ(atBoxOK, c.linesAtBoxOK) << c.name;
    }
}

// busy holds one text: a second call replaces it, and whichever call ends
// first clears it.
TEST(LinkStateAsk, OverlappingCallsShareOneBusyText)
{
    TempHome home;
    ScriptedState state;
    // With hold set, each call waits in held until the test resolves or fails it, so the two calls
    // overlap.
    state.hold = true;
    auto first = state.ask(QStringLiteral("projects_json"), Json::object(), QStringLiteral("โหลดโปรเจกต์"));
    EXPECT_EQ(state.busy(), QStringLiteral("โหลดโปรเจกต์"));
    auto second = state.ask(QStringLiteral("list_proposals"), Json::object(), QStringLiteral("โหลดข้อเสนอ"));
    EXPECT_EQ(state.busy(), QStringLiteral("โหลดข้อเสนอ"));
    ASSERT_EQ(state.held.size(), 2u);

    // The first call ends while the second is still pending, yet busy is cleared at once: the text
    // is shared and is not restored to the second call's.
    state.held[0].resolve(QStringLiteral("a"));
    EXPECT_EQ(run(std::move(first)), QStringLiteral("a"));
    EXPECT_EQ(state.busy(), std::nullopt);
    state.held[1].fail(LinkError(QStringLiteral("ต่อไม่ทันเวลา")));
    EXPECT_EQ(run(std::move(second)), std::nullopt);
    EXPECT_EQ(state.busy(), std::nullopt);
    // Each call writes one log line, whether it was answered or failed.
    EXPECT_EQ(logEntries().size(), 2);
}

// describeCall writes the method and then key=value pairs in ascending key order, with upper case
// sorting first. A value's text is cut to 60 characters plus an ellipsis. The list of thirty ones
// is cut after "[" plus nineteen "1, " plus "1,", which is 1 + 57 + 2 = 60 characters. Objects
// appear as compact JSON.
TEST(LinkStateAsk, CallDescription)
{
    const QString thai60 = times(QStringLiteral("ที่"), 60);  // 60 characters, 180 code units
    const QString ascii60 = times(QStringLiteral("a"), 60);
    const struct {
        const char *name;
        Json params;
        QString description;
    } cases[] = {
        {"no parameters: the method alone", Json::object(), "m"},
        {"keys in ascending order", runEdit, "m changes_cut=true command=ตัดช่วงเงียบ copy_first=false on_computer=true"},
        {"upper case sorts first", {{"b", 1}, {"B", 2}, {"a", 3}}, "m B=2 a=3 b=1"},
        {"numbers in decimal", {{"count", 3}, {"ratio", 2.5}, {"minus", -7}}, "m count=3 minus=-7 ratio=2.5"},
        {"list of numbers", {{"ids", {1, 2, 3}}}, "m ids=[1, 2, 3]"},
        {"empty list", {{"ids", Json::array()}}, "m ids=[]"},
        {"empty text", {{"id", ""}}, "m id="},
        {"60 Thai characters stay whole", {{"t", JsonText::utf8(thai60)}}, "m t=" + thai60},
        {"61 Thai characters are cut to 60", {{"t", JsonText::utf8(thai60 + "ก")}}, "m t=" + thai60 + "…"},
        {"60 ASCII characters stay whole", {{"t", JsonText::utf8(ascii60)}}, "m t=" + ascii60},
        {"61 ASCII characters are cut to 60", {{"t", JsonText::utf8(ascii60 + "b")}}, "m t=" + ascii60 + "…"},
        {"a long list is cut too", {{"ids", Json(std::vector<int>(30, 1))}}, "m ids=[" + times("1, ", 19) + "1,…"},
        {"an object as compact JSON", {{"form", {{"id", "l1"}, {"on", true}}}}, "m form={\"id\":\"l1\",\"on\":true}"},
        {"null", {{"x", nullptr}}, "m x=null"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScriptedState::describeCall(QStringLiteral("m"), c.params).toStdString(), c.description.toStdString())
            << c.name;
}

// plain swaps the whole text for hint when a connection failure phrase appears anywhere in it,
// even inside a longer message. It leaves empty text, other messages and shorter pieces of those
// phrases as they are, and hint maps to itself.
TEST(LinkStatePlain, ConnectionFailuresBecomeOneHint)
{
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {"", ""},
        {"ต่อไม่ทันเวลา", hint},
        {"ต่อไม่ได้: connection refused", hint},
        {"บริการไม่เจอในเครือข่าย", hint},
        {notFound, hint},
        {"แอปปิดการเชื่อม", hint},
        {"เกิดเหตุ: ต่อไม่ทันเวลา (ครั้งที่ 2)", hint},
        {notPaired, notPaired},
        {"ไม่มีโปรเจกต์เปิดอยู่", "ไม่มีโปรเจกต์เปิดอยู่"},
        {"ต่อไม่", "ต่อไม่"},
        {"หาแอปไม่เจอ", "หาแอปไม่เจอ"},
        {hint, hint},
    };
    for (const auto &c : cases) EXPECT_EQ(LinkState::plain(c.text).toStdString(), c.shown.toStdString()) << c.text.toStdString();
}

// takeOverBoxNote gives the chosen action the passed text if there is one, otherwise the current
// box note, and marks that action not OK. It then keeps or empties the box note as After says and
// sets boxOK true, leaving the other two actions untouched.
TEST(LinkStateNotes, FailedCallNoteMovesToTheActionsOwnNote)
{
    using Owner = ScriptedState::NoteOwner;
    using After = ScriptedState::BoxNoteAfter;
    const QString update = QStringLiteral("แอปบนมือถือรุ่นนี้ยังเริ่มงานจากคอมไม่ได้ · อัปเดตแอปก่อน");
    const struct {
        const char *name;
        Owner owner;
        After after;
        std::optional<QString> text;
        std::optional<QString> boxNote;  // before
        std::optional<QString> note;
        std::optional<QString> boxNoteAfter;
    } cases[] = {
        {"start: opening failed", Owner::start, After::emptied, {}, "เลือกโปรเจกต์ก่อน", "เลือกโปรเจกต์ก่อน", std::nullopt},
        {"start: its call failed, update text", Owner::start, After::emptied, update, "ทำไม่ได้ run_start", update, std::nullopt},
        {"template: opening failed", Owner::templates, After::kept, {}, "ผู้ใช้ไม่อนุญาต", "ผู้ใช้ไม่อนุญาต", "ผู้ใช้ไม่อนุญาต"},
        {"template: its call failed", Owner::templates, After::emptied, {}, hint, hint, std::nullopt},
        {"layout: opening failed", Owner::layouts, After::kept, {}, "เลือกโปรเจกต์ก่อน", "เลือกโปรเจกต์ก่อน", "เลือกโปรเจกต์ก่อน"},
        {"layout: its call failed", Owner::layouts, After::emptied, {}, "ไม่มีชุดนี้", "ไม่มีชุดนี้", std::nullopt},
        {"no note to take", Owner::layouts, After::emptied, {}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        TempHome home;
        ScriptedState state;
        // All three notes start as the same text, so a write to the wrong action's note or flag
        // shows up in the loop below.
        state.setStartNote(QStringLiteral("เดิม"));
        state.setTemplateNote(QStringLiteral("เดิม"));
        state.setLayoutNote(QStringLiteral("เดิม"));
        // setBoxNote takes an optional here, so the last case can start with no note at all and
        // check that the owner's note becomes none.
        state.setBoxNote(c.boxNote);
        state.takeOverBoxNote(c.owner, c.after, c.text);
        const struct {
            Owner owner;
            std::optional<QString> note;
            bool ok;
        } notes[] = {{Owner::start, state.startNote(), state.startOK()},
                     {Owner::templates, state.templateNote(), state.templateOK()},
                     {Owner::layouts, state.layoutNote(), state.layoutOK()}};
        for (const auto &n : notes) {
            if (n.owner == c.owner) {
                EXPECT_EQ(n.note, c.note) << c.name;
                EXPECT_FALSE(n.ok) << c.name;
            } else {
                EXPECT_EQ(n.note, QStringLiteral("เดิม")) << c.name << ": another action's note";
                EXPECT_TRUE(n.ok) << c.name << ": another action's flag";
            }
        }
        EXPECT_EQ(state.boxNote(), c.boxNoteAfter) << c.name;
        EXPECT_TRUE(state.boxOK()) << c.name;
    }
}

} // namespace
