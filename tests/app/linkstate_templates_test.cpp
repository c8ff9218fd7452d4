// Templates in the model: reading the gallery and the user's own templates,
// the picked template, applying and deleting, and the design of a new
// template by the stand-in Claude Code, sent to a scripted phone.
#include "app/linkstate.h"
#include "scripted_state.h"
#include "support/testing.h"
#include "worker_testing.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>

namespace {

using namespace std::chrono_literals;
using app_testing::answering;
using app_testing::logEntries;
using app_testing::refusal;
using app_testing::Reply;
using app_testing::ScriptedState;
using testing_support::runWithin;
using testing_support::TempHome;
using worker_testing::ClaudeHome;
using worker_testing::ScopedEnv;

// The text the model puts in a note in place of a failure it counts as connection trouble. The
// cases below expect it for link failures and for refusals that name a connection phrase, while
// other failures keep their own text.
const QString hint = LinkState::connectionHint();
// Generous: a design runs the stand-in claude as a child process.
constexpr auto limit = 20s;

// Serializes a Json value to compact text, so that scripted replies are real JSON and params dumps
// can be compared byte for byte.
QString text(const Json &json)
{
    return QString::fromStdString(json.dump());
}

// Builds a TemplateItem with only id and name set and every optional field at its default. This is
// exactly what the reader should produce when an item's optional fields are missing or have the
// wrong type.
TemplateItem item(const char *id, const char *name)
{
    // The designated initializers name every field in declaration order, which C++20 requires. A
    // field added to TemplateItem must be added here too.
    return TemplateItem{.id = id, .name = name, .blurb = {}, .meta = {}, .chips = {}, .lite = false, .mine = false};
}

// A gallery that a failed or unusable reload must leave as it is.
const QList<TemplateGroup> earlierGallery = {{"เดิม", {item("old.1", "เก่า")}}};

// A projects answer with a single project p1, trusted, whose open flag is the parameter. Passing
// false makes applyTemplate open the project before it applies anything.
QString projectsList(bool open)
{
    return text(Json{{"projects", Json::array({Json{{"id", "p1"}, {"line", "p1"}, {"open", open}}})}, {"trusted", true}});
}

// --- Reading the gallery ---

TEST(TemplateGallery, ReadsGroupsItemsAndCurrentLeniently)
{
    // One scripted templates_json answer and what the model should hold after loading it.
    struct Case {
        const char *name;
        Reply answer;
        // When groups is empty, the whole answer must be rejected and the earlier gallery and
        // current id kept. When it is set, it replaces the gallery, and current is checked as
        // well.
        std::optional<QList<TemplateGroup>> groups;  // none: the earlier gallery stays
        QString current;                             // when groups is set
    };
    // An item with every optional field present and correctly typed. It is paired with fullItem on
    // the next line to show each field being copied through.
    const Json full = {{"id", "t.1"}, {"name", "รีวิว"},  {"blurb", "สั้น"}, {"meta", "30 วิ"},
                       {"chips", {"เร็ว", "ป้าย"}}, {"lite", true}, {"mine", true}};
    const TemplateItem fullItem{.id = "t.1", .name = "รีวิว", .blurb = "สั้น", .meta = "30 วิ", .chips = {"เร็ว", "ป้าย"}, .lite = true, .mine = true};
    // The table pins down the leniency rules. An item needs a text id and a text name, and other
    // items are dropped in place while order is kept. Optional fields of the wrong type fall back
    // to their defaults, and a non-text current reads as empty. A group needs a text name and an
    // items list made only of objects, and other groups are dropped. A group value that is not an
    // object, a missing or non-list groups, and any non-object, non-JSON, refused or failed answer
    // all reject the whole reply.
    const std::vector<Case> cases = {
        {"every field", {text(Json{{"groups", {{{"name", "ขายของ"}, {"items", {full}}}}}, {"current", "t.1"}})},
         QList<TemplateGroup>{{"ขายของ", {fullItem}}}, "t.1"},
        {"only the required fields: defaults",
         {text(Json{{"groups", {{{"name", "ก"}, {"items", {{{"id", "a"}, {"name", "เอ"}}}}}}}})},
         QList<TemplateGroup>{{"ก", {item("a", "เอ")}}}, ""},
        {"wrong-typed optional fields count as missing",
         {text(Json{{"groups",
                     {{{"name", "ก"},
                       {"items",
                        {{{"id", "a"}, {"name", "เอ"}, {"blurb", 5}, {"meta", nullptr}, {"chips", Json::array({"x", 1})}, {"lite", "true"}, {"mine", 1}}}}}}},
                    {"current", 7}})},
         QList<TemplateGroup>{{"ก", {item("a", "เอ")}}}, ""},
        {"items without an id or a name text are left out, in order",
         {text(Json{{"groups",
                     {{{"name", "ก"},
                       {"items",
                        {{{"id", "a"}, {"name", "เอ"}},
                         {{"name", "ไม่มี id"}},
                         {{"id", 3}, {"name", "id ไม่ใช่ข้อความ"}},
                         {{"id", "c"}},
                         {{"id", "b"}, {"name", "บี"}}}}}}}})},
         QList<TemplateGroup>{{"ก", {item("a", "เอ"), item("b", "บี")}}}, ""},
        {"a group whose items all lack an id keeps its place, empty",
         {text(Json{{"groups",
                     {{{"name", "ว่าง"}, {"items", {{{"name", "x"}}}}}, {{"name", "ข"}, {"items", {{{"id", "b"}, {"name", "บี"}}}}}}}})},
         QList<TemplateGroup>{{"ว่าง", {}}, {"ข", {item("b", "บี")}}}, ""},
        {"groups without a name text or an items list of objects are left out",
         {text(Json{{"groups",
                     {{{"items", Json::array()}},
                      {{"name", 1}, {"items", Json::array()}},
                      {{"name", "ไม่มี items"}},
                      {{"name", "items ไม่ใช่รายการ"}, {"items", "a"}},
                      {{"name", "items มีตัวที่ไม่ใช่ object"}, {"items", {{{"id", "a"}, {"name", "เอ"}}, "b"}}},
                      {{"name", "ค"}, {"items", Json::array()}}}}})},
         QList<TemplateGroup>{{"ค", {}}}, ""},
        {"no groups at all is an empty gallery", {text(Json{{"groups", Json::array()}, {"current", "x"}})},
         QList<TemplateGroup>{}, "x"},
        {"one group that is not an object changes nothing",
         {text(Json{{"groups", {{{"name", "ก"}, {"items", Json::array()}}, "ข"}}})}, std::nullopt, ""},
        {"groups missing", {text(Json{{"current", "t.1"}})}, std::nullopt, ""},
        {"groups not a list", {text(Json{{"groups", {{"name", "ก"}}}})}, std::nullopt, ""},
        {"not an object", {QStringLiteral("[1, 2]")}, std::nullopt, ""},
        {"not JSON", {QStringLiteral("สวัสดี")}, std::nullopt, ""},
        {"refused", refusal(QStringLiteral("ยังไม่พร้อม")), std::nullopt, ""},
        {"the link failed", Reply::failure(QStringLiteral("ต่อไม่ทันเวลา")), std::nullopt, ""},
    };
    // Each case gets a fresh TempHome and ScriptedState, so log lines and state from one case
    // cannot leak into the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        ScriptedState s;
        // The seeded gallery, current id, box note and false boxOK are markers. A failed load must
        // leave all of them as they are, and even a good load must not touch the note or the flag.
        s.setTemplateGroups(earlierGallery);
        s.setTemplateCurrent(QStringLiteral("old.1"));
        s.setBoxNote(QStringLiteral("เดิม"));
        s.setBoxOK(false);
        // answering maps each method name to its scripted reply. A refusal and a link failure
        // reach the model the way a real phone's would.
        s.phone = answering({{"templates_json", c.answer}});
        runWithin(limit, s.loadGallery());
        // ASSERT rather than EXPECT, because the checks below index sent[0]: exactly one call must
        // have gone out.
        ASSERT_EQ(s.methods(), QStringList({"templates_json"}));
        EXPECT_EQ(s.sent[0].params.dump(), "{}");
        // No busy text is passed, which is what makes the load quiet. The UI shows no progress for
        // a gallery reload.
        EXPECT_EQ(s.sent[0].busy, std::nullopt);
        if (c.groups) {
            EXPECT_EQ(s.templateGroups(), *c.groups);
            EXPECT_EQ(s.templateCurrent(), c.current);
        } else {
            EXPECT_EQ(s.templateGroups(), earlierGallery);
            EXPECT_EQ(s.templateCurrent(), QStringLiteral("old.1"));
        }
        // A quiet load: no log line, the shared note and flags untouched.
        EXPECT_EQ(s.boxNote(), QStringLiteral("เดิม"));
        EXPECT_FALSE(s.boxOK());
        // A successful read does not mark the phone as reachable either.
        EXPECT_FALSE(s.reachable());
        EXPECT_TRUE(logEntries().isEmpty());
    }
}

// templateGroup holds the name of the group the user picked. A good reload keeps it only when a
// group of that name is still in the new gallery, and otherwise clears it.
TEST(TemplateGallery, TheChosenGroupGoesWhenItLeavesTheGallery)
{
    struct Case {
        const char *name;
        std::optional<QString> before;
        std::optional<QString> after;
    };
    const std::vector<Case> cases = {
        {"still there", QStringLiteral("ข"), QStringLiteral("ข")},
        {"gone", QStringLiteral("หายไป"), std::nullopt},
        {"none stays none", std::nullopt, std::nullopt},
    };
    // A gallery with just two empty groups. A pick of the second one survives the reload, and a
    // pick of any other name is cleared.
    const QString answer =
        text(Json{{"groups", {{{"name", "ก"}, {"items", Json::array()}}, {{"name", "ข"}, {"items", Json::array()}}}}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        ScriptedState s;
        s.setTemplateGroup(c.before);
        s.phone = answering({{"templates_json", {answer}}});
        runWithin(limit, s.loadGallery());
        EXPECT_EQ(s.templateGroup(), c.after);
    }
    // An unusable answer keeps the choice along with the gallery.
    TempHome home;
    ScriptedState s;
    s.setTemplateGroup(QStringLiteral("หายไป"));
    // An empty object has no groups list, so the answer is unusable. The gallery stays as it was,
    // and so does the pick, even though no group of that name is known.
    s.phone = answering({{"templates_json", {QStringLiteral("{}")}}});
    runWithin(limit, s.loadGallery());
    EXPECT_EQ(s.templateGroup(), QStringLiteral("หายไป"));
}

// --- Reading the user's own templates ---

TEST(OwnTemplates, ReadsEntriesWithIdAndName)
{
    // MyTemplate is built as id, name, about. This earlier list must survive any answer that gets
    // rejected.
    const QList<MyTemplate> earlier = {{"my.old", "เก่า", "เดิม"}};
    struct Case {
        const char *name;
        Reply answer;
        std::optional<QList<MyTemplate>> own;  // none: the earlier list stays
    };
    // about defaults to empty when it is missing or is not text. An entry without a text id or a
    // text name is dropped. A single entry that is not an object, a missing or non-list templates,
    // and any bad, refused or failed answer leave the earlier list untouched.
    const std::vector<Case> cases = {
        {"entries in the phone's order, about defaulting",
         {text(Json{{"templates",
                     {{{"id", "my.b"}, {"name", "บี"}, {"about", "คลิปขายของ"}},
                      {{"id", "my.a"}, {"name", "เอ"}},
                      {{"id", "my.c"}, {"name", "ซี"}, {"about", false}}}}})},
         QList<MyTemplate>{{"my.b", "บี", "คลิปขายของ"}, {"my.a", "เอ", ""}, {"my.c", "ซี", ""}}},
        {"entries without id or name texts are left out",
         {text(Json{{"templates", {{{"id", "my.a"}}, {{"name", "ไม่มี id"}}, {{"id", 1}, {"name", "x"}}, {{"id", "my.b"}, {"name", "บี"}}}}})},
         QList<MyTemplate>{{"my.b", "บี", ""}}},
        {"an empty list empties", {text(Json{{"templates", Json::array()}})}, QList<MyTemplate>{}},
        {"an entry that is not an object changes nothing", {text(Json{{"templates", {{{"id", "a"}, {"name", "b"}}, 3}}})},
         std::nullopt},
        {"templates missing", {QStringLiteral("{}")}, std::nullopt},
        {"templates not a list", {text(Json{{"templates", "my.a"}})}, std::nullopt},
        {"not JSON", {QStringLiteral("ไม่มี")}, std::nullopt},
        {"refused", refusal(QStringLiteral("ไม่รู้จักคำสั่ง")), std::nullopt},
        {"the link failed", Reply::failure(QStringLiteral("ปิดการเชื่อม")), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        ScriptedState s;
        s.setMyTemplates(earlier);
        s.phone = answering({{"templates_mine", c.answer}});
        runWithin(limit, s.loadTemplates());
        ASSERT_EQ(s.methods(), QStringList({"templates_mine"}));
        EXPECT_EQ(s.sent[0].params.dump(), "{}");
        EXPECT_EQ(s.sent[0].busy, std::nullopt);
        // value_or(earlier) turns a rejection case into the expectation that nothing changed.
        EXPECT_EQ(s.myTemplates(), c.own.value_or(earlier));
        // In every case, a refusal or link failure included, boxOK ends true and boxNote empty. A
        // failed read of the user's templates therefore reports nothing to the user.
        EXPECT_TRUE(s.boxOK());
        EXPECT_EQ(s.boxNote(), std::nullopt);
        EXPECT_TRUE(logEntries().isEmpty());
    }
}

// --- The picked template ---

TEST(PickedTemplate, FirstItemWithThePickedIdInGalleryOrder)
{
    // Two items share the id dup: first sits in the second group after b, and second sits in the
    // third group. This shows how the search breaks the tie.
    TemplateItem first = item("dup", "แรก");
    TemplateItem second = item("dup", "ซ้ำ");
    const QList<TemplateGroup> gallery = {{"ก", {item("a", "เอ")}}, {"ข", {item("b", "บี"), first}}, {"ค", {second}}};
    struct Case {
        const char *name;
        std::optional<QString> pick;
        std::optional<TemplateItem> expected;
    };
    const std::vector<Case> cases = {
        {"no pick", std::nullopt, std::nullopt},
        {"in a later group", QStringLiteral("b"), item("b", "บี")},
        {"an id in two groups: the first", QStringLiteral("dup"), first},
        {"no longer in the gallery", QStringLiteral("gone"), std::nullopt},
        {"the empty id matches nothing", QString(), std::nullopt},
    };
    // One state serves all the cases, because pickedTemplate only reads the gallery and the
    // current pick and changes neither.
    ScriptedState s;
    s.setTemplateGroups(gallery);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s.setTemplatePick(c.pick);
        // The search walks the groups in order and the items within each group in order, and
        // returns the first item whose id equals the pick. No pick, an id the gallery lacks, or an
        // empty id all give nothing.
        EXPECT_EQ(s.pickedTemplate(), c.expected);
    }
}

// --- Applying ---

// A model with project p1 chosen and a gallery with a picked item.
class ApplyTest : public ::testing::Test {
protected:
    // Hands the model the projects answer, so that p1 is the chosen project, and sets up a
    // one-item gallery with t.1 picked. The open flag decides whether applyTemplate must open p1
    // first.
    void prepare(ScriptedState &s, bool open = true)
    {
        s.take(projectsList(open));
        s.setTemplateGroups({{"ขายของ", {item("t.1", "รีวิวสินค้า")}}});
        s.setTemplatePick(QStringLiteral("t.1"));
    }
    // gtest builds a new fixture for each TEST_F, so every test gets its own temporary home and
    // log.
    TempHome home;
};

TEST_F(ApplyTest, SendsThePickedIdAndTheThinkerThenReloads)
{
    // The flag only reaches the phone, as on_computer. Both values must lead to the same sequence
    // of calls and the same results.
    for (bool onComputer : {true, false}) {
        SCOPED_TRACE(onComputer);
        ScriptedState s;
        prepare(s);
        // One reply for each of the three calls a successful apply makes. The gallery answer
        // carries current t.1, which should become templateCurrent.
        s.phone = answering({{"apply_template", {QStringLiteral("เริ่มแต่งแล้ว")}},
                             {"templates_json", {text(Json{{"groups", Json::array()}, {"current", "t.1"}})}},
                             {"list_proposals", {QStringLiteral("1. เปลี่ยนหัวข้อ")}}});
        runWithin(limit, s.applyTemplate(onComputer));
        // The order is fixed: apply, then a gallery reload to pick up the new current id, then a
        // reading of the proposals the apply produced.
        ASSERT_EQ(s.methods(), QStringList({"apply_template", "templates_json", "list_proposals"}));
        // Only the picked item's id is sent, not its name or other fields.
        EXPECT_EQ(s.sent[0].params.dump(), onComputer ? R"({"id":"t.1","on_computer":true})" : R"({"id":"t.1","on_computer":false})");
        // The busy text is built from the picked item's name, which is why prepare gives the item
        // a name.
        EXPECT_EQ(s.sent[0].busy, QStringLiteral("กำลังแต่งตาม Template รีวิวสินค้า…"));
        // The gallery reload is quiet; the proposals go through the shared path.
        EXPECT_EQ(s.sent[1].busy, std::nullopt);
        EXPECT_EQ(s.sent[2].busy, QStringLiteral("กำลังอ่านข้อเสนอ…"));
        // The phone's answer to apply_template becomes the template note, and templateOK turns
        // true. waiting holds the lines read from list_proposals.
        EXPECT_EQ(s.templateNote(), QStringLiteral("เริ่มแต่งแล้ว"));
        EXPECT_TRUE(s.templateOK());
        EXPECT_EQ(s.templateCurrent(), QStringLiteral("t.1"));
        EXPECT_EQ(s.waiting(), QStringList({"1. เปลี่ยนหัวข้อ"}));
        EXPECT_EQ(s.busy(), std::nullopt);
        // Two log lines per round. The log file is removed after each round so that the second
        // round counts from zero.
        EXPECT_EQ(logEntries().size(), 2) << logEntries().join('\n').toStdString();
        QFile::remove(LinkLog::file());
    }
}

// Each way applyTemplate can fail must land in templateNote and clear templateOK, and busy must
// not be left set.
TEST_F(ApplyTest, FailuresEndInTheTemplateNote)
{
    struct Case {
        // chosen false unselects p1, open false makes the model call open_project first, and calls
        // lists the methods expected on the phone.
        const char *name;
        bool chosen;
        bool open;
        Reply openAnswer;
        Reply applyAnswer;
        QStringList calls;
        QString note;
        std::optional<QString> boxNote;  // after the action
    };
    // A refusal keeps its reason unless the reason names a connection phrase, in which case it
    // becomes hint, and a link failure also becomes hint. With no project chosen nothing is sent
    // at all. When open_project is refused, apply_template is never reached, and the reason lands
    // in both templateNote and boxNote.
    const std::vector<Case> cases = {
        {"refused", true, true, {}, refusal(QStringLiteral("โปรเจกต์ยังตัดไม่เสร็จ")), {"apply_template"},
         QStringLiteral("โปรเจกต์ยังตัดไม่เสร็จ"), std::nullopt},
        {"refused with a connection phrase", true, true, {}, refusal(QStringLiteral("แอปปิดการเชื่อมไปแล้ว")),
         {"apply_template"}, hint, std::nullopt},
        {"the link failed", true, true, {}, Reply::failure(QStringLiteral("ต่อไม่ได้: timeout")), {"apply_template"}, hint,
         std::nullopt},
        // The open-project failures leave boxNote as it is.
        {"no project chosen", false, true, {}, {}, {}, QStringLiteral("เลือกโปรเจกต์ก่อน"), QStringLiteral("เลือกโปรเจกต์ก่อน")},
        {"the phone would not open the project", true, false, refusal(QStringLiteral("ผู้ใช้ไม่อนุญาต")), {}, {"open_project"},
         QStringLiteral("ผู้ใช้ไม่อนุญาต"), QStringLiteral("ผู้ใช้ไม่อนุญาต")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        prepare(s, c.open);
        // Clears the chosen project that prepare set through the projects answer.
        if (!c.chosen) s.setPicked(std::nullopt);
        // An earlier note, so the test can see that every failure replaces it.
        s.setTemplateNote(QStringLiteral("ครั้งก่อน"));
        s.phone = answering({{"apply_template", c.applyAnswer}, {"open_project", c.openAnswer}});
        runWithin(limit, s.applyTemplate(true));
        EXPECT_EQ(s.methods(), c.calls);
        EXPECT_EQ(s.templateNote(), c.note);
        EXPECT_FALSE(s.templateOK());
        EXPECT_EQ(s.boxNote(), c.boxNote);
        // boxOK is false in every one of these cases, including those where boxNote stays empty.
        EXPECT_FALSE(s.boxOK());
        EXPECT_EQ(s.busy(), std::nullopt);
    }
}

// When p1 is not open, the model opens it, re-reads the projects list, and only then applies. An
// unusable gallery answer afterwards does not undo a successful apply.
TEST_F(ApplyTest, OpensTheChosenProjectFirst)
{
    ScriptedState s;
    prepare(s, false);
    s.phone = answering({{"open_project", {QStringLiteral("เปิดแล้ว")}},
                         {"projects_json", {projectsList(true)}},
                         {"apply_template", {QStringLiteral("เริ่มแต่งแล้ว")}},
                         {"templates_json", {QStringLiteral("{}")}},
                         {"list_proposals", {QStringLiteral("ไม่มีข้อเสนอ")}}});
    runWithin(limit, s.applyTemplate(false));
    EXPECT_EQ(s.methods(), QStringList({"open_project", "projects_json", "apply_template", "templates_json", "list_proposals"}));
    EXPECT_EQ(s.templateNote(), QStringLiteral("เริ่มแต่งแล้ว"));
    EXPECT_TRUE(s.templateOK());
}

// A pick that is empty, or that names an id missing from the gallery, leaves pickedTemplate empty.
// applyTemplate then returns before any call, and the note and the flag stay as they were.
TEST_F(ApplyTest, NothingPickedDoesNothing)
{
    for (const std::optional<QString> &pick : {std::optional<QString>(), std::optional<QString>(QStringLiteral("gone"))}) {
        SCOPED_TRACE(pick.value_or("none").toStdString());
        ScriptedState s;
        prepare(s);
        s.setTemplatePick(pick);
        s.setTemplateNote(QStringLiteral("ครั้งก่อน"));
        // An empty script, with the calls counter checked for zero, so that any call at all would
        // show up.
        s.phone = answering({});
        runWithin(limit, s.applyTemplate(true));
        EXPECT_EQ(s.calls, 0);
        EXPECT_EQ(s.templateNote(), QStringLiteral("ครั้งก่อน"));
        EXPECT_TRUE(s.templateOK());
    }
}

// --- Deleting ---

TEST(DeleteTemplate, ReloadsBothListsWhateverThePhoneSaid)
{
    // The reloaded lists. my.a has gone from both, so the test can tell the reloads were applied.
    const QString mine = text(Json{{"templates", {{{"id", "my.b"}, {"name", "บี"}}}}});
    const QString gallery = text(Json{{"groups", {{{"name", "ของฉัน"}, {"items", {{{"id", "my.b"}, {"name", "บี"}, {"mine", true}}}}}}}});
    // A plain answer, a refusal and a link failure. Each one is followed by the same two reloads,
    // so the lists always show the phone's real state.
    for (const Reply &answer :
         {Reply{QStringLiteral("ลบแล้ว")}, refusal(QStringLiteral("ไม่มี Template นี้")), Reply::failure(QStringLiteral("ต่อไม่ทันเวลา"))}) {
        SCOPED_TRACE(answer.text.toStdString());
        TempHome home;
        ScriptedState s;
        s.setMyTemplates({{"my.a", "เอ", ""}, {"my.b", "บี", ""}});
        s.setTemplateNote(QStringLiteral("ครั้งก่อน"));
        s.phone = answering({{"delete_template", answer}, {"templates_mine", {mine}}, {"templates_json", {gallery}}});
        // The whole MyTemplate is passed in, but only its id goes out as the parameter.
        runWithin(limit, s.deleteTemplate({"my.a", "เอ", "ไม่ใช้แล้ว"}));
        ASSERT_EQ(s.methods(), QStringList({"delete_template", "templates_mine", "templates_json"}));
        EXPECT_EQ(s.sent[0].params.dump(), R"({"id":"my.a"})");
        // All three calls are quiet: no busy text for the delete and none for either reload.
        for (const auto &sent : s.sent) EXPECT_EQ(sent.busy, std::nullopt);
        // Both lists are replaced from the reloads. The template note and templateOK are left
        // untouched whatever the delete answer was, so a failed delete shows only as the item
        // still being listed.
        EXPECT_EQ(s.myTemplates(), QList<MyTemplate>({{"my.b", "บี", ""}}));
        ASSERT_EQ(s.templateGroups().size(), 1);
        EXPECT_EQ(s.templateNote(), QStringLiteral("ครั้งก่อน"));
        EXPECT_TRUE(s.templateOK());
        EXPECT_EQ(s.boxNote(), std::nullopt);
        EXPECT_TRUE(logEntries().isEmpty());
    }
}

// --- Designing ---

const QString prompt = QStringList{
    QStringLiteral("คุณออกแบบ Template ตัดต่อวิดีโอสั้นให้แอป Quillora ตามที่ผู้ใช้อธิบาย"),
    QStringLiteral("ตอบเป็น JSON object เดียวเท่านั้น ไม่มีคำอธิบาย ไม่มี ``` ครอบ โครงและชื่อช่องเหมือนตัวอย่างทุกประการ"),
    QStringLiteral("- id ขึ้นต้นด้วย \"my.\" ตามด้วยชื่อสั้นภาษาอังกฤษตัวเล็กคั่นด้วย - · category = \"ของฉัน\""),
    QStringLiteral("- name ภาษาไทยสั้นไม่เกิน 30 ตัวอักษร · about หนึ่งประโยคบอกว่าเหมาะกับคลิปแบบไหน"),
    QStringLiteral("- beats: ช่วงของคลิปเรียงตามเวลา seconds = [เริ่ม, จบ] ไม่ซ้อนกัน เริ่มที่ 0"),
    QStringLiteral("- ช่องที่เป็นรหัส (title_look, transition, shot_fx, sfx, effect, caption_look, text_motion_in, text_zone, "
                   "cut_on) ใช้ได้เฉพาะค่าที่เห็นในตัวอย่างหรือในรายการเครื่องมือ ไม่แน่ใจให้ใส่ null"),
    QStringLiteral("- ข้อความที่ให้ AI ใช้ตอนแต่ง (ai_instructions, ai_titles, goal, shot) เขียนเป็นภาษาไทยให้ชัด"),
    QStringLiteral("- ห้ามใส่ชื่อแพลตฟอร์มหรือแบรนด์"),
}.join(u'\n');

// The busy texts expected, in order, during a design: readingExamples while template_examples is
// sent, designing while claude runs, sending for each put_template, and redesigning before a
// retry. noDesign is the note left when claude gives no usable answer or is missing.
const QString readingExamples = QStringLiteral("กำลังอ่านตัวอย่าง Template จากแอป…");
const QString designing = QStringLiteral("Claude Code กำลังออกแบบ Template…");
const QString sending = QStringLiteral("กำลังส่ง Template เข้าแอป…");
const QString redesigning = QStringLiteral("แก้ตามที่แอปแจ้ง แล้วลองอีกครั้ง…");
const QString noDesign = QStringLiteral("Claude Code ไม่ได้ตอบ");

// Each example is a JSON text and catalog is a text. request below shows how they are laid out:
// the example count, each example on its own with blank lines between them, the catalog, then the
// idea.
const Json examples = {{"examples", {R"({"id":"t.a","beats":[]})", R"({"id":"t.b"})"}}, {"catalog", "title_look: pop, slide"}};
// The request built from those examples and the idea below.
const QString request = QStringLiteral("ตัวอย่าง Template ของแอป 2 ตัว:\n"
                                       R"({"id":"t.a","beats":[]})"
                                       "\n\n"
                                       R"({"id":"t.b"})"
                                       "\n\nรายการเครื่องมือและค่าที่แอปมี:\ntitle_look: pop, slide"
                                       "\n\nTemplate ที่ผู้ใช้อยากได้: รีวิวสินค้า 30 วิ\nตัดเร็ว");
// The idea has blanks at both ends and a line feed inside it. The request carries it trimmed at
// both ends with the inner line feed kept, and a failed design leaves this untrimmed text in
// templateIdea.
const QString idea = QStringLiteral("\n  รีวิวสินค้า 30 วิ\nตัดเร็ว \t\n");

// Standard output of the stand-in claude: one result event answering text.
QByteArray answered(const QString &answer)
{
    // A successful result event whose result field holds the answer text.
    const Json result = {{"type", "result"}, {"is_error", false}, {"result", JsonText::utf8(answer)}, {"modelUsage", Json::object()}};
    // A system init event comes first, so that reading the output must skip events that are not
    // results. Each event ends with a line feed, one JSON object per line.
    return QByteArrayLiteral("{\"type\":\"system\",\"subtype\":\"init\"}\n") + QByteArray::fromStdString(result.dump()) + '\n';
}

// The user text of one recorded run: the last text item of its request line.
QString userText(const worker_testing::Invocation &run)
{
    // A run's standard input is a single JSON request line. Trimming drops its final line feed
    // before it is parsed.
    const std::optional<Json> line = JsonText::object(run.stdinBytes.trimmed());
    if (!line) return QStringLiteral("(no request)");
    // The user text is the text field of the last item in message.content. The placeholder strings
    // make a malformed request show up in an assertion message instead of crashing the test.
    const Json &content = (*line)["message"]["content"];
    if (!content.is_array() || content.empty()) return QStringLiteral("(no content)");
    return JsonText::text(content.back(), "text").value_or(QStringLiteral("(no text)"));
}

// A scripted phone for design: examples, put_template answers in turn, and
// the two lists.
class DesignTest : public ::testing::Test {
protected:
    // Every design test starts from the same untrimmed idea and the same scripted phone. Each test
    // then fills examplesReplies and putReplies for what it checks.
    void SetUp() override
    {
        state.setTemplateIdea(idea);
        state.phone = [this](const QString &method, const Json &) -> QString {
            // Pops the next scripted reply. An empty queue throws, so an extra call fails the
            // test. A reply marked throws becomes a LinkError carrying its text, as a broken link
            // would.
            auto take = [](std::deque<Reply> &replies, const QString &m) -> QString {
                if (replies.empty()) throw LinkError(QStringLiteral("unexpected call: ") + m);
                Reply r = replies.front();
                replies.pop_front();
                if (r.throws) throw LinkError(r.text);
                return r.text;
            };
            // Only the examples and the sends are scripted per test. The two reloads always answer
            // with a single own template, my.quick, in a single group.
            if (method == QLatin1String("template_examples")) return take(examplesReplies, method);
            if (method == QLatin1String("put_template")) return take(putReplies, method);
            if (method == QLatin1String("templates_mine"))
                return text(Json{{"templates", {{{"id", "my.quick"}, {"name", "รีวิวเร็ว"}}}}});
            if (method == QLatin1String("templates_json"))
                return text(Json{{"groups", {{{"name", "ของฉัน"}, {"items", {{{"id", "my.quick"}, {"name", "รีวิวเร็ว"}}}}}}}});
            // Any other method, open_project for example, is treated as an error, since a design
            // talks to the phone only through the four methods above.
            throw LinkError(QStringLiteral("unexpected call: ") + method);
        };
        // Records every change of busy, with "(none)" for the cleared state, so the tests can
        // check the whole sequence of progress texts and not just the final value.
        QObject::connect(&state, &LinkState::busyChanged, [this] { busyTexts.append(state.busy().value_or(QStringLiteral("(none)"))); });
    }
    void claudeAnswers(const QString &answer) { claudeAnswersBytes(answered(answer)); }
    void claudeAnswersBytes(const QByteArray &out)
    {
        // The old guard is destroyed before the new one is made, so the two never exist at the
        // same time.
        stdoutEnv.reset();
        // Writes the bytes to a file under the claude home and points FAKE_CLAUDE_STDOUT at it.
        // Each run of the child reads that file, so rewriting it changes what the next run prints.
        stdoutEnv = std::make_unique<ScopedEnv>("FAKE_CLAUDE_STDOUT", claude.file("out", out).toUtf8());
    }
    // Runs a whole design with the fixture's worker, bounded by the same time limit as the other
    // tests.
    void design() { runWithin(limit, state.makeTemplate(worker)); }
    // Collects the json parameter of each put_template sent, in order. These are the texts the
    // model cut out of claude's answers.
    QStringList putJsons() const
    {
        QStringList out;
        for (const auto &sent : state.sent)
            if (sent.method == QLatin1String("put_template")) out.append(JsonText::text(sent.params, "json").value_or("(no json)"));
        return out;
    }

    // ClaudeHome makes the temporary HOME the model reads its files from too.
    ClaudeHome claude;
    std::unique_ptr<ScopedEnv> stdoutEnv;
    // The worker is built on the claude home's executable, and the test checks it is switched off
    // again once a design ends.
    Worker worker{claude.claude};
    ScriptedState state;
    // By default a single good examples reply, and no send replies. A test that reaches
    // put_template must script those itself, or the phone throws.
    std::deque<Reply> examplesReplies = {{text(examples)}};
    std::deque<Reply> putReplies;
    QStringList busyTexts;
};

TEST_F(DesignTest, AcceptedFirstTime)
{
    // The answer wraps the object in words and a fenced block. Only the text from the first { to
    // the last } is sent, so the fence and the words around it are dropped.
    claudeAnswers(QStringLiteral("นี่คือ Template:\n```json\n{\"id\":\"my.quick\",\"beats\":[{\"seconds\":[0,3]}]}\n```\nจบ"));
    putReplies = {{QStringLiteral("เก็บ Template รีวิวเร็ว แล้ว")}};
    // Seeded values: a success must replace the note and set the flag, while the shared box note
    // must stay as it is.
    state.setTemplateOK(false);
    state.setTemplateNote(QStringLiteral("ครั้งก่อน"));
    state.setBoxNote(QStringLiteral("เดิม"));
    design();

    const auto runs = claude.invocations();
    ASSERT_EQ(runs.size(), 1);
    // The prompt reaches Claude Code byte for byte, without a final line feed.
    ASSERT_GE(runs[0].argv.size(), 3);
    EXPECT_EQ(runs[0].argv[1], QStringLiteral("--system-prompt"));
    EXPECT_EQ(runs[0].argv[2], prompt);
    // Pins the exact UTF-8 byte length of the prompt, so any change to its text, even one that is
    // hard to see, fails here.
    EXPECT_EQ(runs[0].argv[2].toUtf8().size(), 1639);
    EXPECT_FALSE(runs[0].argv[2].endsWith(u'\n'));
    // The run's arguments end with the model flag and its value.
    EXPECT_EQ(runs[0].argv.mid(runs[0].argv.size() - 2), QStringList({"--model", "sonnet"}));
    EXPECT_EQ(userText(runs[0]), request);

    // One accepted send is followed by both list reloads, which bring the new template into view.
    EXPECT_EQ(state.methods(), QStringList({"template_examples", "put_template", "templates_mine", "templates_json"}));
    EXPECT_EQ(state.sent[0].params.dump(), "{}");
    EXPECT_EQ(state.sent[0].busy, readingExamples);
    EXPECT_EQ(putJsons(), QStringList({R"({"id":"my.quick","beats":[{"seconds":[0,3]}]})"}));
    EXPECT_EQ(state.sent[1].busy, sending);
    // Three texts, then cleared. There is no redesigning text, because there was no retry.
    EXPECT_EQ(busyTexts, QStringList({readingExamples, designing, sending, "(none)"}));

    EXPECT_EQ(state.templateNote(), QStringLiteral("เก็บ Template รีวิวเร็ว แล้ว"));
    EXPECT_TRUE(state.templateOK());
    // A success empties the idea, and the chosen group becomes the group name the scripted gallery
    // lists the template under.
    EXPECT_EQ(state.templateIdea(), QString());
    EXPECT_EQ(state.templateGroup(), QStringLiteral("ของฉัน"));
    EXPECT_EQ(state.myTemplates(), QList<MyTemplate>({{"my.quick", "รีวิวเร็ว", ""}}));
    ASSERT_EQ(state.templateGroups().size(), 1);
    EXPECT_EQ(state.busy(), std::nullopt);
    // Design goes to the phone directly: no log line, the shared note stays.
    EXPECT_TRUE(logEntries().isEmpty());
    EXPECT_EQ(state.boxNote(), QStringLiteral("เดิม"));
    EXPECT_TRUE(state.boxOK());
    // The worker is off again after the design, so no claude process is left running.
    EXPECT_FALSE(worker.isOn());
}

// The cut works on plain text and does not parse anything. It takes from the first { to the last
// }, so text between two objects is kept, and an answer without a { before a } is sent whole, the
// empty answer included.
TEST_F(DesignTest, TheObjectIsCutFromTheAnswer)
{
    struct Case {
        const char *name;
        QString answer;
        QString sent;
    };
    const std::vector<Case> cases = {
        {"words around", QStringLiteral("ได้เลย {\"a\":{\"b\":1}} หวังว่าชอบ"), QStringLiteral("{\"a\":{\"b\":1}}")},
        {"from the first { to the last }", QStringLiteral("x {1} y {2} z"), QStringLiteral("{1} y {2}")},
        {"no } at all: sent whole", QStringLiteral("ขอโทษ {ยังไม่เสร็จ"), QStringLiteral("ขอโทษ {ยังไม่เสร็จ")},
        {"no { at all: sent whole", QStringLiteral("ไม่มีวงเล็บ }"), QStringLiteral("ไม่มีวงเล็บ }")},
        {"} before {: sent whole", QStringLiteral("} กลับด้าน {"), QStringLiteral("} กลับด้าน {")},
        {"an empty answer", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives across the loop, so each case resets what the previous case used up:
        // the sent record, the idea, and both reply queues.
        state.sent.clear();
        state.setTemplateIdea(idea);
        examplesReplies = {{text(examples)}};
        putReplies = {{QStringLiteral("เก็บแล้ว")}};
        claudeAnswers(c.answer);
        design();
        EXPECT_EQ(putJsons(), QStringList({c.sent}));
        EXPECT_TRUE(state.templateOK());
    }
}

// A refused send starts one more claude run, whose request is the original one with the refusal
// reason appended. The retry's answer is then sent again.
TEST_F(DesignTest, ARefusedDesignIsRetriedOnceWithTheReason)
{
    // The reason names a connection phrase: it must reach Claude Code and
    // stay out of plain's hands.
    const QString reason = QStringLiteral("beats ซ้อนกัน\nและ transition \"zoom\" ต่อไม่ได้กับ cut_on");
    claudeAnswers(QStringLiteral("{\"id\":\"my.quick\"}"));
    putReplies = {refusal(reason), {QStringLiteral("เก็บแล้ว")}};
    design();

    const auto runs = claude.invocations();
    ASSERT_EQ(runs.size(), 2);
    QStringList texts = {userText(runs[0]), userText(runs[1])};
    // The two runs are recorded by process id, so they are compared as a sorted set and not in run
    // order.
    texts.sort();  // the runs are recorded by process id, not in order
    // The reason is passed unchanged, line feed and quotes included. It is not replaced by hint
    // even though it names a connection phrase.
    EXPECT_EQ(texts, QStringList({request, request + QStringLiteral("\n\nครั้งก่อนแอปไม่รับ เพราะ: ") + reason +
                                                QStringLiteral(" · แก้แล้วส่ง JSON ใหม่ทั้งตัว")}));
    for (const auto &run : runs) EXPECT_EQ(run.argv[2], prompt);
    EXPECT_EQ(state.methods(),
              QStringList({"template_examples", "put_template", "put_template", "templates_mine", "templates_json"}));
    // redesigning appears between the two sends, and busy is cleared only once the design ends.
    EXPECT_EQ(busyTexts, QStringList({readingExamples, designing, sending, redesigning, sending, "(none)"}));
    EXPECT_EQ(state.templateNote(), QStringLiteral("เก็บแล้ว"));
    EXPECT_TRUE(state.templateOK());
    EXPECT_EQ(state.templateIdea(), QString());
    EXPECT_EQ(state.templateGroup(), QStringLiteral("ของฉัน"));
}

// Only one retry is allowed. After a second refusal no more sends are made, and the third scripted
// reply is never used.
TEST_F(DesignTest, ASecondRefusalEndsTheDesign)
{
    const QString reason = QStringLiteral("ยังต่อไม่ได้: ไม่มี beats");
    claudeAnswers(QStringLiteral("{\"id\":\"my.quick\"}"));
    putReplies = {refusal(QStringLiteral("ครั้งแรก")), refusal(reason), {QStringLiteral("ไม่ควรถึง")}};
    design();
    EXPECT_EQ(claude.invocations().size(), 2);
    EXPECT_EQ(state.methods(), QStringList({"template_examples", "put_template", "put_template"}));
    // The whole reason, not the connection hint.
    EXPECT_EQ(state.templateNote(), QStringLiteral("แอปไม่รับ Template ที่ได้: ") + reason);
    EXPECT_FALSE(state.templateOK());
    // On failure the idea is kept untrimmed for another attempt, and no group is chosen.
    EXPECT_EQ(state.templateIdea(), idea);
    EXPECT_EQ(state.busy(), std::nullopt);
    EXPECT_EQ(state.templateGroup(), std::nullopt);
}

TEST_F(DesignTest, ClaudeCodeFailing)
{
    struct Case {
        const char *name;
        QByteArray out;
        bool firstRunFails;  // otherwise the run after a refusal fails
    };
    // An error result and output with no result event both count as claude giving no answer.
    const Json isError = {{"type", "result"}, {"is_error", true}, {"result", "Not logged in · Please run /login"}};
    const std::vector<Case> cases = {
        {"an error result", QByteArray::fromStdString(isError.dump()) + '\n', true},
        {"no result event", QByteArrayLiteral("{\"type\":\"system\"}\n"), true},
        {"the retry fails", QByteArray::fromStdString(isError.dump()) + '\n', false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.sent.clear();
        busyTexts.clear();
        state.setTemplateIdea(idea);
        examplesReplies = {{text(examples)}};
        // The first send is refused, so the case where the retry fails reaches a second run. In
        // the other two cases no send is made at all.
        putReplies = {refusal(QStringLiteral("ผิดรูปแบบ"))};
        // The retry's run reads the file again: a good first answer, then
        // the failing one, by swapping the file once the first put arrives.
        if (c.firstRunFails) {
            claudeAnswersBytes(c.out);
        } else {
            claudeAnswers(QStringLiteral("{}"));
            // Wraps the scripted phone: each put_template rewrites the output file before it is
            // forwarded. The first run reads a good answer and the retry's run reads the failing
            // one.
            auto phone = state.phone;
            state.phone = [&, phone](const QString &method, const Json &params) {
                if (method == QLatin1String("put_template")) claude.file("out", c.out);
                return phone(method, params);
            };
        }
        design();
        EXPECT_EQ(state.templateNote(), noDesign);
        EXPECT_FALSE(state.templateOK());
        EXPECT_EQ(state.busy(), std::nullopt);
        EXPECT_EQ(state.templateIdea(), idea);
        // When the first run fails, the design stops right after reading the examples, before
        // anything is sent.
        EXPECT_EQ(state.methods(), c.firstRunFails ? QStringList({"template_examples"})
                                                   : QStringList({"template_examples", "put_template"}));
        // Whichever run fails, busy ends cleared.
        EXPECT_EQ(busyTexts.last(), "(none)");
    }
}

TEST_F(DesignTest, ClaudeCodeMissing)
{
    // A worker with no claude program. The design ends with noDesign before any process starts or
    // any send is made.
    Worker none(std::nullopt);
    putReplies = {{QStringLiteral("ไม่ควรถึง")}};
    runWithin(limit, state.makeTemplate(none));
    EXPECT_EQ(state.templateNote(), noDesign);
    EXPECT_FALSE(state.templateOK());
    EXPECT_EQ(state.methods(), QStringList({"template_examples"}));
    // designing is shown before the worker is found to be missing.
    EXPECT_EQ(busyTexts, QStringList({readingExamples, designing, "(none)"}));
    EXPECT_TRUE(claude.invocations().isEmpty());
}

// An examples answer that is unusable, refused or failed ends the design before claude runs. Only
// the readingExamples busy text appears, and the idea is kept.
TEST_F(DesignTest, UnusableExamplesStopBeforeClaudeCode)
{
    struct Case {
        const char *name;
        Reply answer;
        QString note;
    };
    const QString noExamples = QStringLiteral("แอปไม่ได้ส่งตัวอย่างมา");
    // Every example must be text. A reply that is not JSON, not an object, or that lacks a
    // non-empty examples list gives the fixed no-examples note. A refusal keeps its reason unless
    // the reason names a connection phrase, and link failures give hint.
    const std::vector<Case> cases = {
        {"an empty list", {text(Json{{"examples", Json::array()}, {"catalog", "x"}})}, noExamples},
        {"examples missing", {text(Json{{"catalog", "x"}})}, noExamples},
        {"an example that is not text", {text(Json{{"examples", {"{}", Json::object()}}})}, noExamples},
        {"examples not a list", {text(Json{{"examples", "{}"}})}, noExamples},
        {"not an object", {QStringLiteral("[\"{}\"]")}, noExamples},
        {"not JSON", {QStringLiteral("ตัวอย่าง")}, noExamples},
        {"refused: the reason", refusal(QStringLiteral("ยังไม่มีตัวอย่าง")), QStringLiteral("ยังไม่มีตัวอย่าง")},
        {"refused with a connection phrase", refusal(QStringLiteral("หาแอป Quillora ไม่เจอ")), hint},
        {"the link failed", Reply::failure(QStringLiteral("ต่อไม่ทันเวลา")), hint},
        {"another failure: its text", Reply::failure(QStringLiteral("กุญแจไม่ตรง")), QStringLiteral("กุญแจไม่ตรง")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.sent.clear();
        busyTexts.clear();
        examplesReplies = {c.answer};
        design();
        EXPECT_EQ(state.methods(), QStringList({"template_examples"}));
        EXPECT_EQ(state.templateNote(), c.note);
        EXPECT_FALSE(state.templateOK());
        EXPECT_EQ(busyTexts, QStringList({readingExamples, "(none)"}));
        EXPECT_EQ(state.templateIdea(), idea);
    }
    EXPECT_TRUE(claude.invocations().isEmpty());
}

TEST_F(DesignTest, ExamplesWithoutACatalogGiveAnEmptyOne)
{
    // A catalog that is not text is read as empty rather than rejected. The request keeps its
    // catalog heading with nothing under it.
    examplesReplies = {{text(Json{{"examples", {"{}"}}, {"catalog", 12}})}};
    putReplies = {{QStringLiteral("เก็บแล้ว")}};
    claudeAnswers(QStringLiteral("{}"));
    design();
    const auto runs = claude.invocations();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(userText(runs[0]), QStringLiteral("ตัวอย่าง Template ของแอป 2 ตัว:\n{}\n\nรายการเครื่องมือและค่าที่แอปมี:\n"
                                                "\n\nTemplate ที่ผู้ใช้อยากได้: รีวิวสินค้า 30 วิ\nตัดเร็ว"));
}

// A send that fails on the link ends the design at once, with no retry. As elsewhere, a connection
// failure gives hint and any other failure keeps its own text.
TEST_F(DesignTest, SendingFailsOnTheLink)
{
    struct Case {
        const char *name;
        std::deque<Reply> puts;
        int runs;
        QString note;
    };
    const std::vector<Case> cases = {
        {"the first send", {Reply::failure(QStringLiteral("ต่อไม่ได้: reset"))}, 1, hint},
        {"the send after a refusal", {refusal(QStringLiteral("ผิด")), Reply::failure(QStringLiteral("ปิดการเชื่อม"))}, 2, hint},
        {"a failure that is not the connection's", {Reply::failure(QStringLiteral("คำตอบยาวเกิน"))}, 1,
         QStringLiteral("คำตอบยาวเกิน")},
    };
    // A single output file serves every case, so each claude run answers with an empty object.
    claudeAnswers(QStringLiteral("{}"));
    // Invocations build up across the cases in this fixture, so each case counts only the runs it
    // added.
    int runsBefore = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.setTemplateIdea(idea);
        examplesReplies = {{text(examples)}};
        putReplies = c.puts;
        design();
        const int runs = int(claude.invocations().size());
        EXPECT_EQ(runs - runsBefore, c.runs);
        runsBefore = runs;
        EXPECT_EQ(state.templateNote(), c.note);
        EXPECT_FALSE(state.templateOK());
        EXPECT_EQ(state.busy(), std::nullopt);
        EXPECT_EQ(state.templateIdea(), idea);
    }
}

// An idea made only of blanks starts nothing. No call is sent, no busy text is shown, no claude
// run starts, and the note and the flag stay as they were.
TEST_F(DesignTest, AnIdeaOfBlanksStartsNothing)
{
    state.setTemplateIdea(QStringLiteral(" \n\t  \n"));
    state.setTemplateNote(QStringLiteral("ครั้งก่อน"));
    state.setTemplateOK(false);
    design();
    EXPECT_EQ(state.calls, 0);
    EXPECT_TRUE(busyTexts.isEmpty());
    EXPECT_EQ(state.templateNote(), QStringLiteral("ครั้งก่อน"));
    EXPECT_FALSE(state.templateOK());
    EXPECT_TRUE(claude.invocations().isEmpty());
}

} // namespace
