/*
 * Carries out LinkState's property setters, its QML views and its shared call path to the phone
 * app. Most setters go through assign, which writes and notifies only when the value differs;
 * pairs, programs and captionQuestion always notify. A user action runs askFully, which shows
 * busy, calls callBox, times the call, writes one log line and sets reachable, boxOK and boxNote
 * from the result. Actions that keep a note of their own then move the failure text from boxNote
 * into it with takeOverBoxNote. Failure texts pass through plain, which turns any connection error
 * into one fixed hint.
 */
#include "linkstate.h"

#include "link/error.h"
#include "link/linklog.h"
#include "link/text.h"

#include <QDateTime>

#include <algorithm>
#include <vector>

namespace {

// Connection failures that the user can only answer by waking the phone app.
const QString connectionPhrases[] = {
    QStringLiteral("ต่อไม่ทันเวลา"), QStringLiteral("ต่อไม่ได้"), QStringLiteral("ไม่เจอในเครือข่าย"),
    QStringLiteral("หาแอป Quillora ไม่เจอ"), QStringLiteral("ปิดการเชื่อม"),
};

// A parameter value in the call description is cut to this many characters.
constexpr qsizetype valueLimit = 60;
// A refusal's text in the log line is cut to this many characters.
constexpr qsizetype refusalLimit = 300;

// A value as the log shows it: texts without quotes, lists item by item.
QString plainValue(const Json &value)
{
    // Strings are printed without quotes, and arrays are printed item by item, recursively, in
    // brackets.
    if (value.is_string()) return JsonText::toQString(value);
    if (value.is_array()) {
        QStringList items;
        for (const Json &item : value) items.append(plainValue(item));
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    // Any other value is dumped on one line; invalid UTF-8 is replaced instead of making dump
    // throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

// The saved pairs are read at construction, so pairsView has data before the first call.
LinkState::LinkState(QObject *parent) : QObject(parent), m_pairs(Store::read())
{
}

LinkState::~LinkState() = default;

const QString &LinkState::connectionHint()
{
    // Built once, on the first call, and returned by reference, so every caller shares the same
    // text.
    static const QString hint = QStringLiteral(
        "ต่อกับแอปไม่ได้ · เปิด Quillora บน iPhone / iPad ค้างหน้าจอไว้ (ฉัน › เชื่อมกับคอม เปิดสวิตช์อยู่ "
        "และอยู่ Wi-Fi วงเดียวกับคอมเครื่องนี้) แล้วลองใหม่");
    return hint;
}

QString LinkState::plain(const QString &text)
{
    // Any phrase found anywhere in the text replaces the whole text with the hint; other texts
    // pass through unchanged.
    for (const QString &phrase : connectionPhrases)
        if (text.contains(phrase)) return connectionHint();
    return text;
}

QString LinkState::describeCall(const QString &method, const Json &params)
{
    // A call with no parameters, or with parameters that are not an object, is logged as the
    // method name alone.
    if (!params.is_object() || params.empty()) return method;
    std::vector<std::string> keys;
    for (const auto &item : params.items()) keys.push_back(item.key());
    // Sorting makes the log line the same whatever order the object stores its keys in.
    std::sort(keys.begin(), keys.end());
    QStringList parts{method};
    for (const std::string &key : keys) {
        QString text = plainValue(params.at(key));
        if (LinkText::count(text) > valueLimit) text = LinkText::first(text, valueLimit) + u'…';
        // For example {b: 2, a: "x"} gives "method a=x b=2"; a value LinkText counts as longer
        // than 60 keeps its first 60 and gains "…".
        parts.append(QString::fromStdString(key) + u'=' + text);
    }
    return parts.join(u' ');
}

QCoro::Task<QString> LinkState::callBox(QString method, Json params)
{
    // Every call on m_box goes through here; being virtual, it lets a subclass answer calls
    // without the link.
    return m_box.call(std::move(method), std::move(params));
}

QCoro::Task<std::optional<QString>> LinkState::callQuietly(QString method, Json params)
{
    // Any exception from the link becomes none; a refusal is still a text answer and is returned
    // as it is.
    try {
        co_return co_await callBox(std::move(method), std::move(params));
    } catch (...) {
        co_return std::nullopt;
    }
}

qint64 LinkState::clockMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<std::optional<QString>> LinkState::ask(QString method, Json params, QString busy)
{
    // Only the answer is kept; the refusal reason is dropped.
    Asked asked = co_await askFully(std::move(method), std::move(params), std::move(busy));
    co_return std::move(asked.answer);
}

QCoro::Task<LinkState::Asked> LinkState::askFully(QString method, Json params, QString busy)
{
    // Busy is set first and cleared at the end on every path, because every exception from the
    // call is caught below.
    setBusy(busy);
    const qint64 started = clockMs();
    const QString description = describeCall(method, params);
    std::optional<QString> answer;
    std::exception_ptr failure;
    try {
        answer = co_await callBox(method, params);
    } catch (...) {
        // The exception is stored, not handled here, so the elapsed time and the log line are
        // still written for a failed call.
        failure = std::current_exception();
    }
    // Tenths of a second: a call of 1234 ms shows as "1.2".
    const QString elapsed = QString::asprintf("%.1f", double(clockMs() - started) / 1000.0) + QStringLiteral(" วิ");
    const QString head = description + QStringLiteral(" · ") + elapsed;
    Asked result;
    if (answer) {
        // Any answer, a refusal included, proves the link works, so reachable is true even when
        // boxOK becomes false.
        setReachable(true);
        if (answer->startsWith(refusalPrefix)) {
            LinkLog::add(QStringLiteral("✗ ") + head + QStringLiteral(" · แอปตอบ: ") + LinkText::first(*answer, refusalLimit));
            setBoxOK(false);
            // The reason is the answer minus refusalPrefix; the log line keeps the whole answer,
            // cut to refusalLimit.
            result.refusal = answer->mid(refusalPrefix.size());
            setBoxNote(plain(*result.refusal));
        } else {
            // A successful call logs only the answer's length as LinkText counts it, not its
            // content.
            LinkLog::add(QStringLiteral("✓ ") + head + QStringLiteral(" · ") + QString::number(LinkText::count(*answer)) +
                         QStringLiteral(" ตัวอักษร"));
            setBoxOK(true);
            result.answer = std::move(answer);
        }
    } else {
        // On a failure there is no answer, so the note is built from the stored exception; plain
        // may turn it into the connection hint.
        const QString text = describe(failure);
        LinkLog::add(QStringLiteral("✗ ") + head + QStringLiteral(" · ต่อไม่ได้: ") + text);
        setReachable(false);
        setBoxOK(false);
        setBoxNote(plain(text));
    }
    setBusy(std::nullopt);
    co_return result;
}

void LinkState::takeOverBoxNote(NoteOwner owner, BoxNoteAfter after, std::optional<QString> text)
{
    // A given text wins; otherwise the current boxNote is copied into the owner's note, even when
    // it is empty.
    std::optional<QString> note = text ? std::move(text) : m_boxNote;
    switch (owner) {
    case NoteOwner::start:
        setStartOK(false);
        setStartNote(std::move(note));
        break;
    case NoteOwner::templates:
        setTemplateOK(false);
        setTemplateNote(std::move(note));
        break;
    case NoteOwner::layouts:
        setLayoutOK(false);
        setLayoutNote(std::move(note));
        break;
    }
    // With emptied, the failure stays only in the owner's note and no longer shows as boxNote.
    if (after == BoxNoteAfter::emptied) setBoxNote(std::nullopt);
}

std::optional<QString> LinkState::optionalText(const QVariant &value)
{
    // QML undefined or null clears the value; anything else becomes its text, so a number 5
    // becomes "5".
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString();
}

QVariantList LinkState::pairsView() const
{
    // The key stays in the model: the views need only who the pair is.
    QVariantList out;
    for (const SavedPair &pair : m_pairs) out.append(QVariantMap{{"id", pair.id}, {"device", pair.device}});
    return out;
}

QVariantMap LinkState::postersView() const
{
    QVariantMap out;
    // Each image is copied into a map QML can read, with the same keys.
    for (auto it = m_posters.cbegin(); it != m_posters.cend(); ++it) out.insert(it.key(), it.value());
    return out;
}

QVariantMap LinkState::posterStampView() const
{
    QVariantMap out;
    // Stamps are converted the same way; posterStamp has no change signal, so QML sees a new stamp
    // only after reading it again.
    for (auto it = m_posterStamp.cbegin(); it != m_posterStamp.cend(); ++it) out.insert(it.key(), it.value());
    return out;
}

void LinkState::setDevices(QStringList value)
{
    // Setters that use assign skip equal values, so writing the same list twice notifies only
    // once.
    assign(m_devices, std::move(value), &LinkState::devicesChanged);
}

void LinkState::setPairs(QList<SavedPair> value)
{
    m_pairs = std::move(value);
    emit pairsChanged();
}

void LinkState::setCode(QString value)
{
    assign(m_code, std::move(value), &LinkState::codeChanged);
}

void LinkState::setBusy(std::optional<QString> value)
{
    assign(m_busy, std::move(value), &LinkState::busyChanged);
}

QVariant LinkState::busyView() const
{
    return RecordView::optional(m_busy);
}

void LinkState::setPairNote(std::optional<QString> value)
{
    assign(m_pairNote, std::move(value), &LinkState::pairNoteChanged);
}

QVariant LinkState::pairNoteView() const
{
    return RecordView::optional(m_pairNote);
}

void LinkState::setTestNote(std::optional<QString> value)
{
    assign(m_testNote, std::move(value), &LinkState::testNoteChanged);
}

QVariant LinkState::testNoteView() const
{
    return RecordView::optional(m_testNote);
}

void LinkState::setTestOK(std::optional<bool> value)
{
    assign(m_testOK, std::move(value), &LinkState::testOKChanged);
}

QVariant LinkState::testOKView() const
{
    return RecordView::optional(m_testOK);
}

void LinkState::setPrograms(QList<AIProgram> value)
{
    m_programs = std::move(value);
    emit programsChanged();
}

QVariantList LinkState::programsView() const
{
    return RecordView::list(m_programs);
}

void LinkState::setProgramNote(std::optional<QString> value)
{
    assign(m_programNote, std::move(value), &LinkState::programNoteChanged);
}

QVariant LinkState::programNoteView() const
{
    return RecordView::optional(m_programNote);
}

void LinkState::setPosters(QMap<QString, QImage> value)
{
    assign(m_posters, std::move(value), &LinkState::postersChanged);
}

void LinkState::setPosterStamp(QMap<QString, QString> value)
{
    // This setter emits nothing; LinkRows reads the stamps when postersChanged fires, so stamps
    // must be set before setPosters for rows to show the new ones.
    m_posterStamp = std::move(value);
}

void LinkState::setWork(std::optional<QString> value)
{
    assign(m_work, std::move(value), &LinkState::workChanged);
}

QVariant LinkState::workView() const
{
    return RecordView::optional(m_work);
}

void LinkState::setUpdate(std::optional<LinkRelease> value)
{
    assign(m_update, std::move(value), &LinkState::updateChanged);
}

QVariant LinkState::updateView() const
{
    return RecordView::optional(m_update);
}

void LinkState::setUpdateNote(std::optional<QString> value)
{
    assign(m_updateNote, std::move(value), &LinkState::updateNoteChanged);
}

QVariant LinkState::updateNoteView() const
{
    return RecordView::optional(m_updateNote);
}

void LinkState::setUpdateSetAside(bool value)
{
    assign(m_updateSetAside, std::move(value), &LinkState::updateSetAsideChanged);
}

void LinkState::setStartMode(QString value)
{
    assign(m_startMode, std::move(value), &LinkState::startModeChanged);
}

void LinkState::setStartLength(QString value)
{
    assign(m_startLength, std::move(value), &LinkState::startLengthChanged);
}

void LinkState::setStartCount(qint64 value)
{
    assign(m_startCount, std::move(value), &LinkState::startCountChanged);
}

void LinkState::setStartSplit(QString value)
{
    assign(m_startSplit, std::move(value), &LinkState::startSplitChanged);
}

void LinkState::setStartCaptions(bool value)
{
    assign(m_startCaptions, std::move(value), &LinkState::startCaptionsChanged);
}

void LinkState::setStartKeep(bool value)
{
    assign(m_startKeep, std::move(value), &LinkState::startKeepChanged);
}

void LinkState::setStartNote(std::optional<QString> value)
{
    assign(m_startNote, std::move(value), &LinkState::startNoteChanged);
}

QVariant LinkState::startNoteView() const
{
    return RecordView::optional(m_startNote);
}

void LinkState::setStartOK(bool value)
{
    assign(m_startOK, std::move(value), &LinkState::startOKChanged);
}

void LinkState::setProjects(QList<ProjectRow> value)
{
    assign(m_projects, std::move(value), &LinkState::projectsChanged);
}

QVariantList LinkState::projectsView() const
{
    return RecordView::list(m_projects);
}

void LinkState::setPicked(std::optional<QString> value)
{
    assign(m_picked, std::move(value), &LinkState::pickedChanged);
}

QVariant LinkState::pickedView() const
{
    return RecordView::optional(m_picked);
}

void LinkState::setPickedView(const QVariant &value)
{
    // Lets QML clear the selection by writing undefined or null.
    setPicked(optionalText(value));
}

void LinkState::setCommand(QString value)
{
    assign(m_command, std::move(value), &LinkState::commandChanged);
}

void LinkState::setBoxNote(std::optional<QString> value)
{
    assign(m_boxNote, std::move(value), &LinkState::boxNoteChanged);
}

QVariant LinkState::boxNoteView() const
{
    return RecordView::optional(m_boxNote);
}

void LinkState::setBoxOK(bool value)
{
    assign(m_boxOK, std::move(value), &LinkState::boxOKChanged);
}

void LinkState::setWaiting(QStringList value)
{
    assign(m_waiting, std::move(value), &LinkState::waitingChanged);
}

void LinkState::setReachable(bool value)
{
    assign(m_reachable, std::move(value), &LinkState::reachableChanged);
}

void LinkState::setTrusted(bool value)
{
    assign(m_trusted, std::move(value), &LinkState::trustedChanged);
}

void LinkState::setCopyFirst(bool value)
{
    assign(m_copyFirst, std::move(value), &LinkState::copyFirstChanged);
}

void LinkState::setCaptionQuestion(std::optional<CaptionQuestion> value)
{
    // Notifies even when the new question equals the old one.
    m_captionQuestion = std::move(value);
    emit captionQuestionChanged();
}

QVariant LinkState::captionQuestionView() const
{
    return RecordView::optional(m_captionQuestion);
}

void LinkState::setUseComputer(bool value)
{
    assign(m_useComputer, std::move(value), &LinkState::useComputerChanged);
}

void LinkState::setThoughtBy(std::optional<QString> value)
{
    assign(m_thoughtBy, std::move(value), &LinkState::thoughtByChanged);
}

QVariant LinkState::thoughtByView() const
{
    return RecordView::optional(m_thoughtBy);
}

void LinkState::setMayCut(bool value)
{
    assign(m_mayCut, std::move(value), &LinkState::mayCutChanged);
}

void LinkState::setTemplateGroups(QList<TemplateGroup> value)
{
    assign(m_templateGroups, std::move(value), &LinkState::templateGroupsChanged);
}

QVariantList LinkState::templateGroupsView() const
{
    return RecordView::list(m_templateGroups);
}

void LinkState::setTemplateGroup(std::optional<QString> value)
{
    assign(m_templateGroup, std::move(value), &LinkState::templateGroupChanged);
}

QVariant LinkState::templateGroupView() const
{
    return RecordView::optional(m_templateGroup);
}

void LinkState::setTemplateGroupView(const QVariant &value)
{
    // QML writes go through optionalText, so undefined clears the group.
    setTemplateGroup(optionalText(value));
}

void LinkState::setTemplatePick(std::optional<QString> value)
{
    assign(m_templatePick, std::move(value), &LinkState::templatePickChanged);
}

QVariant LinkState::templatePickView() const
{
    return RecordView::optional(m_templatePick);
}

void LinkState::setTemplatePickView(const QVariant &value)
{
    setTemplatePick(optionalText(value));
}

void LinkState::setTemplateCurrent(QString value)
{
    assign(m_templateCurrent, std::move(value), &LinkState::templateCurrentChanged);
}

void LinkState::setLayouts(QList<LayoutItem> value)
{
    assign(m_layouts, std::move(value), &LinkState::layoutsChanged);
}

QVariantList LinkState::layoutsView() const
{
    return RecordView::list(m_layouts);
}

void LinkState::setLayoutNote(std::optional<QString> value)
{
    assign(m_layoutNote, std::move(value), &LinkState::layoutNoteChanged);
}

QVariant LinkState::layoutNoteView() const
{
    return RecordView::optional(m_layoutNote);
}

void LinkState::setLayoutOK(bool value)
{
    assign(m_layoutOK, std::move(value), &LinkState::layoutOKChanged);
}

void LinkState::setLayoutForm(std::optional<LayoutForm> value)
{
    // An edit that leaves the form equal does not notify, so views do not redraw for nothing.
    assign(m_layoutForm, std::move(value), &LinkState::layoutFormChanged);
}

QVariant LinkState::layoutFormView() const
{
    return RecordView::optional(m_layoutForm);
}

void LinkState::setLayoutFormSaved(std::optional<LayoutForm> value)
{
    // Holds the copy last read from or stored on the phone, which restoreLayoutForm goes back to.
    assign(m_layoutFormSaved, std::move(value), &LinkState::layoutFormSavedChanged);
}

QVariant LinkState::layoutFormSavedView() const
{
    return RecordView::optional(m_layoutFormSaved);
}

void LinkState::setMyTemplates(QList<MyTemplate> value)
{
    assign(m_myTemplates, std::move(value), &LinkState::myTemplatesChanged);
}

QVariantList LinkState::myTemplatesView() const
{
    return RecordView::list(m_myTemplates);
}

void LinkState::setTemplateIdea(QString value)
{
    assign(m_templateIdea, std::move(value), &LinkState::templateIdeaChanged);
}

void LinkState::setTemplateNote(std::optional<QString> value)
{
    assign(m_templateNote, std::move(value), &LinkState::templateNoteChanged);
}

QVariant LinkState::templateNoteView() const
{
    return RecordView::optional(m_templateNote);
}

void LinkState::setTemplateOK(bool value)
{
    // Written by takeOverBoxNote with the template owner, alongside templateNote.
    assign(m_templateOK, std::move(value), &LinkState::templateOKChanged);
}
