#include "linklog.h"

#include "store.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t trimAbove = 400000;
constexpr off_t keepBytes = 200000;

std::mutex &lock()
{
    static std::mutex instance;
    return instance;
}

// Keeps only the file's last bytes once it has grown past the limit. The cut
// may fall inside a line; the file is replaced whole so readers never see it
// half written.
void trim(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || st.st_size <= trimAbove) return;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    QByteArray tail;
    bool ok = ::lseek(fd, -keepBytes, SEEK_END) >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        tail.append(buffer, n);
    }
    ::close(fd);
    // Another process may have appended since the seek: still keep only the end.
    if (ok) Store::replaceFile(file, tail.right(keepBytes));
}

void append(const QString &file, const QByteArray &line)
{
    const QByteArray path = QFile::encodeName(file);
    // O_APPEND: lines of two processes writing at once land one after the other.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char *data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        left -= n;
    }
    ::close(fd);
}

} // namespace

namespace LinkLog {

QString file() { return Store::folder() + QStringLiteral("/link.log"); }

void add(const QString &text)
{
    try {
        std::lock_guard guard(lock());
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QString body = text;
        body.replace(QLatin1Char('\n'), QStringLiteral(" \u23CE "));
        const QByteArray line = (stamp + QStringLiteral("  ") + body + QLatin1Char('\n')).toUtf8();
        Store::makeFolder();
        const QString path = file();
        trim(path);
        append(path, line);
    } catch (...) {
        // A log that cannot be written never fails its caller.
    }
}

} // namespace LinkLog
