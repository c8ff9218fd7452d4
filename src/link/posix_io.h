#pragma once

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

// Writes all of bytes to fd, resuming after signals; 0 or the errno that
// stopped it.
inline int writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        left -= n;
    }
    return 0;
}
