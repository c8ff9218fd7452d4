#pragma once

// Runs the window's programs as child processes, headless (Qt's offscreen
// platform and software renderer), with HOME and the settings folders in a
// temporary folder of the test.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>

namespace window_test {

inline QString appPath() { return QStringLiteral(QUILLORA_APP_EXE); }
inline QString shotsPath() { return QStringLiteral(QUILLORA_SHOTS_EXE); }

// The test's environment with no display, HOME and the XDG folders under
// home, and extra on top.
inline QProcessEnvironment headless(const QString &home, const QList<std::pair<QString, QString>> &extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QUILLORA_FIRST_FRAME"}) env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    // In the sanitizer build, Qt's own leaks at exit are not the program's
    // (tests/qt_leaks.supp); full stacks let the suppressions match them.
    QString leaks = env.value(QStringLiteral("LSAN_OPTIONS"));
    if (!leaks.isEmpty()) leaks += QLatin1Char(':');
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               leaks + QStringLiteral("suppressions=" QUILLORA_QT_LEAKS));
    for (const auto &[name, value] : extra) env.insert(name, value);
    return env;
}

struct Run {
    bool finished = false;  // ended by itself within the limit
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QStringList outLines() const
    {
        QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
};

// Runs the program to its end, at most limit, with the Qt event loop running
// meanwhile (so a stand-in phone's events keep being read); kills it after
// the limit.
inline Run runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                      std::chrono::milliseconds limit = std::chrono::seconds(90))
{
    QProcess p;
    p.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    p.start(program, arguments);
    if (p.state() != QProcess::NotRunning) loop.exec();
    Run run;
    run.finished = p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(10000);
    }
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// The picture files a run of quillora-window-shots into folder should print,
// in order: each size, each page in the sidebar's order.
inline QStringList expectedShots(const QString &folder, const QStringList &sizes)
{
    static const QStringList pages{"projects", "edit", "templates", "layouts", "phone", "computer", "programs", "update"};
    QStringList paths;
    for (const QString &size : sizes)
        for (qsizetype i = 0; i < pages.size(); ++i)
            paths << QDir(folder).absoluteFilePath(
                QStringLiteral("%1-%2-%3.png").arg(i + 1, 2, 10, QLatin1Char('0')).arg(pages[i], size));
    return paths;
}

} // namespace window_test
