#pragma once

// Runs the built quillora-link as a child process, the way a user's shell or
// an AI program starts it.

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace tool_test {

inline QString toolPath() { return QStringLiteral(QUILLORA_LINK_EXE); }

struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    // The lines of standard output, each without its line feed.
    QList<QByteArray> outLines() const
    {
        QList<QByteArray> lines = out.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
};

// What a finished (or, when not finished, killed) run left behind.
inline ToolRun collect(QProcess &p, bool finished)
{
    ToolRun run;
    run.finished = finished;
    if (!run.finished) {
        p.kill();
        p.waitForFinished();
    }
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// Runs the tool with args, writes input to its standard input and closes it.
// The environment is the test's own (TempHome points HOME at a temp folder).
// The limit only keeps a broken build from hanging the suite.
inline ToolRun runTool(const QStringList &args, const QByteArray &input = {}, int limitMs = 120000,
                       const QString &stdinFile = {})
{
    QProcess p;
    if (!stdinFile.isEmpty()) p.setStandardInputFile(stdinFile);
    p.start(toolPath(), args);
    if (!p.waitForStarted(limitMs)) return ToolRun{};
    if (stdinFile.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    return collect(p, p.waitForFinished(limitMs) && p.exitStatus() == QProcess::NormalExit);
}

// The same, but runs the Qt event loop while the tool works, so that other
// children of the test (the stand-in phone) are served meanwhile.
inline ToolRun runToolServed(const QStringList &args, const QByteArray &input = {}, int limitMs = 120000)
{
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    p.start(toolPath(), args);
    p.write(input);
    p.closeWriteChannel();
    if (p.state() != QProcess::NotRunning) loop.exec();
    return collect(p, p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit);
}

// Starting the tool with standard descriptors that QProcess cannot give:
// closed ones, non-blocking ones, a pipe whose reader is gone. Descriptors
// the test makes must be close-on-exec (pipe2, SOCK_CLOEXEC), or the tool
// would hold the far end of its own input open.

// Starts the tool with fds as its standard input, output and error (-1: left
// closed), in the test's environment and with SIGPIPE at its default action
// whatever the test's own is. -1 when it cannot be started.
inline pid_t spawnTool(const QStringList &args, std::array<int, 3> fds)
{
    QList<QByteArray> bytes{QFile::encodeName(toolPath())};
    for (const QString &a : args) bytes << a.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) {
        if (fds[fd] < 0) posix_spawn_file_actions_addclose(&actions, fd);
        else if (fds[fd] != fd) posix_spawn_file_actions_adddup2(&actions, fds[fd], fd);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

// The wait status of a spawned tool; none (after killing it) when it has not
// ended within the limit, which only keeps a broken build from hanging.
inline std::optional<int> waitTool(pid_t pid, int limitMs = 120000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
}

// Everything readable from fd until its end, or what came within the limit.
inline QByteArray readToEnd(int fd, int limitMs = 120000)
{
    QByteArray all;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return all;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) return all;
        if (n > 0) all.append(chunk, n);
        else if (errno != EINTR && errno != EAGAIN) return all;
    }
}

// Ignores SIGPIPE in the test while it lives, so that writing to a tool that
// ended fails instead of killing the test.
class IgnoreSigpipe {
public:
    IgnoreSigpipe() { m_old = std::signal(SIGPIPE, SIG_IGN); }
    ~IgnoreSigpipe() { std::signal(SIGPIPE, m_old); }
    IgnoreSigpipe(const IgnoreSigpipe &) = delete;
    IgnoreSigpipe &operator=(const IgnoreSigpipe &) = delete;

private:
    void (*m_old)(int);
};

} // namespace tool_test
