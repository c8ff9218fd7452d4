// Layout sets: the phone's list, laying the chosen project out by one set,
// and the editor's form of one set, read from and stored back on the phone.
#include "linkstate.h"

#include "app/layout_form.h"
#include "link/json_text.h"

namespace {

const QString oldPhone = QStringLiteral("แอปบนมือถือรุ่นนี้ยังแก้ชุดการจัดวางจากคอมไม่ได้ · อัปเดตแอปก่อน");
const QString partialAnswer = QStringLiteral("แอปตอบกลับมาไม่ครบ · ลองบันทึกอีกครั้ง");

std::optional<LayoutForm> formOf(const QString &answer, bool saved)
{
    const std::optional<Json> object = JsonText::object(answer.toUtf8());
    if (!object) return std::nullopt;
    return LayoutJson::form(*object, saved);
}

} // namespace

QCoro::Task<> LinkState::loadLayouts()
{
    const std::optional<QString> answer = co_await callQuietly(QStringLiteral("layouts_json"), Json::object());
    if (!answer) co_return;
    // A refusal is not JSON, so it changes nothing either.
    const std::optional<Json> object = JsonText::object(answer->toUtf8());
    if (!object) co_return;
    auto list = object->find("layouts");
    if (list == object->end() || !list->is_array()) co_return;
    QList<LayoutItem> items;
    for (const Json &element : *list) {
        if (!element.is_object()) co_return;
        if (std::optional<LayoutItem> item = LayoutJson::item(element)) items.append(std::move(*item));
    }
    setLayouts(std::move(items));
}

QCoro::Task<> LinkState::applyLayout(LayoutItem item)
{
    if (!co_await openPicked()) {
        takeOverBoxNote(NoteOwner::layouts, BoxNoteAfter::kept);
        co_return;
    }
    Json params = {{"id", JsonText::utf8(item.id)}};
    QString busyText = QStringLiteral("กำลังจัดวางตามชุด ") + item.name + u'…';
    const std::optional<QString> answer =
        co_await ask(QStringLiteral("apply_layout"), std::move(params), std::move(busyText));
    if (!answer) {
        takeOverBoxNote(NoteOwner::layouts, BoxNoteAfter::emptied);
        co_return;
    }
    setLayoutOK(true);
    setLayoutNote(*answer);
}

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
    if (!form) {
        setLayoutOK(false);
        setLayoutNote(oldPhone);
        co_return;
    }
    setLayoutForm(form);
    setLayoutFormSaved(std::move(form));
    setLayoutNote(std::nullopt);
}

QCoro::Task<> LinkState::saveLayout()
{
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
    std::optional<LayoutForm> stored = object ? LayoutJson::form(*object, true) : std::nullopt;
    if (!stored) {
        setLayoutOK(false);
        setLayoutNote(partialAnswer);
        co_return;
    }
    if (m_layoutForm == sending) {
        setLayoutForm(stored);
        setLayoutFormSaved(std::move(stored));
    } else if (m_layoutForm && m_layoutForm->id == sending.id) {
        // Edited meanwhile: the edits stay, now on the stored set, and show
        // as unsaved against it.
        LayoutForm edited = *m_layoutForm;
        edited.id = stored->id;
        edited.saved = true;
        setLayoutFormSaved(std::move(stored));
        setLayoutForm(std::move(edited));
    }
    // Otherwise the editor was closed or holds another set by now; neither
    // copy belongs to this answer.
    setLayoutOK(true);
    setLayoutNote(JsonText::text(*object, "said").value_or(QStringLiteral("บันทึกแล้ว")));
    co_await loadLayouts();
}

bool LinkState::setLayoutField(const QString &field, const QVariant &value)
{
    if (!m_layoutForm) return false;
    LayoutForm form = *m_layoutForm;
    if (!LayoutEdit::setField(form, field, value)) return false;
    setLayoutForm(std::move(form));
    return true;
}

bool LinkState::setLayoutPartField(int index, const QString &field, const QVariant &value)
{
    if (!m_layoutForm || index < 0 || index >= m_layoutForm->parts.size()) return false;
    LayoutForm form = *m_layoutForm;
    if (!LayoutEdit::setPartField(form.parts[index], field, value)) return false;
    setLayoutForm(std::move(form));
    return true;
}

void LinkState::restoreLayoutForm()
{
    setLayoutForm(m_layoutFormSaved);
}

void LinkState::closeLayoutForm()
{
    setLayoutForm(std::nullopt);
    setLayoutFormSaved(std::nullopt);
}
