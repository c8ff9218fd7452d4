// The stand-in phone's layout sets and templates, driven through its real
// protocol (the call client over loopback): the keys and orders the window's
// model reads, previews that are pictures of the set, storing and refusing
// forms and designs, applying both to the open project, and fixed answers
// winning over the app's own.
#include "phone_call_fixture.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;
using testing_support::FakeDiscovery;
using testing_support::PhoneSim;
using testing_support::runWithin;

namespace {

using phone_calls::noOpen;
using phone_calls::refusal;

// Collects the keys in the order the object iterates them, so comparing the result with a list
// checks the order of the keys as well as which keys are present.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Returns a pointer into the layout's own parts array, so callers can edit a part in place.
// Returns null when no part has that key. Most callers dereference the pointer without checking,
// so the key must exist in the set.
Json *partOf(Json &layout, const char *key)
{
    for (Json &p : layout["parts"])
        if (p["key"] == key) return &p;
    return nullptr;
}

// The form as the window sends it: only the keys it writes.
Json wire(const Json &layout)
{
    // Each part keeps only key, on, x, y and scale. The label, min, max, movable and note that
    // layout_get adds are dropped, so layout_put must supply those itself (see the stored logo
    // part checked further down).
    Json parts = Json::array();
    for (const Json &p : layout["parts"]) parts.push_back({{"key", p["key"]}, {"on", p["on"]}, {"x", p["x"]}, {"y", p["y"]}, {"scale", p["scale"]}});
    // The headline is cut to its five written keys. The top level keeps only id, name, parts and
    // headline, which drops looks, moves and any said.
    const Json &h = layout["headline"];
    return {{"id", layout["id"]},
            {"name", layout["name"]},
            {"parts", parts},
            {"headline", {{"text", h["text"]}, {"look", h["look"]}, {"move", h["move"]}, {"mode", h["mode"]}, {"seconds", h["seconds"]}}}};
}

// A design the phone takes: three beats, codes from its catalogue or null.
Json design()
{
    // All beats share the same codes and differ only in their span and transition. The last beat's
    // null transition shows that null is an accepted code.
    auto beat = [](double from, double to, const Json &transition) {
        return Json{{"seconds", Json::array({from, to})}, {"goal", "เปิดเรื่อง"}, {"shot", "หน้าร้าน"}, {"title_look", "pop"},
                    {"transition", transition}, {"shot_fx", nullptr}, {"sfx", "whoosh"}, {"effect", nullptr}, {"caption_look", "box"},
                    {"text_motion_in", "pop"}, {"text_zone", "top"}, {"cut_on", "beat"}};
    };
    // The id starts with "my." and the category is the own group, the two rules put_template's
    // refusal cases check. The beats run 0–4, 4–16 and 16–20.5, which the gallery later shows as 3
    // beats and 20.5 seconds.
    return {{"id", "my.street-coffee"},
            {"category", "ของฉัน"},
            {"name", "กาแฟริมทาง"},
            {"about", "เหมาะกับคลิปร้านเล็กที่อยากเล่าเร็ว ๆ"},
            {"ai_instructions", "เล่าเรื่องร้านให้กระชับ"},
            {"ai_titles", "หัวข้อสั้น ชวนชิม"},
            {"beats", Json::array({beat(0, 4, "cut"), beat(4, 16, "fade"), beat(16, 20.5, nullptr)})}};
}

// Adds helpers that turn answers into JSON and pick out previews and template ids. Each helper
// makes live calls through the fixture's client, so it must run after begin().
class PhoneDesignsTest : public PhoneCallTest {
protected:
    // An answer that must be a JSON object; null (and a failure) otherwise.
    Json askJson(const char *method, const Json &p = Json::object())
    {
        // A refusal comes back as plain text, which fails to parse and lands in the failure branch
        // below.
        const QString text = ask(method, p);
        // With exceptions off, text that does not parse gives a discarded value. That value is not
        // an object, so it is reported instead of throwing.
        Json value = Json::parse(text.toStdString(), nullptr, false);
        if (!value.is_object()) {
            ADD_FAILURE() << method << " answered " << text.toStdString();
            // Returns null so the test continues with failing comparisons rather than stopping.
            return Json();
        }
        return value;
    }
    // Finds the set by id and decodes its preview from Base64. If the id is missing or the text is
    // not Base64, it records a failure and returns empty bytes.
    QByteArray previewOf(const Json &list, const char *id)
    {
        for (const Json &item : list["layouts"]) {
            if (item["id"] != id) continue;
            // The decoder returns an optional-like value, which is empty when the text is not
            // standard Base64.
            auto bytes = JsonText::base64(JsonText::toQString(item["preview"]));
            EXPECT_TRUE(bytes) << "preview of " << id << " is not standard Base64";
            return bytes.value_or(QByteArray());
        }
        ADD_FAILURE() << "no set " << id;
        return {};
    }
    // Gives the item ids of every gallery group with this name, in order. It gives an empty list
    // when no group has the name.
    std::vector<std::string> galleryIds(const char *group)
    {
        std::vector<std::string> ids;
        const Json gallery = askJson("templates_json");
        for (const Json &g : gallery["groups"])
            if (g["name"] == group)
                for (const Json &item : g["items"]) ids.push_back(item["id"]);
        return ids;
    }
    // Gives the own templates' ids in the order templates_mine lists them.
    std::vector<std::string> mineIds()
    {
        std::vector<std::string> ids;
        const Json mine = askJson("templates_mine");
        for (const Json &t : mine["templates"]) ids.push_back(t["id"]);
        return ids;
    }

};

// --- layout sets -------------------------------------------------------------

TEST_F(PhoneDesignsTest, LayoutListNamesTheShownPartsWithAPreviewPicture)
{
    // A fresh phone starts with exactly two stored sets, lay-top first and then lay-shop.
    ASSERT_TRUE(begin());
    const Json list = askJson("layouts_json");
    ASSERT_TRUE(list["layouts"].is_array());
    ASSERT_EQ(list["layouts"].size(), 2u);
    // Every listed set has exactly these four keys, in this order.
    for (const Json &item : list["layouts"]) EXPECT_EQ(keysOf(item), (std::vector<std::string>{"id", "name", "parts", "preview"}));
    EXPECT_EQ(list["layouts"][0]["id"], "lay-top");
    // The list gives display labels rather than part keys. lay-top holds all six kinds but shows
    // only three.
    EXPECT_EQ(list["layouts"][0]["parts"], Json::array({"โลโก้", "หัวข้อ", "คำบรรยาย"}));  // only the parts that show

    const QByteArray top = previewOf(list, "lay-top");
    QImage picture;
    // The decoded bytes must load as an image, so the preview is a real picture.
    ASSERT_TRUE(picture.loadFromData(top));
    // 126 by 224 is a 9:16 portrait frame.
    EXPECT_EQ(picture.size(), QSize(126, 224));
    // Two different sets give different pictures, and asking twice gives the same bytes.
    EXPECT_NE(previewOf(list, "lay-shop"), top);
    EXPECT_EQ(previewOf(askJson("layouts_json"), "lay-top"), top);  // nothing changed, same picture
}

TEST_F(PhoneDesignsTest, LayoutGetAnswersAStoredSetOrANewOne)
{
    // One layout_get call and what it must answer. An empty refused means a layout object is
    // expected; otherwise refused is the exact refusal text.
    struct Case {
        const char *name;
        Json params;
        QString refused;  // empty: a layout object
        std::string id;
        std::vector<std::string> partKeys;
        std::string look, move, mode;
    };
    // The part order of lay-top and of a new set.
    const std::vector<std::string> allKinds = {"logo", "headline", "captions", "keyword", "product", "price"};
    const Case cases[] = {
        {"stored set", {{"id", "lay-top"}}, {}, "lay-top", allKinds, "pop", "slide", "opening"},
        {"another stored set, in its own order", {{"id", "lay-shop"}}, {}, "lay-shop",
         {"headline", "product", "keyword", "price", "captions", "logo"}, "neon", "pop", "whole"},
        {"new set: not stored, empty id", Json::object(), {}, "", allKinds, "pop", "pop", "opening"},
        {"unknown set", {{"id", "lay-none"}}, refusal + QStringLiteral("ไม่มีชุดการจัดวางนี้ในแอป: lay-none"), {}, {}, {}, {}, {}},
        {"id of another type", {{"id", 3}}, refusal + QStringLiteral("id ต้องเป็นข้อความ"), {}, {}, {}, {}, {}},
    };
    // A single phone serves every case, because layout_get stores nothing, as the last line of the
    // test confirms.
    ASSERT_TRUE(begin());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.refused.isEmpty()) {
            EXPECT_EQ(ask("layout_get", c.params), c.refused);
            continue;
        }
        const Json layout = askJson("layout_get", c.params);
        // The top-level keys and their order are fixed. Only layout_put's answer adds said.
        EXPECT_EQ(keysOf(layout), (std::vector<std::string>{"id", "name", "parts", "headline", "looks", "moves"}));
        EXPECT_EQ(layout["id"], c.id);
        std::vector<std::string> keys;
        for (const Json &p : layout["parts"]) {
            keys.push_back(p["key"]);
            // Each part has these nine keys in order, with note present only on some parts and
            // always last.
            std::vector<std::string> expected = {"key", "label", "on", "x", "y", "scale", "min", "max", "movable"};
            if (p.contains("note")) expected.push_back("note");
            EXPECT_EQ(keysOf(p), expected) << p.dump();
            // Each part's scale must lie inside its own min to max range.
            EXPECT_TRUE(p["x"].is_number() && p["scale"].is_number() && p["movable"].is_boolean() && p["label"].is_string());
            EXPECT_LE(p["min"].get<double>(), p["scale"].get<double>());
            EXPECT_GE(p["max"].get<double>(), p["scale"].get<double>());
        }
        EXPECT_EQ(keys, c.partKeys);
        EXPECT_EQ(keysOf(layout["headline"]), (std::vector<std::string>{"text", "look", "move", "mode", "seconds"}));
        EXPECT_EQ(layout["headline"]["look"], c.look);
        EXPECT_EQ(layout["headline"]["move"], c.move);
        EXPECT_EQ(layout["headline"]["mode"], c.mode);
        // The look and move catalogues are the same for every set, including a new one.
        EXPECT_EQ(layout["looks"][0], Json({{"id", "pop"}, {"name", "สีสด"}}));
        EXPECT_EQ(layout["moves"][1], Json({{"id", "slide"}, {"name", "เลื่อนเข้า"}}));
    }
    // Still two sets after asking for a new one, so layout_get with no id does not store anything.
    EXPECT_EQ(askJson("layouts_json")["layouts"].size(), 2u);  // asking for a new set stores nothing
}

TEST_F(PhoneDesignsTest, LayoutPutStoresAChangedSetAndAnswersItWhole)
{
    ASSERT_TRUE(begin());
    // The picture before any change, kept to show later that restoring the form restores the
    // picture.
    const QByteArray before = previewOf(askJson("layouts_json"), "lay-top");
    Json layout = askJson("layout_get", {{"id", "lay-top"}});
    // The logo is the first part of lay-top and is movable.
    Json *logo = partOf(layout, "logo");
    ASSERT_TRUE(logo);
    (*logo)["x"] = 0.2;
    (*logo)["scale"] = 1.5;
    (*partOf(layout, "keyword"))["on"] = true;
    (*partOf(layout, "captions"))["x"] = 0.1;  // captions do not move: the phone keeps them in place
    layout["headline"]["text"] = "กาแฟดี ๆ";
    layout["headline"]["seconds"] = 5;  // an integer is a number too
    // The form is sent the way the window sends it. The phone fills in label, min, max and movable
    // again from its own part list.
    Json form = wire(layout);
    // The padding must be trimmed, as the stored name shows.
    form["name"] = "  โลโก้ซ้าย  ";

    Json stored = askJson("layout_put", {{"form", form}});
    // A put answers the whole set plus a said message.
    EXPECT_EQ(keysOf(stored), (std::vector<std::string>{"id", "name", "parts", "headline", "looks", "moves", "said"}));
    EXPECT_EQ(stored["id"], "lay-top");
    EXPECT_EQ(stored["name"], "โลโก้ซ้าย");
    EXPECT_EQ(stored["said"], "บันทึกชุด \"โลโก้ซ้าย\" แล้ว");
    // The label, min, max and movable come from the phone, not the form. y keeps its stored 0.08
    // because only x and scale were changed.
    EXPECT_EQ(stored["parts"][0],
              Json({{"key", "logo"}, {"label", "โลโก้"}, {"on", true}, {"x", 0.2}, {"y", 0.08}, {"scale", 1.5}, {"min", 0.2},
                    {"max", 2.0}, {"movable", true}}));
    // The 0.1 sent for captions is ignored and the stored 0.5 stays.
    EXPECT_EQ((*partOf(stored, "captions"))["x"], 0.5);
    EXPECT_EQ(stored["headline"]["text"], "กาแฟดี ๆ");
    // The integer 5 comes back equal to 5.0.
    EXPECT_EQ(stored["headline"]["seconds"], 5.0);
    EXPECT_EQ(stored["looks"], layout["looks"]);

    // Stored: read again, listed with the new part and a new picture.
    Json again = askJson("layout_get", {{"id", "lay-top"}});
    // layout_get has no said key, so said is copied over before comparing the two whole objects.
    again["said"] = stored["said"];
    EXPECT_EQ(again, stored);
    const Json list = askJson("layouts_json");
    // The label of the newly shown keyword part is appended after captions, following the set's
    // part order.
    EXPECT_EQ(list["layouts"][0]["parts"], Json::array({"โลโก้", "หัวข้อ", "คำบรรยาย", "คำสำคัญ"}));
    EXPECT_NE(previewOf(list, "lay-top"), before);
    // A put emits one layout event. new is false because the set already existed.
    auto event = phone->waitFor(QStringLiteral("layout"), 10000);
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, Json({{"event", "layout"}, {"id", "lay-top"}, {"name", "โลโก้ซ้าย"}, {"new", false}}));

    // Only a change in the form changes the picture: putting it back gives the old one.
    EXPECT_EQ(askJson("layout_put", {{"form", wire(askJson("layout_get", {{"id", "lay-shop"}}))}})["id"], "lay-shop");
    (*logo)["x"] = 0.86;
    (*logo)["scale"] = 0.6;
    (*partOf(layout, "keyword"))["on"] = false;
    // layout still carries the new headline text and 5 seconds, and its original name. An equal
    // picture therefore shows that the preview depends on the parts, not on these fields.
    askJson("layout_put", {{"form", wire(layout)}});
    EXPECT_EQ(previewOf(askJson("layouts_json"), "lay-top"), before);
}

TEST_F(PhoneDesignsTest, LayoutPutOfANewSetGivesItAnIdOfItsOwn)
{
    ASSERT_TRUE(begin());
    // With no id the phone answers a new set with an empty id and the default parts.
    Json fresh = askJson("layout_get");
    fresh["name"] = "ชุดของฉัน";
    (*partOf(fresh, "price"))["on"] = true;
    // An empty id in the form makes the phone create a set rather than change one.
    const Json stored = askJson("layout_put", {{"form", wire(fresh)}});
    ASSERT_TRUE(stored["id"].is_string());
    const std::string id = stored["id"];
    EXPECT_FALSE(id.empty());
    EXPECT_NE(id, "lay-top");
    EXPECT_NE(id, "lay-shop");
    // A new set gets a creation message, not the one for saving an existing set.
    EXPECT_EQ(stored["said"], "สร้างชุดใหม่ \"ชุดของฉัน\" แล้ว");

    const Json list = askJson("layouts_json");
    // The new set is appended third, after the two built-in ones.
    ASSERT_EQ(list["layouts"].size(), 3u);
    EXPECT_EQ(list["layouts"][2]["id"], id);
    // A new set shows headline and captions, and now also the price tag that was switched on.
    EXPECT_EQ(list["layouts"][2]["parts"], Json::array({"หัวข้อ", "คำบรรยาย", "ป้ายราคา"}));
    QImage picture;
    EXPECT_TRUE(picture.loadFromData(previewOf(list, id.c_str())));
    EXPECT_EQ(askJson("layout_get", {{"id", id}})["name"], "ชุดของฉัน");

    // A second new set is another set, not the first one changed.
    EXPECT_NE(askJson("layout_put", {{"form", wire(fresh)}})["id"], id);
    EXPECT_EQ(askJson("layouts_json")["layouts"].size(), 4u);
    // Syncing ensures every event sent so far has arrived before counting.
    ASSERT_TRUE(phone->sync());
    // One event per put. The first put was a creation, so its event has new set to true.
    ASSERT_EQ(phone->count(QStringLiteral("layout")), 2);
    EXPECT_EQ(phone->events(QStringLiteral("layout"))[0]["new"], true);
}

TEST_F(PhoneDesignsTest, LayoutPutRefusesBadFormsAndKeepsTheSet)
{
    struct Case {
        const char *name;
        std::function<void(Json &form)> spoil;
        QString reason;
    };
    // The first part of lay-top is the logo, so these cases spoil the logo part.
    auto logo = [](Json &form) -> Json & { return form["parts"][0]; };
    // Each case spoils one thing in an otherwise valid form, and the answer must be the refusal
    // prefix plus that exact reason.
    const Case cases[] = {
        {"no form", [](Json &form) { form = "lay-top"; }, QStringLiteral("form ต้องเป็นออบเจกต์ JSON")},
        {"id missing", [](Json &form) { form.erase("id"); }, QStringLiteral("ขาด id")},
        {"blank name", [](Json &form) { form["name"] = "   "; }, QStringLiteral("ตั้งชื่อชุดการจัดวางก่อนบันทึก")},
        {"name a number", [](Json &form) { form["name"] = 7; }, QStringLiteral("name ต้องเป็นข้อความ")},
        {"parts not a list", [](Json &form) { form["parts"] = Json::object(); }, QStringLiteral("parts ต้องเป็นรายการของออบเจกต์")},
        {"x past the frame", [&](Json &form) { logo(form)["x"] = 1.5; }, QStringLiteral("ส่วน logo: x ต้องอยู่ระหว่าง 0 ถึง 1")},
        {"y below the frame", [&](Json &form) { logo(form)["y"] = -0.1; }, QStringLiteral("ส่วน logo: y ต้องอยู่ระหว่าง 0 ถึง 1")},
        {"x a text", [&](Json &form) { logo(form)["x"] = "0.5"; }, QStringLiteral("ส่วน logo: x ต้องเป็นตัวเลข")},
        {"scale past the part's range", [&](Json &form) { logo(form)["scale"] = 2.5; },
         QStringLiteral("ส่วน logo: scale ต้องอยู่ระหว่าง 0.2 ถึง 2")},
        {"on missing", [&](Json &form) { logo(form).erase("on"); }, QStringLiteral("ส่วน logo: on ต้องเป็น true หรือ false")},
        {"unknown part", [&](Json &form) { logo(form)["key"] = "sticker"; }, QStringLiteral("แอปไม่มีส่วนชื่อ sticker")},
        {"part twice", [&](Json &form) { form["parts"].push_back(logo(form)); }, QStringLiteral("ส่วน logo อยู่ใน parts ซ้ำ")},
        {"headline missing", [](Json &form) { form.erase("headline"); }, QStringLiteral("headline ต้องเป็นออบเจกต์")},
        {"unknown look", [](Json &form) { form["headline"]["look"] = "sparkle"; }, QStringLiteral("headline: ไม่มีหน้าตาหัวข้อแบบ sparkle")},
        {"unknown move", [](Json &form) { form["headline"]["move"] = "spin"; }, QStringLiteral("headline: ไม่มีท่าเข้าของหัวข้อแบบ spin")},
        {"unknown mode", [](Json &form) { form["headline"]["mode"] = "half"; }, QStringLiteral("headline: mode ต้องเป็น opening หรือ whole")},
        {"seconds too long", [](Json &form) { form["headline"]["seconds"] = 45; },
         QStringLiteral("headline: seconds ต้องอยู่ระหว่าง 1 ถึง 30")},
        {"seconds a text", [](Json &form) { form["headline"]["seconds"] = "5"; }, QStringLiteral("headline: seconds ต้องเป็นตัวเลข")},
    };
    // One phone for all cases, since a refused put must leave the phone unchanged.
    ASSERT_TRUE(begin());
    const Json original = askJson("layout_get", {{"id", "lay-top"}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so spoils do not pile up.
        Json form = wire(original);
        // A new name makes any put that wrongly succeeded visible in the check after the loop.
        form["name"] = "ชื่อใหม่";
        c.spoil(form);
        EXPECT_EQ(ask("layout_put", {{"form", form}}), refusal + c.reason);
    }
    // After all the refusals, lay-top is exactly as it was and no set was added.
    EXPECT_EQ(askJson("layout_get", {{"id", "lay-top"}}), original);
    EXPECT_EQ(askJson("layouts_json")["layouts"].size(), 2u);
    ASSERT_TRUE(phone->sync());
    // Refused puts emit no layout event.
    EXPECT_EQ(phone->count(QStringLiteral("layout")), 0);
}

TEST_F(PhoneDesignsTest, ApplyLayoutNeedsAnOpenProjectAndAKnownSet)
{
    // closeFirst closes the open project before the call. applied says whether applied and stamp
    // events must follow.
    struct Case {
        const char *name;
        Json params;
        bool closeFirst;
        QString answer;
        bool applied;
    };
    const Case cases[] = {
        {"open project", {{"id", "lay-shop"}}, false, QStringLiteral("จัดวาง \"ร้านกาแฟริมทาง\" ตามชุด \"ขายของ สินค้ากลางจอ\" แล้ว"), true},
        {"no open project", {{"id", "lay-shop"}}, true, noOpen, false},
        {"unknown set", {{"id", "lay-none"}}, false, refusal + QStringLiteral("ไม่มีชุดการจัดวางนี้ในแอป: lay-none"), false},
        {"no set named", Json::object(), false, refusal + QStringLiteral("ขาด id"), false},
    };
    // Each case gets a fresh phone, so the event counts start at zero.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(begin());
        // Opening nothing on the phone leaves no open project.
        if (c.closeFirst) phone->openOnPhone(std::nullopt);
        // Syncs so the close has taken effect before the call.
        ASSERT_TRUE(phone->sync());
        EXPECT_EQ(ask("apply_layout", c.params), c.answer);
        // Syncs after the call so any events it caused are in before counting.
        ASSERT_TRUE(phone->sync());
        ASSERT_EQ(phone->count(QStringLiteral("applied")), c.applied ? 1 : 0);
        // The arrangement shows on the open project's poster.
        EXPECT_EQ(phone->count(QStringLiteral("stamp")), c.applied ? 1 : 0);
        // The fresh phone's open project is p-coffee.
        if (c.applied) {
            EXPECT_EQ(phone->events(QStringLiteral("applied"))[0],
                      Json({{"event", "applied"}, {"layout", "lay-shop"}, {"project", "p-coffee"}}));
        }
    }
}

// --- templates ---------------------------------------------------------------

TEST_F(PhoneDesignsTest, GalleryAndOwnListHaveTheFieldsTheWindowReads)
{
    // The gallery answers its groups and the id of the current template.
    ASSERT_TRUE(begin());
    const Json gallery = askJson("templates_json");
    EXPECT_EQ(keysOf(gallery), (std::vector<std::string>{"groups", "current"}));
    // A fresh phone's current template is tpl-flash.
    EXPECT_EQ(gallery["current"], "tpl-flash");
    std::vector<std::string> names;
    for (const Json &g : gallery["groups"]) {
        names.push_back(g["name"]);
        EXPECT_EQ(keysOf(g), (std::vector<std::string>{"name", "items"}));
        for (const Json &item : g["items"]) {
            EXPECT_EQ(keysOf(item), (std::vector<std::string>{"id", "name", "blurb", "meta", "chips", "lite", "mine"}));
            // An item is marked mine exactly when it sits in the own group.
            EXPECT_EQ(item["mine"], g["name"] == "ของฉัน") << item.dump();
        }
    }
    // The own group comes last, after the two built-in groups.
    EXPECT_EQ(names, (std::vector<std::string>{"ขายของ", "เล่าเรื่อง", "ของฉัน"}));
    EXPECT_EQ(galleryIds("ของฉัน"), std::vector<std::string>{"my.orange-shop"});

    // The own list gives only id, name and about for each template.
    const Json mine = askJson("templates_mine");
    ASSERT_EQ(mine["templates"].size(), 1u);
    EXPECT_EQ(mine["templates"][0],
              Json({{"id", "my.orange-shop"}, {"name", "สไตล์ร้านเรา"}, {"about", "คลิปร้านค้าสีส้ม ตัวหนังสือใหญ่ เพลงสนุก"}}));
}

TEST_F(PhoneDesignsTest, ExamplesAreTemplatesThePhoneItselfAccepts)
{
    ASSERT_TRUE(begin());
    const Json answer = askJson("template_examples");
    EXPECT_EQ(keysOf(answer), (std::vector<std::string>{"examples", "catalog"}));
    ASSERT_TRUE(answer["examples"].is_array());
    // There are at least two examples, and the catalogue is one text that names each code field
    // followed by a colon.
    ASSERT_GE(answer["examples"].size(), 2u);
    ASSERT_TRUE(answer["catalog"].is_string());
    const std::string catalog = answer["catalog"];
    for (const char *field : {"title_look:", "transition:", "shot_fx:", "sfx:", "effect:", "caption_look:", "text_motion_in:", "text_zone:", "cut_on:"})
        EXPECT_NE(catalog.find(field), std::string::npos) << field;

    // A design that copies an example, with an own id and group, is taken as it is.
    int n = 0;
    for (const Json &text : answer["examples"]) {
        ASSERT_TRUE(text.is_string());
        // Each example is a JSON object carried inside a string.
        Json example = Json::parse(text.get<std::string>(), nullptr, false);
        ASSERT_TRUE(example.is_object()) << text;
        // A copy only needs the own id form and the own group to be accepted.
        example["id"] = "my.copy-" + std::to_string(++n);
        example["category"] = "ของฉัน";
        // put_template takes the design as JSON text in json, not as an object.
        const QString said = ask("put_template", {{"json", example.dump()}});
        EXPECT_FALSE(said.startsWith(refusal)) << said.toStdString();
    }
    // The copies follow the template already stored, so this expects exactly two examples.
    EXPECT_EQ(mineIds(), (std::vector<std::string>{"my.orange-shop", "my.copy-1", "my.copy-2"}));
}

TEST_F(PhoneDesignsTest, PutTemplateStoresTheDesignInBothLists)
{
    ASSERT_TRUE(begin());
    // The exact answer for a stored design names it and its group.
    EXPECT_EQ(ask("put_template", {{"json", design().dump()}}),
              QStringLiteral("เก็บ Template \"กาแฟริมทาง\" ไว้ในกลุ่ม ของฉัน แล้ว · เลือกใช้ได้เลย"));
    // The new design follows the one already stored.
    EXPECT_EQ(mineIds(), (std::vector<std::string>{"my.orange-shop", "my.street-coffee"}));
    EXPECT_EQ(askJson("templates_mine")["templates"][1]["about"], "เหมาะกับคลิปร้านเล็กที่อยากเล่าเร็ว ๆ");
    const Json gallery = askJson("templates_json");
    // The own group is the gallery's last group.
    const Json &own = gallery["groups"].back();
    ASSERT_EQ(own["name"], "ของฉัน");
    ASSERT_EQ(own["items"].size(), 2u);
    EXPECT_EQ(own["items"][1]["id"], "my.street-coffee");
    // meta counts the 3 beats and takes 20.5 seconds from the end of the last beat.
    EXPECT_EQ(own["items"][1]["meta"], "3 ช่วง · 20.5 วิ");
    EXPECT_EQ(own["items"][1]["mine"], true);
    // A new design emits a template event with change set to added.
    auto event = phone->waitFor(QStringLiteral("template"), 10000);
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["change"], "added");

    // The same id again is the user's design changed, not a second one.
    Json changed = design();
    changed["name"] = "กาแฟริมทางที่อร่อยที่สุดในซอยนี้นะจ๊ะพี่น้า";  // 30 characters, more UTF-16 units
    // Same id, new name: the stored design is replaced.
    const QString said = ask("put_template", {{"json", changed.dump()}});
    EXPECT_FALSE(said.startsWith(refusal)) << said.toStdString();
    // Still two own templates, in the same order.
    EXPECT_EQ(mineIds(), (std::vector<std::string>{"my.orange-shop", "my.street-coffee"}));
    EXPECT_EQ(askJson("templates_mine")["templates"][1]["name"], "กาแฟริมทางที่อร่อยที่สุดในซอยนี้นะจ๊ะพี่น้า");
    ASSERT_TRUE(phone->sync());
    // The latest template event reports the put as a replacement.
    EXPECT_EQ(phone->events(QStringLiteral("template")).back()["change"], "replaced");
}

TEST_F(PhoneDesignsTest, PutTemplateRefusesWithAReasonThatNamesTheField)
{
    struct Case {
        const char *name;
        std::function<void(Json &design)> spoil;
        QString reason;
    };
    // Each case spoils a fresh design once, and the answer must name the offending field.
    const Case cases[] = {
        {"name missing", [](Json &d) { d.erase("name"); }, QStringLiteral("ขาด name")},
        {"name a number", [](Json &d) { d["name"] = 12; }, QStringLiteral("name ต้องเป็นข้อความ")},
        {"name of 31 characters", [](Json &d) { d["name"] = "กาแฟริมทางที่อร่อยที่สุดในซอยนี้นะจ๊ะพี่น้อง"; },
         QStringLiteral("name ยาวเกิน 30 ตัวอักษร (31 ตัว)")},
        {"about missing", [](Json &d) { d.erase("about"); }, QStringLiteral("ขาด about")},
        {"ai_titles missing", [](Json &d) { d.erase("ai_titles"); }, QStringLiteral("ขาด ai_titles")},
        {"id not an own id", [](Json &d) { d["id"] = "tpl-coffee"; },
         QStringLiteral("id ต้องขึ้นต้นด้วย my. ตามด้วยคำภาษาอังกฤษตัวเล็กคั่นด้วย - (ได้ tpl-coffee)")},
        {"id with capitals", [](Json &d) { d["id"] = "my.Coffee"; },
         QStringLiteral("id ต้องขึ้นต้นด้วย my. ตามด้วยคำภาษาอังกฤษตัวเล็กคั่นด้วย - (ได้ my.Coffee)")},
        {"another group", [](Json &d) { d["category"] = "ขายของ"; }, QStringLiteral("category ต้องเป็น \"ของฉัน\" (ได้ \"ขายของ\")")},
        {"beats missing", [](Json &d) { d.erase("beats"); }, QStringLiteral("ขาด beats")},
        {"beats empty", [](Json &d) { d["beats"] = Json::array(); }, QStringLiteral("beats ต้องเป็นรายการช่วงของคลิปที่ไม่ว่าง")},
        {"beat without goal", [](Json &d) { d["beats"][1].erase("goal"); }, QStringLiteral("beats ข้อ 2: ขาด goal")},
        {"beat not starting at 0", [](Json &d) { d["beats"][0]["seconds"] = Json::array({1, 4}); },
         QStringLiteral("beats ข้อ 1: ช่วงแรกต้องเริ่มที่ 0")},
        {"overlapping beats", [](Json &d) { d["beats"][2]["seconds"] = Json::array({15, 20}); },
         QStringLiteral("beats ข้อ 3: seconds ซ้อนกับช่วงก่อนหน้า")},
        {"beat ending before it starts", [](Json &d) { d["beats"][1]["seconds"] = Json::array({4, 4}); },
         QStringLiteral("beats ข้อ 2: seconds จบต้องมากกว่าเริ่ม")},
        {"seconds not a pair", [](Json &d) { d["beats"][0]["seconds"] = 4; }, QStringLiteral("beats ข้อ 1: seconds ต้องเป็น [เริ่ม, จบ]")},
        {"code not in the catalogue", [](Json &d) { d["beats"][0]["transition"] = "spin"; },
         QStringLiteral("beats ข้อ 1: transition ใช้ได้เฉพาะ cut, fade, slide, zoom, whip หรือ null (ได้ \"spin\")")},
        {"code of another type", [](Json &d) { d["beats"][2]["text_zone"] = 2; },
         QStringLiteral("beats ข้อ 3: text_zone ใช้ได้เฉพาะ top, middle, bottom หรือ null (ได้ 2)")},
    };
    // One phone for all cases, since every put here must be refused.
    ASSERT_TRUE(begin());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json d = design();
        c.spoil(d);
        EXPECT_EQ(ask("put_template", {{"json", d.dump()}}), refusal + c.reason);
    }
    // Not a design at all.
    EXPECT_EQ(ask("put_template", {{"json", "ได้เลย นี่คือ Template"}}), refusal + QStringLiteral("json ไม่ใช่ JSON object"));
    // A JSON object instead of text is refused for its type.
    EXPECT_EQ(ask("put_template", {{"json", design()}}), refusal + QStringLiteral("json ต้องเป็นข้อความ"));
    // Nothing was stored: both lists still hold only the original own template.
    EXPECT_EQ(mineIds(), std::vector<std::string>{"my.orange-shop"});
    EXPECT_EQ(galleryIds("ของฉัน"), std::vector<std::string>{"my.orange-shop"});
}

TEST_F(PhoneDesignsTest, DeleteTemplateOnlyTheUsersOwn)
{
    struct Case {
        const char *name;
        Json params;
        QString answer;
        std::vector<std::string> mineAfter;
    };
    const Case cases[] = {
        {"own template", {{"id", "my.orange-shop"}}, QStringLiteral("ลบ Template \"สไตล์ร้านเรา\" แล้ว"), {}},
        {"built in", {{"id", "tpl-calm"}}, refusal + QStringLiteral("Template ที่มากับแอปลบไม่ได้: เล่าเรื่องร้าน"), {"my.orange-shop"}},
        {"unknown", {{"id", "my.none"}}, refusal + QStringLiteral("ไม่มี Template นี้ในแอป: my.none"), {"my.orange-shop"}},
        {"no id", Json::object(), refusal + QStringLiteral("ขาด id"), {"my.orange-shop"}},
    };
    // A fresh phone per case, so deleting the own template in the first case does not affect the
    // others.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(begin());
        EXPECT_EQ(ask("delete_template", c.params), c.answer);
        // Both the own list and the gallery's own group must agree after the call.
        EXPECT_EQ(mineIds(), c.mineAfter);
        EXPECT_EQ(galleryIds("ของฉัน"), c.mineAfter);
        // The built-in group never changes.
        EXPECT_EQ(galleryIds("เล่าเรื่อง"), (std::vector<std::string>{"tpl-calm", "tpl-trip"}));
    }
}

TEST_F(PhoneDesignsTest, ApplyTemplateChangesCurrentAndAddsProposals)
{
    struct Case {
        const char *name;
        Json params;
        bool closeFirst;
        QString answer;
        std::string currentAfter;
    };
    // The first line of the answer depends on on_computer. Failed cases leave current at
    // tpl-flash.
    const Case cases[] = {
        {"built in, the phone thinks", {{"id", "tpl-calm"}, {"on_computer", false}}, false,
         QStringLiteral("คิดด้วย: AI ในแอป\nเริ่มแต่ง \"ร้านกาแฟริมทาง\" ตาม Template \"เล่าเรื่องร้าน\" · ได้ข้อเสนอ 2 รายการ · กดรับหรือไม่เอาได้"),
         "tpl-calm"},
        {"own, the computer thinks", {{"id", "my.orange-shop"}, {"on_computer", true}}, false,
         QStringLiteral("คิดด้วย: คอม (Claude Code)\nเริ่มแต่ง \"ร้านกาแฟริมทาง\" ตาม Template \"สไตล์ร้านเรา\" · ได้ข้อเสนอ 2 รายการ · กดรับหรือไม่เอาได้"),
         "my.orange-shop"},
        {"no open project", {{"id", "tpl-calm"}, {"on_computer", false}}, true, noOpen, "tpl-flash"},
        {"unknown template", {{"id", "tpl-none"}, {"on_computer", false}}, false,
         refusal + QStringLiteral("ไม่มี Template นี้ในแอป: tpl-none"), "tpl-flash"},
        {"on_computer of another type", {{"id", "tpl-calm"}, {"on_computer", "yes"}}, false,
         refusal + QStringLiteral("on_computer ต้องเป็น true หรือ false"), "tpl-flash"},
    };
    // A fresh phone per case, so current starts at tpl-flash and the event counts start at zero.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(begin());
        if (c.closeFirst) phone->openOnPhone(std::nullopt);
        ASSERT_TRUE(phone->sync());
        EXPECT_EQ(ask("apply_template", c.params), c.answer);
        EXPECT_EQ(askJson("templates_json")["current"], c.currentAfter);
        ASSERT_TRUE(phone->sync());
        // A case counts as applied when current has moved off the fresh phone's tpl-flash.
        const bool applied = c.currentAfter != "tpl-flash";
        ASSERT_EQ(phone->count(QStringLiteral("current")), applied ? 1 : 0);
        // Proposals are checked only when the template was applied.
        if (!applied) continue;
        EXPECT_EQ(phone->events(QStringLiteral("current"))[0]["id"], c.currentAfter);
        // The proposals wait on the open project, after the two it had.
        const QString waiting = ask("list_proposals");
        EXPECT_TRUE(waiting.contains(QStringLiteral("\n3. ใส่หัวข้อตาม Template "))) << waiting.toStdString();
        EXPECT_TRUE(waiting.contains(QStringLiteral("\n4. "))) << waiting.toStdString();
        // After applying, the project list carries a work key.
        EXPECT_TRUE(askJson("projects_json").contains("work"));
    }
}

TEST_F(PhoneDesignsTest, DeletingTheTemplateInUseLeavesNoneCurrent)
{
    ASSERT_TRUE(begin());
    // Makes the own template current.
    EXPECT_FALSE(ask("apply_template", {{"id", "my.orange-shop"}, {"on_computer", false}}).startsWith(refusal));
    EXPECT_EQ(askJson("templates_json")["current"], "my.orange-shop");
    EXPECT_FALSE(ask("delete_template", {{"id", "my.orange-shop"}}).startsWith(refusal));
    // Deleting the current template leaves current as an empty string.
    EXPECT_EQ(askJson("templates_json")["current"], "");
    // The deleted template is now unknown, so it cannot be applied again.
    EXPECT_EQ(ask("apply_template", {{"id", "my.orange-shop"}, {"on_computer", false}}),
              refusal + QStringLiteral("ไม่มี Template นี้ในแอป: my.orange-shop"));
}

TEST_F(PhoneDesignsTest, FixedAnswersWinOverTheAppsDesigns)
{
    // The fixed answers go in the fixture's temporary home, and the phone is started pointing at
    // that file.
    const QString fixtures = home.path() + QStringLiteral("/fixtures.json");
    QFile f(fixtures);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // layouts_json gets a fixed result text and put_template a fixed error.
    f.write(R"({"layouts_json":{"result":"{\"layouts\":[]}"},"put_template":{"error":"เต็มแล้ว"}})");
    f.close();
    ASSERT_TRUE(begin([&](PhoneSim::Options &o) { o.fixturesFile = fixtures; }));
    // A fixed result comes back word for word.
    EXPECT_EQ(ask("layouts_json"), QStringLiteral("{\"layouts\":[]}"));
    // A fixed error comes back after the refusal prefix.
    EXPECT_EQ(ask("put_template", {{"json", design().dump()}}), refusal + QStringLiteral("เต็มแล้ว"));
    EXPECT_EQ(mineIds(), std::vector<std::string>{"my.orange-shop"});  // the fixed answer stored nothing
    // Methods the file leaves out are still the app's, until an answer is set while running.
    EXPECT_EQ(askJson("layout_get", {{"id", "lay-top"}})["id"], "lay-top");
    // An answer set while running overrides the app for that method from then on.
    phone->answer(QStringLiteral("apply_layout"), {{"result", "จัดแล้วจ้า"}});
    // lay-none would normally be refused, so this answer can only be the fixed one.
    EXPECT_EQ(ask("apply_layout", {{"id", "lay-none"}}), QStringLiteral("จัดแล้วจ้า"));
    ASSERT_TRUE(phone->sync());
    // Fixed answers cause no applied events and no template events.
    EXPECT_EQ(phone->count(QStringLiteral("applied")), 0);
    EXPECT_EQ(phone->count(QStringLiteral("template")), 0);
}

} // namespace
