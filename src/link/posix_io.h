#pragma once

#include <QByteArray>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

// Waits until fd is ready for events (POLLIN, POLLOUT), for descriptors a
// parent handed over non-blocking; false (errno set) when even waiting fails.
inline bool waitReady(int fd, short events)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, -1) >= 0 || errno == EINTR;
}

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
                if (waitReady(fd, POLLOUT)) continue;
            }
            return errno;
        }
        data += n;
        left -= n;
    }
    return 0;
}
