#include "single_instance.h"

#include "link/store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// What a later start sends, one line: the word, then a space and its
// activation token when it has one. The running start answers "ok".
constexpr char activate[] = "activate";
// A request longer than this is not one.
constexpr qsizetype longestLine = 4096;
// A connection that says nothing useful for this long is dropped.
constexpr int idleMs = 5000;

// "<runtime folder>/quillora-link-<16 hex digits>": short enough for a
// socket address, the same for the same pair of folders.
QString basePath(const QString &runtimeFolder, const QString &dataFolder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QDir::cleanPath(runtimeFolder).toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(QDir::cleanPath(dataFolder).toUtf8());
    return QDir::cleanPath(runtimeFolder) + QStringLiteral("/quillora-link-") +
           QString::fromLatin1(hash.result().left(8).toHex());
}

// A token is one word of visible ASCII; anything else is not passed on.
bool plainToken(QByteArrayView token)
{
    if (token.size() > longestLine / 2) return false;
    return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

} // namespace

QString SingleInstance::runtimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::dataFolder() { return Store::folder(); }

SingleInstance::SingleInstance(const QString &runtimeFolder, const QString &dataFolder, QObject *parent)
    : QObject(parent),
      m_socketPath(basePath(runtimeFolder, dataFolder)),
      m_lockPath(m_socketPath + QStringLiteral(".lock")),
      m_lock(m_lockPath)
{
    // Held for the whole life of the window: never stale by age, only when
    // the process that wrote it is gone.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server) m_server->close();
}

SingleInstance::Start SingleInstance::claim(const QByteArray &token, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (m_lock.tryLock(0)) {
            listen();
            return Start::First;
        }
        if (m_lock.error() != QLockFile::LockFailedError) {
            // No lock can be taken here at all (a folder we may not write):
            // the window opens on its own rather than not at all.
            qWarning("quillora-link-app: cannot take the lock %s; another window may open beside this one",
                     qPrintable(m_lockPath));
            return Start::First;
        }
        // The holder may be starting and not listen yet, or have just ended.
        if (handOver(token, deadline)) return Start::HandedOver;
        if (remainingMs(deadline) == 0) return Start::NoAnswer;
        QThread::msleep(std::min(100, remainingMs(deadline)));
    }
}

bool SingleInstance::handOver(const QByteArray &token, std::chrono::steady_clock::time_point deadline)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(std::max(1, remainingMs(deadline)))) return false;
    QByteArray line = activate;
    if (!token.isEmpty() && plainToken(token)) line += ' ' + token;
    socket.write(line + '\n');
    // The running start reads it once its window is loaded.
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(std::max(1, remainingMs(deadline)))) return false;
        answer += socket.readAll();
        if (answer.size() > longestLine) return false;
    }
    return answer == "ok\n";
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a start that crashed: the lock says it is no one's.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        qWarning("quillora-link-app: cannot listen on %s (%s); another window may open beside this one",
                 qPrintable(m_socketPath), qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) serve(socket);
    });
}

void SingleInstance::serve(QLocalSocket *socket)
{
    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);
    idle->start(idleMs);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        auto drop = [socket] {
            socket->abort();
            socket->deleteLater();
        };
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > longestLine) drop();
            return;
        }
        QByteArray line = socket->readLine(longestLine + 1);
        if (!line.endsWith('\n')) return drop();
        line.chop(1);
        const qsizetype space = line.indexOf(' ');
        const QByteArray word = space < 0 ? line : line.left(space);
        const QByteArray token = space < 0 ? QByteArray() : line.mid(space + 1);
        if (word != activate || (space >= 0 && (token.isEmpty() || !plainToken(token)))) return drop();
        socket->write("ok\n");
        socket->disconnectFromServer();
        emit activated(token);
    });
}
