// The command line of quillora-link without a phone: argument matching, exit
// codes, printed texts, forget, and raw-call params.

#include "link/buildstamp.h"
#include "link/store.h"
#include "support/testing.h"
#include "tool/tool.h"
#include "tool_process.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <unistd.h>

using tool_test::runTool;

namespace {
// Expected output is the text in UTF-8 followed by one newline.
QByteArray line(const QString &text) { return text.toUtf8() + '\n'; }

// Printed by every call that needs a pairing when no pairing file exists.
const QString notPaired = QStringLiteral(
    "คอมเครื่องนี้ยังไม่ได้จับคู่กับแอป Quillora · ในแอปกด ⋯ › เชื่อมกับคอม แล้วรัน: quillora-link pair <รหัส>");
} // namespace

TEST(CommandLine, UsageForEverythingElse)
{
    // Matching is exact. Other letter case, dashes, leading or trailing spaces and empty arguments
    // all fall to usage.
    const QStringList cases[] = {
        {"PAIR", "ABCD-EFGH-JKMN"}, {"Status"}, {"FORGET"}, {"MCP"}, {"Version"}, {"--VERSION"}, {"-v"}, {"-h"},
        {"--help"}, {"--status"}, {"-version"}, {"--version="}, {"help"}, {""}, {" pair"}, {"work "}, {"ลืม"},
    };
    // TempHome keeps every run away from the real home folder.
    testing_support::TempHome home;
    for (const QStringList &args : cases) {
        const tool_test::ToolRun r = runTool(args);
        ASSERT_TRUE(r.finished) << args.join(' ').toStdString();
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(r.out, line(Main::usage)) << args.join(' ').toStdString();
        // Checking the literal too pins the usage text itself, not just agreement with
        // Main::usage.
        EXPECT_EQ(QString::fromUtf8(r.out),
                  QStringLiteral("quillora-link pair <รหัส> | status | forget | (ไม่ใส่อะไร = MCP server)\n"));
    }
}

TEST(CommandLine, CodeNotValid)
{
    const QStringList cases[] = {
        {"pair"},
        {"pair", ""},
        {"pair", "ABCD-EFGH-JKM"},          // 11
        {"pair", "ABCD-EFGH-JKMNP"},        // 13
        {"pair", "ABCD-EFGH-IJKL"},         // I and L dropped: 10 left
        {"pair", "ABCD", "EFGH", "JKM"},    // joined: 11
        {"pair", "ABCD", "EFGH", "JKMN", "P"},
    };
    testing_support::TempHome home;
    for (const QStringList &args : cases) {
        const tool_test::ToolRun r = runTool(args);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("รหัสต้องมี 12 ตัว ตามที่แอปแสดง เช่น ABCD-EFGH-JKMN\n"))
            << args.join(' ').toStdString();
        // A rejected code never creates the pairing file.
        EXPECT_FALSE(QFile::exists(Store::file()));
    }
}

TEST(CommandLine, Version)
{
    // No home, no display, no bus: the answer needs none of them.
    QProcessEnvironment bare;
    // The environment holds only PATH.
    bare.insert("PATH", "/usr/bin:/bin");
    for (const char *arg : {"--version", "version"}) {
        // The version answer also wins when another argument follows, as in "version status".
        for (const QStringList &args : {QStringList{arg}, QStringList{arg, "status"}}) {
            QProcess p;
            p.setProcessEnvironment(bare);
            p.start(tool_test::toolPath(), args);
            ASSERT_TRUE(p.waitForFinished(60000));
            EXPECT_EQ(p.exitCode(), 0);
            EXPECT_EQ(p.readAllStandardOutput(), line(BuildStamp::line()));
            EXPECT_EQ(p.readAllStandardError(), QByteArray());
        }
    }
    // Pins BuildStamp::line() to a fixed text, so a change to the stamp is noticed here too.
    EXPECT_EQ(BuildStamp::line(), QStringLiteral("1.0 (2) · 0a94a9a947"));
}

TEST(CommandLine, Forget)
{
    // prepare runs inside a fresh TempHome. printsDone expects the done text on stdout and an
    // empty stderr. fileGone expects no pairs file afterwards.
    struct Case {
        const char *name;
        std::function<void()> prepare;
        int exitCode;
        bool printsDone;
        bool fileGone;
    } cases[] = {
        {"no pairing file", [] {}, 0, true, true},
        {"no folder at all", [] { QDir(Store::folder()).removeRecursively(); }, 0, true, true},
        {"a pairing file",
         [] { Store::save({SavedPair{"p1", QByteArray(32, 'k'), "iPhone ของสมชาย"}}); }, 0, true, true},
        {"a pairing file that does not decode",
         [] {
             QDir().mkpath(Store::folder());
             QFile f(Store::file());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("not json");
         },
         0, true, true},
        {"copies of damaged files that save set aside",
         [] {
             // The first write is JSON cut off before its end. Each save over a damaged file
             // leaves one pairs.json.unreadable-* copy, so two saves leave two copies, and forget
             // must remove them as well.
             testing_support::writeRaw(Store::file(), R"([{"id":"p0","key":")" + QByteArray(32, 'k').toBase64() + "\"");
             Store::save({SavedPair{"p1", QByteArray(32, 'k'), "iPhone"}});
             testing_support::writeRaw(Store::file(), "not json");
             Store::save({SavedPair{"p2", QByteArray(32, 'k'), "iPhone"}});
             ASSERT_EQ(QDir(Store::folder()).entryList({"pairs.json.unreadable-*"}, QDir::Files).size(), 2);
         },
         0, true, true},
        {"pairs.json is a folder with a file in it",
         [] {
             // A pairs.json folder that is not empty cannot be removed. forget then exits 1,
             // prints nothing on stdout and names pairs.json on stderr.
             QDir().mkpath(Store::file());
             QFile f(Store::file() + "/inside");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         1, false, false},
    };
    for (const Case &c : cases) {
        // A new home for each case, so one case's files never reach the next.
        testing_support::TempHome home;
        c.prepare();
        const tool_test::ToolRun r = runTool({"forget"});
        ASSERT_TRUE(r.finished) << c.name;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        if (c.printsDone) {
            EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("ลบการจับคู่ของคอมเครื่องนี้แล้ว (ในแอปกด ลืมเครื่องนี้ ด้วย)\n"))
                << c.name;
            EXPECT_TRUE(r.err.isEmpty()) << c.name << ": " << r.err.constData();
        } else {
            EXPECT_TRUE(r.out.isEmpty()) << c.name << ": " << r.out.constData();
            EXPECT_TRUE(r.err.contains("pairs.json")) << c.name << ": " << r.err.constData();
            EXPECT_TRUE(r.err.endsWith('\n'));
        }
        EXPECT_EQ(!QFileInfo::exists(Store::file()), c.fileGone) << c.name;
        if (c.fileGone) {
            // Hidden and system entries are listed too. A folder that is missing also lists as
            // empty.
            EXPECT_EQ(QDir(Store::folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                      QStringList()) << c.name;
        }
    }
}

// Output that cannot be written is ignored: a reader that went away (as in
// "quillora-link --version | head -0") or a standard output the parent left
// closed changes nothing but the lost text.
TEST(CommandLine, UnwritableStandardOutput)
{
    // ReaderGone uses a pipe whose read end is closed before the spawn. With Closed, out[1] stays
    // -1 and is passed as the standard output entry.
    enum Output { ReaderGone, Closed };
    struct Case {
        QStringList args;
        int exitCode;
    } cases[] = {
        {{"--version"}, 0}, {{"version"}, 0}, {{"forget"}, 0}, {{"pair"}, 2}, {{"nonsense"}, 2}, {{"status"}, 1},
    };
    testing_support::TempHome home;
    for (const Output output : {ReaderGone, Closed}) {
        for (const Case &c : cases) {
            const std::string name = c.args.join(' ').toStdString() + (output == ReaderGone ? " (reader gone)" : " (closed)");
            int out[2] = {-1, -1};
            if (output == ReaderGone) {
                // O_CLOEXEC keeps both pipe ends out of any other process the test starts.
                ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
                ::close(out[0]);
            }
            const pid_t pid = tool_test::spawnTool(c.args, {STDIN_FILENO, out[1], STDERR_FILENO});
            // The parent's write end is closed after the spawn. In the Closed case there is
            // nothing to close.
            if (out[1] >= 0) ::close(out[1]);
            ASSERT_GT(pid, 0) << name;
            const std::optional<int> status = tool_test::waitTool(pid);
            ASSERT_TRUE(status) << name;
            // A write to a pipe with no reader raises SIGPIPE by default. This requires a normal
            // exit instead.
            ASSERT_TRUE(WIFEXITED(*status)) << name << ": ended by signal " << WTERMSIG(*status);
            EXPECT_EQ(WEXITSTATUS(*status), c.exitCode) << name;
        }
    }
}

// Without a pairing file the calls fail with the not-paired text, before any
// network is used.
TEST(CommandLine, CallsWithoutPairing)
{
    // Extra arguments after the params, such as "ignored", change nothing.
    const QStringList cases[] = {
        {"status"}, {"call"}, {"call", "get_project"}, {"call", "open_project", R"({"project":"1"})"},
        {"call", "x", "[1,2]", "ignored"},
    };
    testing_support::TempHome home;
    for (const QStringList &args : cases) {
        const tool_test::ToolRun r = runTool(args);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_EQ(r.out, line(notPaired)) << args.join(' ').toStdString();
    }
}

TEST(CommandLine, CallParams)
{
    struct Case {
        QString text;
        const char *params;
    } cases[] = {
        {R"({"project":"2"})", R"({"project":"2"})"},
        {R"({"b":1,"a":[true,null],"c":{"d":"ไทย"}})", R"({"b":1,"a":[true,null],"c":{"d":"ไทย"}})"},
        {R"( {} )", "{}"},
        {"[1,2]", "{}"},
        {R"("text")", "{}"},
        {"42", "{}"},
        {"null", "{}"},
        {"", "{}"},
        {"{broken", "{}"},
        {R"({"a":1}{"b":2})", "{}"},
    };
    // The comparison is on dumped text, so key order counts. The second case requires b, a, c to
    // stay in the order given.
    for (const Case &c : cases) EXPECT_EQ(Main::callParams(c.text).dump(), c.params) << c.text.toStdString();
}
