// Projects and posters: the phone's project list, the quiet refreshes of the
// polling loop, the poster run, opening the chosen project on the phone, and
// the sample data of the preview start.
#include "linkstate.h"
#include "poster.h"

#include "link/json_text.h"

#include <QByteArray>

#include <algorithm>

namespace {

// Each poster run asks for at most this many pictures, so a long list fills
// in over several polling passes.
constexpr int postersPerRun = 8;

const QString readingProjects = QStringLiteral("กำลังอ่านรายชื่อโปรเจกต์…");

// The text under key in object, or fallback when JsonText::text gives none.
QString textOr(const Json &object, const char *key, const QString &fallback)
{
    return JsonText::text(object, key).value_or(fallback);
}

// The rows of a project list answer, or none when it is not one: not JSON,
// not an object, or without a "projects" array made only of objects.
struct ProjectList {
    // Only the rows that carry both an "id" and a "line" text.
    QList<ProjectRow> rows;
    // The answer's "trusted" flag, false when it is missing.
    bool trusted = false;
    std::optional<QString> work;
};

// A single element that is not an object rejects the whole answer, but an object without "id" or
// "line" is only skipped. A missing "name" falls back to the row's line.
std::optional<ProjectList> readProjectList(const QString &answer)
{
    const std::optional<Json> object = JsonText::object(answer.toUtf8());
    if (!object) return std::nullopt;
    auto projects = object->find("projects");
    if (projects == object->end() || !projects->is_array()) return std::nullopt;
    ProjectList list;
    for (const Json &element : *projects) {
        if (!element.is_object()) return std::nullopt;
        const std::optional<QString> id = JsonText::text(element, "id");
        const std::optional<QString> line = JsonText::text(element, "line");
        if (!id || !line) continue;
        list.rows.append(ProjectRow{
            .id = *id,
            .line = *line,
            .open = JsonText::flag(element, "open").value_or(false),
            .name = textOr(element, "name", *line),
            .length = textOr(element, "length", QString()),
            .detail = textOr(element, "detail", QString()),
            .stamp = textOr(element, "stamp", QString()),
            .hasPoster = JsonText::flag(element, "poster").value_or(false),
        });
    }
    list.trusted = JsonText::flag(*object, "trusted").value_or(false);
    list.work = JsonText::text(*object, "work");
    return list;
}

// The id of the earliest row flagged open, in list order.
std::optional<QString> firstOpen(const QList<ProjectRow> &rows)
{
    for (const ProjectRow &row : rows)
        if (row.open) return row.id;
    return std::nullopt;
}

} // namespace

// An answer that is not a project list changes nothing. Otherwise the pick is kept while its id is
// still listed. If it is not, the pick moves to the first open row, then to the first row, and an
// empty list clears it. For example, with rows a and b (open) and picked c gone, b is picked.
void LinkState::take(const QString &answer)
{
    std::optional<ProjectList> list = readProjectList(answer);
    if (!list) return;
    setProjects(std::move(list->rows));
    setTrusted(list->trusted);
    setWork(std::move(list->work));

    const bool pickedListed = m_picked && std::any_of(m_projects.cbegin(), m_projects.cend(),
                                                      [&](const ProjectRow &row) { return row.id == *m_picked; });
    if (pickedListed) return;
    std::optional<QString> open = firstOpen(m_projects);
    if (!open && !m_projects.isEmpty()) open = m_projects.first().id;
    setPicked(std::move(open));
}

QCoro::Task<> LinkState::loadProjects()
{
    const std::optional<QString> answer = co_await ask(QStringLiteral("projects_json"), Json::object(), readingProjects);
    if (!answer) co_return;
    take(*answer);
    // The note is cleared as soon as any project is listed.
    setBoxNote(m_projects.isEmpty() ? std::optional(QStringLiteral("ยังไม่มีโปรเจกต์ในแอป")) : std::nullopt);
    co_await loadProposals();
}

QCoro::Task<> LinkState::refreshQuietlyNow()
{
    // Unlike refreshQuietly, this runs even while busy or with no pairs, and it leaves
    // reachability as it was.
    const std::optional<QString> answer = co_await callQuietly(QStringLiteral("projects_json"), Json::object());
    if (answer && !answer->startsWith(refusalPrefix)) take(*answer);
}

QCoro::Task<> LinkState::refreshQuietly()
{
    if (m_busy || m_pairs.isEmpty()) co_return;
    const std::optional<QString> answer = co_await callQuietly(QStringLiteral("projects_json"), Json::object());
    // Any answer, a refusal included, counts as reaching the phone.
    setReachable(answer.has_value());
    if (!answer || answer->startsWith(refusalPrefix)) co_return;
    // Taken before take replaces the rows, so a change can be seen.
    const std::optional<QString> openBefore = firstOpen(m_projects);
    take(*answer);
    // Follow a project the user opened on the phone; the former one's
    // proposals are not this one's.
    const std::optional<QString> openNow = firstOpen(m_projects);
    // When nothing is open now, or the same project stays open, the user's pick and waiting list
    // stay.
    if (openNow && openNow != openBefore) {
        setPicked(openNow);
        setWaiting({});
    }
}

QCoro::Task<> LinkState::loadPosters()
{
    // A copy, since the list may be replaced while a call is awaited.
    const QList<ProjectRow> rows = m_projects;
    int calls = 0;
    for (const ProjectRow &row : rows) {
        if (!row.hasPoster) continue;
        const auto recorded = m_posterStamp.constFind(row.id);
        // A row whose stamp matches the recorded one was already fetched. A change of stamp
        // fetches it again.
        if (recorded != m_posterStamp.cend() && *recorded == row.stamp) continue;
        // Checked before counting, so a run makes at most postersPerRun calls. Skipped rows do not
        // count toward it.
        if (calls == postersPerRun) co_return;
        ++calls;
        Json params = {{"id", JsonText::utf8(row.id)}};
        std::optional<QString> answer = co_await callQuietly(QStringLiteral("project_poster"), std::move(params));
        // Asked for again next run: no stamp is recorded.
        if (!answer) co_return;
        // Recorded even when the phone refuses or the picture cannot be read, so such rows wait
        // for a new stamp.
        m_posterStamp.insert(row.id, row.stamp);
        if (answer->startsWith(refusalPrefix)) continue;
        std::optional<QImage> picture = co_await Poster::fromAnswer(std::move(*answer));
        if (!picture) continue;
        m_posters.insert(row.id, std::move(*picture));
        emit postersChanged();
    }
}

// True at once when the picked row is already open on the phone. False when nothing is picked or
// the phone gives no answer.
QCoro::Task<bool> LinkState::openPicked()
{
    if (!m_picked) {
        setBoxNote(QStringLiteral("เลือกโปรเจกต์ก่อน"));
        setBoxOK(false);
        co_return false;
    }
    const QString id = *m_picked;
    for (const ProjectRow &row : m_projects)
        if (row.id == id && row.open) co_return true;
    // Read before the awaits, so the note and busy text match the state at the start.
    const bool trusting = m_trusted;
    if (!trusting) {
        // The phone asks its user; the wait is only said, not counted here.
        setBoxNote(QStringLiteral("กด อนุญาต บน iPhone / iPad เพื่อเปิดโปรเจกต์นี้ (รอ 60 วิ)"));
        setBoxOK(true);
    }
    QString busyText = trusting ? QStringLiteral("กำลังเปิดโปรเจกต์บนมือถือ…") : QStringLiteral("รอกดอนุญาตบนมือถือ…");
    Json params = {{"id", JsonText::utf8(id)}};
    const std::optional<QString> answer = co_await ask(QStringLiteral("open_project"), std::move(params), std::move(busyText));
    if (!answer) co_return false;
    setBoxNote(*answer);
    // The list is read again for the new open flags. If this read fails, the result is still true.
    if (const std::optional<QString> list = co_await ask(QStringLiteral("projects_json"), Json::object(), readingProjects))
        take(*list);
    co_return true;
}

// Nine rows with ids s1 to s9, of which only s1 is open. The length is 4n+20 seconds after "0:",
// so n=3 gives "0:32".
void LinkState::loadSample()
{
    QList<ProjectRow> rows;
    for (int n = 1; n <= 9; ++n) {
        const QString number = QString::number(n);
        const QString when = QStringLiteral(" ธ.ค. 09:1") + number;
        rows.append(ProjectRow{
            .id = u's' + number,
            .line = QStringLiteral("โปรเจกต์ตัวอย่าง ") + number,
            .open = n == 1,
            .name = QStringLiteral("โปรเจกต์ ") + number + when,
            .length = QStringLiteral("0:") + QString::number(4 * n + 20),
            .detail = number + QStringLiteral(" คลิป · ") + number + when,
            .stamp = QString(),
            .hasPoster = false,
        });
    }
    setProjects(std::move(rows));
    setPicked(QStringLiteral("s1"));
    setReachable(true);
    setPairs({SavedPair{QStringLiteral("sample"), QByteArray(32, '\0'), QStringLiteral("iPhone ตัวอย่าง")}});
    findPrograms();
    loadLayoutSample();
}
