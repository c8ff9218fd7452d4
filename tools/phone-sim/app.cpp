/*
 * Simulates a phone video-editing app that answers named method calls with JSON and keeps
 * projects, edit proposals, layout sets and templates in memory. answer() checks params, sends
 * open_project to its coroutine and every other name through the handlers() table. It turns any
 * Refusal thrown by a handler or a parameter reader into an error answer. Handlers that change
 * state report it through emitEvent, and one counter, m_serial, supplies copy ids, stamps, pending
 * asks and new layout ids. Most project calls act on the open project, so open_project or
 * openByUser has to come first; proposals then wait on a project until resolve_proposals accepts
 * or rejects them.
 */
#include "app.h"

#include "events.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <cmath>
#include <random>
#include <string_view>
#include <set>

namespace {

// A call the app turns down; answer() makes it an "error" answer.
struct Refusal {
    QString text;
};

// Every answer is an object with a single key: "result" on success or "error" for a refusal, with
// the text passed through textValue.
Json result(const QString &text) { return {{"result", textValue(text)}}; }
Json error(const QString &text) { return {{"error", textValue(text)}}; }

// Shared refusal text for every handler that needs an open project.
const QString noOpenProject = QStringLiteral("ยังไม่มีโปรเจกต์ที่เปิดอยู่ · เปิดโปรเจกต์ในแอปก่อน");

QString quoted(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// Parameter readers: a missing key gives the fallback (or a refusal when
// required), a value of another type always a refusal.
bool flag(const Json &params, const char *key, std::optional<bool> fallback = false)
{
    if (!params.contains(key)) {
        // A nullopt fallback marks the key as required, so runStart's flags must be present while
        // runEdit's default to false.
        if (!fallback) throw Refusal{QStringLiteral("ขาด %1 (true หรือ false)").arg(QLatin1String(key))};
        return *fallback;
    }
    if (!params[key].is_boolean()) throw Refusal{QStringLiteral("%1 ต้องเป็น true หรือ false").arg(QLatin1String(key))};
    return params[key].get<bool>();
}

// Missing, non-text and unlisted values all give the same refusal, which lists every allowed value
// joined by commas.
QString text(const Json &params, const char *key, const QStringList &allowed)
{
    const auto value = JsonText::text(params, key);
    if (!value || !allowed.contains(*value))
        throw Refusal{QStringLiteral("%1 ต้องเป็นข้อความหนึ่งใน: %2").arg(QLatin1String(key), allowed.join(QStringLiteral(", ")))};
    return *value;
}

// Picks the line telling where the thinking runs: on the computer when on_computer is true,
// otherwise the in-app AI.
QString thinker(bool onComputer)
{
    return onComputer ? QStringLiteral("คิดด้วย: คอม (Claude Code)") : QStringLiteral("คิดด้วย: AI ในแอป");
}

// Case-insensitive substring test that is true as soon as any word occurs anywhere in command, so
// a word inside a longer word also counts.
bool mentions(const QString &command, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (command.contains(QString::fromUtf8(w), Qt::CaseInsensitive)) return true;
    return false;
}

// The first text in quotes ("…" or “…”), if any.
std::optional<QString> quotedPart(const QString &command)
{
    // Straight quotes are tried before curly ones; for straight quotes open and close are the same
    // character, so the search for the close starts just after the opening one.
    for (auto [open, close] : {std::pair{u'"', u'"'}, std::pair{u'\u201C', u'\u201D'}}) {
        const qsizetype a = command.indexOf(QChar(open));
        const qsizetype b = a < 0 ? -1 : command.indexOf(QChar(close), a + 1);
        // An empty pair is skipped: for 'a "" b “x”' the straight pair has b == a + 1, so the
        // curly pair gives x.
        if (b > a + 1) return command.mid(a + 1, b - a - 1);
    }
    return std::nullopt;
}

quint32 stableHash(const QString &text)
{
    quint32 h = 2166136261u;  // FNV-1a: the same picture in every run
    // Hashes the UTF-8 bytes one at a time, XOR then multiply, wrapping modulo 2^32 in quint32;
    // unlike qHash it takes no per-process seed.
    for (char c : text.toUtf8()) h = (h ^ quint8(c)) * 16777619u;
    return h;
}

} // namespace

// Seeds the demo state: three projects, the first open and holding two proposals, two layout sets,
// and the built-in templates plus one of the user's own, with tpl-flash current. m_trusted starts
// from options, so an untrusted app asks before open_project.
PhoneApp::PhoneApp(AppOptions options) : m_options(options), m_trusted(options.trusted)
{
    auto project = [](const char *id, const char *name, const char *length, const char *detail, const char *when, const char *stamp) {
        Project p{QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(length), QString::fromUtf8(detail),
                  QString::fromUtf8(when), QString::fromUtf8(stamp), *stamp != 0, {}};
        return p;
    };
    m_projects = {
        project("p-coffee", "ร้านกาแฟริมทาง", "0:42", "14 ช็อต · คำบรรยาย 9 บรรทัด", "แก้ล่าสุดวันนี้", "coffee-3"),
        project("p-somtam", "รีวิวส้มตำปูปลาร้า", "1:05", "21 ช็อต · คำบรรยาย 15 บรรทัด", "เมื่อวาน", "somtam-1"),
        project("p-chiangmai", "เที่ยวเชียงใหม่ 3 วัน", "2:30", "40 ช็อต", "3 วันก่อน", ""),
    };
    // Both seeded proposals have movesClips false, so accepting them never needs the captions
    // choice.
    m_projects[0].waiting = {{QStringLiteral("เปลี่ยนหัวข้อเป็น \"กาแฟดริปหอมกรุ่น\""), false},
                             {QStringLiteral("เพิ่มเพลงเบา ๆ ช่วงเปิด"), false}};
    m_open = m_projects[0].id;

    auto part = [](const char *key, bool on, double x, double y, double scale) {
        return LayoutPart{QString::fromUtf8(key), on, x, y, scale};
    };
    auto layout = [](const char *id, const char *name, QList<LayoutPart> parts) {
        Layout l;
        l.id = QString::fromUtf8(id);
        l.name = QString::fromUtf8(name);
        l.parts = std::move(parts);
        return l;
    };
    // Each seeded set lists every kind in partKinds; layoutObject and preview dereference
    // kindOf(p.key) and rely on that.
    Layout top = layout("lay-top", "หัวข้อบน โลโก้มุมขวา",
               {part("logo", true, 0.86, 0.08, 0.6), part("headline", true, 0.5, 0.18, 1.0), part("captions", true, 0.5, 0.82, 1.0),
                part("keyword", false, 0.5, 0.5, 1.2), part("product", false, 0.5, 0.45, 1.0), part("price", false, 0.78, 0.62, 1.0)});
    top.move = QStringLiteral("slide");
    Layout shop = layout("lay-shop", "ขายของ สินค้ากลางจอ",
                {part("headline", true, 0.5, 0.1, 0.9), part("product", true, 0.5, 0.45, 1.4), part("keyword", true, 0.25, 0.68, 1.0),
                 part("price", true, 0.75, 0.68, 1.2), part("captions", true, 0.5, 0.82, 1.0), part("logo", false, 0.14, 0.06, 0.5)});
    shop.text = QStringLiteral("ลดวันนี้วันเดียว");
    shop.look = QStringLiteral("neon");
    shop.mode = QStringLiteral("whole");
    m_layouts = {top, shop};

    auto tpl = [](const char *id, const char *name, const char *group, const char *blurb, const char *meta, QStringList chips, bool lite) {
        Template t;
        t.id = QString::fromUtf8(id);
        t.name = QString::fromUtf8(name);
        t.group = QString::fromUtf8(group);
        t.blurb = QString::fromUtf8(blurb);
        t.meta = QString::fromUtf8(meta);
        t.chips = std::move(chips);
        t.lite = lite;
        return t;
    };
    m_templates = {
        tpl("tpl-flash", "รีวิวสินค้าไว", "ขายของ", "เปิดด้วยสินค้า ตัดเร็ว ปิดด้วยราคา", "15–30 วิ", {QStringLiteral("ขายของ"), QStringLiteral("เร็ว")}, false),
        tpl("tpl-price", "โชว์ราคาชัด ๆ", "ขายของ", "ราคาใหญ่กลางจอ เสียงติ๊งทุกครั้งที่ลด", "15 วิ", {QStringLiteral("ขายของ")}, true),
        tpl("tpl-calm", "เล่าเรื่องร้าน", "เล่าเรื่อง", "ช้า อบอุ่น มีเสียงบรรยาย", "30–60 วิ", {QStringLiteral("ร้านค้า"), QStringLiteral("อบอุ่น")}, false),
        tpl("tpl-trip", "เที่ยวหลายวันในคลิปเดียว", "เล่าเรื่อง", "แบ่งตามวัน ตัดตามจังหวะเพลง", "60–90 วิ", {QStringLiteral("เที่ยว")}, true),
    };
    Template own = tpl("my.orange-shop", "สไตล์ร้านเรา", "ของฉัน", "คลิปร้านค้าสีส้ม ตัวหนังสือใหญ่ เพลงสนุก", "3 ช่วง · 15 วิ",
                       {QStringLiteral("ของฉัน")}, false);
    // Flagged mine, so deleteTemplate may remove it and put_template with its id replaces it.
    own.mine = true;
    own.about = own.blurb;
    m_templates << own;
    m_current = QStringLiteral("tpl-flash");
}

const QHash<QString, PhoneApp::Handler> &PhoneApp::handlers()
{
    // Built once on first use. Each entry is a member that takes the params object and returns its
    // answer at once; open_project is left out because it can wait for the user and so runs as a
    // coroutine.
    static const QHash<QString, Handler> table = {
        {QStringLiteral("projects_json"), &PhoneApp::projectsJson},
        {QStringLiteral("project_poster"), &PhoneApp::projectPoster},
        {QStringLiteral("list_projects"), &PhoneApp::listProjects},
        {QStringLiteral("get_project"), &PhoneApp::getProject},
        {QStringLiteral("run_start"), &PhoneApp::runStart},
        {QStringLiteral("run_edit"), &PhoneApp::runEdit},
        {QStringLiteral("list_proposals"), &PhoneApp::listProposals},
        {QStringLiteral("resolve_proposals"), &PhoneApp::resolveProposals},
        {QStringLiteral("propose_edit_ops"), &PhoneApp::proposeEditOps},
        {QStringLiteral("layouts_json"), &PhoneApp::layoutsJson},
        {QStringLiteral("layout_get"), &PhoneApp::layoutGet},
        {QStringLiteral("layout_put"), &PhoneApp::layoutPut},
        {QStringLiteral("apply_layout"), &PhoneApp::applyLayout},
        {QStringLiteral("templates_json"), &PhoneApp::templatesJson},
        {QStringLiteral("templates_mine"), &PhoneApp::templatesMine},
        {QStringLiteral("template_examples"), &PhoneApp::templateExamples},
        {QStringLiteral("put_template"), &PhoneApp::putTemplate},
        {QStringLiteral("delete_template"), &PhoneApp::deleteTemplate},
        {QStringLiteral("apply_template"), &PhoneApp::applyTemplate},
    };
    return table;
}

bool PhoneApp::handles(const std::string &method) const
{
    // open_project is checked by name since it has no entry in the table.
    return method == "open_project" || handlers().contains(QString::fromStdString(method));
}

QCoro::Task<Json> PhoneApp::answer(std::string method, Json params)
{
    // A null params value counts as an empty object, so methods that take no params may be called
    // without any.
    if (params.is_null()) params = Json::object();
    if (!params.is_object()) co_return error(QStringLiteral("params ต้องเป็นออบเจกต์ JSON"));
    if (method == "open_project") co_return co_await openProject(std::move(params));
    // Only a Refusal is turned into an error answer here; any other exception leaves the
    // coroutine.
    const Handler handler = handlers().value(QString::fromStdString(method));
    try {
        co_return (this->*handler)(params);
    } catch (const Refusal &refusal) {
        co_return error(refusal.text);
    }
}

// --- projects ----------------------------------------------------------------

PhoneApp::Project *PhoneApp::find(const QString &id)
{
    // Linear search by id; the pointer stays valid only until m_projects next changes, for
    // instance through copyOf's insert.
    for (Project &p : m_projects)
        if (p.id == id) return &p;
    return nullptr;
}

// Null when nothing is open, and also when m_open names an id that find does not know.
PhoneApp::Project *PhoneApp::openOne() { return m_open.isEmpty() ? nullptr : find(m_open); }

std::variant<PhoneApp::Project *, QString> PhoneApp::named(const Json &params)
{
    // "id" takes precedence and must match exactly; "project" accepts what the list shows. The
    // result is either the project or the refusal text.
    if (auto id = JsonText::text(params, "id")) {
        if (Project *p = find(*id)) return p;
        return QStringLiteral("ไม่มีโปรเจกต์นี้ในแอป: ") + *id;
    }
    // An AI program names it as the list shows it: number, id or name.
    if (params.contains("project")) {
        const Json &v = params["project"];
        // Strings are taken as they are and integers become their decimal text; any other type
        // gives an empty key.
        QString key = v.is_string() ? JsonText::toQString(v) : v.is_number_integer() ? QString::number(v.get<long long>()) : QString();
        key = key.trimmed();
        bool isNumber = false;
        const int n = key.toInt(&isNumber);
        // A number from 1 to the project count is a list position, as in listProjects, so project
        // 2 is m_projects[1]; it is tried before ids and names, so a name that is such a number is
        // shadowed by the position.
        if (isNumber && n >= 1 && n <= m_projects.size()) return &m_projects[n - 1];
        for (Project &p : m_projects)
            if (p.id == key || p.name == key) return &p;
        return QStringLiteral("ไม่มีโปรเจกต์นี้ในแอป: ") + key;
    }
    return QStringLiteral("ไม่ได้บอกว่าจะเปิดโปรเจกต์ไหน");
}

void PhoneApp::open(Project &project, const char *by)
{
    m_open = project.id;
    // by tells the phone whether its user ("phone") or the caller ("computer") opened it.
    emitEvent({{"event", "open"}, {"id", textValue(project.id)}, {"by", by}});
}

bool PhoneApp::openByUser(const std::optional<QString> &id)
{
    // No id closes whatever is open; the event carries a null id.
    if (!id) {
        m_open.clear();
        emitEvent({{"event", "open"}, {"id", nullptr}, {"by", "phone"}});
        return true;
    }
    Project *p = find(*id);
    // An unknown id leaves the open project as it was and emits nothing.
    if (!p) return false;
    open(*p, "phone");
    return true;
}

// Stamps are the id plus the next serial, so each one is new: for p-coffee with m_serial at 7 it
// is p-coffee-8.
QString PhoneApp::newStamp(const QString &id) { return id + QLatin1Char('-') + QString::number(++m_serial); }

// Inserts a copy right after the original, opens it and returns a reference into m_projects;
// callers replace their pointer with it, since the insert can move every element.
PhoneApp::Project &PhoneApp::copyOf(const Project &project)
{
    Project copy = project;
    // The serial is taken twice when the copy has a poster: with m_serial at 4 the id becomes
    // p-coffee-copy5 and the stamp p-coffee-copy5-6.
    copy.id = project.id + QStringLiteral("-copy") + QString::number(++m_serial);
    copy.name = project.name + QStringLiteral(" (สำเนา)");
    copy.when = QStringLiteral("เพิ่งทำสำเนา");
    // The copy starts with no waiting proposals; the original keeps its own.
    copy.waiting.clear();
    if (copy.poster) copy.stamp = newStamp(copy.id);
    qsizetype at = 0;
    while (at < m_projects.size() && m_projects[at].id != project.id) ++at;
    const QString from = project.id;  // the insert may move the original
    m_projects.insert(++at, copy);
    emitEvent({{"event", "copy"}, {"from", textValue(from)}, {"id", textValue(copy.id)}});
    Project &made = m_projects[at];
    open(made, "computer");
    return made;
}

// Gives the project a new stamp, so poster() draws a new picture under a new cache key; poster,
// when given, also sets whether the project has one. An unknown id returns false with no event.
bool PhoneApp::touch(const QString &id, std::optional<bool> poster)
{
    Project *p = find(id);
    if (!p) return false;
    if (poster) p->poster = *poster;
    p->stamp = newStamp(id);
    emitEvent({{"event", "stamp"}, {"id", textValue(id)}, {"stamp", textValue(p->stamp)}, {"poster", p->poster}});
    return true;
}

void PhoneApp::setTrusted(bool trusted)
{
    // While trusted, open_project opens at once instead of asking the phone's user.
    m_trusted = trusted;
    emitEvent({{"event", "trusted"}, {"trusted", trusted}});
}

void PhoneApp::setWork(std::optional<QString> work)
{
    ++m_workSerial;  // a pending clear of an older job must not clear this one
    m_work = std::move(work);
    emitEvent({{"event", "work"}, {"work", m_work ? Json(textValue(*m_work)) : Json()}});
}

// Answers with the whole list as JSON text inside "result" rather than as a nested object,
// together with the trusted flag and, while a job runs, its line.
Json PhoneApp::projectsJson(const Json &)
{
    Json rows = Json::array();
    for (const Project &p : m_projects) {
        rows.push_back({{"id", textValue(p.id)},
                        {"line", textValue(p.name + QStringLiteral(" · ") + p.length + QStringLiteral(" · ") + p.when)},
                        {"open", p.id == m_open},
                        {"name", textValue(p.name)},
                        {"length", textValue(p.length)},
                        {"detail", textValue(p.detail)},
                        {"stamp", textValue(p.stamp)},
                        {"poster", p.poster}});
    }
    Json answer = {{"projects", rows}, {"trusted", m_trusted}};
    if (m_work) answer["work"] = textValue(*m_work);
    return {{"result", answer.dump()}};
}

Json PhoneApp::listProjects(const Json &)
{
    QStringList lines;
    for (const Project &p : m_projects) {
        // Numbers start at 1 in list order, the same numbers named() accepts as a project.
        QString line = QString::number(lines.size() + 1) + QStringLiteral(". ") + p.name + QStringLiteral(" · ") + p.length
                       + QStringLiteral(" · ") + p.when;
        if (p.id == m_open) line += QStringLiteral(" (เปิดอยู่)");
        lines << line;
    }
    return result(lines.join(QLatin1Char('\n')));
}

// Reports the open project's size, length, detail and how many proposals wait on it.
Json PhoneApp::getProject(const Json &)
{
    const Project *p = openOne();
    if (!p) throw Refusal{noOpenProject};
    return result(QStringLiteral("โปรเจกต์ที่เปิดอยู่: %1\nขนาด 1080×1920 · ยาว %2\n%3 · ข้อเสนอรอ %4 รายการ")
                      .arg(p->name, p->length, p->detail)
                      .arg(p->waiting.size()));
}

QCoro::Task<Json> PhoneApp::openProject(Json params)
{
    const auto named = this->named(params);
    if (const QString *why = std::get_if<QString>(&named)) co_return error(*why);
    const QString id = std::get<Project *>(named)->id;
    // Naming the project already open answers success without asking or emitting anything.
    if (id == m_open) co_return result(quoted(std::get<Project *>(named)->name) + QStringLiteral(" เปิดอยู่แล้ว"));

    if (!m_trusted) {
        // The phone asks its user; the call waits for the answer (only this
        // connection waits: every session is its own coroutine).
        const int serial = ++m_serial;
        async::Deferred<Reply> asked;
        // The ask is stored under its own serial so reply() can resolve it and the timer can drop
        // it.
        m_asks.emplace(serial, asked);
        emitEvent({{"event", "ask"}, {"method", "open_project"}, {"id", textValue(id)}});
        // If nobody answers within allowTimeout the ask is removed and resolved as a timeout,
        // which ends the wait when the phone stays silent.
        QTimer::singleShot(m_options.allowTimeout, this, [this, serial, asked]() mutable {
            m_asks.erase(serial);
            asked.resolve(Reply::timeout);
        });
        const Reply reply = co_await asked;
        if (reply == Reply::deny) co_return error(QStringLiteral("ผู้ใช้ไม่อนุญาตให้เปิดโปรเจกต์บนมือถือ"));
        if (reply == Reply::timeout) {
            // The cast truncates to whole seconds, so 1500 ms is reported as 1.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_options.allowTimeout).count();
            co_return error(QStringLiteral("ไม่มีใครกดอนุญาตบนมือถือภายใน %1 วิ").arg(seconds));
        }
    }
    // The list may have grown while the user was asked: look the project up again.
    Project *p = find(id);
    // Emitted with by "computer", because the call, not the phone, asked for it.
    open(*p, "computer");
    co_return result(QStringLiteral("เปิด ") + quoted(p->name) + QStringLiteral(" แล้ว"));
}

// Gives the same answer to every pending ask at once and returns false when none is pending, so a
// tap with nothing asked changes nothing.
bool PhoneApp::reply(Reply reply)
{
    if (m_asks.empty()) return false;
    // Resolving resumes the waiting calls at once; they must not see the map change under them.
    auto asks = std::exchange(m_asks, {});
    for (auto &[serial, asked] : asks) asked.resolve(reply);
    return true;
}

// Denies every pending ask, so each waiting open_project call ends with the deny error.
void PhoneApp::endWaits() { reply(Reply::deny); }

// --- posters -----------------------------------------------------------------

QByteArray PhoneApp::poster(const Project &project)
{
    // The newline ends the id, so the prune below matches only this project's keys even when
    // another id starts with this one, as p-coffee-copy5 does.
    const QString key = project.id + QLatin1Char('\n') + project.stamp;
    if (auto it = m_posters.constFind(key); it != m_posters.constEnd()) return *it;

    // A phone-sized picture whose colours and shapes follow the project and
    // its stamp, so a new stamp is a visibly new picture.
    std::minstd_rand random(stableHash(key) | 1u);
    auto hue = [&] { return int(random() % 360); };
    QImage image(1080, 1920, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 1080, 1920);
    // Two drawn hues form a diagonal gradient from a lighter top-left (value 230) to a darker
    // bottom-right (value 90).
    background.setColorAt(0, QColor::fromHsv(hue(), 150, 230));
    background.setColorAt(1, QColor::fromHsv(hue(), 200, 90));
    painter.fillRect(image.rect(), background);
    painter.setPen(Qt::NoPen);
    // Seven translucent circles with radii from 80 to 399 and centres anywhere in the frame.
    for (int i = 0; i < 7; ++i) {
        painter.setBrush(QColor::fromHsv(hue(), 180, 240, 110));
        const qreal r = 80 + random() % 320;
        painter.drawEllipse(QPointF(random() % 1080, random() % 1920), r, r);
    }
    painter.setBrush(QColor(0, 0, 0, 120));  // where the phone puts the title
    painter.drawRoundedRect(QRectF(80, 1480, 920, 280), 40, 40);
    painter.end();

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 85)) {  // no JPEG plugin: PNG is built in
        // The buffer is emptied and rewound so the PNG does not follow a partial JPEG.
        buffer.buffer().clear();
        buffer.seek(0);
        image.save(&buffer, "PNG");
    }
    // Older stamps of this project are never asked for again.
    for (auto it = m_posters.begin(); it != m_posters.end();)
        it = it.key().startsWith(project.id + QLatin1Char('\n')) ? m_posters.erase(it) : std::next(it);
    // The cache then holds at most one picture for each project.
    m_posters.insert(key, buffer.data());
    return buffer.data();
}

// Answers with the picture's bytes in base64; a project without a poster is refused rather than
// drawn.
Json PhoneApp::projectPoster(const Json &params)
{
    const auto named = this->named(params);
    if (const QString *why = std::get_if<QString>(&named)) throw Refusal{*why};
    const Project &p = *std::get<Project *>(named);
    if (!p.poster) throw Refusal{QStringLiteral("โปรเจกต์นี้ยังไม่มีภาพปก")};
    return {{"result", poster(p).toBase64().toStdString()}};
}

// --- jobs and proposals ------------------------------------------------------

Json PhoneApp::runStart(const Json &params)
{
    // Every parameter is checked before the open project is looked up, so manual mode still needs
    // length and the three flags.
    const QString mode = text(params, "mode", {QStringLiteral("one"), QStringLiteral("many"), QStringLiteral("manual")});
    QStringList lengths = {QStringLiteral("30 วิ"), QStringLiteral("60 วิ"), QStringLiteral("90 วิ"), QStringLiteral("ไม่จำกัด")};
    // "ai" is a valid length only in many mode.
    if (mode == QLatin1String("many")) lengths << QStringLiteral("ai");
    const QString length = text(params, "length", lengths);
    const bool captions = flag(params, "captions", std::nullopt);
    const bool keep = flag(params, "keep_original", std::nullopt);
    const bool onComputer = flag(params, "on_computer", std::nullopt);
    long long count = 1;
    QString split;
    if (mode == QLatin1String("many")) {
        // count must be an integer from 2 to 20; split_mode is read only in many mode.
        if (!params.contains("count") || !params["count"].is_number_integer() || params["count"].get<long long>() < 2
            || params["count"].get<long long>() > 20)
            throw Refusal{QStringLiteral("count ต้องเป็นจำนวนเต็ม 2 ถึง 20")};
        count = params["count"].get<long long>();
        split = text(params, "split_mode", {QStringLiteral("auto"), QStringLiteral("topics"), QStringLiteral("versions")});
    }
    Project *p = openOne();
    if (!p) throw Refusal{noOpenProject};

    QStringList lines;
    // keep_original works on a copy, which copyOf also opens, so the later lines and the work line
    // name the copy.
    if (keep) {
        p = &copyOf(*p);
        lines << QStringLiteral("เก็บต้นฉบับไว้ · ทำงานในสำเนา ") + quoted(p->name);
    }
    // Manual editing returns here, with no thinker line and no work started.
    if (mode == QLatin1String("manual")) {
        lines << QStringLiteral("เปิดหน้าตัดต่อเองของ ") + quoted(p->name) + QStringLiteral(" แล้ว · ตัดต่อต่อบนมือถือได้เลย");
        return result(lines.join(QLatin1Char('\n')));
    }
    // "ai" and the unlimited choice get their own wording; any other length is prefixed.
    const QString lengthText = length == QLatin1String("ai")        ? QStringLiteral("ให้ AI เลือกความยาว")
                               : length == QStringLiteral("ไม่จำกัด") ? QStringLiteral("ไม่จำกัดความยาว")
                                                                  : QStringLiteral("ยาว ") + length;
    QString what = QStringLiteral("เริ่มตัดต่อ ") + quoted(p->name);
    if (mode == QLatin1String("one")) {
        what += QStringLiteral(" เป็น 1 คลิป");
    } else {
        static const QHash<QString, QString> splits = {{QStringLiteral("auto"), QStringLiteral("ให้ AI เลือกวิธีแบ่ง")},
                                                       {QStringLiteral("topics"), QStringLiteral("แบ่งตามหัวข้อ")},
                                                       {QStringLiteral("versions"), QStringLiteral("หลายแบบจากเรื่องเดียว")}};
        what += QStringLiteral(" เป็น %1 คลิป · %2").arg(count).arg(splits.value(split));
    }
    what += QStringLiteral(" · ") + lengthText + (captions ? QStringLiteral(" · มีคำบรรยาย") : QStringLiteral(" · ไม่มีคำบรรยาย"))
            + QStringLiteral(" · ดูความคืบหน้าในแอป");
    // The thinker line goes right after the copy line when there is one, otherwise first.
    lines.insert(keep ? 1 : 0, thinker(onComputer));
    lines << what;

    // Starts the work line that projectsJson reports and that startWork may later clear.
    startWork(QStringLiteral("กำลังตัดต่อ: ") + p->name);
    return result(lines.join(QLatin1Char('\n')));
}

// Shows the work line and, when workTime is positive, clears it after that time. The timer keeps
// the serial that setWork just made, so if another job starts first (serial 3 against 4) the old
// timer leaves the new line alone. With a zero workTime the line stays until it is replaced.
void PhoneApp::startWork(const QString &line)
{
    setWork(line);
    if (m_options.workTime.count() > 0) {
        QTimer::singleShot(m_options.workTime, this, [this, serial = m_workSerial] {
            if (serial == m_workSerial) setWork(std::nullopt);
        });
    }
}

QString PhoneApp::proposalList(const Project &project) const
{
    QStringList lines;
    for (const Proposal &proposal : project.waiting)
        lines << QString::number(lines.size() + 1) + QStringLiteral(". ") + proposal.text;
    return lines.join(QLatin1Char('\n'));
}

// Turns a free-text command into proposals by keyword, adds them to the open project or a fresh
// copy, and answers with the full waiting list.
Json PhoneApp::runEdit(const Json &params)
{
    const auto given = JsonText::text(params, "command");
    const QString command = given.value_or(QString()).trimmed();
    if (command.isEmpty()) throw Refusal{QStringLiteral("ไม่มีคำสั่งให้แก้ (command ต้องเป็นข้อความที่ไม่ว่าง)")};
    // These three flags default to false when absent.
    const bool onComputer = flag(params, "on_computer");
    const bool mayCut = flag(params, "changes_cut");
    const bool copyFirst = flag(params, "copy_first");
    Project *p = openOne();
    if (!p) throw Refusal{noOpenProject};

    // Proposals the in-app AI would make for such a command.
    QList<Proposal> made;
    // Set when the command asks to cut or move even if changes_cut forbids it, so the general
    // fallback is not added and the answer can say why nothing was cut.
    bool cutAsked = false;
    if (mentions(command, {"หัวข้อ", "ชื่อเรื่อง", "title"}))
        made.append({QStringLiteral("เปลี่ยนหัวข้อเป็น ") + quoted(quotedPart(command).value_or(p->name + QStringLiteral(" ฉบับใหม่"))), false});
    if (mentions(command, {"เพลง", "music"})) made.append({QStringLiteral("เพิ่มเพลงเบา ๆ ช่วงเปิด"), false});
    if (mentions(command, {"คำบรรยาย", "ซับ", "caption"})) made.append({QStringLiteral("แก้คำบรรยายให้สั้นและอ่านง่ายขึ้น"), false});
    if (mentions(command, {"ตัด", "เงียบ", "สั้น", "cut", "trim"})) {
        cutAsked = true;
        if (mayCut) made.append({QStringLiteral("ตัดช่วงเงียบ 3 ช่วง (สั้นลง 4.2 วิ)"), true});
    }
    if (mentions(command, {"ย้าย", "สลับ", "เรียง", "move"})) {
        cutAsked = true;
        if (mayCut) made.append({QStringLiteral("ย้ายช็อตที่ 5 ขึ้นมาเปิดเรื่อง"), true});
    }
    // Only a command matching no keyword gets the general proposal, plus a second one that moves
    // clips when changes_cut is true.
    if (made.isEmpty() && !cutAsked) {  // nothing it knows: a general proposal
        made.append({QStringLiteral("ปรับตามคำสั่ง: ") + command, false});
        if (mayCut) made.append({QStringLiteral("ตัดต่อใหม่ตามคำสั่ง: ") + command, true});
    }

    QStringList lines;
    // The copy starts with no waiting proposals, so after copy_first the list below shows only the
    // new ones.
    if (copyFirst) {
        p = &copyOf(*p);
        lines << QStringLiteral("ทำสำเนาแล้ว: ") + quoted(p->name) + QStringLiteral(" · แก้ในสำเนา ต้นฉบับอยู่ครบ");
    }
    lines << thinker(onComputer);
    lines << (made.isEmpty() ? QStringLiteral("ไม่มีข้อเสนอใหม่")
                             : QStringLiteral("ได้ข้อเสนอใหม่ %1 รายการ · กดรับหรือไม่เอาได้").arg(made.size()));
    if (cutAsked && !mayCut) lines << QStringLiteral("ไม่ได้เสนอการตัดหรือย้ายช็อต เพราะไม่ได้อนุญาตให้เปลี่ยนการตัด");
    // p may now be the copy; the proposals go to whichever project p points to.
    p->waiting += made;
    emitEvent({{"event", "proposals"}, {"id", textValue(p->id)}, {"added", made.size()}, {"waiting", p->waiting.size()}});
    return result(lines.join(QLatin1Char('\n')) + QStringLiteral("\n\nข้อเสนอที่รออยู่\n") + proposalList(*p));
}

Json PhoneApp::listProposals(const Json &)
{
    const Project *p = openOne();
    if (!p) throw Refusal{noOpenProject};
    if (p->waiting.isEmpty()) return result(QStringLiteral("ไม่มีข้อเสนอที่รออยู่"));
    return result(proposalList(*p));
}

// Accepts and rejects waiting proposals of the open project by number; every check comes before
// any change, so a refusal leaves the list as it was.
Json PhoneApp::resolveProposals(const Json &params)
{
    Project *p = openOne();
    if (!p) throw Refusal{noOpenProject};
    const qsizetype n = p->waiting.size();
    // "all", or 1-based numbers of the list as the user last saw it.
    auto chosen = [&](const char *key) {
        // A set, so a number given twice counts once and the indices come out in ascending order.
        std::set<qsizetype> picked;
        if (!params.contains(key)) return picked;
        const Json &v = params[key];
        if (v.is_string() && v.get<std::string>() == "all") {
            for (qsizetype i = 0; i < n; ++i) picked.insert(i);
            return picked;
        }
        if (!v.is_array()) throw Refusal{QStringLiteral("%1 ต้องเป็น \"all\" หรือรายการเลขข้อ").arg(QLatin1String(key))};
        for (const Json &item : v) {
            if (!item.is_number_integer()) throw Refusal{QStringLiteral("%1 ต้องเป็น \"all\" หรือรายการเลขข้อ").arg(QLatin1String(key))};
            const long long number = item.get<long long>();
            // Numbers outside 1..n are refused; with nothing waiting, every number is out of
            // range.
            if (number < 1 || number > n) throw Refusal{QStringLiteral("ไม่มีข้อเสนอข้อ %1 (รออยู่ %2 ข้อ)").arg(number).arg(n)};
            picked.insert(qsizetype(number - 1));
        }
        return picked;
    };
    // At least one of the two keys is needed; an empty array is allowed and selects nothing.
    if (!params.contains("accept") && !params.contains("reject"))
        throw Refusal{QStringLiteral("บอกด้วยว่าจะรับ (accept) หรือไม่เอา (reject) ข้อไหน")};
    const std::set<qsizetype> accepted = chosen("accept");
    const std::set<qsizetype> rejected = chosen("reject");
    for (qsizetype i : accepted)
        if (rejected.count(i)) throw Refusal{QStringLiteral("ข้อ %1 อยู่ทั้งในรับและไม่เอา").arg(i + 1)};
    std::optional<QString> captions;
    if (params.contains("captions")) captions = text(params, "captions", {QStringLiteral("follow"), QStringLiteral("stay")});
    // Checked after parsing, so a malformed accept or reject is reported first.
    if (n == 0) throw Refusal{QStringLiteral("ไม่มีข้อเสนอที่รออยู่")};

    bool moves = false;
    // Only accepted proposals that move clips call for the captions choice; rejected ones never
    // do. The refusal text begins with a fixed ASK_CAPTIONS token ahead of the question, which
    // sets it apart from the other refusals.
    for (qsizetype i : accepted) moves = moves || p->waiting[i].movesClips;
    // Captions are not bound to the clips: the user decides whether they move too.
    if (moves && !captions)
        throw Refusal{QStringLiteral("ASK_CAPTIONS  คำบรรยายไม่ได้ผูกกับคลิป · ให้คำบรรยายเลื่อนตามคลิปที่ถูกตัดหรือย้ายด้วยไหม หรือให้อยู่ที่เดิม?")};

    Json acceptedTexts = Json::array();
    Json rejectedTexts = Json::array();
    // Walks from the end so removeAt does not shift indices still to visit, and inserts at the
    // front so each text list keeps list order: with waiting [A,B,C] and accept {0,2}, C then A
    // are taken, [B] remains, and accepted reads [A,C].
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (accepted.count(i)) acceptedTexts.insert(acceptedTexts.begin(), textValue(p->waiting[i].text));
        else if (rejected.count(i)) rejectedTexts.insert(rejectedTexts.begin(), textValue(p->waiting[i].text));
        else continue;
        p->waiting.removeAt(i);
    }
    emitEvent({{"event", "resolved"}, {"id", textValue(p->id)}, {"accepted", acceptedTexts}, {"rejected", rejectedTexts},
               {"captions", captions ? Json(textValue(*captions)) : Json()}});

    QStringList parts;
    if (!accepted.empty()) parts << QStringLiteral("ทำตามข้อเสนอแล้ว %1 ข้อ").arg(accepted.size());
    if (!rejected.empty()) parts << QStringLiteral("ไม่เอา %1 ข้อ").arg(rejected.size());
    if (parts.isEmpty()) parts << QStringLiteral("ไม่ได้เลือกข้อไหน");
    // moves is true only with captions set, given the refusal above.
    if (moves)
        parts << (*captions == QLatin1String("follow") ? QStringLiteral("คำบรรยายเลื่อนตามคลิปแล้ว")
                                                       : QStringLiteral("คำบรรยายอยู่ที่เดิม"));
    if (!accepted.empty() && p->poster) touch(p->id, std::nullopt);  // the edit shows on the poster
    return result(parts.join(QStringLiteral(" · ")));
}

Json PhoneApp::proposeEditOps(const Json &params)
{
    // Each op is judged alone: bad or forbidden ops are listed as refused while the rest still
    // become proposals.
    if (!params.contains("ops") || !params["ops"].is_array()) throw Refusal{QStringLiteral("ops ต้องเป็นรายการของออบเจกต์")};
    if (params["ops"].empty()) throw Refusal{QStringLiteral("ไม่มี ops ให้เสนอ")};
    const bool mayCut = flag(params, "changes_cut");
    Project *p = openOne();
    if (!p) throw Refusal{noOpenProject};

    // Each op becomes one proposal; ops that change the cut need changes_cut.
    static const char *const cutWords[] = {"cut", "delete", "remove", "move", "trim", "split", "shot", "speed", "stretch", "restore"};
    QList<Proposal> made;
    QStringList refused;
    int number = 0;
    for (const Json &op : params["ops"]) {
        ++number;
        // The kind comes from "op", else from "type"; a non-object op, or one with neither, gives
        // an empty kind.
        const QString kind = !op.is_object() ? QString()
                                              : JsonText::text(op, "op").value_or(JsonText::text(op, "type").value_or(QString()));
        if (kind.isEmpty()) {
            refused << QStringLiteral("ข้อ %1: ไม่รู้ว่าจะแก้อะไร (ต้องมี op)").arg(number);
            continue;
        }
        bool cuts = false;
        // Any cut word inside the kind, in any case, marks it as cutting: trim_start contains
        // trim, so it needs changes_cut=true.
        for (const char *w : cutWords) cuts = cuts || kind.contains(QLatin1String(w), Qt::CaseInsensitive);
        if (cuts && !mayCut) {
            refused << QStringLiteral("ข้อ %1: %2 เปลี่ยนการตัด ต้องตั้ง changes_cut=true").arg(number).arg(kind);
            continue;
        }
        const QString text = JsonText::text(op, "text").value_or(QString());
        QString line;
        // title and caption are matched case-sensitively and need non-empty text; any other kind
        // is shown with the op's JSON, invalid UTF-8 replaced.
        if (kind.contains(QLatin1String("title")) && !text.isEmpty()) line = QStringLiteral("ใส่หัวข้อ ") + quoted(text);
        else if (kind.contains(QLatin1String("caption")) && !text.isEmpty()) line = QStringLiteral("แก้คำบรรยายเป็น ") + quoted(text);
        else if (kind.contains(QLatin1String("music"))) line = QStringLiteral("ใส่เพลง ") + JsonText::text(op, "sound").value_or(QStringLiteral("ที่เข้ากัน"));
        else line = kind + QStringLiteral(": ") + QString::fromStdString(op.dump(-1, ' ', false, Json::error_handler_t::replace));
        // The cut test becomes movesClips, so accepting this proposal later needs the captions
        // choice.
        made.append({line, cuts});
    }
    // The event is sent even when every op is refused, with added 0.
    p->waiting += made;
    emitEvent({{"event", "proposals"}, {"id", textValue(p->id)}, {"added", made.size()}, {"waiting", p->waiting.size()}});
    QStringList lines = {QStringLiteral("เป็นข้อเสนอแล้ว %1 รายการ · ไม่รับ %2 รายการ · รอผู้ใช้กดรับในแอป").arg(made.size()).arg(refused.size())};
    return result((lines + refused).join(QLatin1Char('\n')));
}

// --- layout sets -------------------------------------------------------------

namespace {

// The kinds of part a set can place; their ranges, whether they move and
// their hints are the app's, the same in every set.
struct PartKind {
    // key names the part in layouts and forms; label is the name shown to the user.
    const char *key, *label;
    // Inclusive scale range that layoutPut enforces for this kind.
    double min, max;
    // false keeps x and y where the app puts them, and layoutPut then ignores the position a form
    // gives.
    bool movable;
    const char *note;  // "" for none
    QRgb colour;       // in previews
    // Used by preview, multiplied by the frame size and the part's scale.
    double width, height;  // at scale 1, as fractions of the frame
};
const PartKind partKinds[] = {
    {"logo", "โลโก้", 0.2, 2.0, true, "", 0xffffffff, 0.2, 0.06},
    {"headline", "หัวข้อ", 0.5, 2.5, true, "ว่างไว้ให้ AI หรือ Template เขียนหัวข้อเอง", 0xffffd23f, 0.8, 0.08},
    {"captions", "คำบรรยาย", 0.5, 1.5, false, "คำบรรยายอยู่ล่างเสมอ · ปรับได้แค่ขนาด", 0xfff0f0f0, 0.85, 0.05},
    {"keyword", "คำสำคัญ", 0.5, 3.0, true, "", 0xffff5d8f, 0.35, 0.05},
    {"product", "ภาพสินค้า", 0.3, 2.0, true, "ใช้ภาพสินค้าจากโปรเจกต์ที่เปิด", 0xff3ec1d3, 0.4, 0.22},
    {"price", "ป้ายราคา", 0.5, 2.0, true, "", 0xffff8c42, 0.25, 0.06},
};
// Pairs of code and shown name; options() lists them and offers() checks a code against them.
const std::pair<const char *, const char *> looks[] = {{"pop", "สีสด"}, {"clean", "เรียบ"}, {"neon", "นีออน"}};
const std::pair<const char *, const char *> moves[] = {{"pop", "เด้ง"}, {"slide", "เลื่อนเข้า"}, {"type", "พิมพ์ทีละตัว"}, {"none", "ไม่มี"}};

// Null for a key that is not one of the six kinds.
const PartKind *kindOf(const QString &key)
{
    for (const PartKind &k : partKinds)
        if (key == QLatin1String(k.key)) return &k;
    return nullptr;
}

// Where a new set has a part: only the headline and captions show at first.
PhoneApp::LayoutPart freshPart(const PartKind &kind)
{
    const QString key = QString::fromLatin1(kind.key);
    const bool headline = key == QLatin1String("headline"), captions = key == QLatin1String("captions");
    // All start centred across, at x 0.5 and scale 1.0; y is 0.18 for the headline, 0.82 for
    // captions and 0.5 for the rest.
    return {key, headline || captions, 0.5, headline ? 0.18 : captions ? 0.82 : 0.5, 1.0};
}

// Turns a list of code and name pairs into [{id, name}, …] for the layout form.
Json options(const auto &list)
{
    Json out = Json::array();
    for (auto [id, name] : list) out.push_back({{"id", id}, {"name", name}});
    return out;
}

bool offers(const auto &list, const QString &id)
{
    for (auto [key, name] : list)
        if (id == QLatin1String(key)) return true;
    return false;
}

// A number under key (any JSON number) within [low, high]; a refusal naming
// where it sits otherwise.
double number(const Json &object, const char *key, double low, double high, const QString &where)
{
    if (!object.contains(key)) throw Refusal{QStringLiteral("%1ขาด %2").arg(where, QLatin1String(key))};
    const Json &v = object[key];
    // Any JSON number passes, integers included; NaN or infinity is refused.
    if (!v.is_number() || !std::isfinite(v.get<double>()))
        throw Refusal{QStringLiteral("%1%2 ต้องเป็นตัวเลข").arg(where, QLatin1String(key))};
    const double value = v.get<double>();
    // Bounds are inclusive: for x both 0 and 1 are accepted.
    if (value < low || value > high)
        throw Refusal{QStringLiteral("%1%2 ต้องอยู่ระหว่าง %3 ถึง %4").arg(where, QLatin1String(key)).arg(low).arg(high)};
    return value;
}

// where goes in front of each message so the refusal says which part or section is wrong.
QString requiredText(const Json &object, const char *key, const QString &where)
{
    if (!object.contains(key)) throw Refusal{QStringLiteral("%1ขาด %2").arg(where, QLatin1String(key))};
    const auto value = JsonText::text(object, key);
    if (!value) throw Refusal{QStringLiteral("%1%2 ต้องเป็นข้อความ").arg(where, QLatin1String(key))};
    return *value;
}

// Encodes the image as PNG and returns it as base64 text.
QString pictureBase64(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(buffer.data().toBase64());
}

} // namespace

PhoneApp::Layout *PhoneApp::findLayout(const QString &id)
{
    for (Layout &l : m_layouts)
        if (l.id == id) return &l;
    return nullptr;
}

// Each part carries its kind's label, scale range, movability and note, so a form can be built
// from this object alone; the looks and moves options go along too.
Json PhoneApp::layoutObject(const Layout &layout) const
{
    Json parts = Json::array();
    for (const LayoutPart &p : layout.parts) {
        // Dereferenced without a check: every stored part key is a known kind, since layoutPut
        // refuses others.
        const PartKind &k = *kindOf(p.key);
        Json part = {{"key", textValue(p.key)}, {"label", k.label}, {"on", p.on}, {"x", p.x}, {"y", p.y}, {"scale", p.scale},
                     {"min", k.min}, {"max", k.max}, {"movable", k.movable}};
        // Only non-empty notes are sent.
        if (*k.note) part["note"] = k.note;
        parts.push_back(part);
    }
    return {{"id", textValue(layout.id)},
            {"name", textValue(layout.name)},
            {"parts", parts},
            {"headline",
             {{"text", textValue(layout.text)}, {"look", textValue(layout.look)}, {"move", textValue(layout.move)},
              {"mode", textValue(layout.mode)}, {"seconds", layout.seconds}}},
            {"looks", options(looks)},
            {"moves", options(moves)}};
}

QByteArray PhoneApp::preview(const Layout &layout) const
{
    // A small frame with a box where each shown part sits, at its size, so
    // a moved, resized or hidden part is a different picture.
    const int w = 126, h = 224;
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x26, 0x2b, 0x38));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    for (const LayoutPart &p : layout.parts) {
        if (!p.on) continue;
        const PartKind &k = *kindOf(p.key);
        // Boxes are centred on x and y: the seeded top-set logo at 0.86, 0.08 with scale 0.6 is
        // about 15.1×8.1 pixels around (108.4, 17.9).
        const QSizeF size(k.width * w * p.scale, k.height * h * p.scale);
        painter.setBrush(QColor::fromRgba(k.colour));
        painter.drawRoundedRect(QRectF(QPointF(p.x * w - size.width() / 2, p.y * h - size.height() / 2), size), 3, 3);
    }
    painter.end();
    return pictureBase64(image).toLatin1();
}

Json PhoneApp::layoutsJson(const Json &)
{
    Json rows = Json::array();
    for (const Layout &l : m_layouts) {
        Json names = Json::array();
        for (const LayoutPart &p : l.parts)
            if (p.on) names.push_back(kindOf(p.key)->label);
        // parts lists only the labels of shown parts; preview is the base64 PNG.
        rows.push_back({{"id", textValue(l.id)}, {"name", textValue(l.name)}, {"parts", names}, {"preview", preview(l).toStdString()}});
    }
    return {{"result", Json{{"layouts", rows}}.dump()}};
}

// With an id, answers that stored set; without one, a new blank set.
Json PhoneApp::layoutGet(const Json &params)
{
    if (params.contains("id")) {
        const auto id = JsonText::text(params, "id");
        // A present id that is not text is refused rather than treated as a new set.
        if (!id) throw Refusal{QStringLiteral("id ต้องเป็นข้อความ")};
        const Layout *l = findLayout(*id);
        if (!l) throw Refusal{QStringLiteral("ไม่มีชุดการจัดวางนี้ในแอป: ") + *id};
        return {{"result", layoutObject(*l).dump()}};
    }
    // A new set: every kind of part where the app puts it first; kept only
    // once it is stored. Its id is empty until then.
    Layout fresh;
    // One part of each kind, in partKinds order; only the headline and captions are on.
    for (const PartKind &k : partKinds) fresh.parts.append(freshPart(k));
    return {{"result", layoutObject(fresh).dump()}};
}

// Checks the whole form on a copy of the stored set, so any refusal leaves the stored set
// unchanged; only after every check does it overwrite the set or append a new one.
Json PhoneApp::layoutPut(const Json &params)
{
    if (!params.contains("form") || !params["form"].is_object()) throw Refusal{QStringLiteral("form ต้องเป็นออบเจกต์ JSON")};
    const Json &form = params["form"];
    // id is required but may be unknown, such as the empty id of a fresh set; that creates a new
    // set below.
    const QString id = requiredText(form, "id", QString());
    Layout *stored = findLayout(id);
    Layout set = stored ? *stored : Layout{};
    set.name = requiredText(form, "name", QString()).trimmed();
    if (set.name.isEmpty()) throw Refusal{QStringLiteral("ตั้งชื่อชุดการจัดวางก่อนบันทึก")};

    if (!form.contains("parts") || !form["parts"].is_array()) throw Refusal{QStringLiteral("parts ต้องเป็นรายการของออบเจกต์")};
    QList<LayoutPart> parts;
    for (const Json &given : form["parts"]) {
        if (!given.is_object()) throw Refusal{QStringLiteral("parts ต้องเป็นรายการของออบเจกต์")};
        const QString key = requiredText(given, "key", QStringLiteral("ส่วนหนึ่งใน parts "));
        const PartKind *kind = kindOf(key);
        if (!kind) throw Refusal{QStringLiteral("แอปไม่มีส่วนชื่อ ") + key};
        // A key given twice is refused.
        for (const LayoutPart &p : parts)
            if (p.key == key) throw Refusal{QStringLiteral("ส่วน %1 อยู่ใน parts ซ้ำ").arg(key)};
        const QString where = QStringLiteral("ส่วน %1: ").arg(key);
        LayoutPart part{key};
        // on, x, y and scale are all required: x and y lie in 0..1, and scale in the kind's range.
        if (!given.contains("on") || !given["on"].is_boolean()) throw Refusal{where + QStringLiteral("on ต้องเป็น true หรือ false")};
        part.on = given["on"].get<bool>();
        part.x = number(given, "x", 0, 1, where);
        part.y = number(given, "y", 0, 1, where);
        part.scale = number(given, "scale", kind->min, kind->max, where);
        if (!kind->movable) {  // stays where the app keeps it
            // The position is the stored set's when it has this part, otherwise freshPart's, so
            // captions stay at y 0.82 whatever x and y the form sends; on and scale still come
            // from the form.
            LayoutPart fixed = freshPart(*kind);
            for (const LayoutPart &p : set.parts)
                if (p.key == key) fixed = p;
            part.x = fixed.x;
            part.y = fixed.y;
        }
        parts.append(part);
    }
    // Parts the form leaves out keep what they were, after the given ones.
    for (const LayoutPart &p : set.parts) {
        // For a new set nothing is stored, so only the parts the form gives exist.
        bool given = false;
        for (const LayoutPart &q : parts) given = given || q.key == p.key;
        if (!given) parts.append(p);
    }
    set.parts = parts;

    // Every headline field is required; look and move must be codes from looks and moves, and mode
    // must be opening or whole.
    if (!form.contains("headline") || !form["headline"].is_object()) throw Refusal{QStringLiteral("headline ต้องเป็นออบเจกต์")};
    const Json &headline = form["headline"];
    const QString where = QStringLiteral("headline: ");
    set.text = requiredText(headline, "text", where);
    set.look = requiredText(headline, "look", where);
    if (!offers(looks, set.look)) throw Refusal{where + QStringLiteral("ไม่มีหน้าตาหัวข้อแบบ ") + set.look};
    set.move = requiredText(headline, "move", where);
    if (!offers(moves, set.move)) throw Refusal{where + QStringLiteral("ไม่มีท่าเข้าของหัวข้อแบบ ") + set.move};
    set.mode = requiredText(headline, "mode", where);
    if (set.mode != QLatin1String("opening") && set.mode != QLatin1String("whole"))
        throw Refusal{where + QStringLiteral("mode ต้องเป็น opening หรือ whole")};
    // seconds is any number from 1 to 30, fractions allowed.
    set.seconds = number(headline, "seconds", 1, 30, where);

    // An id the app does not have is a new set: it gets one of the app's own.
    QString said;
    if (stored) {
        *stored = set;
        said = QStringLiteral("บันทึกชุด ") + quoted(set.name) + QStringLiteral(" แล้ว");
    } else {
        // Takes serials until the id is free: with m_serial at 9 the new set is lay-10 unless that
        // id is already in use.
        do set.id = QStringLiteral("lay-") + QString::number(++m_serial);
        while (findLayout(set.id));
        m_layouts.append(set);
        said = QStringLiteral("สร้างชุดใหม่ ") + quoted(set.name) + QStringLiteral(" แล้ว");
    }
    // new is true when the set was created rather than saved over.
    emitEvent({{"event", "layout"}, {"id", textValue(set.id)}, {"name", textValue(set.name)}, {"new", !stored}});
    Json answer = layoutObject(set);
    answer["said"] = textValue(said);
    return {{"result", answer.dump()}};
}

// Only announces the set on the open project and, when the project has a poster, gives it a new
// stamp; no project field changes.
Json PhoneApp::applyLayout(const Json &params)
{
    const QString id = requiredText(params, "id", QString());
    const Layout *l = findLayout(id);
    if (!l) throw Refusal{QStringLiteral("ไม่มีชุดการจัดวางนี้ในแอป: ") + id};
    Project *p = openOne();
    if (!p) throw Refusal{noOpenProject};
    emitEvent({{"event", "applied"}, {"layout", textValue(l->id)}, {"project", textValue(p->id)}});
    if (p->poster) touch(p->id, std::nullopt);  // the new arrangement shows on the poster
    return result(QStringLiteral("จัดวาง %1 ตามชุด %2 แล้ว").arg(quoted(p->name), quoted(l->name)));
}

// --- templates ---------------------------------------------------------------

namespace {

// The user's own group: templatesJson puts it last and putTemplate requires it as the category.
const QString myGroup = QStringLiteral("ของฉัน");

// The codes a template's beats may use, per field; a design may also leave
// any of them null.
struct CodeField {
    const char *field;
    const char *codes;  // ", " between them
};
const CodeField codeFields[] = {
    {"title_look", "pop, clean, neon, bold_box"},
    {"transition", "cut, fade, slide, zoom, whip"},
    {"shot_fx", "none, zoom_in, shake, slow_mo, speed_ramp"},
    {"sfx", "none, whoosh, pop, ding, click"},
    {"effect", "none, glow, film, bw, vivid"},
    {"caption_look", "clean, box, karaoke, outline"},
    {"text_motion_in", "pop, slide, type, fade"},
    {"text_zone", "top, middle, bottom"},
    {"cut_on", "beat, speech, shot"},
};

QString catalog()
{
    QStringList lines;
    // One line per field, the field then its codes, for callers writing a design.
    for (const CodeField &f : codeFields) lines << QLatin1String(f.field) + QStringLiteral(": ") + QLatin1String(f.codes);
    return lines.join(QLatin1Char('\n'));
}

// Builds one beat with every code field present, null unless codes names it, so the examples show
// the full shape.
Json beat(double from, double to, const char *goal, const char *shot, std::initializer_list<std::pair<const char *, const char *>> codes)
{
    Json b = {{"seconds", Json::array({from, to})}, {"goal", goal}, {"shot", shot}};
    for (const CodeField &f : codeFields) {
        b[f.field] = nullptr;
        for (auto [key, value] : codes)
            if (std::string_view(key) == f.field) b[f.field] = value;
    }
    return b;
}

// Two of the app's own templates in the shape every template has.
QStringList examples()
{
    const Json flash = {
        {"id", "tpl-flash"},
        {"category", "ขายของ"},
        {"name", "รีวิวสินค้าไว"},
        {"about", "คลิปขายของสั้น ๆ ที่เปิดด้วยสินค้าและปิดด้วยราคา"},
        {"ai_instructions", "ตัดให้เร็ว เน้นสินค้าเต็มจอ พูดจุดเด่นทีละข้อ"},
        {"ai_titles", "หัวข้อสั้น ไม่เกิน 12 ตัวอักษร บอกประโยชน์ของสินค้า"},
        {"beats", Json::array({beat(0, 3, "ดึงคนดูด้วยสินค้าเต็มจอ", "ภาพสินค้าใกล้ ๆ", {{"title_look", "pop"}, {"transition", "cut"}, {"sfx", "whoosh"}, {"text_motion_in", "pop"}, {"text_zone", "top"}, {"cut_on", "beat"}}),
                               beat(3, 12, "โชว์จุดเด่นทีละข้อ", "ใช้งานจริง", {{"shot_fx", "zoom_in"}, {"caption_look", "box"}, {"cut_on", "speech"}}),
                               beat(12, 15, "ปิดด้วยราคา", "สินค้ากับป้ายราคา", {{"transition", "fade"}, {"sfx", "ding"}, {"effect", "vivid"}})})},
    };
    const Json calm = {
        {"id", "tpl-calm"},
        {"category", "เล่าเรื่อง"},
        {"name", "เล่าเรื่องร้าน"},
        {"about", "คลิปเล่าเรื่องร้านแบบช้า ๆ อบอุ่น มีเสียงบรรยาย"},
        {"ai_instructions", "เล่าเป็นเรื่องเดียวตั้งแต่เปิดร้านจนลูกค้ายิ้ม ใช้คำบรรยายสั้น"},
        {"ai_titles", "หัวข้อชวนฟัง เหมือนเริ่มเล่าเรื่อง"},
        {"beats", Json::array({beat(0, 5, "พาเข้าร้าน", "หน้าร้านตอนเช้า", {{"title_look", "clean"}, {"transition", "fade"}, {"text_motion_in", "fade"}, {"text_zone", "middle"}}),
                               beat(5, 25, "เล่าสิ่งที่ร้านตั้งใจทำ", "มือที่ทำงาน", {{"shot_fx", "slow_mo"}, {"caption_look", "clean"}, {"cut_on", "speech"}}),
                               beat(25, 30, "ปิดด้วยรอยยิ้มลูกค้า", "ลูกค้ายิ้ม", {{"transition", "fade"}, {"effect", "film"}})})},
    };
    // Each example is sent as JSON text, the form that put_template takes in its json parameter.
    return {QString::fromStdString(flash.dump()), QString::fromStdString(calm.dump())};
}

// Counts user-perceived characters, so a Thai consonant with a mark above it is one; "abc" has
// boundaries at 1, 2 and 3, giving 3, and empty text gives 0.
int graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() > 0) ++n;
    return n;
}

} // namespace

PhoneApp::Template *PhoneApp::findTemplate(const QString &id)
{
    for (Template &t : m_templates)
        if (t.id == id) return &t;
    return nullptr;
}

Json PhoneApp::templatesJson(const Json &)
{
    // Groups in the order they first appear; the user's own always last,
    // shown even while it is empty.
    QStringList names;
    for (const Template &t : m_templates)
        if (t.group != myGroup && !names.contains(t.group)) names << t.group;
    names << myGroup;
    Json groups = Json::array();
    for (const QString &name : names) {
        Json items = Json::array();
        // Each group walks the whole list, so templates keep their list order within a group.
        for (const Template &t : m_templates) {
            if (t.group != name) continue;
            Json chips = Json::array();
            for (const QString &c : t.chips) chips.push_back(textValue(c));
            items.push_back({{"id", textValue(t.id)}, {"name", textValue(t.name)}, {"blurb", textValue(t.blurb)}, {"meta", textValue(t.meta)},
                             {"chips", chips}, {"lite", t.lite}, {"mine", t.mine}});
        }
        groups.push_back({{"name", textValue(name)}, {"items", items}});
    }
    // current is the id in use, empty after its template is deleted.
    return {{"result", Json{{"groups", groups}, {"current", textValue(m_current)}}.dump()}};
}

// Lists only the user's own templates, with their about text.
Json PhoneApp::templatesMine(const Json &)
{
    Json rows = Json::array();
    for (const Template &t : m_templates)
        if (t.mine) rows.push_back({{"id", textValue(t.id)}, {"name", textValue(t.name)}, {"about", textValue(t.about)}});
    return {{"result", Json{{"templates", rows}}.dump()}};
}

// Answers the two example designs and the code catalog.
Json PhoneApp::templateExamples(const Json &)
{
    Json list = Json::array();
    for (const QString &e : examples()) list.push_back(textValue(e));
    return {{"result", Json{{"examples", list}, {"catalog", textValue(catalog())}}.dump()}};
}

// Checks a template design given as JSON text and stores it in the user's group; each check throws
// before anything is stored.
Json PhoneApp::putTemplate(const Json &params)
{
    const QString text = requiredText(params, "json", QString());
    // The design arrives as a string inside params and is parsed here; it must be an object.
    const auto design = JsonText::object(text.toUtf8());
    if (!design) throw Refusal{QStringLiteral("json ไม่ใช่ JSON object")};
    const Json &d = *design;
    // Each refusal names the field, so the next design can fix just that.
    const QString id = requiredText(d, "id", QString());
    // my. followed by lowercase letters or digits in words joined by single hyphens:
    // my.orange-shop passes, my.Orange and my.a--b do not. Built-in ids start with tpl-, so a
    // design never replaces one.
    static const QRegularExpression ownId(QStringLiteral("^my\\.[a-z0-9]+(-[a-z0-9]+)*$"));
    if (!ownId.match(id).hasMatch())
        throw Refusal{QStringLiteral("id ต้องขึ้นต้นด้วย my. ตามด้วยคำภาษาอังกฤษตัวเล็กคั่นด้วย - (ได้ %1)").arg(id)};
    const QString category = requiredText(d, "category", QString());
    if (category != myGroup) throw Refusal{QStringLiteral("category ต้องเป็น \"ของฉัน\" (ได้ \"%1\")").arg(category)};
    const QString name = requiredText(d, "name", QString()).trimmed();
    if (name.isEmpty()) throw Refusal{QStringLiteral("name ว่างอยู่")};
    // Counted in graphemes, not UTF-16 units.
    if (graphemes(name) > 30) throw Refusal{QStringLiteral("name ยาวเกิน 30 ตัวอักษร (%1 ตัว)").arg(graphemes(name))};
    const QString about = requiredText(d, "about", QString());
    // Both must be present as text, though only about is kept.
    requiredText(d, "ai_instructions", QString());
    requiredText(d, "ai_titles", QString());
    if (!d.contains("beats")) throw Refusal{QStringLiteral("ขาด beats")};
    if (!d["beats"].is_array() || d["beats"].empty()) throw Refusal{QStringLiteral("beats ต้องเป็นรายการช่วงของคลิปที่ไม่ว่าง")};
    double end = 0;
    int number = 0;
    for (const Json &b : d["beats"]) {
        const QString where = QStringLiteral("beats ข้อ %1: ").arg(++number);
        if (!b.is_object()) throw Refusal{where + QStringLiteral("ต้องเป็นออบเจกต์")};
        if (!b.contains("seconds")) throw Refusal{where + QStringLiteral("ขาด seconds")};
        const Json &s = b["seconds"];
        if (!s.is_array() || s.size() != 2 || !s[0].is_number() || !s[1].is_number())
            throw Refusal{where + QStringLiteral("seconds ต้องเป็น [เริ่ม, จบ]")};
        const double from = s[0].get<double>(), to = s[1].get<double>();
        // Beats start at 0 and each one at or after the previous end: [0,3] then [5,8] is accepted
        // with a gap, while [0,3] then [2,8] is an overlap.
        if (number == 1 && from != 0) throw Refusal{where + QStringLiteral("ช่วงแรกต้องเริ่มที่ 0")};
        if (from < end) throw Refusal{where + QStringLiteral("seconds ซ้อนกับช่วงก่อนหน้า")};
        if (to <= from) throw Refusal{where + QStringLiteral("seconds จบต้องมากกว่าเริ่ม")};
        end = to;
        requiredText(b, "goal", where);
        requiredText(b, "shot", where);
        for (const CodeField &f : codeFields) {
            // A missing or null code field is allowed; otherwise the value must be text and one of
            // the field's codes.
            if (!b.contains(f.field) || b[f.field].is_null()) continue;
            const auto value = JsonText::text(b, f.field);
            const QStringList codes = QString::fromLatin1(f.codes).split(QStringLiteral(", "));
            if (!value || !codes.contains(*value))
                throw Refusal{where + QStringLiteral("%1 ใช้ได้เฉพาะ %2 หรือ null (ได้ %3)")
                                          .arg(QLatin1String(f.field), QLatin1String(f.codes), QString::fromStdString(b[f.field].dump()))};
        }
    }

    // Only a summary is kept, with meta built from the beat count and the last end, so
    // [0,3],[3,12],[12,15] gives 3 beats and 15 seconds; beats and instructions are not stored.
    Template made;
    made.id = id;
    made.name = name;
    made.group = myGroup;
    made.about = about;
    made.blurb = about;
    made.meta = QStringLiteral("%1 ช่วง · %2 วิ").arg(number).arg(end);
    made.chips = {myGroup};
    made.mine = true;
    // The same id again replaces the user's earlier design.
    const bool replaced = findTemplate(id) != nullptr;
    // A replacement keeps its place in the list; a new design goes last.
    if (Template *old = findTemplate(id)) *old = made;
    else m_templates.append(made);
    emitEvent({{"event", "template"}, {"id", textValue(id)}, {"name", textValue(name)}, {"change", replaced ? "replaced" : "added"}});
    return result(QStringLiteral("เก็บ Template %1 ไว้ในกลุ่ม ของฉัน แล้ว · เลือกใช้ได้เลย").arg(quoted(name)));
}

// Deletes one of the user's templates; built-in ones are refused.
Json PhoneApp::deleteTemplate(const Json &params)
{
    const QString id = requiredText(params, "id", QString());
    const Template *t = findTemplate(id);
    if (!t) throw Refusal{QStringLiteral("ไม่มี Template นี้ในแอป: ") + id};
    if (!t->mine) throw Refusal{QStringLiteral("Template ที่มากับแอปลบไม่ได้: ") + t->name};
    // The name is copied first because removeIf invalidates t.
    const QString name = t->name;
    m_templates.removeIf([&](const Template &x) { return x.id == id; });
    emitEvent({{"event", "template"}, {"id", textValue(id)}, {"name", textValue(name)}, {"change", "deleted"}});
    if (m_current == id) {  // nothing is in use any more
        m_current.clear();
        emitEvent({{"event", "current"}, {"id", ""}});
    }
    return result(QStringLiteral("ลบ Template %1 แล้ว").arg(quoted(name)));
}

// Makes the template current, adds two proposals to the open project and starts work; the template
// and the open project are both checked before anything changes.
Json PhoneApp::applyTemplate(const Json &params)
{
    const QString id = requiredText(params, "id", QString());
    const bool onComputer = flag(params, "on_computer");
    const Template *t = findTemplate(id);
    if (!t) throw Refusal{QStringLiteral("ไม่มี Template นี้ในแอป: ") + id};
    Project *p = openOne();
    if (!p) throw Refusal{noOpenProject};

    m_current = t->id;
    emitEvent({{"event", "current"}, {"id", textValue(m_current)}});
    // Dressing a project in a template: a headline and a pace the user confirms.
    const QList<Proposal> made = {{QStringLiteral("ใส่หัวข้อตาม Template ") + quoted(t->name), false},
                                  {QStringLiteral("ปรับจังหวะเพลงและเสียงตาม Template ") + quoted(t->name), false}};
    p->waiting += made;
    emitEvent({{"event", "proposals"}, {"id", textValue(p->id)}, {"added", made.size()}, {"waiting", p->waiting.size()}});
    startWork(QStringLiteral("กำลังแต่งตาม Template: ") + t->name);
    return result(thinker(onComputer) + QLatin1Char('\n')
                  + QStringLiteral("เริ่มแต่ง %1 ตาม Template %2 · ได้ข้อเสนอ %3 รายการ · กดรับหรือไม่เอาได้")
                        .arg(quoted(p->name), quoted(t->name))
                        .arg(made.size()));
}
