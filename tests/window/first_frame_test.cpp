// The window app's opt-in first-frame report (QUILLORA_FIRST_FRAME), which
// start-up measurements read: "1" reports the time of the first frame and
// keeps the window, "quit" reports and quits, anything else says nothing.
#include "window_run.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using window_test::appPath;
using window_test::headless;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The app with the sample data (no network) and the setting as given.
class App {
public:
    explicit App(const QString &setting)
    {
        QProcessEnvironment env = headless(m_home.path());
        if (!setting.isNull()) env.insert(QStringLiteral("QUILLORA_FIRST_FRAME"), setting);
        m_process.setProcessEnvironment(env);
        m_started = monotonicNs();
        m_process.start(appPath(), {QStringLiteral("--preview")});
    }
    ~App()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    qint64 started() const { return m_started; }
    bool running() { return m_process.state() != QProcess::NotRunning; }
    // The standard error written so far, waiting up to limit for more.
    QByteArray err(std::chrono::milliseconds limit)
    {
        m_process.waitForReadyRead(int(limit.count()));
        m_err += m_process.readAllStandardError();
        return m_err;
    }
    // The reports written by the time the report appeared or limit passed.
    QList<qint64> reports(std::chrono::milliseconds limit)
    {
        static const QRegularExpression line(QStringLiteral("^first-frame ([0-9]+)$"),
                                             QRegularExpression::MultilineOption);
        const QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
        QList<qint64> found;
        do {
            const QString text = QString::fromUtf8(err(50ms));
            for (auto m = line.globalMatch(text); m.hasNext();) found << m.next().captured(1).toLongLong();
            if (!running()) break;
        } while (found.isEmpty() && clock.elapsed() < limit.count());
        return found;
    }
    bool quitsWithin(std::chrono::milliseconds limit)
    {
        // waitForFinished() answers false for a process that has already
        // ended, which a quick quit may have done while reports() read.
        if (running() && !m_process.waitForFinished(int(limit.count()))) return false;
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    qint64 m_started = 0;
    QByteArray m_err;
};

TEST(FirstFrame, ReportsTheFirstFrameOnceAndQuitsOnlyWhenAsked)
{
    struct Case {
        const char *setting;
        bool quits;
    };
    for (const Case c : {Case{"quit", true}, Case{"1", false}}) {
        SCOPED_TRACE(c.setting);
        App app{QString::fromLatin1(c.setting)};
        const QList<qint64> reports = app.reports(60s);
        const qint64 seen = monotonicNs();
        ASSERT_EQ(reports.size(), 1) << app.err(0ms).toStdString();
        // The program's own clock reading, taken between its start and now.
        EXPECT_GT(reports[0], app.started());
        EXPECT_LT(reports[0], seen);
        if (c.quits) {
            EXPECT_TRUE(app.quitsWithin(30s)) << app.err(0ms).toStdString();
        } else {
            std::this_thread::sleep_for(1s);
            EXPECT_TRUE(app.running());
        }
        // Later frames add no report.
        EXPECT_EQ(app.err(200ms).count("first-frame"), 1);
    }
}

TEST(FirstFrame, SaysNothingUnlessAsked)
{
    // Three times as long as a reporting start took to report (the time a
    // first frame needs here), and at least 5 s.
    std::chrono::milliseconds grace;
    {
        App reference{QStringLiteral("quit")};
        ASSERT_EQ(reference.reports(60s).size(), 1);
        grace = std::max<std::chrono::milliseconds>(
            5s, 3 * std::chrono::milliseconds((monotonicNs() - reference.started()) / 1000000));
    }
    const std::vector<const char *> settings{nullptr, "", "0", "yes", "QUIT", "1 "};
    std::vector<std::unique_ptr<App>> apps;
    for (const char *setting : settings) apps.push_back(std::make_unique<App>(setting ? QString::fromLatin1(setting) : QString()));
    std::this_thread::sleep_for(grace);
    for (size_t i = 0; i < settings.size(); ++i) {
        SCOPED_TRACE(settings[i] ? settings[i] : "(unset)");
        EXPECT_TRUE(apps[i]->reports(0ms).isEmpty());
        EXPECT_TRUE(apps[i]->running()) << apps[i]->err(0ms).toStdString();
    }
}

} // namespace
