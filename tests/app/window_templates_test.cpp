// What the window's model offers the templates card: the picked gallery item
// and whether it can be deleted, the two enablings, the base idea, and the
// delete action that unpicks first.
#include "app/window_model.h"
#include "window_fixture.h"
#include "support/testing.h"
#include "worker/worker.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using app_testing::ScriptedState;

const SavedPair phone{QStringLiteral("p1"), QByteArray(32, 'k'), QStringLiteral("iPhone ของนก")};

// Builds a gallery item with empty meta and chips, not lite. Only id, name, blurb and mine vary
// across these tests.
TemplateItem item(const QString &id, const QString &name, const QString &blurb = {}, bool mine = false)
{
    return TemplateItem{.id = id, .name = name, .blurb = blurb, .meta = {}, .chips = {}, .lite = false, .mine = mine};
}

// The id "sale.review" appears in two groups under different names, so lookups can show that the
// first match in gallery order wins. "my.cafe" is the only item marked mine.
const QList<TemplateGroup> gallery = {
    {QStringLiteral("ขายของ"),
     {item("sale.price", "เปิดด้วยราคา", "ราคาขึ้นก่อน"), item("sale.review", "รีวิวสั้น", "เล่าจุดเด่น")}},
    {QStringLiteral("ของฉัน"), {item("my.cafe", "คาเฟ่ของฉัน", "เปิดร้านเช้า", true)}},
    {QStringLiteral("เล่าเรื่อง"), {item("sale.review", "รีวิวอีกแบบ", "ชื่อซ้ำแต่ทีหลัง")}},
};

class WindowTemplatesTest : public app_testing::WindowFixture {
protected:
    // Every test in this suite starts with this gallery loaded into the state.
    WindowTemplatesTest() { state.setTemplateGroups(gallery); }
};

// An item is deletable only when three things hold: the picked id is found in the gallery, that
// item is marked mine, and its id appears in the loaded own-templates list. A picked id absent
// from the gallery gives an invalid QVariant, even when the own list holds it.
TEST_F(WindowTemplatesTest, ThePickedItemAndWhetherItCanBeDeleted)
{
    struct Case {
        const char *what;
        std::optional<QString> pick;
        QList<MyTemplate> own;
        QString name;  // empty: no picked item
        bool deletable;
    };
    const std::vector<Case> cases = {
        {"nothing picked", std::nullopt, {}, "", false},
        {"first item with the id in gallery order", "sale.review", {}, "รีวิวสั้น", false},
        {"id no longer in the gallery", "sale.old", {{"sale.old", "เก่า", ""}}, "", false},
        {"own and listed", "my.cafe", {{"my.bar", "บาร์", ""}, {"my.cafe", "คาเฟ่", ""}}, "คาเฟ่ของฉัน", true},
        {"own, list not loaded", "my.cafe", {}, "คาเฟ่ของฉัน", false},
        {"own, another listed", "my.cafe", {{"my.bar", "บาร์", ""}}, "คาเฟ่ของฉัน", false},
        {"listed but not own", "sale.price", {{"sale.price", "ราคา", ""}}, "เปิดด้วยราคา", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        state.setMyTemplates(c.own);
        state.setTemplatePick(c.pick);
        // The picked view is a map with id and name keys, read the way QML sees it.
        const QVariant picked = model.pickedTemplateView();
        if (c.name.isEmpty()) {
            EXPECT_FALSE(picked.isValid()) << "undefined in the view";
        } else {
            ASSERT_TRUE(picked.isValid());
            EXPECT_EQ(picked.toMap().value("id").toString(), *c.pick);
            EXPECT_EQ(picked.toMap().value("name").toString(), c.name);
        }
        EXPECT_EQ(model.pickedDeletable(), c.deletable);
    }
}

// canApplyTemplate needs a saved pair and no busy text; lacking either turns it off.
TEST_F(WindowTemplatesTest, ApplyNeedsAPairAndNoActionRunning)
{
    struct Case {
        bool paired;
        std::optional<QString> busy;
        bool enabled;
    };
    for (const Case &c : std::vector<Case>{{true, std::nullopt, true},
                                           {true, QStringLiteral("กำลังทำ…"), false},
                                           {false, std::nullopt, false},
                                           {false, QStringLiteral("กำลังทำ…"), false}}) {
        SCOPED_TRACE(testing::Message() << c.paired << " " << c.busy.value_or("idle").toStdString());
        state.setPairs(c.paired ? QList<SavedPair>{phone} : QList<SavedPair>{});
        state.setBusy(c.busy);
        EXPECT_EQ(model.canApplyTemplate(), c.enabled);
    }
}

// canMakeTemplate needs four things: an idea that is not blank once spaces, tabs and line breaks
// are trimmed, a worker with a claude path, a pair, and no busy text.
TEST_F(WindowTemplatesTest, DesignNeedsAnIdeaClaudeCodeAPairAndNoActionRunning)
{
    Worker withClaude{QStringLiteral("/usr/local/bin/claude")};
    // Gives the second model its own settings file, separate from the fixture model's.
    const LinkWindowModel found(state, withClaude, dir.filePath(QStringLiteral("other.ini")));
    struct Case {
        const char *what;
        QString idea;
        bool claude;
        bool paired;
        std::optional<QString> busy;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"ready", "รีวิวร้านกาแฟ", true, true, std::nullopt, true},
        {"blanks and line breaks around", " \n\tรีวิว \r\n", true, true, std::nullopt, true},
        {"empty", "", true, true, std::nullopt, false},
        {"only blanks and line breaks", " \n\t\r\n ", true, true, std::nullopt, false},
        {"no Claude Code", "รีวิว", false, true, std::nullopt, false},
        {"no pair", "รีวิว", true, false, std::nullopt, false},
        {"busy", "รีวิว", true, true, QStringLiteral("กำลังทำ…"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        state.setTemplateIdea(c.idea);
        state.setPairs(c.paired ? QList<SavedPair>{phone} : QList<SavedPair>{});
        state.setBusy(c.busy);
        // The claude condition is switched by picking between the two models rather than by
        // changing a worker.
        EXPECT_EQ((c.claude ? found : model).canMakeTemplate(), c.enabled);
    }
    // Design thinks on this computer whatever the user chose.
    state.setTemplateIdea(QStringLiteral("รีวิว"));
    state.setBusy(std::nullopt);
    state.setPairs({phone});
    // Unlike the AI line, canMakeTemplate ignores the useComputer choice.
    for (bool useComputer : {true, false}) {
        state.setUseComputer(useComputer);
        EXPECT_TRUE(found.canMakeTemplate());
        EXPECT_FALSE(model.canMakeTemplate());
    }
}

// baseTemplate replaces the typed idea with a prompt built from the picked item's name and blurb.
// It leaves the idea as typed when nothing is picked or the picked id is not in the gallery. For
// "sale.review" the first gallery match supplies the name and blurb.
TEST_F(WindowTemplatesTest, TheBaseIdeaReplacesWhatWasTyped)
{
    struct Case {
        std::optional<QString> pick;
        QString idea;
    };
    const std::vector<Case> cases = {
        {"sale.review", "ทำแบบ \"รีวิวสั้น\" (เล่าจุดเด่น) แต่ปรับเป็น: "},
        {"my.cafe", "ทำแบบ \"คาเฟ่ของฉัน\" (เปิดร้านเช้า) แต่ปรับเป็น: "},
        {std::nullopt, "ที่พิมพ์ไว้"},
        {"sale.old", "ที่พิมพ์ไว้"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pick.value_or("none").toStdString());
        state.setTemplateIdea(QStringLiteral("ที่พิมพ์ไว้"));
        state.setTemplatePick(c.pick);
        model.baseTemplate();
        EXPECT_EQ(state.templateIdea(), c.idea);
    }
    // A blurb that is empty still gives the parentheses.
    state.setTemplateGroups({{QStringLiteral("ว่าง"), {item("bare", "เปล่า")}}});
    state.setTemplatePick(QStringLiteral("bare"));
    model.baseTemplate();
    EXPECT_EQ(state.templateIdea(), "ทำแบบ \"เปล่า\" () แต่ปรับเป็น: ");
    // Building the idea is local: no calls go to the phone.
    EXPECT_EQ(state.calls, 0);
}

// deleteTemplate clears the pick and emits templatePickChanged once, before any reply arrives. It
// then sends delete_template only for an id in the own list, followed by templates_mine and
// templates_json reloads. An id not in the own list sends nothing.
TEST_F(WindowTemplatesTest, DeleteUnpicksFirstThenDeletesTheListedTemplate)
{
    state.setPairs({phone});
    state.setMyTemplates({{"my.cafe", "คาเฟ่ของฉัน", "ร้านเช้า"}});
    state.phone = app_testing::answering({{"delete_template", {QStringLiteral("ลบแล้ว")}},
                                          {"templates_mine", {QStringLiteral(R"({"templates":[]})")}},
                                          {"templates_json", {QStringLiteral(R"({"groups":[]})")}}});
    struct Case {
        QString id;
        QStringList methods;
    };
    for (const Case &c : std::vector<Case>{{"sale.price", {}}, {"my.cafe", {"delete_template", "templates_mine", "templates_json"}}}) {
        SCOPED_TRACE(c.id.toStdString());
        state.sent.clear();
        state.setTemplatePick(c.id);
        QSignalSpy unpicked(&state, &LinkState::templatePickChanged);
        // While hold is set, sends are parked in held as deferred answers, so the state right
        // after the call can be checked before any reply.
        state.hold = true;
        model.deleteTemplate(c.id);
        EXPECT_EQ(state.templatePick(), std::nullopt);
        EXPECT_EQ(unpicked.count(), 1);
        EXPECT_EQ(state.methods(), c.methods.mid(0, 1)) << "unpicked before the phone answers";
        state.hold = false;
        // Releases the parked answers one at a time, replying with the scripted text for the last
        // sent method. Events are processed after each reply so that follow-up requests run.
        while (!state.held.empty()) {
            async::Deferred<QString> answer = state.held.front();
            state.held.pop_front();
            answer.resolve(state.phone(state.sent.back().method, state.sent.back().params));
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(state.methods(), c.methods);
        if (!c.methods.isEmpty()) {
            // The delete request carries only the template's id.
            EXPECT_EQ(state.sent[0].params.dump(), R"({"id":"my.cafe"})");
        }
    }
}

// Each case changes one input of a template value; worker.setClaude feeds both the enabling and
// the AI line.
TEST_F(WindowTemplatesTest, TheTemplateValuesTellWhenWhatTheyReadChanges)
{
    struct Case {
        const char *what;
        std::function<void()> change;
        void (LinkWindowModel::*signal)();
    };
    const std::vector<Case> cases = {
        {"gallery → picked", [&] { state.setTemplateGroups({}); }, &LinkWindowModel::pickedTemplateChanged},
        {"pick → picked", [&] { state.setTemplatePick(QStringLiteral("x")); }, &LinkWindowModel::pickedTemplateChanged},
        {"own → picked", [&] { state.setMyTemplates({{"x", "X", ""}}); }, &LinkWindowModel::pickedTemplateChanged},
        {"idea → enabling", [&] { state.setTemplateIdea(QStringLiteral("รีวิว")); }, &LinkWindowModel::enablingChanged},
        {"Claude Code → enabling", [&] { worker.setClaude(QStringLiteral("/opt/claude")); }, &LinkWindowModel::enablingChanged},
        {"Claude Code → ai", [&] { worker.setClaude(std::nullopt); }, &LinkWindowModel::aiChanged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy spy(&model, c.signal);
        c.change();
        EXPECT_GE(spy.count(), 1);
    }
}

// setClaude emits claudeChanged only when the path actually changes. Setting the same path twice,
// or clearing an already empty one, emits nothing, and clearing makes claude() return an empty
// string.
TEST(WorkerClaude, AnExecutableGivenLaterIsUsedFromThen)
{
    Worker worker{std::nullopt};
    QSignalSpy told(&worker, &Worker::claudeChanged);
    worker.setClaude(std::nullopt);
    EXPECT_EQ(told.count(), 0) << "no change, no signal";
    worker.setClaude(QStringLiteral("/opt/claude"));
    EXPECT_EQ(worker.claude(), "/opt/claude");
    EXPECT_EQ(told.count(), 1);
    worker.setClaude(QStringLiteral("/opt/claude"));
    EXPECT_EQ(told.count(), 1);
    worker.setClaude(std::nullopt);
    EXPECT_EQ(worker.claude(), "");
    EXPECT_EQ(told.count(), 2);
    // None again: the worker will not switch on and a design run fails at once.
    worker.set(true);
    EXPECT_FALSE(worker.isOn());
    const Worker::RunResult run = testing_support::runWithin(5s, worker.write("s", "u", "sonnet"));
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.text, "ไม่พบ Claude Code");
}

} // namespace
