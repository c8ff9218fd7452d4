// The window app's program: "--version" is answered before anything of the
// GUI exists, so it works with no display at all.
#include "link/buildstamp.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

QString program()
{
    return qEnvironmentVariable("QUILLORA_BUILD_DIR") + QStringLiteral("/bin/quillora-link-app");
}

// No display of any kind, and no platform chosen.
QProcessEnvironment noDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    return env;
}

struct Outcome {
    bool finished;
    int exitCode;
    QByteArray out;
    QByteArray err;
};

Outcome runApp(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(noDisplay());
    process.start(program(), arguments);
    const bool started = process.waitForStarted(10000);
    const bool finished = started && process.waitForFinished(30000);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    return {finished && process.exitStatus() == QProcess::NormalExit, process.exitCode(), process.readAllStandardOutput(),
            process.readAllStandardError()};
}

TEST(AppStart, VersionAnywhereAmongTheArgumentsPrintsTheBuildLine)
{
    const QByteArray expected = BuildStamp::line().toUtf8() + '\n';
    const QStringList cases[] = {
        {"--version"},
        {"--preview", "projects", "--version"},
        {"--version", "--preview"},
    };
    for (const QStringList &arguments : cases) {
        const Outcome o = runApp(arguments);
        EXPECT_TRUE(o.finished) << arguments.join(' ').toStdString();
        EXPECT_EQ(o.exitCode, 0) << arguments.join(' ').toStdString() << "\n" << o.err.toStdString();
        EXPECT_EQ(o.out, expected) << arguments.join(' ').toStdString();
        EXPECT_EQ(o.err, QByteArray()) << arguments.join(' ').toStdString();
    }
}

// Only the exact argument counts: anything else goes on to the window,
// which cannot open here and must not look like the version answer.
TEST(AppStart, NearMissesOfVersionDoNotAnswerIt)
{
    const QStringList cases[] = {{"--versions"}, {"-version"}, {"version"}, {"--Version"}};
    for (const QStringList &arguments : cases) {
        const Outcome o = runApp(arguments);
        EXPECT_TRUE(!o.finished || o.exitCode != 0) << arguments.join(' ').toStdString();
        EXPECT_FALSE(o.out.contains(BuildStamp::line().toUtf8())) << arguments.join(' ').toStdString();
    }
}

} // namespace
