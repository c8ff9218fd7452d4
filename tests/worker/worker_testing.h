#pragma once

// Shared pieces of the worker's tests: the stand-in claude on a temporary
// HOME, scoped environment variables, waiting on the event loop, and a phone
// of the test's own (a loopback server that does the phone's side of the
// handshake and records what the worker sends).

#include "support/fake_discovery.h"
#include "link/channel.h"
#include "link/crypto.h"
#include "link/store.h"
#include "link/wire.h"
#include "link/discovery.h"
#include "link/error.h"
#include "support/testing.h"
#include "worker/worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <optional>

namespace worker_testing {

using testing_support::waitUntil;

// Lets the event loop run for a while (only to give a wrong behaviour the
// chance to show; never to wait for a right one).
inline void spin(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had) qputenv(m_name, m_old);
        else qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

// What one run of the stand-in claude was given.
struct Invocation {
    qint64 pid = 0;
    qint64 group = 0;  // its process group
    qint64 child = 0;  // its background child, when it started one
    QStringList argv;
    QString cwd;
    QString cwdMode;
    QByteArray path;
    QByteArray stdinBytes;
};

// A temporary HOME with the stand-in claude in ~/.local/bin and a folder
// where each of its runs records what it got.
class ClaudeHome {
public:
    ClaudeHome()
    {
        QDir(home.path()).mkpath(QStringLiteral(".local/bin"));
        claude = home.path() + QStringLiteral("/.local/bin/claude");
        QFile::link(QStringLiteral(FAKE_CLAUDE), claude);
        record = home.path() + QStringLiteral("/record");
        QDir().mkpath(record);
        recordEnv = std::make_unique<ScopedEnv>("FAKE_CLAUDE_RECORD", record.toUtf8());
    }

    // A file in the temporary HOME with these bytes; returns its path.
    QString file(const QString &name, const QByteArray &bytes) const
    {
        const QString path = home.path() + u'/' + name;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
        return path;
    }

    QList<Invocation> invocations() const
    {
        QList<Invocation> all;
        for (const QString &pid : QDir(record).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString dir = record + u'/' + pid;
            auto read = [&](const char *name) {
                QFile f(dir + u'/' + QLatin1String(name));
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            };
            Invocation inv;
            inv.pid = pid.toLongLong();
            inv.group = read("group").toLongLong();
            inv.child = read("child").toLongLong();
            const QByteArray args = read("argv");
            QList<QByteArray> parts = args.split('\0');
            if (!parts.isEmpty()) parts.removeLast();  // every argument ends in NUL
            for (const QByteArray &a : parts) inv.argv << QString::fromUtf8(a);
            inv.cwd = QString::fromUtf8(read("cwd"));
            inv.cwdMode = QString::fromUtf8(read("cwdmode"));
            inv.path = read("path");
            inv.stdinBytes = read("stdin");
            all << inv;
        }
        return all;
    }

    // How many runs have read their request (and may now wait to be killed).
    int readyCount() const
    {
        int n = 0;
        for (const QString &pid : QDir(record).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo::exists(record + u'/' + pid + QStringLiteral("/ready"))) ++n;
        return n;
    }

    // The first process of any run (the stand-in or its background child)
    // that still runs; one that exited and only waits to be collected is gone.
    std::optional<qint64> processLeft() const
    {
        for (const Invocation &run : invocations())
            for (qint64 pid : {run.pid, run.child})
                if (pid > 0 && runs(pid)) return pid;
        return std::nullopt;
    }
    static bool runs(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return false;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && line.mid(close + 2, 1) != "Z";
    }

    // Run folders left in the temporary directory.
    QStringList runFolders() const
    {
        return QDir(home.path() + QStringLiteral("/tmp")).entryList({QStringLiteral("quillora-link-*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
    }

    testing_support::TempHome home;
    QString claude;
    QString record;
    std::unique_ptr<ScopedEnv> recordEnv;
};

// The phone's side of the link on a loopback port.
class TestPhone {
public:
    struct Peer {
        std::shared_ptr<LinkChannel> channel;
        std::optional<Json> registration;
        QList<Json> messages;  // everything after the registration, in order
        bool ended = false;
    };

    TestPhone() : m_state(std::make_shared<State>())
    {
        m_state->key = QByteArray(32, '\x5a');
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) serve(m_state, socket);
        });
    }
    ~TestPhone()
    {
        m_server.close();
        for (const auto &peer : m_state->peers) peer->channel->cancel();
    }

    quint16 port() const { return m_server.serverPort(); }
    SavedPair pair() const { return {m_state->pairId, m_state->key, QStringLiteral("Test iPad")}; }
    // What the phone answers the registration with (raw frame bytes); null
    // closes the connection instead, and empty never answers.
    void setRegistrationReply(const QByteArray &bytes) { m_state->reply = bytes; }

    int connections() const { return int(m_state->peers.size()); }
    std::shared_ptr<Peer> peer(int i = -1) const
    {
        const qsizetype at = i < 0 ? m_state->peers.size() - 1 : i;
        if (at < 0 || at >= m_state->peers.size()) return nullptr;
        return m_state->peers.at(at);
    }
    bool registered(int i = -1) const { return peer(i) && peer(i)->registration.has_value(); }

    // Sends messages on the latest connection in one go: their frames leave
    // together, so the worker reads them back to back.
    void send(const QList<Json> &messages)
    {
        auto p = peer();
        if (!p) return;
        for (const Json &m : messages) sendOne(p->channel, LinkWire::json(m));
    }
    void sendRaw(const QByteArray &bytes)
    {
        if (auto p = peer()) sendOne(p->channel, bytes);
    }
    // Closes the latest connection, like the phone app going away.
    void drop()
    {
        if (auto p = peer()) p->channel->cancel();
    }

    // Messages of the latest connection that carry key (e.g. "job", "beat").
    QList<Json> messagesWith(const char *key, int i = -1) const
    {
        QList<Json> found;
        if (auto p = peer(i))
            for (const Json &m : p->messages)
                if (m.contains(key)) found << m;
        return found;
    }
    std::optional<Json> answerFor(const QString &id, int i = -1) const
    {
        for (const Json &m : messagesWith("job", i))
            if (JsonText::text(m, "job") == id) return m;
        return std::nullopt;
    }

private:
    struct State {
        QString pairId = QStringLiteral("pair-1");
        QByteArray key;
        QByteArray reply = LinkWire::json(Json{{"result", "ok"}});
        QList<std::shared_ptr<Peer>> peers;
    };

    static void sendOne(std::shared_ptr<LinkChannel> channel, QByteArray bytes)
    {
        [](std::shared_ptr<LinkChannel> ch, QByteArray b) -> QCoro::Task<void> {
            try {
                co_await ch->send(b);
            } catch (...) {
            }
        }(std::move(channel), std::move(bytes));
    }

    static QCoro::Task<void> serve(std::shared_ptr<State> state, QTcpSocket *socket)
    {
        auto peer = std::make_shared<Peer>();
        peer->channel = std::make_shared<LinkChannel>(socket);
        state->peers << peer;
        auto ch = peer->channel;
        try {
            const auto opening = JsonText::object(co_await ch->receive());
            if (!opening || JsonText::text(*opening, "mode") != QStringLiteral("link") ||
                JsonText::text(*opening, "id") != state->pairId)
                throw LinkError(QStringLiteral("bad opening"));
            const auto clientNonce = JsonText::base64(JsonText::text(*opening, "nonce").value_or(QString()));
            if (!clientNonce) throw LinkError(QStringLiteral("bad nonce"));
            const QByteArray serverNonce = LinkWire::newNonce();
            co_await ch->send(nonceMessage(serverNonce));
            const LinkWire::SessionKeys keys = LinkWire::sessionKeys(state->key, *clientNonce, serverNonce);
            ch->sendKey = keys.s2c;
            ch->receiveKey = keys.c2s;
            co_await ch->receive();  // the hello
            co_await ch->send(helloAnswer());
            peer->registration = JsonText::object(co_await ch->receive());
            if (state->reply.isNull()) throw LinkError(QStringLiteral("closes"));
            if (state->reply.isEmpty()) co_await ch->receive();  // until the computer ends it
            co_await ch->send(state->reply);
            for (;;) {
                const auto message = JsonText::object(co_await ch->receive());
                peer->messages << message.value_or(Json());
            }
        } catch (...) {
        }
        peer->ended = true;
        ch->cancel();
    }

    static QByteArray nonceMessage(const QByteArray &nonce)
    {
        return LinkWire::json(Json{{"nonce", nonce.toBase64().toStdString()}});
    }
    static QByteArray helloAnswer() { return LinkWire::json(Json{{"device", "Test iPad"}}); }

    std::shared_ptr<State> m_state;
    QTcpServer m_server;
};

using TestDiscovery = testing_support::FakeDiscovery;

// A job message as the phone sends it.
inline Json job(const QString &id, const QString &user, Json extra = Json::object())
{
    Json m = Json{{"job", JsonText::utf8(id)}, {"user", JsonText::utf8(user)}};
    for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
    return m;
}

} // namespace worker_testing
