/*
 * Runs the phone simulator program as a child process and talks to it in JSON lines. send() writes
 * one command per line to its stdin. readOutput() turns each line it prints into an event and
 * stores it twice: in m_all, the history behind events() and requests(), and in m_pending, the
 * queue that take() consumes. waitFor() and event() alternate readOutput() and take(), sleeping on
 * eventArrived or a timer, so events only arrive while a Qt event loop runs. start() must see a
 * "ready" event, which sets port() and code(). The state file is the phone's pairs file, read and
 * written directly.
 */
#include "support/phone_sim.h"

#include "link/async.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace testing_support {

PhoneSim::PhoneSim() : PhoneSim(Options{}) {}

PhoneSim::PhoneSim(Options options) : m_options(std::move(options))
{
    // The default state file lives in m_dir, which this object owns, so it survives stop() and
    // start() but is removed with the object.
    if (m_options.stateFile.isEmpty()) m_options.stateFile = m_dir.filePath(QStringLiteral("phone-state.json"));
    // Its standard error still reaches ours, and is kept for errors().
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray bytes = m_process.readAllStandardError();
        m_errors += bytes;
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &PhoneSim::readOutput);
    // Program exit also raises eventArrived. A waiting loop then wakes, sees that isRunning() is
    // false and returns none at once instead of waiting out its timer.
    connect(&m_process, &QProcess::finished, this, &PhoneSim::eventArrived);
}

PhoneSim::~PhoneSim()
{
    if (isRunning()) stop(5000);
}

QString PhoneSim::executable()
{
    // If QUILLORA_BUILD_DIR is unset, the variable reads as empty and the path begins at "/tools".
    return qEnvironmentVariable("QUILLORA_BUILD_DIR") + QStringLiteral("/tools/phone-sim/quillora-phone-sim");
}

bool PhoneSim::isRunning() const { return m_process.state() != QProcess::NotRunning; }

bool PhoneSim::start(int timeoutMs)
{
    // Only the error text and any partial line from an earlier run are dropped here. m_all and
    // m_pending are kept.
    m_failure.clear();
    m_buffer.clear();
    QStringList args{QStringLiteral("--name"), m_options.name, QStringLiteral("--state"), m_options.stateFile,
                     QStringLiteral("--port"), QString::number(m_options.port)};
    if (!m_options.code.isEmpty()) args << QStringLiteral("--code") << m_options.code;
    if (!m_options.device.isEmpty()) args << QStringLiteral("--device") << m_options.device;
    if (!m_options.fixturesFile.isEmpty()) args << QStringLiteral("--fixtures") << m_options.fixturesFile;
    if (!m_options.publish) args << QStringLiteral("--no-publish");
    if (!m_options.trusted) args << QStringLiteral("--untrusted");
    // The seconds go as a decimal number, so 0.5 is passed as "0.5".
    if (m_options.allowTimeout) args << QStringLiteral("--allow-timeout") << QString::number(*m_options.allowTimeout);
    if (m_options.workSeconds) args << QStringLiteral("--work-seconds") << QString::number(*m_options.workSeconds);
    // extraArgs come last, after every option built from the fields above.
    args << m_options.extraArgs;

    m_process.start(executable(), args);
    // This only confirms the launch. Readiness is the "ready" event below.
    if (!m_process.waitForStarted(timeoutMs)) {
        m_failure = QStringLiteral("cannot start %1: %2").arg(executable(), m_process.errorString());
        return false;
    }
    auto ready = waitFor(QStringLiteral("ready"), timeoutMs);
    if (!ready) {
        // The message tells a program still running without a ready event apart from one that
        // already exited. Each "error" event it printed is then appended, dumped, after " · ".
        m_failure = isRunning() ? QStringLiteral("no ready event in time") : QStringLiteral("the program ended before it was ready");
        for (const Json &e : events(QStringLiteral("error"))) m_failure += QStringLiteral(" · ") + QString::fromStdString(e.dump());
        return false;
    }
    // The ready event must carry a numeric "port". With port 0 in the options, this is the port
    // the program actually chose.
    m_port = quint16((*ready)["port"].get<int>());
    // A ready event without a code leaves code() empty. Later "code" events replace it in
    // readOutput().
    m_code = JsonText::text(*ready, "code").value_or(QString());
    return true;
}

void PhoneSim::stop(int timeoutMs)
{
    if (!isRunning()) return;
    send({{"cmd", "quit"}});
    // Closing stdin after "quit" lets the program also see end of input. If it still has not
    // exited in time, it is killed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(timeoutMs)) kill();
    // Drains the lines printed just before exit, so events() includes them.
    readOutput();
}

void PhoneSim::kill()
{
    if (!isRunning()) return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

Json PhoneSim::state() const
{
    QFile file(m_options.stateFile);
    // A missing or unreadable file gives an empty array. Content is parsed without throwing, so
    // malformed text gives a value that is not an array.
    if (!file.open(QIODevice::ReadOnly)) return Json::array();
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

void PhoneSim::writeState(const Json &pairs) const
{
    QFile file(m_options.stateFile);
    // If the file cannot be opened, nothing is written and nothing is reported.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QByteArray::fromStdString(pairs.dump()));
}

void PhoneSim::pairWith(const SavedPair &pair) const
{
    QFile file(m_options.stateFile);
    // The phone's file gets Store::encode of the single pair and Store::save writes the computer's
    // pairing file, so both sides hold exactly this pair.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(Store::encode({pair}));
    Store::save({pair});
}

std::vector<Json> PhoneSim::requests(const QString &method) const
{
    const std::string name = JsonText::utf8(method);
    std::vector<Json> out;
    for (const Json &e : m_all)
        if (e.value("event", "") == "request" && e.value("method", "") == name) out.push_back(e.value("params", Json()));
    return out;
}

void PhoneSim::send(const Json &command)
{
    // A command sent while the program is not running is dropped silently.
    if (!isRunning()) return;
    // One compact JSON value per line; the program splits commands on the newline.
    m_process.write(QByteArray::fromStdString(command.dump() + "\n"));
    m_process.waitForBytesWritten(5000);
}

void PhoneSim::answer(const QString &method, const Json &fields)
{
    Json command = {{"cmd", "answer"}, {"method", JsonText::utf8(method)}};
    // The keys of fields are copied onto the command and overwrite any of the same name.
    // answer("get_project", {{"result","x"}}) sends
    // {"cmd":"answer","method":"get_project","result":"x"}.
    for (auto it = fields.begin(); it != fields.end(); ++it) command[it.key()] = it.value();
    send(command);
    // The command and the next request reach the phone on different pipes:
    // wait until it has taken the command, so the request meets the answer.
    if (isRunning()) sync();
}

void PhoneSim::touch(const QString &id, std::optional<bool> poster)
{
    Json command = {{"cmd", "touch"}, {"id", JsonText::utf8(id)}};
    // "poster" is sent only when given, so an empty optional is different from false.
    if (poster) command["poster"] = *poster;
    send(command);
}

void PhoneSim::setWork(const std::optional<QString> &text)
{
    Json command = {{"cmd", "work"}};
    // Without text the command has no "text" key.
    if (text) command["text"] = JsonText::utf8(*text);
    send(command);
}

void PhoneSim::openOnPhone(const std::optional<QString> &id)
{
    Json command = {{"cmd", "open"}};
    // Without an id the command has no "id" key.
    if (id) command["id"] = JsonText::utf8(*id);
    send(command);
}

void PhoneSim::readOutput()
{
    // Output can stop in the middle of a line. The tail stays in m_buffer until its newline
    // arrives.
    m_buffer += m_process.readAllStandardOutput();
    qsizetype end;
    bool any = false;
    // Each complete line is handled once. With the buffer {"event":"a"}\n{"ev, one event is taken
    // and {"ev remains.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        Json event = Json::parse(line.constBegin(), line.constEnd(), nullptr, false);
        // Lines that are not JSON objects are warned about and dropped. They never reach m_all or
        // m_pending.
        if (!event.is_object()) {
            qWarning("phone-sim printed a line that is not a JSON object: %s", line.constData());
            continue;
        }
        // code() follows only events named "code" that carry a code. The ready event's code is
        // taken in start().
        if (auto code = JsonText::text(event, "code"); code && JsonText::text(event, "event") == QStringLiteral("code"))
            m_code = *code;
        m_all.append(event);
        m_pending.push_back(std::move(event));
        any = true;
    }
    // One signal per batch of lines, and none when only a partial line or only rejected lines came
    // in.
    if (any) emit eventArrived();
}

std::optional<Json> PhoneSim::take(const QString &name, const Match &match)
{
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        // An empty name matches every event, and an empty match accepts every event.
        if (!name.isEmpty() && JsonText::text(*it, "event") != name) continue;
        if (match && !match(*it)) continue;
        Json found = std::move(*it);
        // Returning right after erase means the invalidated iterator is never used again.
        m_pending.erase(it);
        return found;
    }
    return std::nullopt;
}

std::optional<Json> PhoneSim::waitFor(const QString &name, int timeoutMs, Match match)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(timeoutMs);
    QEventLoop loop;
    connect(this, &PhoneSim::eventArrived, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (;;) {
        // Reading before the first wait catches output that is already buffered, so no wait is
        // needed for it.
        readOutput();
        if (auto found = take(name, match)) return found;
        // A single-shot timer is inactive once it has fired. Events read before the program exited
        // are still found by take() above.
        if (!timer.isActive() || !isRunning()) return std::nullopt;
        // exec() returns on a new batch, on exit or at the time-out. An event that does not match
        // simply leads to another turn.
        loop.exec();
    }
}

QCoro::Task<std::optional<Json>> PhoneSim::event(QString name, int timeoutMs, Match match)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(timeoutMs);
    for (;;) {
        readOutput();
        if (auto found = take(name, match)) co_return found;
        if (!timer.isActive() || !isRunning()) co_return std::nullopt;
        async::Deferred<> wake;
        // Each turn uses a fresh Deferred and fresh connections. They are removed after the wake,
        // so a later signal cannot resolve an old wait.
        auto a = connect(this, &PhoneSim::eventArrived, this, [wake]() mutable { wake.resolve(); });
        auto b = connect(&timer, &QTimer::timeout, this, [wake]() mutable { wake.resolve(); });
        co_await wake;
        disconnect(a);
        disconnect(b);
    }
}

bool PhoneSim::sync(int timeoutMs)
{
    // The program handles stdin in order, so reading "pong" means every line it printed before the
    // ping has been read too.
    send({{"cmd", "ping"}});
    return waitFor(QStringLiteral("pong"), timeoutMs).has_value();
}

QList<Json> PhoneSim::events(const QString &name) const
{
    QList<Json> out;
    // Taken events are included, since m_all is never trimmed.
    for (const Json &e : m_all)
        if (name.isEmpty() || JsonText::text(e, "event") == name) out.append(e);
    return out;
}

} // namespace testing_support
