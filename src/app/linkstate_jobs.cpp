// Start jobs, edit commands and the proposals that wait on the phone: all on
// the project chosen on the computer, which is first made the open one.
#include "linkstate.h"

#include "link/json_text.h"

#include <QUuid>

#include <algorithm>

namespace {

const QString copyLine = QStringLiteral("ทำสำเนาแล้ว");
const QString thinkerLine = QStringLiteral("คิดด้วย: ");
// The phone may append its waiting proposals to an edit answer; they are
// read with their own call instead.
const QString waitingList = QStringLiteral("\n\nข้อเสนอที่รออยู่");
const QString captionQuestionMark = QStringLiteral("ASK_CAPTIONS");

// Blanks only: a question's own line breaks stay.
QString trimBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(text[from])) ++from;
    while (to > from && blank(text[to - 1])) --to;
    return text.sliced(from, to - from);
}

// The first line of text and the rest after its line break; none when the
// text has no line break.
std::optional<std::pair<QString, QString>> splitFirstLine(const QString &text)
{
    const qsizetype end = text.indexOf(u'\n');
    if (end < 0) return std::nullopt;
    return std::pair{text.first(end), text.sliced(end + 1)};
}

} // namespace

QCoro::Task<> LinkState::start(bool onComputer)
{
    setStartNote(std::nullopt);
    if (!co_await openPicked()) {
        takeOverBoxNote(NoteOwner::start, BoxNoteAfter::emptied);
        co_return;
    }
    Json params = {
        {"mode", JsonText::utf8(m_startMode)},
        {"length", JsonText::utf8(m_startLength)},
        {"captions", m_startCaptions},
        {"keep_original", m_startKeep},
        {"on_computer", onComputer},
    };
    if (m_startMode == QLatin1String("many")) {
        params["count"] = m_startCount;
        params["split_mode"] = JsonText::utf8(m_startSplit);
    }
    const std::optional<QString> answer =
        co_await ask(QStringLiteral("run_start"), std::move(params), QStringLiteral("กำลังส่งคำสั่งไปที่มือถือ…"));
    if (answer) {
        setBoxNote(std::nullopt);
        setStartOK(true);
        setStartNote(*answer);
        co_await refreshQuietlyNow();
        co_return;
    }
    // A phone that does not know the method names it in its refusal.
    std::optional<QString> note;
    if (m_boxNote && m_boxNote->contains(QLatin1String("run_start")))
        note = QStringLiteral("แอปบนมือถือรุ่นนี้ยังเริ่มงานจากคอมไม่ได้ · อัปเดตแอปก่อน");
    takeOverBoxNote(NoteOwner::start, BoxNoteAfter::emptied, std::move(note));
}

QCoro::Task<> LinkState::send(bool onComputer)
{
    const QString typed = m_command;
    const QString command = typed.trimmed();
    if (command.isEmpty()) co_return;
    if (!co_await openPicked()) co_return;
    const Json params = {
        {"command", JsonText::utf8(command)},
        {"on_computer", onComputer},
        {"changes_cut", m_mayCut},
        {"copy_first", m_copyFirst},
    };
    const std::optional<QString> answer =
        co_await ask(QStringLiteral("run_edit"), params, QStringLiteral("AI กำลังคิดตามคำสั่ง… (อาจใช้เวลาเป็นนาที)"));
    if (!answer) co_return;

    const qsizetype listAt = answer->indexOf(waitingList);
    QString rest = listAt < 0 ? *answer : answer->first(listAt);
    std::optional<QString> copy;
    if (rest.startsWith(copyLine)) {
        if (auto lines = splitFirstLine(rest)) {
            copy = std::move(lines->first);
            rest = std::move(lines->second);
        }
    }
    std::optional<QString> thinker;
    if (rest.startsWith(thinkerLine)) {
        if (auto lines = splitFirstLine(rest)) {
            thinker = std::move(lines->first);
            rest = std::move(lines->second);
        }
    }
    setThoughtBy(std::move(thinker));
    setBoxNote(copy ? *copy + u'\n' + rest : rest);
    // The editor stays open while the phone thinks, for minutes at times: a
    // command typed meanwhile is the user's next one and stays.
    if (m_command == typed) setCommand(QString());

    if (copy) {
        // The phone opened the copy: follow it.
        if (const std::optional<QString> list =
                co_await ask(QStringLiteral("projects_json"), Json::object(), QStringLiteral("กำลังอ่านรายชื่อโปรเจกต์…"))) {
            setPicked(std::nullopt);
            take(*list);
        }
    }
    co_await loadProposals();
}

QCoro::Task<> LinkState::loadProposals()
{
    const bool anyOpen = std::any_of(m_projects.cbegin(), m_projects.cend(), [](const ProjectRow &row) { return row.open; });
    if (!anyOpen) {
        setWaiting({});
        co_return;
    }
    const std::optional<QString> answer =
        co_await ask(QStringLiteral("list_proposals"), Json::object(), QStringLiteral("กำลังอ่านข้อเสนอ…"));
    if (!answer) co_return;
    if (answer->startsWith(QStringLiteral("ไม่มี")))
        setWaiting({});
    else
        setWaiting(answer->split(u'\n', Qt::SkipEmptyParts));
}

QCoro::Task<> LinkState::resolve(std::optional<Json> accept, std::optional<Json> reject, std::optional<QString> captions)
{
    Json params = Json::object();
    if (accept) params["accept"] = *accept;
    if (reject) params["reject"] = *reject;
    if (captions) params["captions"] = JsonText::utf8(*captions);
    Asked asked = co_await askFully(QStringLiteral("resolve_proposals"), params, QStringLiteral("กำลังส่งไปที่แอป…"));
    if (asked.answer) {
        setBoxNote(*asked.answer);
        co_await loadProposals();
        co_return;
    }
    // The question is read from the refusal itself: plain would put the
    // connection hint in place of a question that names a connection phrase.
    if (asked.refusal && asked.refusal->startsWith(captionQuestionMark)) {
        setCaptionQuestion(CaptionQuestion{
            .id = QUuid::createUuid(),
            .text = trimBlanks(asked.refusal->sliced(captionQuestionMark.size())),
            .accept = std::move(accept),
            .reject = std::move(reject),
        });
        setBoxNote(std::nullopt);
        setBoxOK(true);
    }
}
