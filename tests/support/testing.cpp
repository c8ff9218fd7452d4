/*
 * Helpers shared by the tests: a Qt message collector, a temporary home, an event-loop poller,
 * file helpers and a loopback listener that never accepts. TempHome changes environment variables
 * and QtMessages changes the process-wide message handler. Each puts the previous value back in
 * its destructor, so objects of one kind must end in reverse order of creation.
 */
#include "support/testing.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

namespace {
// Qt may print from its own threads too.
QMutex collectingLock;
// Points at the live collector's list, or is null when none exists. The handler reads it under
// collectingLock because messages can come from Qt's own threads.
QStringList *collecting = nullptr;
} // namespace

QtMessages::QtMessages()
{
    {
        const QMutexLocker hold(&collectingLock);
        // The list is set before the handler is installed, so the first message is already caught.
        collecting = &m_texts;
    }
    // A captureless lambda is needed to form a plain function pointer, so it reaches the list
    // through the global. The previous handler is not called, so collected messages are not
    // printed.
    m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        const QMutexLocker hold(&collectingLock);
        if (collecting) collecting->append(text);
    });
}

QtMessages::~QtMessages()
{
    qInstallMessageHandler(m_previous);
    const QMutexLocker hold(&collectingLock);
    // Cleared after the previous handler is back, so a late call from another thread cannot append
    // to a destroyed list.
    collecting = nullptr;
}

TempHome::TempHome()
    : m_oldHome(qgetenv("HOME")), m_oldData(qgetenv("XDG_DATA_HOME")), m_oldTmp(qgetenv("TMPDIR"))
{
    QDir(m_dir.path()).mkpath("data");
    QDir(m_dir.path()).mkpath("tmp");
    // qgetenv gives a null array for an unset variable. The destructor uses that to unset the
    // variable rather than set it to empty.
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("TMPDIR", (m_dir.path() + "/tmp").toUtf8());
}

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired()) {
        // A nested loop per turn, so deferred deletions run as well.
        QEventLoop loop;
        // Short 10 ms turns keep done() checked often while still letting queued work run.
        QTimer::singleShot(std::chrono::milliseconds(10), &loop, &QEventLoop::quit);
        loop.exec();
    }
    // done() is checked again after the deadline, so a condition that became true on the last turn
    // still counts.
    return done();
}

TempHome::~TempHome()
{
    auto restore = [](const char *name, const QByteArray &old) {
        if (old.isNull()) qunsetenv(name); else qputenv(name, old);
    };
    restore("HOME", m_oldHome);
    restore("XDG_DATA_HOME", m_oldData);
    restore("TMPDIR", m_oldTmp);
}

unsigned modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    // The mask keeps permission, setuid, setgid and sticky bits and drops the file type. A regular
    // 0100600 file gives 0600. A failed stat gives 0.
    return st.st_mode & 07777;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeRaw(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failing ASSERT here returns only from writeRaw, not from the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

StuckListener::StuckListener()
{
    // addr stays zeroed apart from family and address, so bind uses port 0 and the kernel picks a
    // free port. getsockname writes it back into addr for the fillers.
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(m_listener, 0) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ADD_FAILURE() << "no loopback listener";
        return;
    }
    m_port = ntohs(addr.sin_port);
    // Fill the queue; these are never accepted.
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        m_fillers.push_back(fd);
    }
    // Gives the kernel time to queue the filler connections before a test connects.
    QThread::msleep(100);
}

StuckListener::~StuckListener()
{
    for (int fd : m_fillers) ::close(fd);
    if (m_listener >= 0) ::close(m_listener);
}

QString TempHome::dataHome() const { return m_dir.path() + "/data"; }

} // namespace testing_support
