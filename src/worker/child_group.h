#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>

#include <sys/types.h>

// The processes of one Claude Code run. Its child leads a process group of
// its own, so that ending the run reaches whatever the child started too,
// and the run's folder can go once nothing of the group is left.
class ChildGroup : public QObject {
    Q_OBJECT
public:
    explicit ChildGroup(std::chrono::milliseconds grace, QObject *parent = nullptr);

    // Runs in the child between fork and exec (QProcess's child process
    // modifier): only async-signal-safe calls.
    static void lead();

    // The child runs: its process id names the group. An end asked for
    // before this takes effect now.
    void started(qint64 pid);

    // Asks every process of the group to end (SIGTERM) and kills what is left
    // of it (SIGKILL) once the grace period has passed. Only the first call
    // counts.
    void end();

    // Whether any process of the group is still there.
    bool alive() const;

    // After the child has exited: ends whatever of the group is left, the
    // same way, and returns once nothing of it is there (or, should killed
    // processes not go, a grace period after the kill).
    QCoro::Task<void> finish();

private:
    void signalGroup(int signal) const;
    void kill();

    std::chrono::milliseconds m_grace;
    pid_t m_group = 0;
    bool m_ending = false;
    bool m_killed = false;
    QTimer m_killTimer;
    QElapsedTimer m_sinceKill;
};
