/*
 * Sets up the three standard descriptors and SIGPIPE, then writes each line of UTF-8 text, with
 * its line feed, through a single writeAll call.
 */
#include "tool/output.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

void prepareStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Only a descriptor reported closed (EBADF) is replaced; any other fcntl result leaves it
        // alone.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // The lowest free number is fd itself, as the ones below are open.
        if (opened > fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
}

void say(const QString &text)
{
    writeAll(STDOUT_FILENO, text.toUtf8() + '\n');
}

void log(const QString &text)
{
    writeAll(STDERR_FILENO, text.toUtf8() + '\n');
}
