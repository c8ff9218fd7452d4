#include "state.h"

// Built-in answers for the methods the phone app (PhoneApp) does not answer
// itself: guides, timelines, layouts and templates. JSON answers are JSON
// texts in "result".
Json builtinFixtures()
{
    auto result = [](const std::string &text) { return Json{{"result", text}}; };
    auto resultJson = [](const Json &value) { return Json{{"result", value.dump()}}; };

    const Json layouts = {
        {"layouts",
         Json::array({
             {{"id", "lay-top"}, {"name", "หัวข้อบน โลโก้มุมขวา"}, {"parts", Json::array({"โลโก้", "หัวข้อ", "คำบรรยาย"})}},
             {{"id", "lay-shop"}, {"name", "ขายของ สินค้ากลางจอ"}, {"parts", Json::array({"หัวข้อ", "ภาพสินค้า", "คำสำคัญ", "คำบรรยาย"})}},
         })},
    };
    const Json layout = {
        {"id", "lay-top"},
        {"name", "หัวข้อบน โลโก้มุมขวา"},
        {"parts",
         Json::array({
             {{"key", "logo"}, {"label", "โลโก้"}, {"on", true}, {"x", 0.86}, {"y", 0.08}, {"scale", 0.6}, {"min", 0.2}, {"max", 2.0}},
             {{"key", "headline"}, {"label", "หัวข้อ"}, {"on", true}, {"x", 0.5}, {"y", 0.18}, {"scale", 1.0}},
             {{"key", "captions"}, {"label", "คำบรรยาย"}, {"on", true}, {"x", 0.5}, {"y", 0.82}, {"scale", 1.0}, {"movable", false},
              {"note", "คำบรรยายอยู่ล่างเสมอ"}},
             {{"key", "keyword"}, {"label", "คำสำคัญ"}, {"on", false}, {"x", 0.5}, {"y", 0.5}, {"scale", 1.2}},
         })},
        {"headline", {{"text", ""}, {"look", "pop"}, {"move", "slide"}, {"mode", "opening"}, {"seconds", 3}}},
        {"looks", Json::array({{{"id", "pop"}, {"name", "สีสด"}}, {{"id", "clean"}, {"name", "เรียบ"}}})},
        {"moves", Json::array({{{"id", "pop"}, {"name", "เด้ง"}}, {{"id", "slide"}, {"name", "เลื่อนเข้า"}}})},
    };

    const Json templates = {
        {"groups",
         Json::array({
             {{"name", "ขายของ"},
              {"items", Json::array({
                            {{"id", "tpl-flash"}, {"name", "รีวิวสินค้าไว"}, {"blurb", "เปิดด้วยสินค้า ตัดเร็ว ปิดด้วยราคา"}, {"meta", "15–30 วิ"},
                             {"chips", Json::array({"ขายของ", "เร็ว"})}, {"lite", false}, {"mine", false}},
                            {{"id", "tpl-calm"}, {"name", "เล่าเรื่องร้าน"}, {"blurb", "ช้า อบอุ่น มีเสียงบรรยาย"}, {"meta", "30–60 วิ"},
                             {"chips", Json::array({"ร้านค้า"})}, {"lite", true}, {"mine", false}},
                        })}},
             {{"name", "ของฉัน"},
              {"items", Json::array({{{"id", "mine-1"}, {"name", "สไตล์ร้านเรา"}, {"blurb", "สีส้ม ตัวหนังสือใหญ่"}, {"mine", true}}})}},
         })},
        {"current", "tpl-flash"},
    };
    const Json mine = {{"templates", Json::array({{{"id", "mine-1"}, {"name", "สไตล์ร้านเรา"}, {"about", "สีส้ม ตัวหนังสือใหญ่ เพลงสนุก"}}})}};
    const Json example = {{"name", "รีวิวสินค้าไว"}, {"steps", Json::array({"เปิดด้วยภาพสินค้า", "ตัดทุก 1.5 วินาที", "ปิดด้วยราคา"})},
                          {"look", "pop"}, {"music", "upbeat"}};
    const Json examples = {{"examples", Json::array({example.dump()})},
                           {"catalog", "looks: pop, clean · moves: pop, slide · music: upbeat, calm"}};

    return {
        {"get_edit_guide", result("Edit ops: {\"ops\": [{\"op\": \"caption\", \"shot\": 1, \"text\": \"...\"}, {\"op\": \"title\", \"text\": \"...\", \"look\": \"pop\"}, {\"op\": \"music\", \"sound\": \"upbeat\"}]}\nlooks: pop, clean · motions: pop, slide · sounds: upbeat, calm")},
        {"get_timeline", result("#1 0.0–3.2 หน้าร้าน (คำบรรยาย: \"ร้านเล็ก ๆ ริมทาง\")\n#2 3.2–7.5 ชงกาแฟ\n#3 7.5–12.0 ลูกค้ายิ้ม\nหัวข้อ: \"กาแฟดี ๆ ใกล้บ้าน\" (pop)\nเพลง: calm")},
        {"get_transcript", result("0.4 สวัสดีครับ วันนี้พามาร้านกาแฟริมทาง\n3.5 ร้านนี้คั่วเมล็ดเองทุกเช้า\n8.0 ลองแก้วนี้ดูครับ")},
        {"layouts_json", resultJson(layouts)},
        {"layout_get", resultJson(layout)},
        {"apply_layout", result("จัดวางตามชุดแล้ว")},
        {"templates_json", resultJson(templates)},
        {"templates_mine", resultJson(mine)},
        {"template_examples", resultJson(examples)},
        {"put_template", result("เก็บ Template แล้ว")},
        {"delete_template", result("ลบ Template แล้ว")},
        {"apply_template", result("เริ่มแต่งตาม Template แล้ว")},
    };
}
