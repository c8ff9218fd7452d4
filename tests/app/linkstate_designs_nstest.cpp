// Layout sets and templates of the window's model against the stand-in phone
// over Bonjour on a private network: edit a set in the editor and store it,
// make a new one, lay the open project out by it; apply a template of the
// gallery; design one with the stand-in Claude Code and delete it again.
#include "app/linkstate.h"
#include "link/store.h"
#include "support/phone_sim.h"
#include "support/testing.h"
#include "worker/worker.h"
#include "worker_testing.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing_support::OnlyPhone;
using testing_support::PhoneSim;
using testing_support::runWithin;
using worker_testing::ClaudeHome;
using worker_testing::ScopedEnv;

class DesignsOverBonjour : public ::testing::Test {
protected:
    void SetUp() override
    {
        options.name = QStringLiteral("Designs Test Phone");
        options.publish = true;
        options.workSeconds = 0;
        phone = std::make_unique<PhoneSim>(options);
        phone->pairWith(pair);
        ASSERT_TRUE(phone->start()) << phone->failure().toStdString();
    }


    const LayoutItem *layout(const LinkState &state, const QString &id) const
    {
        for (const LayoutItem &item : state.layouts())
            if (item.id == id) return &item;
        return nullptr;
    }

    // ClaudeHome points HOME at a temporary folder with the stand-in claude;
    // the pairing file lives there too.
    ClaudeHome claude;
    SavedPair pair{QStringLiteral("pair-1"), QByteArray(32, 'k'), QStringLiteral("iPhone")};
    PhoneSim::Options options;
    OnlyPhone only{QStringLiteral("Designs Test Phone")};
    std::unique_ptr<PhoneSim> phone;
};

TEST_F(DesignsOverBonjour, EditStoreAndApplyLayoutSets)
{
    LinkState state;
    runWithin(30s, state.loadProjects());
    runWithin(30s, state.loadLayouts());
    const QStringList firstIds = [&] {
        QStringList out;
        for (const LayoutItem &item : state.layouts()) out.append(item.id);
        return out;
    }();
    ASSERT_FALSE(firstIds.isEmpty());
    const QString id = firstIds.first();
    const QByteArray previewBefore = layout(state, id)->preview.value_or(QByteArray());
    EXPECT_FALSE(QImage::fromData(previewBefore).isNull());

    // Open the set, move its first movable part, store it.
    runWithin(30s, state.editLayout(id));
    ASSERT_TRUE(state.layoutForm());
    EXPECT_EQ(state.layoutForm(), state.layoutFormSaved());
    qsizetype movable = -1;
    for (qsizetype i = 0; i < state.layoutForm()->parts.size(); ++i)
        if (state.layoutForm()->parts[i].movable && state.layoutForm()->parts[i].on) {
            movable = i;
            break;
        }
    ASSERT_GE(movable, 0);
    const double oldX = state.layoutForm()->parts[movable].x;
    const double newX = oldX < 0.5 ? 0.8 : 0.2;
    ASSERT_TRUE(state.setLayoutPartField(int(movable), QStringLiteral("x"), newX));
    EXPECT_NE(state.layoutForm(), state.layoutFormSaved());
    runWithin(30s, state.saveLayout());
    EXPECT_TRUE(state.layoutOK()) << state.layoutNote().value_or("(none)").toStdString();
    EXPECT_EQ(state.layoutForm(), state.layoutFormSaved());
    EXPECT_DOUBLE_EQ(state.layoutFormSaved()->parts[movable].x, newX);
    ASSERT_TRUE(phone->sync());
    ASSERT_EQ(phone->requests(QStringLiteral("layout_put")).size(), 1u);
    // The list reloaded after the save shows the moved part in its preview.
    ASSERT_TRUE(layout(state, id));
    EXPECT_NE(layout(state, id)->preview.value_or(QByteArray()), previewBefore);

    // A new set: the phone gives it an id of its own.
    runWithin(30s, state.editLayout(std::nullopt));
    ASSERT_TRUE(state.layoutForm());
    ASSERT_TRUE(state.setLayoutField(QStringLiteral("name"), QStringLiteral("ชุดใหม่ของฉัน")));
    runWithin(30s, state.saveLayout());
    EXPECT_TRUE(state.layoutOK()) << state.layoutNote().value_or("(none)").toStdString();
    ASSERT_TRUE(state.layoutForm());
    EXPECT_FALSE(state.layoutForm()->id.isEmpty());
    EXPECT_FALSE(firstIds.contains(state.layoutForm()->id));
    ASSERT_TRUE(layout(state, state.layoutForm()->id));
    EXPECT_EQ(layout(state, state.layoutForm()->id)->name, QStringLiteral("ชุดใหม่ของฉัน"));

    // Lay the open project out by it.
    const LayoutItem chosen = *layout(state, state.layoutForm()->id);
    runWithin(30s, state.applyLayout(chosen));
    EXPECT_TRUE(state.layoutOK());
    EXPECT_EQ(state.layoutNote(), QStringLiteral("จัดวาง \"ร้านกาแฟริมทาง\" ตามชุด \"ชุดใหม่ของฉัน\" แล้ว"));
    ASSERT_TRUE(phone->sync());
    EXPECT_EQ(phone->requests(QStringLiteral("apply_layout")).at(0), (Json{{"id", JsonText::utf8(chosen.id)}}));
}

TEST_F(DesignsOverBonjour, ApplyDesignAndDeleteTemplates)
{
    LinkState state;
    runWithin(30s, state.loadProjects());
    runWithin(30s, state.loadGallery());
    ASSERT_FALSE(state.templateGroups().isEmpty());
    EXPECT_EQ(state.templateGroups().last().name, QStringLiteral("ของฉัน"));

    // Apply a gallery template that is not the current one.
    std::optional<QString> other;
    for (const TemplateGroup &group : state.templateGroups())
        for (const TemplateItem &item : group.items)
            if (!other && item.id != state.templateCurrent()) other = item.id;
    ASSERT_TRUE(other);
    state.setTemplatePick(other);
    runWithin(30s, state.applyTemplate(true));
    EXPECT_TRUE(state.templateOK()) << state.templateNote().value_or("(none)").toStdString();
    EXPECT_EQ(state.templateCurrent(), *other);
    ASSERT_TRUE(phone->sync());
    EXPECT_EQ(phone->requests(QStringLiteral("apply_template")).at(0), (Json{{"id", JsonText::utf8(*other)}, {"on_computer", true}}));
    EXPECT_EQ(state.waiting().size(), 4);

    // Design one: Claude Code answers with text around the template.
    const Json design = {
        {"id", "my.quick-review"},
        {"category", "ของฉัน"},
        {"name", "รีวิวเร็วสไตล์เรา"},
        {"about", "รีวิวสินค้าสั้น ๆ เปิดด้วยสินค้า"},
        {"ai_instructions", "ตัดเร็ว เน้นสินค้าเต็มจอ"},
        {"ai_titles", "หัวข้อสั้น บอกประโยชน์"},
        {"beats", Json::array({{{"seconds", {0, 3}}, {"goal", "ดึงคนดู"}, {"shot", "สินค้าใกล้ ๆ"}, {"title_look", "pop"},
                                {"transition", "cut"}, {"shot_fx", nullptr}, {"sfx", "whoosh"}, {"effect", nullptr},
                                {"caption_look", nullptr}, {"text_motion_in", "pop"}, {"text_zone", "top"}, {"cut_on", "beat"}},
                               {{"seconds", {3, 15}}, {"goal", "โชว์จุดเด่น"}, {"shot", "ใช้งานจริง"}, {"title_look", nullptr},
                                {"transition", "fade"}, {"shot_fx", "zoom_in"}, {"sfx", nullptr}, {"effect", nullptr},
                                {"caption_look", "box"}, {"text_motion_in", nullptr}, {"text_zone", nullptr}, {"cut_on", "speech"}}})},
    };
    const Json result = {{"type", "result"},
                         {"is_error", false},
                         {"result", "นี่คือ Template ที่ออกแบบให้:\n```json\n" + design.dump(2) + "\n```\nลองใช้ดูได้เลย"},
                         {"modelUsage", Json::object()}};
    ScopedEnv out("FAKE_CLAUDE_STDOUT",
                  claude.file(QStringLiteral("out"), QByteArrayLiteral("{\"type\":\"system\",\"subtype\":\"init\"}\n") +
                                                         QByteArray::fromStdString(result.dump()) + '\n')
                      .toUtf8());
    Worker worker(claude.claude);
    state.setTemplateIdea(QStringLiteral("รีวิวสินค้าเร็ว ๆ 15 วิ"));
    runWithin(60s, state.makeTemplate(worker));
    EXPECT_TRUE(state.templateOK()) << state.templateNote().value_or("(none)").toStdString();
    EXPECT_EQ(state.templateNote(), QStringLiteral("เก็บ Template \"รีวิวเร็วสไตล์เรา\" ไว้ในกลุ่ม ของฉัน แล้ว · เลือกใช้ได้เลย"));
    EXPECT_EQ(state.templateIdea(), QString());
    EXPECT_EQ(state.templateGroup(), QStringLiteral("ของฉัน"));
    ASSERT_TRUE(phone->sync());
    ASSERT_EQ(phone->requests(QStringLiteral("put_template")).size(), 1u);
    // The phone got the object alone, cut out of Claude Code's text.
    EXPECT_EQ(Json::parse(phone->requests(QStringLiteral("put_template"))[0].at("json").get<std::string>()), design);
    MyTemplate mine;
    for (const MyTemplate &t : state.myTemplates())
        if (t.id == QStringLiteral("my.quick-review")) mine = t;
    ASSERT_EQ(mine.name, QStringLiteral("รีวิวเร็วสไตล์เรา"));

    // And delete it again: gone from both lists.
    runWithin(30s, state.deleteTemplate(mine));
    for (const MyTemplate &t : state.myTemplates()) EXPECT_NE(t.id, mine.id);
    for (const TemplateGroup &group : state.templateGroups())
        for (const TemplateItem &item : group.items) EXPECT_NE(item.id, mine.id);
}

} // namespace
