#include "state.h"

// Built-in answers that make the window and the tool look like they talk to a
// phone with a few real projects. JSON answers are JSON texts in "result".
Json builtinFixtures()
{
    auto result = [](const std::string &text) { return Json{{"result", text}}; };
    auto resultJson = [](const Json &value) { return Json{{"result", value.dump()}}; };

    const Json projects = {
        {"projects",
         Json::array({
             {{"id", "p-coffee"}, {"line", "ร้านกาแฟริมทาง · 0:42 · แก้ล่าสุดวันนี้"}, {"open", true}, {"name", "ร้านกาแฟริมทาง"},
              {"length", "0:42"}, {"detail", "14 ช็อต · คำบรรยาย 9 บรรทัด"}, {"stamp", "coffee-3"}, {"poster", true}},
             {{"id", "p-somtam"}, {"line", "รีวิวส้มตำปูปลาร้า · 1:05 · เมื่อวาน"}, {"open", false}, {"name", "รีวิวส้มตำปูปลาร้า"},
              {"length", "1:05"}, {"detail", "21 ช็อต · คำบรรยาย 15 บรรทัด"}, {"stamp", "somtam-1"}, {"poster", true}},
             {{"id", "p-chiangmai"}, {"line", "เที่ยวเชียงใหม่ 3 วัน · 2:30 · 3 วันก่อน"}, {"open", false}, {"name", "เที่ยวเชียงใหม่ 3 วัน"},
              {"length", "2:30"}, {"detail", "40 ช็อต"}, {"stamp", ""}, {"poster", false}},
         })},
        {"trusted", true},
    };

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
        {"projects_json", resultJson(projects)},
        // A 1x1 orange PNG.
        {"project_poster", result("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGN40GUDAAP0AadiirgwAAAAAElFTkSuQmCC")},
        {"open_project", result("เปิดโปรเจกต์แล้ว")},
        {"run_start", result("คิดด้วย: คอม (Claude Code)\nเริ่มตัดต่อแล้ว · ดูความคืบหน้าในแอป")},
        {"run_edit", result("คิดด้วย: คอม (Claude Code)\nส่งคำขอแก้แล้ว ได้ข้อเสนอ 2 รายการ\n\nข้อเสนอที่รออยู่\n1. เปลี่ยนหัวข้อเป็น \"กาแฟดริปหอมกรุ่น\"\n2. เพิ่มเพลงเบา ๆ ช่วงเปิด")},
        {"list_proposals", result("1. เปลี่ยนหัวข้อเป็น \"กาแฟดริปหอมกรุ่น\"\n2. เพิ่มเพลงเบา ๆ ช่วงเปิด")},
        {"resolve_proposals", result("ทำตามข้อเสนอแล้ว")},
        {"list_projects", result("1. ร้านกาแฟริมทาง · 0:42 · แก้ล่าสุดวันนี้ (เปิดอยู่)\n2. รีวิวส้มตำปูปลาร้า · 1:05 · เมื่อวาน\n3. เที่ยวเชียงใหม่ 3 วัน · 2:30 · 3 วันก่อน")},
        {"get_project", result("โปรเจกต์ที่เปิดอยู่: ร้านกาแฟริมทาง\nขนาด 1080×1920 · ยาว 0:42\n14 ช็อต · คำบรรยาย 9 บรรทัด · ข้อเสนอรอ 2 รายการ")},
        {"get_edit_guide", result("Edit ops: {\"ops\": [{\"op\": \"caption\", \"shot\": 1, \"text\": \"...\"}, {\"op\": \"title\", \"text\": \"...\", \"look\": \"pop\"}, {\"op\": \"music\", \"sound\": \"upbeat\"}]}\nlooks: pop, clean · motions: pop, slide · sounds: upbeat, calm")},
        {"get_timeline", result("#1 0.0–3.2 หน้าร้าน (คำบรรยาย: \"ร้านเล็ก ๆ ริมทาง\")\n#2 3.2–7.5 ชงกาแฟ\n#3 7.5–12.0 ลูกค้ายิ้ม\nหัวข้อ: \"กาแฟดี ๆ ใกล้บ้าน\" (pop)\nเพลง: calm")},
        {"get_transcript", result("0.4 สวัสดีครับ วันนี้พามาร้านกาแฟริมทาง\n3.5 ร้านนี้คั่วเมล็ดเองทุกเช้า\n8.0 ลองแก้วนี้ดูครับ")},
        {"propose_edit_ops", result("เป็นข้อเสนอแล้ว 1 รายการ · ไม่รับ 0 รายการ · รอผู้ใช้กดรับในแอป")},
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
