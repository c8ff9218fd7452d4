// The window app runs once per user: a second start brings the running
// window forward and ends with status 0; the preview and another home open
// windows of their own; a start that crashed does not block the next.
// In the isolated namespace: the app's start looks for phones and asks the
// release site.
#include "window_run.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using window_test::appPath;
using window_test::headless;
using window_test::runProgram;

const QByteArray broughtForward = "another start asked for the window";

// A home with its own runtime folder; the app reports its first frame and
// says when it is asked for its window.
class Home {
public:
    Home() { QDir(m_dir.path()).mkdir(QStringLiteral("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    QString runtime() const { return m_dir.filePath(QStringLiteral("runtime")); }
    QProcessEnvironment env(const QString &runtimeFolder = {}) const
    {
        return headless(m_dir.path(), {{QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder.isEmpty() ? runtime() : runtimeFolder},
                                       {QStringLiteral("QUILLORA_FIRST_FRAME"), QStringLiteral("1")},
                                       {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quillora.window.debug=true")}});
    }

private:
    QTemporaryDir m_dir;
};

// A start of the app that keeps running.
class Running {
public:
    Running(const QProcessEnvironment &env, const QStringList &arguments = {})
    {
        m_process.setProcessEnvironment(env);
        m_process.start(appPath(), arguments);
    }
    ~Running()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // Whether its standard error says text within limit.
    bool says(const QByteArray &text, std::chrono::milliseconds limit = 60s)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            m_err += m_process.readAllStandardError();
            if (m_err.contains(text)) return true;
            if (m_process.state() == QProcess::NotRunning || clock.elapsed() >= limit.count()) return false;
            m_process.waitForReadyRead(100);
        }
    }
    QByteArray err() { return m_err += m_process.readAllStandardError(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    void crash()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    QByteArray m_err;
};

// A second start of the same user: it ends by itself, with status 0,
// without a window of its own, and the running one is asked forward.
void handsOver(Running &first, const QProcessEnvironment &env)
{
    const window_test::Run second = runProgram(appPath(), {}, env, 60s);
    EXPECT_TRUE(second.finished) << second.err.toStdString();
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_FALSE(second.err.contains("first-frame")) << "the second start showed a window";
    EXPECT_TRUE(first.says(broughtForward, 30s)) << first.err().toStdString();
    EXPECT_TRUE(first.running());
}

TEST(OneWindowPerUser, ASecondStartBringsTheRunningWindowForwardAndEnds)
{
    Home home;
    Running first(home.env());
    ASSERT_TRUE(first.says("first-frame")) << first.err().toStdString();
    handsOver(first, home.env());

    // Outside the rule: the preview, and another home with the same runtime
    // folder, each show a window of their own and keep it.
    Home other;
    struct Case {
        const char *name;
        QProcessEnvironment env;
        QStringList arguments;
    };
    for (const Case &c : {Case{"the preview", home.env(), {QStringLiteral("--preview")}},
                          Case{"another home", other.env(home.runtime()), {}}}) {
        SCOPED_TRACE(c.name);
        Running own(c.env, c.arguments);
        EXPECT_TRUE(own.says("first-frame")) << own.err().toStdString();
        EXPECT_TRUE(own.running());
    }
    EXPECT_EQ(first.err().count(broughtForward), 1) << "asked forward by the second start only";
}

TEST(OneWindowPerUser, AStartThatCrashedDoesNotBlockTheNext)
{
    Home home;
    {
        Running crashed(home.env());
        ASSERT_TRUE(crashed.says("first-frame")) << crashed.err().toStdString();
        crashed.crash();
    }
    // It left its socket and its lock behind.
    const QStringList left = QDir(home.runtime()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    ASSERT_EQ(left.size(), 2) << left.join(u' ').toStdString();

    Running next(home.env());
    ASSERT_TRUE(next.says("first-frame")) << next.err().toStdString();
    handsOver(next, home.env());
}

} // namespace
