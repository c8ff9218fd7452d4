// Layout sets: the phone's list, laying the chosen project out by one set,
// and the editor's form of one set, read from and stored back on the phone.
#include "linkstate.h"

#include "app/layout_form.h"
#include "app/layout_stage.h"
#include "link/json_text.h"

#include <QBuffer>
#include <QPainter>

namespace {

// Shown by editLayout when the answer to layout_get does not read as a layout form.
const QString oldPhone = QStringLiteral("แอปบนมือถือรุ่นนี้ยังแก้ชุดการจัดวางจากคอมไม่ได้ · อัปเดตแอปก่อน");
// Shown by saveLayout when the answer to layout_put does not read as a full stored form; the
// editor keeps its form.
const QString partialAnswer = QStringLiteral("แอปตอบกลับมาไม่ครบ · ลองบันทึกอีกครั้ง");

// Gives none when the answer is not a JSON object, as with a refusal, or when LayoutJson::form
// rejects the object; saved is passed through unchanged.
std::optional<LayoutForm> formOf(const QString &answer, bool saved)
{
    const std::optional<Json> object = JsonText::object(answer.toUtf8());
    if (!object) return std::nullopt;
    return LayoutJson::form(*object, saved);
}

// The preview start's sets, as the phone would send them.
const char *const sampleSets[] = {
    R"({"id": "sample-1", "name": "แนวตั้งมาตรฐาน",
        "parts": [
          {"key": "logo", "label": "โลโก้", "on": true, "x": 0.16, "y": 0.07, "scale": 0.22, "min": 0.1, "max": 0.6},
          {"key": "headline", "label": "พาดหัว", "on": true, "x": 0.5, "y": 0.2, "scale": 1.3, "min": 0.6, "max": 2.5},
          {"key": "keyword", "label": "คำเด่น", "on": true, "x": 0.5, "y": 0.62, "scale": 1.1, "min": 0.5, "max": 2},
          {"key": "captions", "label": "ซับ", "on": true, "x": 0.5, "y": 0.8, "scale": 1, "min": 0.6, "max": 1.8,
           "note": "แบบซับเลือกในแอปบนมือถือ"},
          {"key": "product", "label": "รูปสินค้า", "on": false, "x": 0.7, "y": 0.45, "scale": 0.4, "min": 0.2, "max": 0.9,
           "note": "รูปสินค้าเลือกในแอปบนมือถือ"},
          {"key": "top", "label": "คลิปจอบน", "on": false, "x": 0.5, "y": 0.25, "scale": 1, "min": 1, "max": 1,
           "movable": false}
        ],
        "headline": {"text": "", "look": "pop", "move": "slide", "mode": "opening", "seconds": 3},
        "looks": [{"id": "pop", "name": "ป๊อป"}, {"id": "neon", "name": "นีออน"}, {"id": "box", "name": "กล่องสี"}],
        "moves": [{"id": "pop", "name": "เด้ง"}, {"id": "slide", "name": "เลื่อนขึ้น"}, {"id": "type", "name": "พิมพ์ทีละตัว"}]})",
    R"({"id": "sample-2", "name": "ขายของ รูปสินค้าใหญ่",
        "parts": [
          {"key": "logo", "label": "โลโก้", "on": true, "x": 0.84, "y": 0.06, "scale": 0.2},
          {"key": "product", "label": "รูปสินค้า", "on": true, "x": 0.5, "y": 0.42, "scale": 0.55},
          {"key": "headline", "label": "พาดหัว", "on": true, "x": 0.5, "y": 0.12, "scale": 1.1},
          {"key": "captions", "label": "ซับ", "on": true, "x": 0.5, "y": 0.85, "scale": 1}
        ]})",
    R"({"id": "sample-3", "name": "แบ่งจอบน", "parts": [{"key": "captions", "label": "ซับ", "on": true}]})",
};

// A small picture of where a set's parts sit, drawn as the editor's stage
// draws them.
QByteArray samplePreview(const LayoutForm &form)
{
    // Portrait stage of 126 by 224; a part's x and y are fractions of width and height, so a part
    // at x 0.5, y 0.2 is centred at 63, 44.8.
    const QSize size(126, 224);
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(24, 26, 34));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const LayoutPart &part : form.parts) {
        if (!part.on) continue;
        // The box is sized from the part's id and scale against the picture width, the same call
        // the editor's stage uses.
        const QSizeF box = LayoutStage::box(part.id, part.scale, size.width());
        // Centres the box on the part's point: a box 28 wide at x 0.16 starts at 20.16 minus 14,
        // about 6.2.
        const QRectF where(part.x * size.width() - box.width() / 2, part.y * size.height() - box.height() / 2,
                           box.width(), box.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(LayoutStage::partColor(part.id));
        painter.drawRoundedRect(where, 3, 3);
    }
    // Painting must end before the image is saved, or the PNG could miss the last shapes.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The PNG bytes land in bytes through the buffer, which writes into that array.
    picture.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Fills the list, editor form, saved copy and note from the built-in sets alone, with no call to
// the phone.
void LinkState::loadLayoutSample()
{
    QList<LayoutItem> items;
    std::optional<LayoutForm> first;
    for (const char *json : sampleSets) {
        // A set that LayoutJson::form rejects is left out of the list and cannot become the first
        // form.
        std::optional<LayoutForm> form = LayoutJson::form(Json::parse(json), true);
        if (!form) continue;
        // The list item holds only each part's label, not its position.
        LayoutItem item{.id = form->id, .name = form->name, .parts = {}, .preview = std::nullopt};
        for (const LayoutPart &part : form->parts) item.parts.append(part.label);
        // One set without a preview, as older sets on the phone come.
        if (form->id != QLatin1String("sample-3")) item.preview = samplePreview(*form);
        items.append(std::move(item));
        // Only the first accepted set is kept for the editor.
        if (!first) first = std::move(form);
    }
    setLayouts(std::move(items));
    // Copied here before the move below; swapping the two lines would hand the editor an empty
    // form.
    setLayoutForm(first);
    setLayoutFormSaved(std::move(first));
    setLayoutOK(true);
    setLayoutNote(QStringLiteral("บันทึกแล้ว"));
}

QCoro::Task<> LinkState::loadLayouts()
{
    // No answer leaves the current list as it is.
    const std::optional<QString> answer = co_await callQuietly(QStringLiteral("layouts_json"), Json::object());
    if (!answer) co_return;
    // A refusal is not JSON, so it changes nothing either.
    const std::optional<Json> object = JsonText::object(answer->toUtf8());
    if (!object) co_return;
    auto list = object->find("layouts");
    // Without a "layouts" array the list stays unchanged.
    if (list == object->end() || !list->is_array()) co_return;
    QList<LayoutItem> items;
    for (const Json &element : *list) {
        // One non-object element drops the whole answer and keeps the old list, while an object
        // that LayoutJson::item rejects is only skipped.
        if (!element.is_object()) co_return;
        if (std::optional<LayoutItem> item = LayoutJson::item(element)) items.append(std::move(*item));
    }
    setLayouts(std::move(items));
}

QCoro::Task<> LinkState::applyLayout(LayoutItem item)
{
    // The box note moves to the layout note but is kept in the box, unlike the failure below,
    // which empties it.
    if (!co_await openPicked()) {
        takeOverBoxNote(NoteOwner::layouts, BoxNoteAfter::kept);
        co_return;
    }
    Json params = {{"id", JsonText::utf8(item.id)}};
    QString busyText = QStringLiteral("กำลังจัดวางตามชุด ") + item.name + u'…';
    const std::optional<QString> answer =
        co_await ask(QStringLiteral("apply_layout"), std::move(params), std::move(busyText));
    // The phone's refusal moves from the box note to the layout note, emptying the box.
    if (!answer) {
        takeOverBoxNote(NoteOwner::layouts, BoxNoteAfter::emptied);
        co_return;
    }
    setLayoutOK(true);
    setLayoutNote(*answer);
}

// The form counts as saved only when an id was asked for; without one it starts unsaved.
QCoro::Task<> LinkState::editLayout(std::optional<QString> id)
{
    Json params = Json::object();
    if (id) params["id"] = JsonText::utf8(*id);
    const std::optional<QString> answer =
        co_await ask(QStringLiteral("layout_get"), std::move(params), QStringLiteral("กำลังอ่านชุดการจัดวาง…"));
    if (!answer) {
        takeOverBoxNote(NoteOwner::layouts, BoxNoteAfter::emptied);
        co_return;
    }
    std::optional<LayoutForm> form = formOf(*answer, id.has_value());
    // An answer that is not a form is read as a phone too old for this call.
    if (!form) {
        setLayoutOK(false);
        setLayoutNote(oldPhone);
        co_return;
    }
    // Form and saved copy start equal, so nothing shows as unsaved.
    setLayoutForm(form);
    setLayoutFormSaved(std::move(form));
    setLayoutNote(std::nullopt);
}

QCoro::Task<> LinkState::saveLayout()
{
    // Without an open form there is nothing to send.
    if (!m_layoutForm) co_return;
    // The editor stays usable while the phone stores the set: what the user
    // changes meanwhile must outlive the answer.
    const LayoutForm sending = *m_layoutForm;
    Json params = Json::object();
    params["form"] = LayoutJson::wire(sending);
    const std::optional<QString> answer =
        co_await ask(QStringLiteral("layout_put"), std::move(params), QStringLiteral("กำลังบันทึกชุดการจัดวางเข้าแอป…"));
    if (!answer) {
        takeOverBoxNote(NoteOwner::layouts, BoxNoteAfter::emptied);
        co_return;
    }
    const std::optional<Json> object = JsonText::object(answer->toUtf8());
    // The stored set must come back as a whole form, marked saved.
    std::optional<LayoutForm> stored = object ? LayoutJson::form(*object, true) : std::nullopt;
    if (!stored) {
        setLayoutOK(false);
        setLayoutNote(partialAnswer);
        co_return;
    }
    // Unchanged while waiting: the stored set becomes both the editor's form and its saved copy.
    if (m_layoutForm == sending) {
        setLayoutForm(stored);
        setLayoutFormSaved(std::move(stored));
    } else if (m_layoutForm && m_layoutForm->id == sending.id) {
        // Edited meanwhile: the edits stay, now on the stored set, and show
        // as unsaved against it.
        LayoutForm edited = *m_layoutForm;
        // The edits take the stored set's id, in case it differs from the one sent, so a later
        // save stores the same set.
        edited.id = stored->id;
        edited.saved = true;
        setLayoutFormSaved(std::move(stored));
        setLayoutForm(std::move(edited));
    }
    // Otherwise the editor was closed or holds another set by now; neither
    // copy belongs to this answer.
    setLayoutOK(true);
    // object is set here, since stored came from it; the phone's "said" text is shown when
    // present.
    setLayoutNote(JsonText::text(*object, "said").value_or(QStringLiteral("บันทึกแล้ว")));
    // Reloads the list so its names and previews follow the stored set.
    co_await loadLayouts();
}

bool LinkState::setLayoutField(const QString &field, const QVariant &value)
{
    if (!m_layoutForm) return false;
    // Works on a copy, so a field LayoutEdit refuses leaves the form untouched; false also when no
    // form is open.
    LayoutForm form = *m_layoutForm;
    if (!LayoutEdit::setField(form, field, value)) return false;
    setLayoutForm(std::move(form));
    return true;
}

bool LinkState::setLayoutPartField(int index, const QString &field, const QVariant &value)
{
    // An index outside the parts, or no open form, changes nothing and returns false.
    if (!m_layoutForm || index < 0 || index >= m_layoutForm->parts.size()) return false;
    LayoutForm form = *m_layoutForm;
    if (!LayoutEdit::setPartField(form.parts[index], field, value)) return false;
    setLayoutForm(std::move(form));
    return true;
}

void LinkState::restoreLayoutForm()
{
    // Drops unsaved edits; with no saved copy this closes the editor as well.
    setLayoutForm(m_layoutFormSaved);
}

void LinkState::closeLayoutForm()
{
    // Both are cleared, so a later restore cannot reopen this set.
    setLayoutForm(std::nullopt);
    setLayoutFormSaved(std::nullopt);
}
