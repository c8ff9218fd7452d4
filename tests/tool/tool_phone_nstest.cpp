// quillora-link against the stand-in phone on a private network: pairing,
// status, raw calls, tool calls and the worker's echo.

#include "link/linklog.h"
#include "link/store.h"
#include "support/phone_sim.h"
#include "support/testing.h"
#include "tool/tool.h"
#include "tool_process.h"
#include "worker/worker_testing.h"

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QRegularExpression>

#include <csignal>

using testing_support::OnlyPhone;
using testing_support::PhoneSim;
using tool_test::runToolServed;

namespace {

const QString phoneDevice = QStringLiteral("iPhone ของสมชาย");

PhoneSim::Options published(const QString &name, const QString &code = {})
{
    PhoneSim::Options o;
    o.name = name;
    o.code = code;
    o.device = phoneDevice;
    o.publish = true;
    return o;
}

QStringList devices(const QList<SavedPair> &pairs)
{
    QStringList list;
    for (const SavedPair &p : pairs) list << p.device;
    return list;
}

QByteArray line(const QString &text) { return text.toUtf8() + '\n'; }

int serial = 0;
QString freshName() { return QStringLiteral("Tool Test Phone %1").arg(++serial); }

} // namespace

TEST(ToolPair, Cases)
{
    const QList<SavedPair> family = {
        {"a", QByteArray(32, 'a'), QStringLiteral("iPad ของแม่")},
        {"b", QByteArray(32, 'b'), phoneDevice},
        {"c", QByteArray(32, 'c'), QStringLiteral("iPhone ของพ่อ")},
    };
    struct Case {
        const char *name;
        Json hello;                       // overrides of the phone's pairing answer
        std::function<QStringList(QString code)> args;
        QList<SavedPair> before;
        int exitCode;
        QString out;
        QStringList savedDevices;         // after the command
    } cases[] = {
        {"code in groups, lower case", Json::object(),
         [](QString c) { return QStringList{"pair", c.left(4).toLower(), c.mid(4, 4), c.mid(8).toLower()}; }, {}, 0,
         Main::paired(phoneDevice), {phoneDevice}},
        {"code with dashes in one argument", Json::object(),
         [](QString c) { return QStringList{"pair", c.left(4) + "-" + c.mid(4, 4) + "-" + c.mid(8)}; }, {}, 0,
         Main::paired(phoneDevice), {phoneDevice}},
        {"a pair of the same phone name is replaced", Json::object(), [](QString c) { return QStringList{"pair", c}; },
         family, 0, Main::paired(phoneDevice), {QStringLiteral("iPad ของแม่"), QStringLiteral("iPhone ของพ่อ"), phoneDevice}},
        {"hello without device", Json{{"device", nullptr}}, [](QString c) { return QStringList{"pair", c}; }, {}, 0,
         Main::paired("iPhone"), {"iPhone"}},
        {"device not a text", Json{{"device", 5}}, [](QString c) { return QStringList{"pair", c}; }, family, 0,
         Main::paired("iPhone"), {QStringLiteral("iPad ของแม่"), phoneDevice, QStringLiteral("iPhone ของพ่อ"), "iPhone"}},
        {"key of 16 bytes", Json{{"key", QByteArray(16, 'k').toBase64().toStdString()}},
         [](QString c) { return QStringList{"pair", c}; }, family, 1, Main::pairFailed + Main::badAnswer, devices(family)},
        {"key of 33 bytes", Json{{"key", QByteArray(33, 'k').toBase64().toStdString()}},
         [](QString c) { return QStringList{"pair", c}; }, {}, 1, Main::pairFailed + Main::badAnswer, {}},
        {"key without padding", Json{{"key", QByteArray(32, 'k').toBase64(QByteArray::OmitTrailingEquals).toStdString()}},
         [](QString c) { return QStringList{"pair", c}; }, {}, 1, Main::pairFailed + Main::badAnswer, {}},
        {"key missing", Json{{"key", nullptr}}, [](QString c) { return QStringList{"pair", c}; }, {}, 1,
         Main::pairFailed + Main::badAnswer, {}},
        {"pairID not a text", Json{{"pairID", 7}}, [](QString c) { return QStringList{"pair", c}; }, {}, 1,
         Main::pairFailed + Main::badAnswer, {}},
        {"wrong code", Json::object(), [](QString) { return QStringList{"pair", "ABCD-EFGH-JKMN"}; }, family, 1,
         Main::pairFailed + Main::mismatch, devices(family)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempHome home;
        if (!c.before.isEmpty()) Store::save(c.before);
        const QString name = freshName();
        OnlyPhone only(name);
        PhoneSim phone(published(name, QStringLiteral("QRST-UVWX-YZ23")));
        ASSERT_TRUE(phone.start()) << phone.failure().toStdString();
        if (!c.hello.empty()) phone.send({{"cmd", "hello"}, {"mode", "pair"}, {"answer", c.hello}});

        const tool_test::ToolRun r = runToolServed(c.args(phone.code()));
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.constData();
        EXPECT_EQ(QString::fromUtf8(r.out), c.out + "\n");
        const QList<SavedPair> saved = Store::read();
        EXPECT_EQ(devices(saved), c.savedDevices);
        // Seen over IPv4 and IPv6, the phone is still one service: the code
        // is tried once.
        ASSERT_TRUE(phone.sync());
        EXPECT_EQ(phone.count("pair") + phone.count("refused"), 1);
        if (c.exitCode == 0) {
            // The new pair is the phone's, last in the file; the others are untouched.
            const auto pairEvent = phone.waitFor("pair");
            ASSERT_TRUE(pairEvent);
            const Json phonePairs = phone.state();
            ASSERT_FALSE(phonePairs.empty());
            EXPECT_EQ(JsonText::utf8(saved.last().id), (*pairEvent)["pairID"].get<std::string>());
            EXPECT_EQ(saved.last().key.toBase64().toStdString(), phonePairs.back()["key"].get<std::string>());
            for (const SavedPair &old : c.before)
                if (old.device != saved.last().device) {
                    auto kept = std::find_if(saved.begin(), saved.end(), [&](const SavedPair &p) { return p.id == old.id; });
                    ASSERT_NE(kept, saved.end());
                    EXPECT_EQ(kept->key, old.key);
                }
        } else if (c.before.isEmpty()) {
            EXPECT_FALSE(QFile::exists(Store::file()));
        }
    }
}

TEST(ToolPair, NoPhoneFound)
{
    testing_support::TempHome home;
    OnlyPhone only(QStringLiteral("no service has this name"));
    const tool_test::ToolRun r = runToolServed({"pair", "ABCD-EFGH-JKMN"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, line(Main::noPhone));
}

// A pairing that cannot be saved stops there: the code is spent, and a second
// phone must not be paired with it as well.
TEST(ToolPair, SaveFailureStops)
{
    testing_support::TempHome home;
    QFile blocker(Store::folder());  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString code = QStringLiteral("QRST-UVWX-YZ23");
    PhoneSim first(published(freshName(), code));
    PhoneSim second(published(freshName(), code));
    ASSERT_TRUE(first.start()) << first.failure().toStdString();
    ASSERT_TRUE(second.start()) << second.failure().toStdString();

    const tool_test::ToolRun r = runToolServed({"pair", code});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    const QString out = QString::fromUtf8(r.out);
    EXPECT_TRUE(out.startsWith(Main::pairFailed)) << r.out.constData();
    EXPECT_FALSE(out.contains(Main::mismatch)) << r.out.constData();
    EXPECT_FALSE(out.contains(Main::badAnswer)) << r.out.constData();
    EXPECT_GT(out.size(), Main::pairFailed.size() + 1);
    first.stop();
    second.stop();
    EXPECT_EQ(first.count("pair") + second.count("pair"), 1);
}

TEST(ToolCalls, StatusCallAndMcp)
{
    testing_support::TempHome home;
    const QString name = freshName();
    OnlyPhone only(name);
    PhoneSim phone(published(name));
    ASSERT_TRUE(phone.start()) << phone.failure().toStdString();
    ASSERT_EQ(runToolServed({"pair", phone.code()}).exitCode, 0);

    struct Case {
        const char *name;
        QStringList args;
        Json answer;        // fields for the method's answer; empty: the phone's own
        const char *method; // what the phone must receive
        const char *params;
        int exitCode;
        QString out;
    } cases[] = {
        {"status", {"status"}, Json{{"result", "โปรเจกต์ \"ทริปเชียงใหม่\" · 42 วินาที"}}, "get_project", "{}", 0,
         QStringLiteral("โปรเจกต์ \"ทริปเชียงใหม่\" · 42 วินาที")},
        {"status refused", {"status"}, Json{{"error", "ไม่มีโปรเจกต์เปิดอยู่"}}, "get_project", "{}", 0,
         QStringLiteral("ทำไม่ได้: ไม่มีโปรเจกต์เปิดอยู่")},
        {"call with object params", {"call", "open_project", R"({"project":"2"})", "ignored"}, Json{{"result", "เปิดแล้ว"}},
         "open_project", R"({"project":"2"})", 0, QStringLiteral("เปิดแล้ว")},
        {"call with array params", {"call", "list_projects", "[1,2]"}, Json{{"result", "1. ทริป"}}, "list_projects", "{}", 0,
         QStringLiteral("1. ทริป")},
        {"call with text that is not JSON", {"call", "list_projects", "project=2"}, Json{{"result", "1. ทริป"}},
         "list_projects", "{}", 0, QStringLiteral("1. ทริป")},
        {"call alone", {"call"}, Json{{"error", "ไม่รู้จักคำสั่ง"}}, "", "{}", 0, QStringLiteral("ทำไม่ได้: ไม่รู้จักคำสั่ง")},
        {"result that is not a text", {"call", "get_timeline"}, Json{{"result", 5}}, "get_timeline", "{}", 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        phone.answer(QString::fromUtf8(c.method), c.answer);
        const tool_test::ToolRun r = runToolServed(c.args);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.constData();
        EXPECT_EQ(QString::fromUtf8(r.out), c.out + "\n");
        const auto request = phone.waitFor("request", 10000);
        ASSERT_TRUE(request);
        EXPECT_EQ((*request)["method"], c.method);
        EXPECT_EQ((*request)["params"].dump(), c.params);
    }

    // The MCP server: a tool call with no arguments sends empty params; a
    // refusal is a result with isError.
    phone.answer("get_project", Json{{"result", "โปรเจกต์ ทดสอบ"}});
    phone.answer("list_proposals", Json{{"error", "ไม่มีโปรเจกต์เปิดอยู่"}});
    const QByteArray input =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_project"}})" "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"propose_edit_ops","arguments":{"ops":[{"op":"x"}],"changes_cut":false}}})" "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_proposals","arguments":{}}})" "\n";
    const int linksBefore = phone.count("link");
    const tool_test::ToolRun r = runToolServed({}, input);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    const QList<QByteArray> lines = r.outLines();
    ASSERT_EQ(lines.size(), 3) << r.out.constData();
    EXPECT_EQ(lines[0], R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"โปรเจกต์ ทดสอบ"}],"isError":false}})");
    EXPECT_TRUE(lines[1].contains(R"("isError":false)")) << lines[1].constData();
    EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"ทำไม่ได้: ไม่มีโปรเจกต์เปิดอยู่"}],"isError":true}})");
    const char *sent[][2] = {{"get_project", "{}"}, {"propose_edit_ops", R"({"ops":[{"op":"x"}],"changes_cut":false})"},
                             {"list_proposals", "{}"}};
    for (const auto &s : sent) {
        const auto request = phone.waitFor("request", 10000);
        ASSERT_TRUE(request);
        EXPECT_EQ((*request)["method"], s[0]);
        EXPECT_EQ((*request)["params"].dump(), s[1]);
    }
    // One connection for the whole session.
    EXPECT_EQ(phone.count("link") - linksBefore, 1);
}

// ---------------------------------------------------------------------------
// "work"

namespace {

const QString readyStatus = QStringLiteral("พร้อมคิดงานให้แอป (Claude Code)");

// A Claude Code that fails every run at once, so each job makes two notes.
void installFailingClaude(const testing_support::TempHome &home)
{
    QDir().mkpath(home.path() + "/.local/bin");
    QFile claude(home.path() + "/.local/bin/claude");
    ASSERT_TRUE(claude.open(QIODevice::WriteOnly));
    // No line feed in what it says, so each note stays one printed line.
    claude.write("#!/bin/sh\ncat >/dev/null\nprintf 'no model here' >&2\nexit 3\n");
    claude.close();
    claude.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// What "work" printed: its status lines ("· " + status) and its notes
// (without their time), each in order, and any other line.
struct Printed {
    QStringList statuses;
    QStringList notes;
    QStringList other;
};

Printed parse(const QByteArray &out)
{
    static const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  (.*)$"));
    Printed p;
    for (const QString &l : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts)) {
        if (l.startsWith(QStringLiteral("· "))) {
            p.statuses << l.mid(2);
            continue;
        }
        const auto m = stamped.match(l);
        if (m.hasMatch()) p.notes << m.captured(1);
        else p.other << l;
    }
    return p;
}

// The worker's notes in the shared log file, in the order it made them.
QStringList loggedNotes()
{
    const QString prefix = QStringLiteral("  AI บนคอม · ");
    QStringList notes;
    for (const QString &l : QString::fromUtf8(testing_support::contents(LinkLog::file())).split('\n', Qt::SkipEmptyParts)) {
        const qsizetype at = l.indexOf(prefix);
        if (at >= 0) notes << l.mid(at + prefix.size());
    }
    return notes;
}

// "work" as a user starts it, with what it printed so far.
class WorkRun {
public:
    WorkRun() { m_process.start(tool_test::toolPath(), {"work"}); }
    ~WorkRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool started() { return m_process.waitForStarted(); }
    qint64 pid() const { return m_process.processId(); }

    // Waits, serving the stand-in phone meanwhile, until done() holds for
    // what was printed (or the tool ended). The limit only keeps a broken
    // build from hanging the suite.
    bool waitPrinted(const std::function<bool(const Printed &)> &done, int limitMs = 60000)
    {
        QDeadlineTimer limit(limitMs);
        for (;;) {
            m_printed += m_process.readAllStandardOutput();
            if (done(parse(m_printed))) return true;
            if (limit.hasExpired() || m_process.state() == QProcess::NotRunning) return false;
            m_process.waitForReadyRead(50);
            QCoreApplication::processEvents();
        }
    }
    // Waits the same way for the tool to end.
    bool waitEnded(int limitMs = 60000)
    {
        QDeadlineTimer limit(limitMs);
        while (m_process.state() != QProcess::NotRunning) {
            if (limit.hasExpired()) return false;
            m_process.waitForFinished(50);
            QCoreApplication::processEvents();
        }
        m_printed += m_process.readAllStandardOutput();
        return true;
    }
    // Lets the tool go on for a while, to give a wrong behaviour the chance to show.
    void settle(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    void stop(int signal)
    {
        ::kill(pid_t(pid()), signal);
        EXPECT_TRUE(waitEnded());
    }

    QProcess &process() { return m_process; }
    Printed printed() const { return parse(m_printed); }
    QByteArray raw() const { return m_printed; }

private:
    QProcess m_process;
    QByteArray m_printed;
};

// A published stand-in phone that this test's tool has paired with.
struct PairedPhone {
    PairedPhone() : only(name), phone(published(name))
    {
        if (!phone.start()) {
            ADD_FAILURE() << phone.failure().toStdString();
            return;
        }
        ok = runToolServed({"pair", phone.code()}).exitCode == 0;
    }
    QString name = freshName();
    OnlyPhone only;
    PhoneSim phone;
    bool ok = false;
};

} // namespace

// "work" prints every note once, oldest first, also after the worker's log
// has reached its 30 lines and when the same text comes again.
TEST(ToolWork, EachNoteOnce)
{
    testing_support::TempHome home;
    installFailingClaude(home);
    PairedPhone paired;
    ASSERT_TRUE(paired.ok);

    WorkRun work;
    ASSERT_TRUE(work.started());
    ASSERT_TRUE(work.waitPrinted([](const Printed &p) { return p.notes.size() >= 1; })) << work.raw().constData();

    // 1 + 2 × 24 notes: well past the log's 30 lines, and the failure notes
    // are all the same text.
    constexpr int jobs = 24;
    QStringList expected{QStringLiteral("เชื่อมกับแอปแล้ว รอรับงาน")};
    for (int i = 0; i < jobs; ++i) {
        const QString user(10 + i, QChar(u'ก'));
        const QString id = QStringLiteral("job-%1").arg(i);
        paired.phone.send({{"cmd", "job"}, {"job", JsonText::utf8(id)}, {"user", JsonText::utf8(user)}});
        expected << QStringLiteral("รับงาน · %1 ตัวอักษร · sonnet").arg(10 + i) << QStringLiteral("ไม่สำเร็จ: ");
        // One job at a time: the notes come in a known order.
        ASSERT_TRUE(work.waitPrinted([&](const Printed &p) { return p.notes.size() >= expected.size(); }))
            << i << "\n" << work.raw().constData();
    }
    ASSERT_TRUE(paired.phone.waitFor("answer", 60000));
    work.settle(1200);  // give the tool a chance to print anything it should not
    work.stop(SIGTERM);

    const Printed p = work.printed();
    EXPECT_TRUE(p.other.isEmpty()) << p.other.join('\n').toStdString();
    ASSERT_EQ(p.notes.size(), expected.size()) << work.raw().constData();
    for (qsizetype i = 0; i < p.notes.size(); ++i) EXPECT_TRUE(p.notes[i].startsWith(expected[i])) << i << ": " << p.notes[i].toStdString();
    ASSERT_FALSE(p.statuses.isEmpty());
    EXPECT_EQ(p.statuses.first(), QStringLiteral("กำลังหาแอป Quillora…"));
    EXPECT_TRUE(p.statuses.contains(readyStatus));
    for (qsizetype i = 1; i < p.statuses.size(); ++i) EXPECT_NE(p.statuses[i], p.statuses[i - 1]);
}

// Far more notes between two looks than the worker's log keeps: each is
// printed once, in the order the worker made them.
TEST(ToolWork, BurstOfNotesAllPrintedOnceInOrder)
{
    testing_support::TempHome home;
    installFailingClaude(home);
    PairedPhone paired;
    ASSERT_TRUE(paired.ok);

    WorkRun work;
    ASSERT_TRUE(work.started());
    ASSERT_TRUE(work.waitPrinted([](const Printed &p) { return p.notes.size() >= 1; })) << work.raw().constData();

    // All jobs at once: their 40 "received" notes come together.
    constexpr int jobs = 40;
    for (int i = 0; i < jobs; ++i)
        paired.phone.send({{"cmd", "job"}, {"job", JsonText::utf8(QStringLiteral("burst-%1").arg(i))}, {"user", "x"}});
    ASSERT_TRUE(work.waitPrinted([&](const Printed &p) { return p.notes.size() >= 1 + 2 * jobs; })) << work.raw().constData();
    work.settle(1200);
    work.stop(SIGTERM);

    const Printed p = work.printed();
    EXPECT_EQ(p.notes.size(), 1 + 2 * jobs);
    EXPECT_EQ(p.notes, loggedNotes());
    EXPECT_EQ(p.notes.count(QStringLiteral("รับงาน · 1 ตัวอักษร · sonnet")), jobs);
}

// Stopped by a signal with a job in progress, "work" switches the worker off:
// Claude Code and whatever it started are ended, the run folder is removed,
// and the tool exits.
TEST(ToolWork, StopSignalsEndEveryRunAndLeaveNothingBehind)
{
    struct Case {
        const char *name;
        int signal;
        bool ignoreTerm;  // Claude Code and its child ignore SIGTERM
    } cases[] = {
        {"SIGTERM", SIGTERM, false},
        {"SIGINT, SIGTERM ignored", SIGINT, true},
        {"SIGHUP", SIGHUP, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        worker_testing::ClaudeHome home;
        worker_testing::ScopedEnv child("FAKE_CLAUDE_CHILD", "1");
        std::optional<worker_testing::ScopedEnv> term;
        if (c.ignoreTerm) term.emplace("FAKE_CLAUDE_TERM", "ignore");
        PairedPhone paired;
        ASSERT_TRUE(paired.ok);

        WorkRun work;
        ASSERT_TRUE(work.started());
        ASSERT_TRUE(work.waitPrinted([](const Printed &p) { return p.statuses.contains(readyStatus); })) << work.raw().constData();
        paired.phone.send({{"cmd", "job"}, {"job", "long"}, {"user", "wait for the end"}});
        ASSERT_TRUE(worker_testing::waitUntil([&] { return home.readyCount() == 1; }));
        ASSERT_EQ(home.runFolders().size(), 1);

        work.stop(c.signal);
        EXPECT_EQ(work.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(work.process().exitCode(), 128 + c.signal);
        EXPECT_EQ(home.processLeft(), std::nullopt);
        EXPECT_TRUE(home.runFolders().isEmpty()) << home.runFolders().join(' ').toStdString();
        const Printed p = work.printed();
        ASSERT_FALSE(p.statuses.isEmpty()) << work.raw().constData();
        EXPECT_EQ(p.statuses.last(), QStringLiteral("ปิดอยู่"));
        EXPECT_TRUE(p.notes.contains(QStringLiteral("ไม่สำเร็จ: Claude Code ไม่ได้ตอบ ()"))) << work.raw().constData();
    }
}
