#include "tool/output.h"

#include <cerrno>
#include <unistd.h>

void writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= n;
    }
}

void say(const QString &text)
{
    writeAll(1, text.toUtf8() + '\n');
}

void log(const QString &text)
{
    writeAll(2, text.toUtf8() + '\n');
}
