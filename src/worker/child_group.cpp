#include "child_group.h"

#include "link/async.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Whether a process of the group runs, zombies aside: an orphan that has
// exited waits for init to collect it, which may take a while, yet it is
// gone. Without /proc every member counts.
bool runsInGroup(pid_t group)
{
    DIR *proc = opendir("/proc");
    if (!proc) return true;
    bool found = false;
    while (dirent *entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const int fd = openat(dirfd(proc), (QByteArray(entry->d_name) + "/stat").constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        if (n <= 0) continue;
        // "pid (name) state ppid pgrp ...": the name may hold anything, so
        // the fields are read after its last ")".
        const QByteArray stat(buffer, n);
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 3 || fields[2].toLongLong() != group) continue;
        if (fields[0] != "Z" && fields[0] != "X") {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

} // namespace

ChildGroup::ChildGroup(std::chrono::milliseconds grace, QObject *parent) : QObject(parent), m_grace(grace)
{
    m_killTimer.setSingleShot(true);
    m_killTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_killTimer, &QTimer::timeout, this, &ChildGroup::kill);
}

void ChildGroup::lead()
{
    ::setpgid(0, 0);
}

void ChildGroup::started(qint64 pid)
{
    m_group = pid_t(pid);
    if (m_ending) {
        m_ending = false;
        end();
    }
}

void ChildGroup::end()
{
    if (m_ending) return;
    m_ending = true;
    if (!m_group) return;  // once the child has started
    signalGroup(SIGTERM);
    m_killTimer.start(m_grace);
}

void ChildGroup::kill()
{
    if (m_killed) return;
    m_killed = true;
    m_killTimer.stop();
    signalGroup(SIGKILL);
    m_sinceKill.start();
}

void ChildGroup::signalGroup(int signal) const
{
    if (m_group > 0) ::kill(-m_group, signal);
}

bool ChildGroup::alive() const
{
    if (m_group <= 0) return false;
    // EPERM: a process is there, only not ours to signal.
    if (::kill(-m_group, 0) != 0 && errno != EPERM) return false;
    return runsInGroup(m_group);
}

QCoro::Task<void> ChildGroup::finish()
{
    if (alive()) {
        end();
        while (alive() && !(m_killed && m_sinceKill.elapsed() >= m_grace.count())) co_await async::sleep(20ms);
    }
    // Gone: its id may name another group soon, which must never be signalled.
    m_killTimer.stop();
    m_group = 0;
}
