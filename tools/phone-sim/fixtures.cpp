#include "state.h"

// Built-in answers for the methods the phone app (PhoneApp) does not answer
// itself: the edit guide, the timeline and the transcript.
Json builtinFixtures()
{
    auto result = [](const std::string &text) { return Json{{"result", text}}; };
    return {
        {"get_edit_guide", result("Edit ops: {\"ops\": [{\"op\": \"caption\", \"shot\": 1, \"text\": \"...\"}, {\"op\": \"title\", \"text\": \"...\", \"look\": \"pop\"}, {\"op\": \"music\", \"sound\": \"upbeat\"}]}\nlooks: pop, clean · motions: pop, slide · sounds: upbeat, calm")},
        {"get_timeline", result("#1 0.0–3.2 หน้าร้าน (คำบรรยาย: \"ร้านเล็ก ๆ ริมทาง\")\n#2 3.2–7.5 ชงกาแฟ\n#3 7.5–12.0 ลูกค้ายิ้ม\nหัวข้อ: \"กาแฟดี ๆ ใกล้บ้าน\" (pop)\nเพลง: calm")},
        {"get_transcript", result("0.4 สวัสดีครับ วันนี้พามาร้านกาแฟริมทาง\n3.5 ร้านนี้คั่วเมล็ดเองทุกเช้า\n8.0 ลองแก้วนี้ดูครับ")},
    };
}
