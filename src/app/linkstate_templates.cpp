// Templates: the phone's gallery and the user's own templates, applying one
// to the chosen project, deleting an own one, and designing a new one with
// Claude Code on this computer. The phone checks and stores templates; the
// model only moves them.
#include "linkstate.h"

#include "link/error.h"
#include "link/json_text.h"
#include "worker/worker.h"

#include <QStringList>

#include <algorithm>
#include <exception>

namespace {

// Given to Claude Code as its system prompt, joined by line feeds.
const QString designPrompt = QStringList{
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

const QString designModel = QStringLiteral("sonnet");
// The gallery group of the user's own templates.
const QString ownGroup = QStringLiteral("ของฉัน");

const QString readingExamples = QStringLiteral("กำลังอ่านตัวอย่าง Template จากแอป…");
const QString designing = QStringLiteral("Claude Code กำลังออกแบบ Template…");
const QString sending = QStringLiteral("กำลังส่ง Template เข้าแอป…");
const QString redesigning = QStringLiteral("แก้ตามที่แอปแจ้ง แล้วลองอีกครั้ง…");
const QString noExamples = QStringLiteral("แอปไม่ได้ส่งตัวอย่างมา");
const QString noDesign = QStringLiteral("Claude Code ไม่ได้ตอบ");
const QString refusedDesign = QStringLiteral("แอปไม่รับ Template ที่ได้: ");

// A list of texts under key; none when the key is missing, not a list, or
// holds anything but texts.
std::optional<QStringList> texts(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return std::nullopt;
    QStringList out;
    for (const Json &item : *it) {
        if (!item.is_string()) return std::nullopt;
        out.append(JsonText::toQString(item));
    }
    return out;
}

// The list of objects under key; none when it is missing, not a list, or
// holds anything but objects.
const Json *objects(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return nullptr;
    for (const Json &item : *it)
        if (!item.is_object()) return nullptr;
    return &*it;
}

std::optional<TemplateItem> readItem(const Json &item)
{
    const std::optional<QString> id = JsonText::text(item, "id");
    const std::optional<QString> name = JsonText::text(item, "name");
    if (!id || !name) return std::nullopt;
    return TemplateItem{
        .id = *id,
        .name = *name,
        .blurb = JsonText::text(item, "blurb").value_or(QString()),
        .meta = JsonText::text(item, "meta").value_or(QString()),
        .chips = texts(item, "chips").value_or(QStringList()),
        .lite = JsonText::flag(item, "lite").value_or(false),
        .mine = JsonText::flag(item, "mine").value_or(false),
    };
}

struct Gallery {
    QList<TemplateGroup> groups;
    QString current;
};

// The gallery of a "templates_json" answer; none when it is not one.
std::optional<Gallery> readGallery(const QString &answer)
{
    const std::optional<Json> object = JsonText::object(answer.toUtf8());
    if (!object) return std::nullopt;
    const Json *groups = objects(*object, "groups");
    if (!groups) return std::nullopt;
    Gallery gallery;
    for (const Json &group : *groups) {
        const std::optional<QString> name = JsonText::text(group, "name");
        const Json *items = objects(group, "items");
        if (!name || !items) continue;
        TemplateGroup read{.name = *name, .items = {}};
        for (const Json &item : *items)
            if (std::optional<TemplateItem> one = readItem(item)) read.items.append(std::move(*one));
        gallery.groups.append(std::move(read));
    }
    gallery.current = JsonText::text(*object, "current").value_or(QString());
    return gallery;
}

// The user's own templates of a "templates_mine" answer; none when it is not
// one.
std::optional<QList<MyTemplate>> readOwn(const QString &answer)
{
    const std::optional<Json> object = JsonText::object(answer.toUtf8());
    if (!object) return std::nullopt;
    const Json *templates = objects(*object, "templates");
    if (!templates) return std::nullopt;
    QList<MyTemplate> own;
    for (const Json &entry : *templates) {
        const std::optional<QString> id = JsonText::text(entry, "id");
        const std::optional<QString> name = JsonText::text(entry, "name");
        if (!id || !name) continue;
        own.append(MyTemplate{.id = *id, .name = *name, .about = JsonText::text(entry, "about").value_or(QString())});
    }
    return own;
}

// What Claude Code is asked for: the examples, the catalogue and the idea.
// The count in the first line is fixed text, whatever the number of examples.
QString designRequest(const QStringList &examples, const QString &catalog, const QString &idea)
{
    return QStringLiteral("ตัวอย่าง Template ของแอป 2 ตัว:\n") + examples.join(QStringLiteral("\n\n")) +
           QStringLiteral("\n\nรายการเครื่องมือและค่าที่แอปมี:\n") + catalog +
           QStringLiteral("\n\nTemplate ที่ผู้ใช้อยากได้: ") + idea;
}

QString retryRequest(const QString &request, const QString &reason)
{
    return request + QStringLiteral("\n\nครั้งก่อนแอปไม่รับ เพราะ: ") + reason + QStringLiteral(" · แก้แล้วส่ง JSON ใหม่ทั้งตัว");
}

// Claude Code may still wrap the object in words or a fence: keep from the
// first "{" to the last "}" when both are there in that order.
QString cutObject(const QString &text)
{
    const qsizetype first = text.indexOf(u'{');
    const qsizetype last = text.lastIndexOf(u'}');
    if (first < 0 || last < 0 || first > last) return text;
    return text.sliced(first, last - first + 1);
}

} // namespace

std::optional<TemplateItem> LinkState::pickedTemplate() const
{
    if (!m_templatePick) return std::nullopt;
    for (const TemplateGroup &group : m_templateGroups)
        for (const TemplateItem &item : group.items)
            if (item.id == *m_templatePick) return item;
    return std::nullopt;
}

QCoro::Task<> LinkState::loadGallery()
{
    const std::optional<QString> answer = co_await callQuietly(QStringLiteral("templates_json"), Json::object());
    if (!answer) co_return;
    std::optional<Gallery> gallery = readGallery(*answer);
    if (!gallery) co_return;
    setTemplateGroups(std::move(gallery->groups));
    setTemplateCurrent(std::move(gallery->current));
    if (m_templateGroup) {
        const QString shown = *m_templateGroup;
        const bool listed = std::any_of(m_templateGroups.cbegin(), m_templateGroups.cend(),
                                        [&](const TemplateGroup &group) { return group.name == shown; });
        if (!listed) setTemplateGroup(std::nullopt);
    }
}

QCoro::Task<> LinkState::loadTemplates()
{
    const std::optional<QString> answer = co_await callQuietly(QStringLiteral("templates_mine"), Json::object());
    if (!answer) co_return;
    if (std::optional<QList<MyTemplate>> own = readOwn(*answer)) setMyTemplates(std::move(*own));
}

QCoro::Task<> LinkState::applyTemplate(bool onComputer)
{
    const std::optional<TemplateItem> item = pickedTemplate();
    if (!item) co_return;
    if (!co_await openPicked()) {
        takeOverBoxNote(NoteOwner::templates, BoxNoteAfter::kept);
        co_return;
    }
    const Json params = {{"id", JsonText::utf8(item->id)}, {"on_computer", onComputer}};
    const QString busyText = QStringLiteral("กำลังแต่งตาม Template ") + item->name + u'…';
    const std::optional<QString> answer = co_await ask(QStringLiteral("apply_template"), params, busyText);
    if (!answer) {
        takeOverBoxNote(NoteOwner::templates, BoxNoteAfter::emptied);
        co_return;
    }
    setTemplateOK(true);
    setTemplateNote(*answer);
    co_await loadGallery();
    co_await loadProposals();
}

QCoro::Task<> LinkState::deleteTemplate(MyTemplate item)
{
    // Whatever the phone says, the lists are read again to show what it has.
    const Json params = {{"id", JsonText::utf8(item.id)}};
    co_await callQuietly(QStringLiteral("delete_template"), params);
    co_await loadTemplates();
    co_await loadGallery();
}

QCoro::Task<> LinkState::makeTemplate(Worker &worker)
{
    const QString idea = m_templateIdea.trimmed();
    if (idea.isEmpty()) co_return;
    setBusy(readingExamples);
    setTemplateOK(true);
    setTemplateNote(std::nullopt);

    auto fail = [this](const QString &text, bool plainly) {
        setTemplateOK(false);
        setTemplateNote(plainly ? plain(text) : text);
        setBusy(std::nullopt);
    };

    QString examplesAnswer;
    std::exception_ptr failure;
    try {
        examplesAnswer = co_await callBox(QStringLiteral("template_examples"), Json::object());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        fail(describe(failure), true);
        co_return;
    }
    if (examplesAnswer.startsWith(refusalPrefix)) {
        fail(examplesAnswer.sliced(refusalPrefix.size()), true);
        co_return;
    }
    const std::optional<Json> examplesObject = JsonText::object(examplesAnswer.toUtf8());
    const std::optional<QStringList> examples = examplesObject ? texts(*examplesObject, "examples") : std::nullopt;
    if (!examples || examples->isEmpty()) {
        fail(noExamples, true);
        co_return;
    }
    const QString request = designRequest(*examples, JsonText::text(*examplesObject, "catalog").value_or(QString()), idea);

    setBusy(designing);
    Worker::RunResult design = co_await worker.write(designPrompt, request, designModel);
    for (bool retried = false;; retried = true) {
        if (!design.ok) {
            // Whatever went wrong in the run, the user is only told that
            // Claude Code gave no answer.
            fail(noDesign, false);
            co_return;
        }
        setBusy(sending);
        const Json params = {{"json", JsonText::utf8(cutObject(design.text))}};
        QString answer;
        try {
            answer = co_await callBox(QStringLiteral("put_template"), params);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            fail(describe(failure), true);
            co_return;
        }
        if (!answer.startsWith(refusalPrefix)) {
            setTemplateNote(answer);
            setTemplateIdea(QString());
            co_await loadTemplates();
            co_await loadGallery();
            setTemplateGroup(ownGroup);
            setBusy(std::nullopt);
            co_return;
        }
        const QString reason = answer.sliced(refusalPrefix.size());
        if (retried) {
            fail(refusedDesign + reason, false);
            co_return;
        }
        setBusy(redesigning);
        const QString retry = retryRequest(request, reason);
        design = co_await worker.write(designPrompt, retry, designModel);
    }
}
