#include "app.h"

#include "events.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <random>
#include <set>

namespace {

// A call the app turns down; answer() makes it an "error" answer.
struct Refusal {
    QString text;
};

Json result(const QString &text) { return {{"result", textValue(text)}}; }
Json error(const QString &text) { return {{"error", textValue(text)}}; }

const QString noOpenProject = QStringLiteral("ยังไม่มีโปรเจกต์ที่เปิดอยู่ · เปิดโปรเจกต์ในแอปก่อน");

QString quoted(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// Parameter readers: a missing key gives the fallback (or a refusal when
// required), a value of another type always a refusal.
bool flag(const Json &params, const char *key, std::optional<bool> fallback = false)
{
    if (!params.contains(key)) {
        if (!fallback) throw Refusal{QStringLiteral("ขาด %1 (true หรือ false)").arg(QLatin1String(key))};
        return *fallback;
    }
    if (!params[key].is_boolean()) throw Refusal{QStringLiteral("%1 ต้องเป็น true หรือ false").arg(QLatin1String(key))};
    return params[key].get<bool>();
}

QString text(const Json &params, const char *key, const QStringList &allowed)
{
    const auto value = JsonText::text(params, key);
    if (!value || !allowed.contains(*value))
        throw Refusal{QStringLiteral("%1 ต้องเป็นข้อความหนึ่งใน: %2").arg(QLatin1String(key), allowed.join(QStringLiteral(", ")))};
    return *value;
}

QString thinker(bool onComputer)
{
    return onComputer ? QStringLiteral("คิดด้วย: คอม (Claude Code)") : QStringLiteral("คิดด้วย: AI ในแอป");
}

bool mentions(const QString &command, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (command.contains(QString::fromUtf8(w), Qt::CaseInsensitive)) return true;
    return false;
}

// The first text in quotes ("…" or “…”), if any.
std::optional<QString> quotedPart(const QString &command)
{
    for (auto [open, close] : {std::pair{u'"', u'"'}, std::pair{u'\u201C', u'\u201D'}}) {
        const qsizetype a = command.indexOf(QChar(open));
        const qsizetype b = a < 0 ? -1 : command.indexOf(QChar(close), a + 1);
        if (b > a + 1) return command.mid(a + 1, b - a - 1);
    }
    return std::nullopt;
}

quint32 stableHash(const QString &text)
{
    quint32 h = 2166136261u;  // FNV-1a: the same picture in every run
    for (char c : text.toUtf8()) h = (h ^ quint8(c)) * 16777619u;
    return h;
}

} // namespace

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
    m_projects[0].waiting = {{QStringLiteral("เปลี่ยนหัวข้อเป็น \"กาแฟดริปหอมกรุ่น\""), false},
                             {QStringLiteral("เพิ่มเพลงเบา ๆ ช่วงเปิด"), false}};
    m_open = m_projects[0].id;
}

const QHash<QString, PhoneApp::Handler> &PhoneApp::handlers()
{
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
    };
    return table;
}

bool PhoneApp::handles(const std::string &method) const
{
    return method == "open_project" || handlers().contains(QString::fromStdString(method));
}

QCoro::Task<Json> PhoneApp::answer(std::string method, Json params)
{
    if (params.is_null()) params = Json::object();
    if (!params.is_object()) co_return error(QStringLiteral("params ต้องเป็นออบเจกต์ JSON"));
    if (method == "open_project") co_return co_await openProject(std::move(params));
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
    for (Project &p : m_projects)
        if (p.id == id) return &p;
    return nullptr;
}

PhoneApp::Project *PhoneApp::openOne() { return m_open.isEmpty() ? nullptr : find(m_open); }

std::variant<PhoneApp::Project *, QString> PhoneApp::named(const Json &params)
{
    if (auto id = JsonText::text(params, "id")) {
        if (Project *p = find(*id)) return p;
        return QStringLiteral("ไม่มีโปรเจกต์นี้ในแอป: ") + *id;
    }
    // An AI program names it as the list shows it: number, id or name.
    if (params.contains("project")) {
        const Json &v = params["project"];
        QString key = v.is_string() ? JsonText::toQString(v) : v.is_number_integer() ? QString::number(v.get<long long>()) : QString();
        key = key.trimmed();
        bool isNumber = false;
        const int n = key.toInt(&isNumber);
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
    emitEvent({{"event", "open"}, {"id", textValue(project.id)}, {"by", by}});
}

bool PhoneApp::openByUser(const std::optional<QString> &id)
{
    if (!id) {
        m_open.clear();
        emitEvent({{"event", "open"}, {"id", nullptr}, {"by", "phone"}});
        return true;
    }
    Project *p = find(*id);
    if (!p) return false;
    open(*p, "phone");
    return true;
}

QString PhoneApp::newStamp(const QString &id) { return id + QLatin1Char('-') + QString::number(++m_serial); }

PhoneApp::Project &PhoneApp::copyOf(const Project &project)
{
    Project copy = project;
    copy.id = project.id + QStringLiteral("-copy") + QString::number(++m_serial);
    copy.name = project.name + QStringLiteral(" (สำเนา)");
    copy.when = QStringLiteral("เพิ่งทำสำเนา");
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
    m_trusted = trusted;
    emitEvent({{"event", "trusted"}, {"trusted", trusted}});
}

void PhoneApp::setWork(std::optional<QString> work)
{
    ++m_workSerial;  // a pending clear of an older job must not clear this one
    m_work = std::move(work);
    emitEvent({{"event", "work"}, {"work", m_work ? Json(textValue(*m_work)) : Json()}});
}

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
        QString line = QString::number(lines.size() + 1) + QStringLiteral(". ") + p.name + QStringLiteral(" · ") + p.length
                       + QStringLiteral(" · ") + p.when;
        if (p.id == m_open) line += QStringLiteral(" (เปิดอยู่)");
        lines << line;
    }
    return result(lines.join(QLatin1Char('\n')));
}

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
    if (id == m_open) co_return result(quoted(std::get<Project *>(named)->name) + QStringLiteral(" เปิดอยู่แล้ว"));

    if (!m_trusted) {
        // The phone asks its user; the call waits for the answer (only this
        // connection waits: every session is its own coroutine).
        const int serial = ++m_serial;
        async::Deferred<Reply> asked;
        m_asks.emplace(serial, asked);
        emitEvent({{"event", "ask"}, {"method", "open_project"}, {"id", textValue(id)}});
        QTimer::singleShot(m_options.allowTimeout, this, [this, serial, asked]() mutable {
            m_asks.erase(serial);
            asked.resolve(Reply::timeout);
        });
        const Reply reply = co_await asked;
        if (reply == Reply::deny) co_return error(QStringLiteral("ผู้ใช้ไม่อนุญาตให้เปิดโปรเจกต์บนมือถือ"));
        if (reply == Reply::timeout) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_options.allowTimeout).count();
            co_return error(QStringLiteral("ไม่มีใครกดอนุญาตบนมือถือภายใน %1 วิ").arg(seconds));
        }
    }
    // The list may have grown while the user was asked: look the project up again.
    Project *p = find(id);
    open(*p, "computer");
    co_return result(QStringLiteral("เปิด ") + quoted(p->name) + QStringLiteral(" แล้ว"));
}

bool PhoneApp::reply(Reply reply)
{
    if (m_asks.empty()) return false;
    // Resolving resumes the waiting calls at once; they must not see the map change under them.
    auto asks = std::exchange(m_asks, {});
    for (auto &[serial, asked] : asks) asked.resolve(reply);
    return true;
}

void PhoneApp::endWaits() { reply(Reply::deny); }

// --- posters -----------------------------------------------------------------

QByteArray PhoneApp::poster(const Project &project)
{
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
    background.setColorAt(0, QColor::fromHsv(hue(), 150, 230));
    background.setColorAt(1, QColor::fromHsv(hue(), 200, 90));
    painter.fillRect(image.rect(), background);
    painter.setPen(Qt::NoPen);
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
        buffer.buffer().clear();
        buffer.seek(0);
        image.save(&buffer, "PNG");
    }
    // Older stamps of this project are never asked for again.
    for (auto it = m_posters.begin(); it != m_posters.end();)
        it = it.key().startsWith(project.id + QLatin1Char('\n')) ? m_posters.erase(it) : std::next(it);
    m_posters.insert(key, buffer.data());
    return buffer.data();
}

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
    const QString mode = text(params, "mode", {QStringLiteral("one"), QStringLiteral("many"), QStringLiteral("manual")});
    QStringList lengths = {QStringLiteral("30 วิ"), QStringLiteral("60 วิ"), QStringLiteral("90 วิ"), QStringLiteral("ไม่จำกัด")};
    if (mode == QLatin1String("many")) lengths << QStringLiteral("ai");
    const QString length = text(params, "length", lengths);
    const bool captions = flag(params, "captions", std::nullopt);
    const bool keep = flag(params, "keep_original", std::nullopt);
    const bool onComputer = flag(params, "on_computer", std::nullopt);
    long long count = 1;
    QString split;
    if (mode == QLatin1String("many")) {
        if (!params.contains("count") || !params["count"].is_number_integer() || params["count"].get<long long>() < 2
            || params["count"].get<long long>() > 20)
            throw Refusal{QStringLiteral("count ต้องเป็นจำนวนเต็ม 2 ถึง 20")};
        count = params["count"].get<long long>();
        split = text(params, "split_mode", {QStringLiteral("auto"), QStringLiteral("topics"), QStringLiteral("versions")});
    }
    Project *p = openOne();
    if (!p) throw Refusal{noOpenProject};

    QStringList lines;
    if (keep) {
        p = &copyOf(*p);
        lines << QStringLiteral("เก็บต้นฉบับไว้ · ทำงานในสำเนา ") + quoted(p->name);
    }
    if (mode == QLatin1String("manual")) {
        lines << QStringLiteral("เปิดหน้าตัดต่อเองของ ") + quoted(p->name) + QStringLiteral(" แล้ว · ตัดต่อต่อบนมือถือได้เลย");
        return result(lines.join(QLatin1Char('\n')));
    }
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
    lines.insert(keep ? 1 : 0, thinker(onComputer));
    lines << what;

    setWork(QStringLiteral("กำลังตัดต่อ: ") + p->name);
    if (m_options.workTime.count() > 0) {
        QTimer::singleShot(m_options.workTime, this, [this, serial = m_workSerial] {
            if (serial == m_workSerial) setWork(std::nullopt);
        });
    }
    return result(lines.join(QLatin1Char('\n')));
}

QString PhoneApp::proposalList(const Project &project) const
{
    QStringList lines;
    for (const Proposal &proposal : project.waiting)
        lines << QString::number(lines.size() + 1) + QStringLiteral(". ") + proposal.text;
    return lines.join(QLatin1Char('\n'));
}

Json PhoneApp::runEdit(const Json &params)
{
    const auto given = JsonText::text(params, "command");
    const QString command = given.value_or(QString()).trimmed();
    if (command.isEmpty()) throw Refusal{QStringLiteral("ไม่มีคำสั่งให้แก้ (command ต้องเป็นข้อความที่ไม่ว่าง)")};
    const bool onComputer = flag(params, "on_computer");
    const bool mayCut = flag(params, "changes_cut");
    const bool copyFirst = flag(params, "copy_first");
    Project *p = openOne();
    if (!p) throw Refusal{noOpenProject};

    // Proposals the in-app AI would make for such a command.
    QList<Proposal> made;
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
    if (made.isEmpty() && !cutAsked) {  // nothing it knows: a general proposal
        made.append({QStringLiteral("ปรับตามคำสั่ง: ") + command, false});
        if (mayCut) made.append({QStringLiteral("ตัดต่อใหม่ตามคำสั่ง: ") + command, true});
    }

    QStringList lines;
    if (copyFirst) {
        p = &copyOf(*p);
        lines << QStringLiteral("ทำสำเนาแล้ว: ") + quoted(p->name) + QStringLiteral(" · แก้ในสำเนา ต้นฉบับอยู่ครบ");
    }
    lines << thinker(onComputer);
    lines << (made.isEmpty() ? QStringLiteral("ไม่มีข้อเสนอใหม่")
                             : QStringLiteral("ได้ข้อเสนอใหม่ %1 รายการ · กดรับหรือไม่เอาได้").arg(made.size()));
    if (cutAsked && !mayCut) lines << QStringLiteral("ไม่ได้เสนอการตัดหรือย้ายช็อต เพราะไม่ได้อนุญาตให้เปลี่ยนการตัด");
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

Json PhoneApp::resolveProposals(const Json &params)
{
    Project *p = openOne();
    if (!p) throw Refusal{noOpenProject};
    const qsizetype n = p->waiting.size();
    // "all", or 1-based numbers of the list as the user last saw it.
    auto chosen = [&](const char *key) {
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
            if (number < 1 || number > n) throw Refusal{QStringLiteral("ไม่มีข้อเสนอข้อ %1 (รออยู่ %2 ข้อ)").arg(number).arg(n)};
            picked.insert(qsizetype(number - 1));
        }
        return picked;
    };
    if (!params.contains("accept") && !params.contains("reject"))
        throw Refusal{QStringLiteral("บอกด้วยว่าจะรับ (accept) หรือไม่เอา (reject) ข้อไหน")};
    const std::set<qsizetype> accepted = chosen("accept");
    const std::set<qsizetype> rejected = chosen("reject");
    for (qsizetype i : accepted)
        if (rejected.count(i)) throw Refusal{QStringLiteral("ข้อ %1 อยู่ทั้งในรับและไม่เอา").arg(i + 1)};
    std::optional<QString> captions;
    if (params.contains("captions")) captions = text(params, "captions", {QStringLiteral("follow"), QStringLiteral("stay")});
    if (n == 0) throw Refusal{QStringLiteral("ไม่มีข้อเสนอที่รออยู่")};

    bool moves = false;
    for (qsizetype i : accepted) moves = moves || p->waiting[i].movesClips;
    // Captions are not bound to the clips: the user decides whether they move too.
    if (moves && !captions)
        throw Refusal{QStringLiteral("ASK_CAPTIONS  คำบรรยายไม่ได้ผูกกับคลิป · ให้คำบรรยายเลื่อนตามคลิปที่ถูกตัดหรือย้ายด้วยไหม หรือให้อยู่ที่เดิม?")};

    Json acceptedTexts = Json::array();
    Json rejectedTexts = Json::array();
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
    if (moves)
        parts << (*captions == QLatin1String("follow") ? QStringLiteral("คำบรรยายเลื่อนตามคลิปแล้ว")
                                                       : QStringLiteral("คำบรรยายอยู่ที่เดิม"));
    if (!accepted.empty() && p->poster) touch(p->id, std::nullopt);  // the edit shows on the poster
    return result(parts.join(QStringLiteral(" · ")));
}

Json PhoneApp::proposeEditOps(const Json &params)
{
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
        const QString kind = !op.is_object() ? QString()
                                              : JsonText::text(op, "op").value_or(JsonText::text(op, "type").value_or(QString()));
        if (kind.isEmpty()) {
            refused << QStringLiteral("ข้อ %1: ไม่รู้ว่าจะแก้อะไร (ต้องมี op)").arg(number);
            continue;
        }
        bool cuts = false;
        for (const char *w : cutWords) cuts = cuts || kind.contains(QLatin1String(w), Qt::CaseInsensitive);
        if (cuts && !mayCut) {
            refused << QStringLiteral("ข้อ %1: %2 เปลี่ยนการตัด ต้องตั้ง changes_cut=true").arg(number).arg(kind);
            continue;
        }
        const QString text = JsonText::text(op, "text").value_or(QString());
        QString line;
        if (kind.contains(QLatin1String("title")) && !text.isEmpty()) line = QStringLiteral("ใส่หัวข้อ ") + quoted(text);
        else if (kind.contains(QLatin1String("caption")) && !text.isEmpty()) line = QStringLiteral("แก้คำบรรยายเป็น ") + quoted(text);
        else if (kind.contains(QLatin1String("music"))) line = QStringLiteral("ใส่เพลง ") + JsonText::text(op, "sound").value_or(QStringLiteral("ที่เข้ากัน"));
        else line = kind + QStringLiteral(": ") + QString::fromStdString(op.dump(-1, ' ', false, Json::error_handler_t::replace));
        made.append({line, cuts});
    }
    p->waiting += made;
    emitEvent({{"event", "proposals"}, {"id", textValue(p->id)}, {"added", made.size()}, {"waiting", p->waiting.size()}});
    QStringList lines = {QStringLiteral("เป็นข้อเสนอแล้ว %1 รายการ · ไม่รับ %2 รายการ · รอผู้ใช้กดรับในแอป").arg(made.size()).arg(refused.size())};
    return result((lines + refused).join(QLatin1Char('\n')));
}
