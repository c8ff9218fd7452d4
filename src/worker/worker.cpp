#include "worker.h"
#include "link/wire.h"

#include "link/crypto.h"
#include "link/discovery.h"
#include "link/error.h"
#include "link/linklog.h"
#include "link/store.h"
#include "link/text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTime>
#include <QUuid>

#include <cstdio>

namespace {

const QString offText = QStringLiteral("ปิดอยู่");
const QString searchingText = QStringLiteral("กำลังหาแอป Quillora…");
const QString readyText = QStringLiteral("พร้อมคิดงานให้แอป (Claude Code)");
const QString thinkingText = QStringLiteral("กำลังคิดงานให้แอป…");
const QString notFoundText =
    QStringLiteral("ไม่พบ Claude Code ในคอมเครื่องนี้ (ติดตั้งและล็อกอินก่อน: claude.com/product/claude-code)");
const QString waitingPrefix =
    QStringLiteral("ยังไม่เจอแอป · เปิด Quillora บน iPhone/iPad ค้างหน้าจอไว้ และเปิดสวิตช์เชื่อมกับคอม (");

constexpr int logLimit = 30;
constexpr double browseSeconds = 3.0;

// A job's pictures; a value that is not a list of objects holding only texts
// throws the whole list away.
QList<ClaudeRun::Picture> readPictures(const Json &message)
{
    auto it = message.find("pictures");
    if (it == message.end() || !it->is_array()) return {};
    QList<ClaudeRun::Picture> pictures;
    for (const Json &entry : *it) {
        if (!entry.is_object()) return {};
        for (const auto &value : entry)
            if (!value.is_string()) return {};
        pictures.append({JsonText::text(entry, "data"), JsonText::text(entry, "label"), JsonText::text(entry, "type")});
    }
    return pictures;
}

// Built outside the coroutines (g++ 12 mishandles braced JSON there).
QByteArray registrationMessage()
{
    return LinkWire::json(Json{{"id", 0}, {"method", "work"}, {"params", {{"engine", "Claude Code"}}}});
}

QByteArray beatMessage() { return LinkWire::json(Json{{"beat", true}}); }

Json successAnswer(const QString &id, const QString &text, const QString &model)
{
    return Json{{"job", JsonText::utf8(id)},
                {"text", JsonText::utf8(text)},
                {"model", JsonText::utf8(QStringLiteral("claude-code:") + model)}};
}

Json errorAnswer(const QString &id, const QString &error)
{
    return Json{{"job", JsonText::utf8(id)}, {"error", JsonText::utf8(error)}};
}

} // namespace

Worker &Worker::shared()
{
    // Never destroyed: it lives as long as the program, past the event loop.
    static Worker *const instance = new Worker();
    return *instance;
}

Worker::Worker() : Worker(findClaude()) {}

Worker::Worker(std::optional<QString> claude, QObject *parent)
    : QObject(parent), m_status(offText), m_claude(claude.value_or(QString()))
{
    ClaudeRun::ignoreBrokenPipes();
}

Worker::~Worker()
{
    stop();
}

void Worker::setClaude(std::optional<QString> claude)
{
    QString value = claude.value_or(QString());
    if (value == m_claude) return;
    m_claude = std::move(value);
    emit claudeChanged();
}

void Worker::setStatus(const QString &s)
{
    if (m_status == s) return;
    m_status = s;
    emit statusChanged();
}

void Worker::setIsOn(bool on)
{
    if (m_isOn == on) return;
    m_isOn = on;
    emit isOnChanged();
}

void Worker::note(const QString &text)
{
    ++m_noteCount;
    const QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + text;
    m_log.prepend(line);
    LinkLog::add(QStringLiteral("AI บนคอม · ") + text);
    if (m_log.size() > logLimit) m_log.removeLast();
    emit logChanged();
    emit noted(line);
}

void Worker::clearLog()
{
    if (m_log.isEmpty()) return;
    m_log.clear();
    emit logChanged();
}

// Ends the current session at once: its connection and heartbeat go now, so
// a pending receive fails instead of living on; every run's processes are
// ended and jobs that have not started their child will not start it.
void Worker::stop()
{
    if (auto session = std::exchange(m_session, nullptr)) {
        session->token.cancel();
        if (session->channel) session->channel->cancel();
        if (auto link = session->link) {
            link->channel->cancel();
            link->beat.cancel();
        }
    }
    const auto groups = m_running.values();
    m_running.clear();
    for (const QPointer<ChildGroup> &group : groups)
        if (group) group->end();
    m_cancelledEarly.unite(m_waiting);
}

void Worker::set(bool on)
{
    setIsOn(on);
    stop();
    if (!on) {
        setStatus(offText);
        return;
    }
    if (m_claude.isEmpty()) {
        setStatus(notFoundText);
        setIsOn(false);
        return;
    }
    m_session = std::make_shared<Session>();
    loop(m_session);
}

bool Worker::isConnected() const
{
    return m_isOn && m_session && m_session->link && !m_session->link->channel->isCancelled();
}

QCoro::Task<void> Worker::loop(std::shared_ptr<Session> session)
{
    // Once the session is cancelled (switched off or restarted, or this worker
    // destroyed) nothing here touches the worker again.
    while (!session->token.isCancelled()) {
        setStatus(searchingText);
        std::exception_ptr failure;
        std::shared_ptr<Link> link;
        try {
            std::shared_ptr<LinkChannel> channel = co_await open(session, m_timing.open);
            if (!channel) co_return;
            link = std::make_shared<Link>();
            link->channel = channel;
            session->link = link;
            // A job from an earlier connection may still be running.
            setStatus(m_jobs > 0 ? thinkingText : readyText);
            note(QStringLiteral("เชื่อมกับแอปแล้ว รอรับงาน"));
            heartbeat(link, m_timing.beat);
            for (;;) {
                const QByteArray bytes = co_await channel->receive();
                if (session->token.isCancelled()) break;
                const std::optional<Json> message = JsonText::object(bytes);
                if (!message) throw LinkError(QStringLiteral("ข้อมูลผิดรูปแบบ"));
                handle(*message, link);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (link) {
            link->channel->cancel();
            link->beat.cancel();
        } else if (session->channel) {
            session->channel->cancel();
        }
        if (session->token.isCancelled()) co_return;
        session->channel.reset();
        session->link.reset();
        if (m_status.startsWith(QStringLiteral("พร้อม")) || m_status.startsWith(QStringLiteral("กำลังคิด")))
            note(QStringLiteral("การเชื่อมหลุด กำลังต่อใหม่"));
        setStatus(waitingPrefix + describe(failure) + u')');
        co_await async::sleep(m_timing.pause, &session->token);
    }
}

QCoro::Task<std::shared_ptr<LinkChannel>> Worker::open(std::shared_ptr<Session> session, std::chrono::milliseconds bound)
{
    const QList<SavedPair> pairs = Store::read();
    if (pairs.isEmpty()) throw LinkError(QStringLiteral("ยังไม่ได้จับคู่"));
    const QList<Endpoint> found = co_await browse(browseSeconds);
    if (session->token.isCancelled()) co_return std::shared_ptr<LinkChannel>();
    if (found.isEmpty()) throw LinkError(QStringLiteral("ไม่เจอในเครือข่าย"));

    const QByteArray registration = registrationMessage();
    const QString mode = QStringLiteral("link");
    std::exception_ptr last;
    for (const Endpoint &endpoint : found) {
        for (const SavedPair &pair : pairs) {
            std::shared_ptr<LinkChannel> channel;
            try {
                // Switching off cancels the session, which ends a handshake
                // still under way at once.
                Connection connection = co_await ::connect(endpoint, mode, pair.id, pair.key, &session->token, bound);
                channel = connection.channel;
                if (session->token.isCancelled()) {
                    channel->cancel();
                    co_return std::shared_ptr<LinkChannel>();
                }
                session->channel = channel;
                co_await channel->send(registration);
                const QByteArray reply = co_await channel->receive();
                if (session->token.isCancelled()) {
                    channel->cancel();
                    co_return std::shared_ptr<LinkChannel>();
                }
                // Any object counts as accepted, one carrying "error" too.
                if (JsonText::object(reply)) co_return channel;
                throw LinkError(QStringLiteral("ข้อมูลผิดรูปแบบ"));
            } catch (...) {
                last = std::current_exception();
            }
            if (channel) channel->cancel();
            if (session->token.isCancelled()) co_return std::shared_ptr<LinkChannel>();
        }
    }
    std::rethrow_exception(last);
}

QCoro::Task<void> Worker::heartbeat(std::shared_ptr<Link> link, std::chrono::milliseconds every)
{
    // Touches only its own connection, so it may outlive the worker.
    const QByteArray beat = beatMessage();
    while (!link->beat.isCancelled()) {
        co_await async::sleep(every, &link->beat);
        try {
            co_await link->channel->send(beat);
        } catch (...) {
            // The loop's pending receive fails with it and reconnects.
            link->channel->cancel();
            co_return;
        }
    }
}

void Worker::handle(const Json &message, const std::shared_ptr<Link> &link)
{
    if (const auto id = JsonText::text(message, "cancel")) {
        cancelJob(*id);
        return;
    }
    const auto id = JsonText::text(message, "job");
    if (!id) return;
    m_waiting.insert(*id);
    // Each job is a task of its own; the receive loop goes on at once.
    QMetaObject::invokeMethod(
        this, [this, id = *id, message, link] { answer(id, message, link); }, Qt::QueuedConnection);
}

void Worker::cancelJob(const QString &id)
{
    const auto groups = m_running.values(id);
    for (const QPointer<ChildGroup> &group : groups)
        if (group) group->end();
    if (groups.isEmpty() && m_waiting.contains(id)) m_cancelledEarly.insert(id);
}

QCoro::Task<void> Worker::answer(QString id, Json message, std::shared_ptr<Link> link)
{
    QPointer<Worker> self(this);
    const QString system = JsonText::text(message, "system").value_or(QString());
    const QString user = JsonText::text(message, "user").value_or(QString());
    const QString schema = JsonText::text(message, "schema").value_or(QStringLiteral("{}"));
    const QString alias = ClaudeRun::modelAlias(JsonText::text(message, "model").value_or(QString()));
    const QList<ClaudeRun::Picture> pictures = readPictures(message);

    QString received = QStringLiteral("รับงาน · ") + QString::number(LinkText::count(user) + LinkText::count(system)) +
                       QStringLiteral(" ตัวอักษร");
    if (!pictures.isEmpty()) received += QStringLiteral(" · ") + QString::number(pictures.size()) + QStringLiteral(" ภาพ");
    note(received + QStringLiteral(" · ") + alias);

    ++m_jobs;
    if (isConnected()) setStatus(thinkingText);
    QElapsedTimer clock;
    clock.start();

    RunRequest request{id, system, user, pictures, schema, alias};
    const RunResult result = co_await runClaude(std::move(request));

    // An answer the channel would refuse becomes an error answer, so the phone
    // is not left waiting (checked here: a refused sealed frame would still
    // use up its counter).
    std::optional<QString> failure;
    if (!result.ok) failure = result.text;
    QByteArray reply = LinkWire::json(result.ok ? successAnswer(id, result.text, result.model) : errorAnswer(id, result.text));
    const qsizetype overhead = link->channel->sendKey ? Crypto::overhead : 0;
    if (reply.size() + overhead > LinkChannel::maxPayload) {
        failure = QStringLiteral("ข้อมูลใหญ่เกินไป");
        reply = LinkWire::json(errorAnswer(id, *failure));
    }

    if (self) {
        // The ready text comes back once no job at all is running.
        if (--m_jobs == 0 && isConnected()) setStatus(readyText);
        if (!failure) {
            char seconds[64];
            std::snprintf(seconds, sizeof seconds, "%.0f", clock.elapsed() / 1000.0);
            note(QStringLiteral("ตอบแล้ว · ") + QString::fromLatin1(seconds) + QStringLiteral(" วิ · ") +
                 QString::number(LinkText::count(result.text)) + QStringLiteral(" ตัวอักษร"));
        } else {
            note(QStringLiteral("ไม่สำเร็จ: ") + *failure);
        }
    }
    try {
        co_await link->channel->send(reply);
    } catch (...) {
        // A failed answer is dropped: no note, no retry.
    }
}

QCoro::Task<Worker::RunResult> Worker::write(QString system, QString user, QString model)
{
    // Built before the await: g++ 12 destroys a braced temporary twice there.
    RunRequest request{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), system, user, {}, QString(), model};
    RunResult result = co_await runClaude(std::move(request));
    co_return result;
}

std::optional<QString> Worker::findClaude()
{
    for (const QString &path : ClaudeRun::searchPaths(QDir::homePath())) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable()) return path;
    }
    return std::nullopt;
}

namespace {

// What one child said and how far it got; filled by its signals. Of
// standard error only what a failure text can show is kept.
struct ChildIO {
    QByteArray out;
    LinkText::Utf8Head err{ClaudeRun::shownCharacters};
    async::Deferred<bool> started;
    async::Deferred<> finished;
};

struct DeleteLater {
    void operator()(QObject *o) const { o->deleteLater(); }
};

} // namespace

void Worker::runEnded()
{
    if (--m_runs > 0) return;
    // Told once the ending run's caller has taken its result, too.
    QMetaObject::invokeMethod(
        this, [this] {
            if (m_runs == 0) emit runsEnded();
        },
        Qt::QueuedConnection);
}

QCoro::Task<Worker::RunResult> Worker::runClaude(RunRequest request)
{
    QPointer<Worker> self(this);
    ++m_runs;
    // Counts the run as ended whichever way it returns.
    struct Ended {
        QPointer<Worker> worker;
        ~Ended()
        {
            if (worker) worker->runEnded();
        }
    } ended{self};

    // Whether the phone cancelled this job before its child could start.
    const bool cancelledEarly = m_cancelledEarly.remove(request.id);
    m_waiting.remove(request.id);

    if (m_claude.isEmpty()) co_return RunResult{false, QStringLiteral("ไม่พบ Claude Code"), {}};
    const QString claude = m_claude;
    const std::chrono::milliseconds grace = m_timing.grace;

    // A fresh private folder (0700) with a random suffix: a name in a shared
    // temporary folder can then be neither taken in advance nor shared by two
    // runs with equal ids. Without it the child cannot start (it never runs
    // in a folder someone else may have made).
    QDir().mkpath(QDir::tempPath());
    QTemporaryDir made(QDir::tempPath() + QStringLiteral("/quillora-link-") + ClaudeRun::safeName(request.id) +
                       QStringLiteral("-XXXXXX"));
    made.setAutoRemove(false);
    const QString folder = made.isValid() ? made.path() : QString();
    const auto removeFolder = [folder] {
        if (!folder.isEmpty()) ClaudeRun::removeTree(folder);
    };

    QByteArray line;
    try {
        line = QByteArray::fromStdString(
            ClaudeRun::request(request.user, request.pictures).dump(-1, ' ', false, Json::error_handler_t::strict));
        line += '\n';
    } catch (...) {
        removeFolder();
        co_return RunResult{false, QStringLiteral("เตรียมคำขอไม่ได้"), {}};
    }

    if (cancelledEarly) {
        // As if its child had been terminated at once: no output at all.
        removeFolder();
        co_return ClaudeRun::readResult({}, {}, request.model);
    }
    if (folder.isEmpty()) co_return RunResult{false, QStringLiteral("เปิด Claude Code ไม่ได้: ") + made.errorString(), {}};

    std::unique_ptr<QProcess, DeleteLater> child(new QProcess);
    child->setProgram(claude);
    child->setArguments(ClaudeRun::arguments(request.system, request.schema, request.model));
    child->setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), ClaudeRun::childPath(claude, environment.value(QStringLiteral("PATH"))));
    child->setProcessEnvironment(environment);
    // The child leads a process group of its own: ending the run ends
    // everything it started, not only the child itself.
    child->setChildProcessModifier(&ChildGroup::lead);
    ChildGroup *group = new ChildGroup(grace, child.get());

    // Both pipes are read as data comes, so neither can fill up and stall the
    // child. The ends are handed over queued, outside the child's own signals.
    auto io = std::make_shared<ChildIO>();
    QProcess *p = child.get();
    connect(p, &QProcess::readyReadStandardOutput, p, [p, io] { io->out += p->readAllStandardOutput(); });
    connect(p, &QProcess::readyReadStandardError, p, [p, io] { io->err.append(p->readAllStandardError()); });
    // The group is known from the moment the child runs (by then it leads
    // its group); a child that exits at once leaves no id later.
    connect(p, &QProcess::started, group, [p, group] { group->started(p->processId()); });
    connect(p, &QProcess::started, p, [io] { io->started.resolve(true); }, Qt::QueuedConnection);
    connect(p, &QProcess::errorOccurred, p, [io](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) io->started.resolve(false);
    }, Qt::QueuedConnection);
    connect(p, &QProcess::finished, p, [io] { io->finished.resolve(); }, Qt::QueuedConnection);

    p->start(QIODevice::ReadWrite);
    // Recorded at once, so a cancel during start-up reaches it too.
    m_running.insert(request.id, group);
    const bool started = co_await io->started;
    if (!started) {
        if (self) m_running.remove(request.id, group);
        removeFolder();
        co_return RunResult{false, QStringLiteral("เปิด Claude Code ไม่ได้: ") + p->errorString(), {}};
    }

    // QProcess writes as the pipe takes it; a child that exits before taking
    // it all only ends the write (broken pipes are ignored).
    p->write(line);
    p->closeWriteChannel();
    co_await io->finished;
    io->out += p->readAllStandardOutput();
    io->err.append(p->readAllStandardError());

    // Whatever the child left running goes too, before its folder does.
    co_await group->finish();
    if (self) m_running.remove(request.id, group);
    removeFolder();
    co_return ClaudeRun::readResult(io->out, io->err.text(), request.model);
}
