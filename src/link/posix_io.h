#pragma once

#include <QByteArray>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

// Writes all of bytes to fd, resuming after signals and waiting while a
// non-blocking fd is full; 0 or the errno that stopped it.
inline int writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A non-blocking descriptor (standard output inherited that
                // way): wait for room rather than drop the rest.
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
            }
            return errno;
        }
        data += n;
        left -= n;
    }
    return 0;
}
