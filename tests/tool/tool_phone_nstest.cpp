// quillora-link against the stand-in phone on a private network: pairing,
// status, raw calls, tool calls and the worker's echo.

#include "link/store.h"
#include "support/phone_sim.h"
#include "support/testing.h"
#include "tool/tool.h"
#include "tool_process.h"

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QRegularExpression>

using testing_support::PhoneSim;
using tool_test::runToolServed;

namespace {

const QString phoneDevice = QStringLiteral("iPhone ของสมชาย");

// Only the phone this test started is used, whatever else the namespace's
// daemon still remembers from earlier tests.
struct OnlyPhone {
    explicit OnlyPhone(const QString &name) { qputenv("QUILLORA_LINK_DEVICE", name.toUtf8()); }
    ~OnlyPhone() { qunsetenv("QUILLORA_LINK_DEVICE"); }
};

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

// "work" prints every note once, oldest first, also after the worker's log
// has reached its 30 lines.
TEST(ToolWork, EachNoteOnce)
{
    testing_support::TempHome home;
    // A Claude Code that fails every run at once: each job makes two notes.
    QDir().mkpath(home.path() + "/.local/bin");
    QFile claude(home.path() + "/.local/bin/claude");
    ASSERT_TRUE(claude.open(QIODevice::WriteOnly));
    // No line feed in what it says, so each note stays one printed line.
    claude.write("#!/bin/sh\ncat >/dev/null\nprintf 'no model here' >&2\nexit 3\n");
    claude.close();
    claude.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString name = freshName();
    OnlyPhone only(name);
    PhoneSim phone(published(name));
    ASSERT_TRUE(phone.start()) << phone.failure().toStdString();
    ASSERT_EQ(runToolServed({"pair", phone.code()}).exitCode, 0);

    QProcess work;
    work.start(tool_test::toolPath(), {"work"});
    ASSERT_TRUE(work.waitForStarted());
    QByteArray printed;
    // Waits (serving the phone meanwhile) until the tool has printed n note
    // lines; the limit only keeps a broken build from hanging the suite.
    auto printedNotes = [&](int n) {
        static const QRegularExpression note(QStringLiteral("(^|\n)\\d\\d:\\d\\d:\\d\\d  "));
        QDeadlineTimer limit(60000);
        for (;;) {
            printed += work.readAllStandardOutput();
            if (QString::fromUtf8(printed).count(note) >= n) return true;
            if (limit.hasExpired() || work.state() == QProcess::NotRunning) return false;
            work.waitForReadyRead(50);
            QCoreApplication::processEvents();
        }
    };
    ASSERT_TRUE(printedNotes(1)) << printed.constData();

    // 1 + 2 × 24 notes: well past the log's 30 lines, and the failure notes
    // are all the same text.
    constexpr int jobs = 24;
    QStringList expected{QStringLiteral("เชื่อมกับแอปแล้ว รอรับงาน")};
    for (int i = 0; i < jobs; ++i) {
        const QString user(10 + i, QChar(u'ก'));
        const QString id = QStringLiteral("job-%1").arg(i);
        phone.send({{"cmd", "job"}, {"job", JsonText::utf8(id)}, {"user", JsonText::utf8(user)}});
        expected << QStringLiteral("รับงาน · %1 ตัวอักษร · sonnet").arg(10 + i) << QStringLiteral("ไม่สำเร็จ: ");
        // The next job only once the tool has shown this one: more notes than
        // the log holds between two looks would be lost by design.
        ASSERT_TRUE(printedNotes(int(expected.size()))) << i << "\n" << printed.constData();
    }
    ASSERT_TRUE(phone.waitFor("answer", 60000));
    // Give the tool a chance to print anything it should not.
    QEventLoop settle;
    QTimer::singleShot(1200, &settle, &QEventLoop::quit);
    settle.exec();
    work.kill();
    work.waitForFinished();
    printed += work.readAllStandardOutput();

    const QStringList lines = QString::fromUtf8(printed).split('\n', Qt::SkipEmptyParts);
    QStringList notes, statuses;
    static const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  (.*)$"));
    for (const QString &l : lines) {
        if (l.startsWith(QStringLiteral("· "))) {
            statuses << l.mid(2);
            continue;
        }
        const auto m = stamped.match(l);
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        notes << m.captured(1);
    }
    ASSERT_EQ(notes.size(), expected.size()) << lines.join('\n').toStdString();
    for (qsizetype i = 0; i < notes.size(); ++i) EXPECT_TRUE(notes[i].startsWith(expected[i])) << i << ": " << notes[i].toStdString();
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.first(), QStringLiteral("กำลังหาแอป Quillora…"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("พร้อมคิดงานให้แอป (Claude Code)")));
    for (qsizetype i = 1; i < statuses.size(); ++i) EXPECT_NE(statuses[i], statuses[i - 1]);
}
