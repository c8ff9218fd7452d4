// Layout sets in the model: reading the phone's sets and forms, the object
// sent to store one, the four layout actions with their notes, and the
// editor's one-field edits of the open form.
#include "app/layout_form.h"
#include "app/linkstate.h"
#include "scripted_state.h"
#include "support/testing.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

// Readable failures: a form or item as the views would see it.
void PrintTo(const LayoutForm &form, std::ostream *out)
{
    *out << QJsonDocument::fromVariant(RecordView::of(form)).toJson(QJsonDocument::Compact).toStdString();
}
// Like the form printer above, this lets gtest print a failing LayoutItem comparison as compact
// JSON from its RecordView, instead of raw bytes.
void PrintTo(const LayoutItem &item, std::ostream *out)
{
    *out << QJsonDocument::fromVariant(RecordView::of(item)).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

using app_testing::answering;
using app_testing::logEntries;
using app_testing::refusal;
using app_testing::Reply;
using app_testing::ScriptedState;
using testing_support::run;
using testing_support::runWithin;
using testing_support::TempHome;

using namespace std::chrono_literals;

// The failed-link note, taken from the model, as in the jobs tests.
const QString hint = LinkState::connectionHint();
// The layout note expected when layout_get answers with something that does not read as a form.
const QString oldPhone = QStringLiteral("แอปบนมือถือรุ่นนี้ยังแก้ชุดการจัดวางจากคอมไม่ได้ · อัปเดตแอปก่อน");
// The layout note expected when layout_put answers with something that does not read as a stored
// set.
const QString partialAnswer = QStringLiteral("แอปตอบกลับมาไม่ครบ · ลองบันทึกอีกครั้ง");
// The layout note expected when a stored set comes back with no text said key.
const QString savedNote = QStringLiteral("บันทึกแล้ว");

// Dumps compact JSON, so params can be compared with raw string literals.
QString text(const Json &value)
{
    return QString::fromStdString(value.dump());
}

// Parses a literal and reads it as a form. The saved flag is passed straight through, as the
// TheSavedFlagComesFromTheCaller test checks.
std::optional<LayoutForm> read(const char *json, bool saved = true)
{
    return LayoutJson::form(Json::parse(json), saved);
}

// A part with every field at its default but the id and label.
LayoutPart plainPart(const QString &id)
{
    // Every other field keeps its default. The label equals the id, matching what reading gives a
    // part that has a key but no label, as the key-only case shows.
    LayoutPart part;
    part.id = id;
    part.label = id;
    return part;
}

// A stored set as the phone sends it: two parts and a headline.
const char *storedSet = R"({
  "id": "L1", "name": "แนวตั้ง",
  "parts": [
    {"key": "logo", "label": "โลโก้", "on": true, "x": 0.2, "y": 0.1, "scale": 0.5, "min": 0.2, "max": 2, "movable": false,
     "note": "รูปโลโก้เลือกในแอป"},
    {"key": "headline", "label": "พาดหัว", "on": true, "x": 0.5, "y": 0.3, "scale": 1.25}
  ],
  "headline": {"text": "ลดราคา", "look": "neon", "move": "slide", "mode": "whole", "seconds": 4},
  "looks": [{"id": "pop", "name": "ป๊อป"}, {"id": "neon", "name": "นีออน"}],
  "moves": [{"id": "pop"}, {"id": "slide", "name": "เลื่อน"}],
  "preview": "QUJD", "extra": {"kept": "by the phone only"}
})";

LayoutForm storedForm()
{
    // Dereferenced without a check, because the first reading case proves storedSet always reads.
    return *read(storedSet, true);
}

class LayoutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.setPairs({SavedPair{QStringLiteral("p"), QByteArray(32, 'k'), QStringLiteral("iPhone")}});
    }
    // A project list with a open on the phone (and chosen) and b not.
    void withProjects(bool trusted = true)
    {
        // This is the same shape as listOf in the jobs tests, but built inline: a open, b closed,
        // and a trusted flag.
        const Json list = {{"projects", Json::array({Json{{"id", "a"}, {"line", "a"}, {"open", true}},
                                                     Json{{"id", "b"}, {"line", "b"}, {"open", false}}})},
                           {"trusted", trusted}};
        // take loads the list without a call, so sent stays empty.
        state.take(QString::fromStdString(list.dump()));
    }
    TempHome home;
    ScriptedState state;
};

// --- Reading a layout object ---

TEST(LayoutReading, FormsTakeTheirFieldsOrTheirDefaults)
{
    // The form expected from a JSON object with only id and parts: every other field keeps its
    // default.
    LayoutForm blank;
    blank.id = QStringLiteral("n1");

    LayoutForm stored;
    stored.id = QStringLiteral("L1");
    stored.name = QStringLiteral("แนวตั้ง");
    // The initializer follows the part's field order: id, label, on, x, y, scale, min, max,
    // movable, note.
    LayoutPart logo{QStringLiteral("logo"), QStringLiteral("โลโก้"), true, 0.2, 0.1, 0.5, 0.2, 2.0, false,
                    QStringLiteral("รูปโลโก้เลือกในแอป")};
    // x is left at its default, which matches the 0.5 the stored JSON gives the headline.
    LayoutPart headline = plainPart(QStringLiteral("headline"));
    headline.label = QStringLiteral("พาดหัว");
    headline.on = true;
    headline.y = 0.3;
    headline.scale = 1.25;
    stored.parts = {logo, headline};
    stored.text = QStringLiteral("ลดราคา");
    stored.look = QStringLiteral("neon");
    stored.move = QStringLiteral("slide");
    stored.mode = QStringLiteral("whole");
    stored.seconds = 4.0;
    // preview and extra in storedSet have no place in the form, so they have no counterpart here.
    stored.looks = {{QStringLiteral("pop"), QStringLiteral("ป๊อป")}, {QStringLiteral("neon"), QStringLiteral("นีออน")}};
    // The first move has no name in the JSON, so its id is used as its name.
    stored.moves = {{QStringLiteral("pop"), QStringLiteral("pop")}, {QStringLiteral("slide"), QStringLiteral("เลื่อน")}};
    stored.saved = true;

    // Takes the form by value, so each case changes a copy and blank stays blank.
    auto with = [](LayoutForm form, auto change) {
        change(form);
        return form;
    };
    auto onePart = [&](LayoutPart part) { return with(blank, [&](LayoutForm &f) { f.parts = {part}; }); };
    // The defaults are 0.1 and 3.0, as the one-sided range rows below show.
    auto withRange = [](double min, double max) {
        LayoutPart p = plainPart(QStringLiteral("k"));
        p.min = min;
        p.max = max;
        return p;
    };

    // A form needs a string id and a parts list of objects; otherwise nothing is read. Fields of
    // the wrong type fall back to their defaults. Parts and options without a text key or id are
    // dropped, with the order kept. Ranges are not checked or reordered.
    const struct {
        const char *name;
        const char *json;
        std::optional<LayoutForm> form;
    } cases[] = {
        {"a whole stored set", storedSet, stored},
        {"only the required keys", R"({"id": "n1", "parts": []})", blank},
        {"no id", R"({"parts": []})", std::nullopt},
        {"an id that is a number", R"({"id": 7, "parts": []})", std::nullopt},
        {"no parts", R"({"id": "n1", "name": "x"})", std::nullopt},
        {"parts that are not a list", R"({"id": "n1", "parts": {"key": "logo"}})", std::nullopt},
        {"parts with an element that is not an object", R"({"id": "n1", "parts": [{"key": "logo"}, "subtitle"]})",
         std::nullopt},
        {"not an object at all", R"(["n1"])", std::nullopt},
        {"a name of another type", R"({"id": "n1", "name": 5, "parts": []})", blank},
        {"a headline that is not an object", R"({"id": "n1", "parts": [], "headline": "ลดราคา"})", blank},
        {"headline fields of other types",
         R"({"id": "n1", "parts": [], "headline": {"text": 1, "look": null, "move": [], "mode": true, "seconds": "5"}})",
         blank},
        {"whole seconds", R"({"id": "n1", "parts": [], "headline": {"seconds": 5}})",
         with(blank, [](LayoutForm &f) { f.seconds = 5.0; })},
        {"seconds with a fraction", R"({"id": "n1", "parts": [], "headline": {"seconds": 2.5, "mode": "other"}})",
         with(blank, [](LayoutForm &f) {
             f.seconds = 2.5;
             f.mode = QStringLiteral("other");
         })},
        {"a part given by its key only", R"({"id": "n1", "parts": [{"key": "logo"}]})",
         onePart(plainPart(QStringLiteral("logo")))},
        {"parts without a text key are dropped, the order kept",
         R"({"id": "n1", "parts": [{"label": "x"}, {"key": "b"}, {"key": 3}, {"key": "a"}]})",
         with(blank, [](LayoutForm &f) { f.parts = {plainPart(QStringLiteral("b")), plainPart(QStringLiteral("a"))}; })},
        {"part fields of other types",
         R"({"id": "n1", "parts": [{"key": "k", "label": 7, "on": "yes", "x": "0.3", "y": null, "scale": true,
             "min": "0", "max": [], "movable": 0, "note": 5}]})",
         onePart(plainPart(QStringLiteral("k")))},
        {"whole-number positions", R"({"id": "n1", "parts": [{"key": "k", "x": 1, "y": 0, "scale": 2}]})",
         onePart([] {
             LayoutPart p = plainPart(QStringLiteral("k"));
             p.x = 1.0;
             p.y = 0.0;
             p.scale = 2.0;
             return p;
         }())},
        // The size slider makes its own range of these (LayoutStage tests).
        {"a range given the wrong way round stays as sent",
         R"({"id": "n1", "parts": [{"key": "k", "min": 2.5, "max": 0.5}]})", onePart(withRange(2.5, 0.5))},
        {"a smallest scale alone above the default largest stays",
         R"({"id": "n1", "parts": [{"key": "k", "min": 4}]})", onePart(withRange(4, 3.0))},
        {"a largest scale alone below the default smallest stays",
         R"({"id": "n1", "parts": [{"key": "k", "max": 0.05}]})", onePart(withRange(0.1, 0.05))},
        {"a range of one value stays",
         R"({"id": "n1", "parts": [{"key": "k", "min": 1.5, "max": 1.5}]})", onePart(withRange(1.5, 1.5))},
        {"option lists drop elements without a text id",
         R"({"id": "n1", "parts": [], "looks": [{"name": "x"}, "pop", {"id": 2}, {"id": "pop"}], "moves": {"id": "a"}})",
         with(blank, [](LayoutForm &f) { f.looks = {{QStringLiteral("pop"), QStringLiteral("pop")}}; })},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // For rows that read, the expected form's own saved flag is passed in, so that field
        // matches. Rows that read nothing use true.
        EXPECT_EQ(read(c.json, c.form ? c.form->saved : true), c.form);
    }
}

TEST(LayoutReading, TheSavedFlagComesFromTheCaller)
{
    // The same JSON gives either flag, so saved depends only on the argument.
    EXPECT_TRUE(read(R"({"id": "n1", "parts": []})", true)->saved);
    EXPECT_FALSE(read(R"({"id": "n1", "parts": []})", false)->saved);
}

// --- The object sent to store a set ---

TEST(LayoutWire, CarriesExactlyWhatTheUserCanChange)
{
    // The wire object carries id, name, parts reduced to key, on, x, y and scale, and a headline.
    // Labels, ranges, movable, notes, looks, moves, preview and extra stay behind. Every number
    // goes out with a fraction, so 4 becomes 4.0. Absent headline fields get their defaults: an
    // empty name, look and move pop, mode opening, and 3.0 seconds.
    const struct {
        const char *name;
        std::optional<LayoutForm> form;
        const char *wire;
    } cases[] = {
        {"a set read from the phone: its other keys stay behind", storedForm(),
         R"({"id":"L1","name":"แนวตั้ง","parts":[{"key":"logo","on":true,"x":0.2,"y":0.1,"scale":0.5},)"
         R"({"key":"headline","on":true,"x":0.5,"y":0.3,"scale":1.25}],)"
         R"("headline":{"text":"ลดราคา","look":"neon","move":"slide","mode":"whole","seconds":4.0}})"},
        {"a new set with defaults: numbers stay numbers with a fraction",
         read(R"({"id": "n1", "parts": [{"key": "k", "x": 1, "y": 0}]})", false),
         R"({"id":"n1","name":"","parts":[{"key":"k","on":false,"x":1.0,"y":0.0,"scale":1.0}],)"
         R"("headline":{"text":"","look":"pop","move":"pop","mode":"opening","seconds":3.0}})"},
        {"no parts", read(R"({"id": "n1", "parts": [], "name": "a \"b\""})", false),
         R"({"id":"n1","name":"a \"b\"","parts":[],)"
         R"("headline":{"text":"","look":"pop","move":"pop","mode":"opening","seconds":3.0}})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.form);
        // Compared as dumped text, so key order and the fraction in each number are both checked.
        EXPECT_EQ(LayoutJson::wire(*c.form).dump(), c.wire);
    }
}

TEST(LayoutWire, ReadsBackAsTheSameForm)
{
    // What the phone stores and sends back is what was sent, apart from the
    // fields the wire leaves out.
    LayoutForm form = storedForm();
    // Reads the wire object back as if the phone had returned it unchanged.
    std::optional<LayoutForm> back = LayoutJson::form(LayoutJson::wire(form), true);
    ASSERT_TRUE(back);
    // Fields the wire leaves out are set to what reading gives when they are missing, so only the
    // carried fields are compared.
    form.looks.clear();
    form.moves.clear();
    for (LayoutPart &part : form.parts) {
        const LayoutPart plain = plainPart(part.id);
        part.label = plain.label;
        part.min = plain.min;
        part.max = plain.max;
        part.movable = plain.movable;
        part.note = plain.note;
    }
    EXPECT_EQ(*back, form);
}

// --- The list of sets ---

TEST_F(LayoutsTest, TheListTakesTheElementsThatMakeASet)
{
    // An element needs a string id and a name to become a set, which is why L3 is dropped. A
    // preview that does not decode as base64, or is not a string, becomes nullopt. Parts that are
    // not all strings, or not a list, become an empty list, but the set is kept.
    state.phone = answering({{"layouts_json", {QStringLiteral(R"({"layouts": [
        {"id": "L1", "name": "แนวตั้ง", "parts": ["โลโก้", "พาดหัว"], "preview": "QUJD"},
        {"name": "no id"},
        {"id": 2, "name": "a number id"},
        {"id": "L3"},
        {"id": "L4", "name": "bad preview", "preview": "QUJD!"},
        {"id": "L5", "name": "mixed parts", "parts": ["a", 1], "preview": 7},
        {"id": "L6", "name": "parts not a list", "parts": "a"}
    ]})")}}});
    // Reachable, flag and note are seeded, so the checks below show a successful load touches none
    // of them.
    state.setReachable(true);
    state.setBoxOK(false);
    state.setBoxNote(QStringLiteral("เก่า"));
    run(state.loadLayouts());

    const QList<LayoutItem> expected = {
        {QStringLiteral("L1"), QStringLiteral("แนวตั้ง"), {QStringLiteral("โลโก้"), QStringLiteral("พาดหัว")}, QByteArray("ABC")},
        {QStringLiteral("L4"), QStringLiteral("bad preview"), {}, std::nullopt},
        {QStringLiteral("L5"), QStringLiteral("mixed parts"), {}, std::nullopt},
        {QStringLiteral("L6"), QStringLiteral("parts not a list"), {}, std::nullopt},
    };
    EXPECT_EQ(state.layouts(), expected);
    // A direct call: no busy text, no log line, the shared note untouched.
    ASSERT_EQ(state.sent.size(), 1u);
    EXPECT_EQ(state.sent[0].method, QStringLiteral("layouts_json"));
    EXPECT_EQ(text(state.sent[0].params), "{}");
    EXPECT_EQ(state.sent[0].busy, std::nullopt);
    EXPECT_TRUE(logEntries().isEmpty());
    EXPECT_TRUE(state.reachable());
    EXPECT_FALSE(state.boxOK());
    EXPECT_EQ(state.boxNote(), QStringLiteral("เก่า"));
}

TEST_F(LayoutsTest, AnAnswerThatIsNotAListChangesNothing)
{
    // Any answer that does not read as a list leaves this list, and emits no layoutsChanged.
    const QList<LayoutItem> before = {{QStringLiteral("L1"), QStringLiteral("เดิม"), {}, std::nullopt}};
    const struct {
        const char *name;
        Reply answer;
    } cases[] = {
        {"refused", refusal(QStringLiteral("ยังไม่รู้จัก layouts_json"))},
        {"the link failed", Reply::failure(QStringLiteral("ต่อไม่ทันเวลา"))},
        {"not JSON", {QStringLiteral("layouts")}},
        {"no list", {QStringLiteral(R"({"sets": []})")}},
        {"a list that is not an array", {QStringLiteral(R"({"layouts": {"id": "L2", "name": "x"}})")}},
        {"an element that is not an object", {QStringLiteral(R"({"layouts": [{"id": "L2", "name": "x"}, 3]})")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        s.setLayouts(before);
        s.setReachable(true);
        s.phone = answering({{"layouts_json", c.answer}});
        QSignalSpy changes(&s, &LinkState::layoutsChanged);
        run(s.loadLayouts());
        EXPECT_EQ(s.layouts(), before);
        EXPECT_EQ(changes.count(), 0);
        // A failed load stays quiet: reachable stays true, boxOK stays true, and the box note
        // stays empty.
        EXPECT_TRUE(s.reachable());
        EXPECT_TRUE(s.boxOK());
        EXPECT_EQ(s.boxNote(), std::nullopt);
    }
}

TEST_F(LayoutsTest, AnEmptyListEmptiesTheSets)
{
    state.setLayouts({{QStringLiteral("L1"), QStringLiteral("เดิม"), {}, std::nullopt}});
    // An empty layouts array still counts as a list, so it replaces the old sets.
    state.phone = answering({{"layouts_json", {QStringLiteral(R"({"layouts": []})")}}});
    run(state.loadLayouts());
    EXPECT_TRUE(state.layouts().isEmpty());
}

// --- Applying a set ---

TEST_F(LayoutsTest, ApplyingOutcomesEndInTheLayoutNote)
{
    const LayoutItem item{QStringLiteral("L1"), QStringLiteral("แนวตั้ง"), {}, std::nullopt};
    const struct {
        const char *name;
        std::optional<QString> picked;
        Reply openAnswer;
        Reply answer;
        QStringList calls;
        std::optional<QString> layoutNote;
        bool layoutOK;
        std::optional<QString> boxNote;
    } cases[] = {
        {"applied to the open project", "a", {}, {QStringLiteral("จัดวางแล้ว")}, {"apply_layout"},
         QStringLiteral("จัดวางแล้ว"), true, QStringLiteral("เก่า")},
        {"refused", "a", {}, refusal(QStringLiteral("ไม่มีชุดนี้")), {"apply_layout"}, QStringLiteral("ไม่มีชุดนี้"), false,
         std::nullopt},
        {"the link failed", "a", {}, Reply::failure(QStringLiteral("ต่อไม่ได้: reset")), {"apply_layout"}, hint, false,
         std::nullopt},
        {"nothing chosen: the reason stays in the shared note too", std::nullopt, {}, {}, {},
         QStringLiteral("เลือกโปรเจกต์ก่อน"), false, QStringLiteral("เลือกโปรเจกต์ก่อน")},
        {"the phone would not open it", "b", refusal(QStringLiteral("ผู้ใช้ไม่อนุญาต")), {}, {"open_project"},
         QStringLiteral("ผู้ใช้ไม่อนุญาต"), false, QStringLiteral("ผู้ใช้ไม่อนุญาต")},
        {"opened first, then applied", "b", {QStringLiteral("เปิดแล้ว")}, {QStringLiteral("จัดวางแล้ว")},
         {"open_project", "projects_json", "apply_layout"}, QStringLiteral("จัดวางแล้ว"), true, QStringLiteral("เปิดแล้ว")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        // The same two-project list as withProjects. It is built here because each row uses a
        // fresh model, not the fixture's state.
        const Json list = {{"projects", Json::array({Json{{"id", "a"}, {"line", "a"}, {"open", true}},
                                                     Json{{"id", "b"}, {"line", "b"}, {"open", false}}})},
                           {"trusted", true}};
        s.take(QString::fromStdString(list.dump()));
        s.setPicked(c.picked);
        s.setBoxNote(QStringLiteral("เก่า"));
        s.setLayoutNote(QStringLiteral("ครั้งก่อน"));
        // layoutOK is seeded with the opposite of each expected value, so every row proves it was
        // written.
        s.setLayoutOK(!c.layoutOK);
        s.phone = answering({{"apply_layout", c.answer},
                             {"open_project", c.openAnswer},
                             {"projects_json", {QString::fromStdString(list.dump())}}});
        run(s.applyLayout(item));
        EXPECT_EQ(s.methods(), c.calls);
        EXPECT_EQ(s.layoutNote(), c.layoutNote);
        EXPECT_EQ(s.layoutOK(), c.layoutOK);
        EXPECT_EQ(s.boxNote(), c.boxNote);
        EXPECT_EQ(s.busy(), std::nullopt);
    }
}

TEST_F(LayoutsTest, ApplyingSendsTheSetAndNamesItWhileBusy)
{
    withProjects();
    state.phone = answering({{"apply_layout", {QStringLiteral("done")}}});
    // The id contains a space and the name contains quotes. Only the id is sent, and the name
    // appears only in the busy text.
    run(state.applyLayout({QStringLiteral("L 1"), QStringLiteral("ชุด \"หลัก\""), {QStringLiteral("โลโก้")}, QByteArray("x")}));
    ASSERT_EQ(state.sent.size(), 1u);
    EXPECT_EQ(text(state.sent[0].params), R"({"id":"L 1"})");
    EXPECT_EQ(state.sent[0].busy, QStringLiteral("กำลังจัดวางตามชุด ชุด \"หลัก\"…"));
    // The log line names the method and id. It ends with a count of four, the length of the answer
    // "done", after a 0.0 time.
    EXPECT_EQ(logEntries(), QStringList({QStringLiteral("✓ apply_layout id=L 1 · 0.0 วิ · 4 ตัวอักษร")}));
}

// --- Opening a set in the editor ---

TEST_F(LayoutsTest, EditingAsksForTheSetOrANewOne)
{
    const struct {
        const char *name;
        std::optional<QString> id;
        const char *params;
        bool saved;
    } cases[] = {
        {"a stored set", QStringLiteral("L1"), R"({"id":"L1"})", true},
        {"a new set", std::nullopt, "{}", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        s.setLayoutNote(QStringLiteral("ครั้งก่อน"));
        s.setLayoutOK(false);
        s.phone = answering({{"layout_get", {QString::fromUtf8(storedSet)}}});
        run(s.editLayout(c.id));
        ASSERT_EQ(s.sent.size(), 1u);
        EXPECT_EQ(s.sent[0].method, QStringLiteral("layout_get"));
        EXPECT_EQ(text(s.sent[0].params), c.params);
        EXPECT_EQ(s.sent[0].busy, QStringLiteral("กำลังอ่านชุดการจัดวาง…"));
        LayoutForm expected = storedForm();
        expected.saved = c.saved;
        // Both the editor copy and the saved copy take the form read from the answer.
        EXPECT_EQ(s.layoutForm(), expected);
        EXPECT_EQ(s.layoutFormSaved(), expected);
        EXPECT_EQ(s.layoutNote(), std::nullopt);
        // Left as the last action put it.
        EXPECT_FALSE(s.layoutOK());
    }
}

TEST_F(LayoutsTest, AFailedEditLeavesTheOpenFormAsItWas)
{
    LayoutForm open = storedForm();
    open.name = QStringLiteral("แก้อยู่");
    const struct {
        const char *name;
        Reply answer;
        std::optional<QString> layoutNote;
        std::optional<QString> boxNote;
    } cases[] = {
        {"refused", refusal(QStringLiteral("ไม่มีชุดนี้")), QStringLiteral("ไม่มีชุดนี้"), std::nullopt},
        {"the link failed", Reply::failure(QStringLiteral("ปิดการเชื่อม")), hint, std::nullopt},
        {"an older phone: not JSON", {QStringLiteral("ok")}, oldPhone, QStringLiteral("เก่า")},
        {"an older phone: no parts", {QStringLiteral(R"({"id": "L1", "name": "x"})")}, oldPhone, QStringLiteral("เก่า")},
        {"an older phone: an empty answer", {QString()}, oldPhone, QStringLiteral("เก่า")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        s.setLayoutForm(open);
        s.setLayoutFormSaved(storedForm());
        s.setBoxNote(QStringLiteral("เก่า"));
        s.phone = answering({{"layout_get", c.answer}});
        run(s.editLayout(QStringLiteral("L2")));
        EXPECT_EQ(s.layoutForm(), open);
        EXPECT_EQ(s.layoutFormSaved(), storedForm());
        EXPECT_EQ(s.layoutNote(), c.layoutNote);
        EXPECT_FALSE(s.layoutOK());
        EXPECT_EQ(s.boxNote(), c.boxNote);
        EXPECT_EQ(s.busy(), std::nullopt);
    }
}

// --- Storing a set ---

TEST_F(LayoutsTest, SavingWithNoOpenFormSendsNothing)
{
    // The layout note is seeded, so the check below shows that with no open form it is untouched,
    // not cleared.
    state.setLayoutNote(QStringLiteral("ครั้งก่อน"));
    run(state.saveLayout());
    EXPECT_EQ(state.calls, 0);
    EXPECT_EQ(state.layoutNote(), QStringLiteral("ครั้งก่อน"));
}

TEST_F(LayoutsTest, SavingSendsTheWireObjectAndTakesTheStoredSet)
{
    // A form read as unsaved, standing for a set not yet on the phone.
    std::optional<LayoutForm> fresh = read(R"({"id": "new-1", "parts": [{"key": "logo", "label": "โลโก้"}]})", false);
    ASSERT_TRUE(fresh);
    fresh->name = QStringLiteral("ชุดใหม่");
    state.setLayoutForm(fresh);
    state.setLayoutFormSaved(fresh);
    // The stored set comes back under a new id, L9, with a said text that becomes the note.
    const Json answer = {{"id", "L9"},
                         {"name", "ชุดใหม่"},
                         {"parts", Json::array({Json{{"key", "logo"}, {"label", "โลโก้"}, {"on", true}}})},
                         {"said", "สร้างชุดแล้ว"}};
    state.phone = answering({{"layout_put", {QString::fromStdString(answer.dump())}},
                             {"layouts_json", {QStringLiteral(R"({"layouts": [{"id": "L9", "name": "ชุดใหม่"}]})")}}});
    run(state.saveLayout());

    // After a successful store, the list of sets is reloaded.
    ASSERT_EQ(state.methods(), QStringList({"layout_put", "layouts_json"}));
    // The wire object is wrapped under a form key. The part's x and y, absent from the read JSON,
    // go out as their 0.5 defaults.
    EXPECT_EQ(text(state.sent[0].params),
              R"({"form":{"id":"new-1","name":"ชุดใหม่","parts":[{"key":"logo","on":false,"x":0.5,"y":0.5,"scale":1.0}],)"
              R"("headline":{"text":"","look":"pop","move":"pop","mode":"opening","seconds":3.0}}})");
    EXPECT_EQ(state.sent[0].busy, QStringLiteral("กำลังบันทึกชุดการจัดวางเข้าแอป…"));
    EXPECT_EQ(state.sent[1].busy, std::nullopt);

    // Both copies become the answer read as saved, so the editor now holds L9, not new-1.
    const std::optional<LayoutForm> stored = LayoutJson::form(answer, true);
    EXPECT_EQ(state.layoutForm(), stored);
    EXPECT_EQ(state.layoutFormSaved(), stored);
    EXPECT_EQ(state.layoutForm()->id, QStringLiteral("L9"));
    EXPECT_TRUE(state.layoutForm()->saved);
    EXPECT_EQ(state.layoutNote(), QStringLiteral("สร้างชุดแล้ว"));
    EXPECT_TRUE(state.layoutOK());
    ASSERT_EQ(state.layouts().size(), 1);
    EXPECT_EQ(state.layouts()[0].id, QStringLiteral("L9"));
}

TEST_F(LayoutsTest, SavingOutcomesEndInTheLayoutNote)
{
    LayoutForm edited = storedForm();
    // The editor copy differs from the stored set by one x, so each row shows which copy the
    // editor ended up with.
    edited.parts[0].x = 0.75;
    const QString list = QStringLiteral(R"({"layouts": []})");
    const struct {
        const char *name;
        Reply answer;
        QStringList calls;
        std::optional<QString> layoutNote;
        bool layoutOK;
        bool taken;  // both copies became the phone's stored set
        std::optional<QString> boxNote;
    } cases[] = {
        {"stored, without a message", {QString::fromUtf8(storedSet)}, {"layout_put", "layouts_json"}, savedNote, true, true,
         QStringLiteral("เก่า")},
        {"stored, with a message that is not a text",
         {QString::fromStdString([] {
             // A said value that is not a string falls back to the plain saved note.
             Json j = Json::parse(storedSet);
             j["said"] = 1;
             return j.dump();
         }())},
         {"layout_put", "layouts_json"}, savedNote, true, true, QStringLiteral("เก่า")},
        {"refused: the edits stay", refusal(QStringLiteral("ชื่อซ้ำ")), {"layout_put"}, QStringLiteral("ชื่อซ้ำ"), false, false,
         std::nullopt},
        {"the link failed: the edits stay", Reply::failure(QStringLiteral("หาแอป Quillora ไม่เจอ")), {"layout_put"}, hint,
         false, false, std::nullopt},
        {"an answer that is not a set: the edits stay", {QStringLiteral("บันทึกแล้ว")}, {"layout_put"}, partialAnswer, false,
         false, QStringLiteral("เก่า")},
        {"a set without parts: the edits stay", {QStringLiteral(R"({"id": "L1", "said": "ok"})")}, {"layout_put"},
         partialAnswer, false, false, QStringLiteral("เก่า")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        s.setLayoutForm(edited);
        s.setLayoutFormSaved(storedForm());
        s.setBoxNote(QStringLiteral("เก่า"));
        s.setLayoutOK(!c.layoutOK);
        s.phone = answering({{"layout_put", c.answer}, {"layouts_json", {list}}});
        run(s.saveLayout());
        EXPECT_EQ(s.methods(), c.calls);
        EXPECT_EQ(s.layoutNote(), c.layoutNote);
        EXPECT_EQ(s.layoutOK(), c.layoutOK);
        // The saved copy equals storedForm in every row. On success it is replaced by an equal
        // answer; on failure it is left as it was.
        EXPECT_EQ(s.layoutForm(), c.taken ? storedForm() : edited);
        EXPECT_EQ(s.layoutFormSaved(), storedForm());
        // A refusal or link failure clears the box note. A partial answer leaves it as it was.
        EXPECT_EQ(s.boxNote(), c.boxNote);
        EXPECT_EQ(s.busy(), std::nullopt);
    }
}

// The editor stays usable while the phone stores the set.
TEST_F(LayoutsTest, EditsMadeWhileSavingOutliveTheAnswer)
{
    const struct {
        const char *name;
        bool fresh;  // a set not yet on the phone
    } cases[] = {{"a stored set", false}, {"a new set", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        LayoutForm open = storedForm();
        if (c.fresh) {
            // Only the new-set row starts from an unsaved draft id. The answer is still storedSet,
            // with id L1.
            open.id = QStringLiteral("draft");
            open.saved = false;
        }
        s.setLayoutForm(open);
        s.setLayoutFormSaved(open);
        s.hold = true;
        auto saving = s.saveLayout();
        ASSERT_EQ(s.held.size(), 1u);
        // This edit is made while layout_put is held, after the wire object has already gone out.
        ASSERT_TRUE(s.setLayoutPartField(1, QStringLiteral("x"), 0.9));
        s.hold = false;
        s.phone = answering({{"layouts_json", {QStringLiteral(R"({"layouts": []})")}}});
        s.held.front().resolve(QString::fromUtf8(storedSet));
        // runWithin bounds the wait to five seconds, so a save that never finishes fails instead
        // of hanging.
        runWithin(5s, std::move(saving));

        // The saved copy is the answer. The editor copy is the answer with the edit made during
        // the wait applied on top, id included.
        LayoutForm expected = storedForm();
        expected.parts[1].x = 0.9;
        EXPECT_EQ(s.layoutForm(), expected);
        EXPECT_EQ(s.layoutFormSaved(), storedForm());
        // The two copies differ, so the editor still shows unsaved changes after the store.
        EXPECT_NE(s.layoutForm(), s.layoutFormSaved());
        EXPECT_EQ(s.layoutNote(), savedNote);
        EXPECT_TRUE(s.layoutOK());
    }
}

TEST_F(LayoutsTest, AnAnswerForAFormNoLongerOpenLeavesTheEditorAlone)
{
    std::optional<LayoutForm> other = read(R"({"id": "L2", "name": "อื่น", "parts": []})", true);
    const struct {
        const char *name;
        std::optional<LayoutForm> meanwhile;  // the editor's form when the answer comes
    } cases[] = {{"closed", std::nullopt}, {"another set opened", other}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        s.setLayoutForm(storedForm());
        s.setLayoutFormSaved(storedForm());
        s.hold = true;
        auto saving = s.saveLayout();
        ASSERT_EQ(s.held.size(), 1u);
        // The editor is closed, or another set is opened, while layout_put is held.
        s.setLayoutForm(c.meanwhile);
        s.setLayoutFormSaved(c.meanwhile);
        s.hold = false;
        s.phone = answering({{"layouts_json", {QStringLiteral(R"({"layouts": []})")}}});
        s.held.front().resolve(QString::fromUtf8(storedSet));
        runWithin(5s, std::move(saving));
        // The answer leaves the editor's current form alone, but still sets the note and reloads
        // the list of sets.
        EXPECT_EQ(s.layoutForm(), c.meanwhile);
        EXPECT_EQ(s.layoutFormSaved(), c.meanwhile);
        EXPECT_EQ(s.layoutNote(), savedNote);
        EXPECT_EQ(s.methods(), QStringList({"layout_put", "layouts_json"}));
    }
}

// --- The editor's edits ---

TEST_F(LayoutsTest, EditingOneFieldTellsObserversOnce)
{
    const struct {
        const char *name;
        int part;  // -1: a field of the form
        const char *field;
        QVariant value;
        bool accepted;
        bool changes;
    } cases[] = {
        {"name", -1, "name", QStringLiteral("ชุดใหม่"), true, true},
        {"headline text", -1, "text", QStringLiteral(""), true, true},
        {"look", -1, "look", QStringLiteral("pop"), true, true},
        {"move", -1, "move", QStringLiteral("pop"), true, true},
        {"mode", -1, "mode", QStringLiteral("opening"), true, true},
        {"seconds from a whole-number control", -1, "seconds", 7, true, true},
        {"seconds", -1, "seconds", 2.5, true, true},
        {"the same seconds", -1, "seconds", 4.0, true, false},
        {"the same look", -1, "look", QStringLiteral("neon"), true, false},
        {"switched off", 0, "on", false, true, true},
        {"the same switch", 0, "on", true, true, false},
        {"x", 1, "x", 0.02, true, true},
        {"y", 1, "y", 0.98, true, true},
        {"scale", 0, "scale", 1.5, true, true},
        {"the same scale", 1, "scale", 1.25, true, false},
        {"the same seconds from a whole-number control", -1, "seconds", 4, true, false},
        {"an unknown form field", -1, "saved", false, false, false},
        {"the id is not the editor's", -1, "id", QStringLiteral("L2"), false, false},
        {"a part field that is fixed", 0, "min", 0.5, false, false},
        {"a label", 0, "label", QStringLiteral("x"), false, false},
        {"a text for a number", 1, "x", QStringLiteral("0.3"), false, false},
        {"a number for a switch", 0, "on", 0, false, false},
        {"a number for a text", -1, "name", 5, false, false},
        {"a switch for a number", 1, "scale", true, false, false},
        {"nothing for a text", -1, "text", QVariant(), false, false},
        {"not a number", 1, "x", std::numeric_limits<double>::quiet_NaN(), false, false},
        {"an endless number", -1, "seconds", std::numeric_limits<double>::infinity(), false, false},
        {"no such part", 2, "x", 0.3, false, false},
        {"a negative index", -2, "x", 0.3, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState s;
        s.setLayoutForm(storedForm());
        s.setLayoutFormSaved(storedForm());
        QSignalSpy forms(&s, &LinkState::layoutFormChanged);
        QSignalSpy saved(&s, &LinkState::layoutFormSavedChanged);
        const bool accepted = c.part == -1 ? s.setLayoutField(QString::fromLatin1(c.field), c.value)
                                           : s.setLayoutPartField(c.part, QString::fromLatin1(c.field), c.value);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(forms.count(), c.changes ? 1 : 0);
        // Edits never touch the saved copy.
        EXPECT_EQ(saved.count(), 0);
        // The form differs from the saved copy exactly when the edit emitted a signal.
        EXPECT_EQ(s.layoutForm() != s.layoutFormSaved(), c.changes);
        EXPECT_EQ(s.layoutFormSaved(), storedForm());
    }
}

TEST_F(LayoutsTest, EditedValuesLandInTheirField)
{
    state.setLayoutForm(storedForm());
    ASSERT_TRUE(state.setLayoutPartField(1, QStringLiteral("y"), 0.7));
    ASSERT_TRUE(state.setLayoutPartField(0, QStringLiteral("on"), false));
    // A whole 9 is stored as 9.0.
    ASSERT_TRUE(state.setLayoutField(QStringLiteral("seconds"), 9));
    ASSERT_TRUE(state.setLayoutField(QStringLiteral("mode"), QStringLiteral("opening")));
    LayoutForm expected = storedForm();
    expected.parts[1].y = 0.7;
    expected.parts[0].on = false;
    expected.seconds = 9.0;
    expected.mode = QStringLiteral("opening");
    EXPECT_EQ(state.layoutForm(), expected);
}

TEST_F(LayoutsTest, MovingBackToTheStoredValueIsNoChange)
{
    state.setLayoutForm(storedForm());
    state.setLayoutFormSaved(storedForm());
    ASSERT_TRUE(state.setLayoutPartField(0, QStringLiteral("scale"), 0.8));
    EXPECT_NE(state.layoutForm(), state.layoutFormSaved());
    ASSERT_TRUE(state.setLayoutPartField(0, QStringLiteral("scale"), 0.5));
    EXPECT_EQ(state.layoutForm(), state.layoutFormSaved());
    // The stepper hands over whole numbers; the stored value is a double.
    ASSERT_TRUE(state.setLayoutField(QStringLiteral("seconds"), 5));
    EXPECT_NE(state.layoutForm(), state.layoutFormSaved());
    // A whole 4 matches the stored 4.0, so the form equals the saved copy again.
    ASSERT_TRUE(state.setLayoutField(QStringLiteral("seconds"), 4));
    EXPECT_EQ(state.layoutForm(), state.layoutFormSaved());
}

TEST_F(LayoutsTest, WithNoOpenFormEditsChangeNothing)
{
    QSignalSpy forms(&state, &LinkState::layoutFormChanged);
    // With no open form, both edit calls are refused and nothing is emitted.
    EXPECT_FALSE(state.setLayoutField(QStringLiteral("name"), QStringLiteral("x")));
    EXPECT_FALSE(state.setLayoutPartField(0, QStringLiteral("x"), 0.3));
    EXPECT_EQ(state.layoutForm(), std::nullopt);
    EXPECT_EQ(forms.count(), 0);
}

TEST_F(LayoutsTest, RestoreAndClose)
{
    state.setLayoutForm(storedForm());
    state.setLayoutFormSaved(storedForm());
    ASSERT_TRUE(state.setLayoutField(QStringLiteral("name"), QStringLiteral("อื่น")));
    // Copies the saved copy back over the edited one.
    state.restoreLayoutForm();
    EXPECT_EQ(state.layoutForm(), storedForm());
    EXPECT_EQ(state.layoutFormSaved(), storedForm());

    QSignalSpy forms(&state, &LinkState::layoutFormChanged);
    QSignalSpy saved(&state, &LinkState::layoutFormSavedChanged);
    // Closing clears both copies and emits one signal for each.
    state.closeLayoutForm();
    EXPECT_EQ(state.layoutForm(), std::nullopt);
    EXPECT_EQ(state.layoutFormSaved(), std::nullopt);
    EXPECT_EQ(forms.count(), 1);
    EXPECT_EQ(saved.count(), 1);
}

} // namespace
