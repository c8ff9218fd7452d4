#pragma once

// Runs the built quillora-link as a child process, the way a user's shell or
// an AI program starts it.

#include <QByteArray>
#include <QEventLoop>
#include <QTimer>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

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

} // namespace tool_test
