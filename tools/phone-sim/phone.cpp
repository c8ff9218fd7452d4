#include "phone.h"

#include "link/crypto.h"
#include "link/error.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString unknownPairText = QStringLiteral("แอปไม่รู้จักคอมเครื่องนี้ · จับคู่ใหม่อีกครั้ง");
const QString unknownMethodText = QStringLiteral("แอปไม่รู้จักคำสั่งนี้: ");

QString drawCode()
{
    // Rejection sampling keeps every alphabet character equally likely.
    const auto &alphabet = LinkWire::alphabet();
    const int n = int(alphabet.size());
    const int limit = 256 - 256 % n;
    QString code;
    while (code.size() < 12) {
        for (char b : Crypto::randomBytes(32)) {
            const int v = static_cast<unsigned char>(b);
            if (v < limit && code.size() < 12) code.append(alphabet.at(v % n));
        }
    }
    return code;
}

Json text(const QString &s) { return JsonText::utf8(s); }

// Every key of an object except the ones named.
Json without(const Json &object, std::initializer_list<const char *> keys)
{
    Json out = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool skip = false;
        for (const char *k : keys) skip = skip || it.key() == k;
        if (!skip) out[it.key()] = it.value();
    }
    return out;
}

} // namespace

void emitEvent(const Json &event)
{
    const std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

Phone::Phone(PhoneOptions options) : m_options(std::move(options))
{
    if (m_options.code.isEmpty()) m_options.code = drawCode();
}

bool Phone::start()
{
    if (!loadState()) return false;
    m_fixtures = builtinFixtures();
    if (!m_options.fixturesFile.isEmpty()) {
        QFile file(m_options.fixturesFile);
        if (!file.open(QIODevice::ReadOnly)) {
            emitEvent({{"event", "error"}, {"reason", "cannot read the fixtures file"}});
            return false;
        }
        auto fixtures = JsonText::object(file.readAll());
        if (!fixtures) {
            emitEvent({{"event", "error"}, {"reason", "the fixtures file is not a JSON object"}});
            return false;
        }
        for (auto it = fixtures->begin(); it != fixtures->end(); ++it) {
            if (!it->is_object()) {
                emitEvent({{"event", "error"}, {"reason", "fixture " + it.key() + " is not an object"}});
                return false;
            }
            m_fixtures[it.key()] = it.value();
        }
    }

    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) serve(socket);
    });
    // IPv4 and IPv6 (dual stack), as a phone on a home network serves.
    if (!m_server.listen(QHostAddress::Any, m_options.port)) {
        emitEvent({{"event", "error"}, {"reason", "cannot listen: " + m_server.errorString().toStdString()}});
        return false;
    }
    const quint16 port = m_server.serverPort();

    if (m_options.readStdin) {
        m_stdin = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        connect(m_stdin.get(), &QSocketNotifier::activated, this, &Phone::readStdin);
    }

    auto ready = [this, port] {
        emitEvent({{"event", "ready"}, {"port", port}, {"code", text(m_options.code)},
                   {"name", text(m_options.name)}, {"device", text(m_options.device)}});
    };
    if (!m_options.publish) {
        ready();
        return true;
    }
    m_publisher = std::make_unique<ServicePublisher>(m_options.name, port);
    connect(m_publisher.get(), &ServicePublisher::established, this, ready);
    connect(m_publisher.get(), &ServicePublisher::failed, this, [this](const QString &error) {
        emitEvent({{"event", "error"}, {"reason", "cannot publish: " + JsonText::utf8(error)}});
        quit(1);
    });
    m_publisher->start();
    return true;
}

bool Phone::loadState()
{
    if (m_options.stateFile.isEmpty() || !QFileInfo::exists(m_options.stateFile)) return true;
    QFile file(m_options.stateFile);
    const auto pairs = file.open(QIODevice::ReadOnly) ? Store::decode(file.readAll()) : std::nullopt;
    if (!pairs) {
        emitEvent({{"event", "error"}, {"reason", "the state file is not a list of pairs"}});
        return false;
    }
    m_pairs = *pairs;
    return true;
}

bool Phone::saveState()
{
    // The same shape as the computer's pairing file, so a test can copy it
    // over; written as that file is (0600, atomically).
    return m_options.stateFile.isEmpty() || Store::replaceFile(m_options.stateFile, Store::encode(m_pairs)) == 0;
}

void Phone::newCode()
{
    m_options.code = drawCode();
    emitEvent({{"event", "code"}, {"code", text(m_options.code)}});
}

QCoro::Task<> Phone::serve(QTcpSocket *socket)
{
    auto channel = std::make_shared<LinkChannel>(socket);
    const int conn = ++m_lastConn;
    m_conns[conn] = Conn{channel, false};
    bool linked = false;
    QString reason;
    try {
        linked = co_await handshake(conn, channel);
        while (linked) {
            const QByteArray bytes = co_await channel->receive();
            auto message = JsonText::object(bytes);
            if (!message) throw LinkError(QStringLiteral("ข้อมูลผิดรูปแบบ"));
            if (JsonText::text(*message, "method")) {
                co_await answerRequest(conn, *channel, *message);
            } else if (message->contains("beat")) {
                emitEvent({{"event", "beat"}, {"conn", conn}});
            } else if (message->contains("job")) {
                Json event = {{"event", "answer"}, {"conn", conn}};
                for (auto it = message->begin(); it != message->end(); ++it)
                    if (!event.contains(it.key())) event[it.key()] = it.value();
                emitEvent(event);
            } else {
                emitEvent({{"event", "message"}, {"conn", conn}, {"message", *message}});
            }
        }
    } catch (...) {
        reason = describe(std::current_exception());
    }
    if (linked) emitEvent({{"event", "drop"}, {"conn", conn}, {"reason", text(reason)}});
    channel->cancel();
    m_conns.erase(conn);
    m_workers.removeAll(conn);
}

QCoro::Task<bool> Phone::handshake(int conn, std::shared_ptr<LinkChannel> channel)
{
    auto refuse = [conn](const QString &reason) {
        emitEvent({{"event", "refused"}, {"conn", conn}, {"reason", text(reason)}});
    };
    QString stage = QStringLiteral("opening: ");
    try {
        // Step 1: {"v", "mode", "id", "nonce"}, plain.
        auto opening = JsonText::object(co_await channel->receive());
        const auto mode = opening ? JsonText::text(*opening, "mode") : std::nullopt;
        const auto id = opening ? JsonText::text(*opening, "id") : std::nullopt;
        const auto nonceText = opening ? JsonText::text(*opening, "nonce") : std::nullopt;
        const auto clientNonce = nonceText ? JsonText::base64(*nonceText) : std::nullopt;
        const bool versionOK = opening && opening->contains("v") && (*opening)["v"].is_number_integer() && (*opening)["v"] == 1;
        if (!versionOK || !mode || (*mode != "pair" && *mode != "link") || !id || !clientNonce
            || clientNonce->size() != LinkWire::nonceSize) {
            refuse(QStringLiteral("bad opening message"));
            co_return false;
        }

        // Step 2: a server nonce, or an error text.
        const Pair *pair = nullptr;
        for (const Pair &p : m_pairs)
            if (p.id == *id) pair = &p;
        std::optional<QString> error = m_refuse;
        if (!error && *mode == "link" && !pair) error = unknownPairText;
        if (error) {
            // Events go out before the answer: once the computer has an answer,
            // the event is already printed.
            refuse(*error);
            const QByteArray refusal = LinkWire::json({{"error", text(*error)}});
            co_await channel->send(refusal);
            co_return false;
        }
        const QString codeUsed = m_options.code;
        const QByteArray secret = *mode == "pair" ? LinkWire::codeKey(codeUsed) : pair->key;
        const QString pairId = *mode == "pair" ? QString() : pair->id;
        const QByteArray serverNonce = LinkWire::newNonce();
        const QByteArray step2 = LinkWire::json({{"nonce", serverNonce.toBase64().toStdString()}});
        co_await channel->send(step2);
        const auto keys = LinkWire::sessionKeys(secret, *clientNonce, serverNonce);
        channel->sendKey = keys.s2c;
        channel->receiveKey = keys.c2s;

        // Step 3: the sealed hello. One that does not open ends the connection:
        // that is all a wrong code looks like to the computer.
        stage = QStringLiteral("hello: ");
        auto hello = JsonText::object(co_await channel->receive());
        if (!hello || !hello->contains("hello") || !(*hello)["hello"].is_object()) {
            refuse(QStringLiteral("bad hello"));
            co_return false;
        }
        const QString computer = JsonText::text((*hello)["hello"], "name").value_or(QString());

        // Step 4: the sealed hello answer.
        Json answer = Json::object();
        Json event;
        if (*mode == "pair") {
            if (codeUsed != m_options.code) {  // another computer used the code meanwhile
                refuse(QStringLiteral("the code was used already"));
                co_return false;
            }
            const Pair fresh{QUuid::createUuid().toString(QUuid::WithoutBraces), Crypto::randomBytes(LinkWire::keySize),
                             m_options.device};
            m_pairs.append(fresh);
            if (!saveState()) emitEvent({{"event", "error"}, {"reason", "cannot write the state file"}});
            newCode();
            answer = {{"pairID", text(fresh.id)}, {"key", fresh.key.toBase64().toStdString()}, {"device", text(m_options.device)}};
            event = {{"event", "pair"}, {"conn", conn}, {"pairID", text(fresh.id)}, {"device", text(m_options.device)},
                     {"name", text(computer)}};
        } else {
            answer = {{"device", text(m_options.device)}};
            event = {{"event", "link"}, {"conn", conn}, {"pairID", text(pairId)}, {"name", text(computer)}};
        }
        if (m_hello.contains(JsonText::utf8(*mode))) {
            const Json &overrides = m_hello[JsonText::utf8(*mode)];
            for (auto it = overrides.begin(); it != overrides.end(); ++it) {
                if (it->is_null()) answer.erase(it.key());
                else answer[it.key()] = it.value();
            }
        }
        emitEvent(event);
        const QByteArray step4 = LinkWire::json(answer);
        co_await channel->send(step4);
        co_return true;
    } catch (...) {
        refuse(stage + describe(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<> Phone::answerRequest(int conn, LinkChannel &channel, const Json &request)
{
    const std::string method = request["method"].get<std::string>();
    const Json id = request.contains("id") ? request["id"] : Json();
    const Json params = request.contains("params") ? request["params"] : Json::object();

    Json fields;
    if (method == "work") {
        m_conns[conn].worker = true;
        m_workers.removeAll(conn);
        m_workers.append(conn);
        emitEvent({{"event", "register"}, {"conn", conn}, {"id", id}, {"params", params}});
        fields = m_fixtures.contains("work") ? m_fixtures["work"] : Json{{"result", "ok"}};
    } else {
        emitEvent({{"event", "request"}, {"conn", conn}, {"id", id}, {"method", method}, {"params", params}});
        if (m_fixtures.contains(method)) {
            fields = m_fixtures[method];
        } else if (method == "layout_put" && params.contains("form") && params["form"].is_object()) {
            // Stores the set and hands it back, as the window expects.
            Json stored = params["form"];
            stored["said"] = "บันทึกชุดการจัดวางแล้ว";
            fields = {{"result", stored.dump()}};
        } else {
            fields = {{"error", JsonText::utf8(unknownMethodText) + method}};
        }
    }
    if (fields.contains("raw") && fields["raw"].is_string()) {
        const QByteArray raw = QByteArray::fromStdString(fields["raw"].get<std::string>());
        co_await channel.send(raw);
        co_return;
    }
    Json answer = {{"id", id}};
    for (auto it = fields.begin(); it != fields.end(); ++it) answer[it.key()] = it.value();
    co_await channel.send(LinkWire::json(answer));
}

void Phone::sendTo(int conn, const Json &message)
{
    auto it = m_conns.find(conn);
    if (it == m_conns.end()) return;
    std::shared_ptr<LinkChannel> channel = it->second.channel;
    const QByteArray bytes = LinkWire::json(message);
    [](std::shared_ptr<LinkChannel> channel, QByteArray bytes, int conn, Json message) -> QCoro::Task<> {
        try {
            co_await channel->send(bytes);
            emitEvent({{"event", "sent"}, {"conn", conn}, {"message", message}});
        } catch (...) {
            emitEvent({{"event", "error"}, {"conn", conn}, {"reason", "send failed: " + JsonText::utf8(describe(std::current_exception()))}});
        }
    }(channel, bytes, conn, message);
}

void Phone::dropAll()
{
    // Cancelling wakes every serving task, which then reports the drop.
    std::vector<std::shared_ptr<LinkChannel>> channels;
    for (auto &[conn, c] : m_conns) channels.push_back(c.channel);
    for (auto &channel : channels) channel->cancel();
}

void Phone::command(const Json &cmd)
{
    const auto name = JsonText::text(cmd, "cmd").value_or(QString());
    auto fail = [](const std::string &reason) { emitEvent({{"event", "error"}, {"reason", reason}}); };
    if (name == "job" || name == "cancel") {
        if (m_workers.isEmpty()) return fail("no registered worker connection");
        const Json message = name == "job" ? without(cmd, {"cmd"}) : Json{{"cancel", cmd.contains("job") ? cmd["job"] : Json()}};
        sendTo(m_workers.last(), message);
    } else if (name == "send") {
        // Any message, to one connection ("conn") or the newest worker.
        const int conn = cmd.contains("conn") && cmd["conn"].is_number_integer() ? cmd["conn"].get<int>()
                         : m_workers.isEmpty()                                    ? -1
                                                                                  : m_workers.last();
        if (!m_conns.count(conn) || !cmd.contains("message") || !cmd["message"].is_object()) return fail("nothing to send to");
        sendTo(conn, cmd["message"]);
    } else if (name == "answer") {
        const auto method = JsonText::text(cmd, "method");
        if (!method) return fail("answer needs a method");
        m_fixtures[JsonText::utf8(*method)] = without(cmd, {"cmd", "method"});
    } else if (name == "hello") {
        const auto mode = JsonText::text(cmd, "mode");
        if (!mode || !cmd.contains("answer") || !cmd["answer"].is_object()) return fail("hello needs a mode and an answer object");
        m_hello[JsonText::utf8(*mode)] = cmd["answer"];
    } else if (name == "refuse") {
        m_refuse = JsonText::text(cmd, "text");
    } else if (name == "drop") {
        dropAll();
    } else if (name == "ping") {
        // Lets a controller know every earlier event has been printed.
        emitEvent({{"event", "pong"}});
    } else if (name == "quit") {
        quit(0);
    } else {
        fail("unknown command");
    }
}

void Phone::readStdin()
{
    char buffer[65536];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {  // the controller went away
        m_stdin->setEnabled(false);
        quit(0);
        return;
    }
    m_stdinBuffer.append(buffer, n);
    qsizetype end;
    while ((end = m_stdinBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_stdinBuffer.left(end).trimmed();
        m_stdinBuffer.remove(0, end + 1);
        if (line.isEmpty()) continue;
        auto cmd = JsonText::object(line);
        if (!cmd) {
            emitEvent({{"event", "error"}, {"reason", "a command line is not a JSON object"}});
            continue;
        }
        command(*cmd);
    }
}

void Phone::quit(int code)
{
    dropAll();
    if (m_publisher) m_publisher->stop();
    m_server.close();
    // Let the cancelled tasks finish before the loop ends.
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
}
