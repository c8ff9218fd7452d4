// One Claude Code run against the stand-in claude: what the child is given
// (arguments, PATH, folder, request line) and how its output becomes an
// answer or a failure text.

#include "worker_testing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace worker_testing;
using testing_support::run;
using namespace std::chrono_literals;

namespace {

// Starts one run from the request, which it moves in, and waits for its result through
// testing_support::run.
Worker::RunResult runWith(Worker &worker, Worker::RunRequest request) { return run(worker.runClaude(std::move(request))); }

// Ends every line with '\n', the last one as well, which gives output made of whole lines, one
// JSON value per line.
QByteArray lines(std::initializer_list<const char *> ls)
{
    QByteArray out;
    for (const char *l : ls) out += QByteArray(l) + '\n';
    return out;
}

QString repeat(const QString &s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// ---------------------------------------------------------------------------
// Reading the output

struct OutputCase {
    const char *name;
    QByteArray out;
    QByteArray err;
    const char *exitCode;
    bool ok;
    QString text;
    QString model;  // expected model used on success ("haiku" was asked for)
};

class ResultEvent : public ::testing::TestWithParam<OutputCase> {};

// Failure rules these cases show: with no result line, the shared prefix is followed by the first
// 200 characters of standard output in parentheses, and standard error is used only when standard
// output is empty; text that is not valid UTF-8, even past the first 200 characters, reads as
// empty. A result line with is_error true fails with its result cut at 300 characters, or with a
// fixed text when the result is not a text. An is_error that is not a boolean leaves the run a
// success.
TEST_P(ResultEvent, BecomesAnswerOrFailure)
{
    const OutputCase &c = GetParam();
    ClaudeHome home;
    ScopedEnv out("FAKE_CLAUDE_STDOUT", home.file("out", c.out).toUtf8());
    ScopedEnv err("FAKE_CLAUDE_STDERR", home.file("err", c.err).toUtf8());
    ScopedEnv code("FAKE_CLAUDE_EXIT", c.exitCode);
    Worker worker(home.claude);
    // "haiku" is the model asked for; successful cases without a usable modelUsage report it back.
    const Worker::RunResult r = run(worker.write(QStringLiteral("sys"), QStringLiteral("user"), QStringLiteral("haiku")));
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.text, c.text);
    if (c.ok) {
        EXPECT_EQ(r.model, c.model);
    }
}

// 250 repetitions are 750 code units; the expected text keeps 200 repetitions, 600 units, so the
// cut counts whole characters and never splits one.
const QString flood = repeat(QStringLiteral("น้ำ"), 250);      // one character of three code units
// 350 repetitions are 2800 code units; the is_error cut keeps 300 whole characters, 2400 units.
const QString family = repeat(QStringLiteral("👨‍👩‍👧"), 350);  // one character of eight code units

// Success rules these cases show: the result line nearest the end wins, and lines that are not
// JSON objects or whose type is not the text "result" are passed over; the type key may come last,
// and the exit status does not matter once a result is found. A non-null structured_output
// replaces the result with its compact JSON, so a bare text keeps its quotes, unless it is nested
// too deeply to read. The model is the first modelUsage key in plain code-unit order, so "B" comes
// before "a"; otherwise it is the one asked for.
const OutputCase outputCases[] = {
    {"ResultBeforeTrailingLines",
     lines({R"({"type":"system","subtype":"init"})",
            R"({"type":"result","is_error":false,"result":"สวัสดี","modelUsage":{"claude-b":{},"claude-a":{}}})",
            R"({"type":"system","subtype":"after"})", "not json at all", "[1,2]"}),
     {}, "0", true, QStringLiteral("สวัสดี"), QStringLiteral("claude-a")},
    {"NearestTheEndWins",
     lines({R"({"type":"result","result":"first"})", R"({"type":"result","result":"second"})", R"({"type":"other"})"}),
     {}, "0", true, QStringLiteral("second"), QStringLiteral("haiku")},
    {"TypeKeyLastAndNonZeroExit", lines({R"({"result":"done","is_error":false,"type":"result"})"}), {}, "3", true,
     QStringLiteral("done"), QStringLiteral("haiku")},
    {"TypeNotAText", lines({R"({"type":["result"],"result":"x"})"}), {}, "0", false,
     QStringLiteral("Claude Code ไม่ได้ตอบ ({\"type\":[\"result\"],\"result\":\"x\"}\n)"), {}},
    {"NoResultStdoutText", "partial output", "ignored", "1", false, QStringLiteral("Claude Code ไม่ได้ตอบ (partial output)"), {}},
    {"NoResultStderrWhenStdoutEmpty", {}, "Error parsing streaming input line", "1", false,
     QStringLiteral("Claude Code ไม่ได้ตอบ (Error parsing streaming input line)"), {}},
    {"NoOutputAtAll", {}, {}, "0", false, QStringLiteral("Claude Code ไม่ได้ตอบ ()"), {}},
    {"NoResultCutAt200Characters", flood.toUtf8(), {}, "0", false,
     QStringLiteral("Claude Code ไม่ได้ตอบ (") + repeat(QStringLiteral("น้ำ"), 200) + u')', {}},
    {"NoResultStderrCutAt200Characters", {}, flood.toUtf8(), "1", false,
     QStringLiteral("Claude Code ไม่ได้ตอบ (") + repeat(QStringLiteral("น้ำ"), 200) + u')', {}},
    {"NoResultHugeStderrShowsItsStart", {}, repeat(QStringLiteral("กิิ"), 3 * 1024 * 1024).toUtf8(), "1", false,
     QStringLiteral("Claude Code ไม่ได้ตอบ (") + repeat(QStringLiteral("กิิ"), 200) + u')', {}},
    {"NonUtf8StderrLongAfterItsStart", {}, flood.toUtf8() + "\xff", "1", false, QStringLiteral("Claude Code ไม่ได้ตอบ ()"), {}},
    {"StderrUnusedWhenStdoutSaysSomething", "x", flood.toUtf8(), "1", false, QStringLiteral("Claude Code ไม่ได้ตอบ (x)"), {}},
    {"NonUtf8StdoutReadsEmpty", QByteArray("abc \xff\xfe def"), "stderr is not used", "0", false,
     QStringLiteral("Claude Code ไม่ได้ตอบ ()"), {}},
    {"NonUtf8CutOffSequence", QByteArray("abc \xe0\xb8"), {}, "0", false, QStringLiteral("Claude Code ไม่ได้ตอบ ()"), {}},
    {"IsErrorWithResult",
     lines({R"({"type":"result","subtype":"success","is_error":true,"result":"Not logged in · Please run /login","modelUsage":{}})"}),
     {}, "1", false, QStringLiteral("Not logged in · Please run /login"), {}},
    {"IsErrorWithoutResult", lines({R"({"type":"result","is_error":true})"}), {}, "1", false,
     QStringLiteral("Claude Code แจ้งข้อผิดพลาด"), {}},
    {"IsErrorResultNotText", lines({R"({"type":"result","is_error":true,"result":42})"}), {}, "1", false,
     QStringLiteral("Claude Code แจ้งข้อผิดพลาด"), {}},
    {"IsErrorCutAt300Characters",
     (R"({"type":"result","is_error":true,"result":")" + family + "\"}\n").toUtf8(), {}, "1", false,
     repeat(QStringLiteral("👨‍👩‍👧"), 300), {}},
    {"IsErrorNotABoolean", lines({R"({"type":"result","is_error":"true","result":"fine"})"}), {}, "0", true,
     QStringLiteral("fine"), QStringLiteral("haiku")},
    {"StructuredOutputNull", lines({R"({"type":"result","result":"from result","structured_output":null})"}), {}, "0", true,
     QStringLiteral("from result"), QStringLiteral("haiku")},
    {"StructuredOutputObject",
     lines({R"({"type":"result","result":"{\"answer\": \"hi\"}","structured_output":{"answer":"ไทย","n":[1,2.5,true]}})"}),
     {}, "0", true, QStringLiteral(R"({"answer":"ไทย","n":[1,2.5,true]})"), QStringLiteral("haiku")},
    {"StructuredOutputBareNumber", lines({R"({"type":"result","result":"r","structured_output":42})"}), {}, "0", true,
     QStringLiteral("42"), QStringLiteral("haiku")},
    {"StructuredOutputBareText", lines({R"({"type":"result","result":"r","structured_output":"plain"})"}), {}, "0", true,
     QStringLiteral("\"plain\""), QStringLiteral("haiku")},
    {"StructuredOutputTooDeep", ("{\"type\":\"result\",\"result\":\"shallow\",\"structured_output\":" +
                                 QByteArray(100000, '[') + QByteArray(100000, ']') + "}\n"),
     {}, "0", true, QStringLiteral("shallow"), QStringLiteral("haiku")},
    {"ResultNotAText", lines({R"({"type":"result","result":{"a":1}})"}), {}, "0", true, QString(), QStringLiteral("haiku")},
    {"ModelUsageSeveralKeys",
     lines({R"({"type":"result","result":"x","modelUsage":{"claude-sonnet-5-5":{},"claude-haiku-4":{},"claude-opus-4":{}}})"}),
     {}, "0", true, QStringLiteral("x"), QStringLiteral("claude-haiku-4")},
    {"ModelUsageEmpty", lines({R"({"type":"result","result":"x","modelUsage":{}})"}), {}, "0", true, QStringLiteral("x"),
     QStringLiteral("haiku")},
    {"ModelUsageNotAnObject", lines({R"({"type":"result","result":"x","modelUsage":["claude-a"]})"}), {}, "0", true,
     QStringLiteral("x"), QStringLiteral("haiku")},
    {"ModelUsageMissing", lines({R"({"type":"result","result":"x"})"}), {}, "0", true, QStringLiteral("x"), QStringLiteral("haiku")},
    {"ModelUsagePlainOrderNotCase", lines({R"({"type":"result","result":"x","modelUsage":{"b":{},"B":{},"a":{}}})"}), {}, "0", true,
     QStringLiteral("x"), QStringLiteral("B")},
};

// Each test is named after its case's name field, so the names must stay unique and usable as test
// names.
INSTANTIATE_TEST_SUITE_P(Run, ResultEvent, ::testing::ValuesIn(outputCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// What the child is given

const QStringList argsWithSchema = {
    "-p", "--system-prompt", "", "--tools", "", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
    "--json-schema", "{}", "--no-session-persistence", "--strict-mcp-config", "--setting-sources", "", "--model", "opus"};
// Without a schema, the --json-schema pair is left out entirely; an empty system prompt is still
// passed, as an empty argument, and --tools and --setting-sources always get empty values.
const QStringList argsWithoutSchema = {
    "-p", "--system-prompt", "ระบบ\nสองบรรทัด", "--tools", "", "--input-format", "stream-json", "--output-format", "stream-json",
    "--verbose", "--no-session-persistence", "--strict-mcp-config", "--setting-sources", "", "--model", "sonnet"};

TEST(ChildArguments, ExactListWithAndWithoutSchema)
{
    struct Case {
        QString system, schema, model;
        QStringList expected;
    } cases[] = {
        {QString(), QStringLiteral("{}"), QStringLiteral("opus"), argsWithSchema},
        {QStringLiteral("ระบบ\nสองบรรทัด"), QString(), QStringLiteral("sonnet"), argsWithoutSchema},
    };
    for (const Case &c : cases) {
        ClaudeHome home;
        Worker worker(home.claude);
        // The request fields in the order used throughout: id, system prompt, user text, pictures,
        // schema, model.
        const auto r = runWith(worker, {QStringLiteral("job-1"), c.system, QStringLiteral("u"), {}, c.schema, c.model});
        EXPECT_TRUE(r.ok) << r.text.toStdString();
        const auto runs = home.invocations();
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs[0].argv, c.expected);
    }
}

TEST(ChildEnvironment, PathPutsClaudeFolderFirstAndNeverEndsInColon)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> own;
        QByteArray tail;
    } cases[] = {
        {"own PATH", QByteArray("/custom/bin:/x"), ":/custom/bin:/x"},
        {"no PATH", std::nullopt, ""},
        {"empty PATH", QByteArray(""), ""},
    };
    for (const Case &c : cases) {
        ClaudeHome home;
        std::optional<ScopedEnv> path;
        QByteArray saved = qgetenv("PATH");
        // An own PATH is set through ScopedEnv, which puts it back; the unset case removes PATH by
        // hand and restores it below.
        if (c.own) path.emplace("PATH", *c.own);
        else qunsetenv("PATH");
        Worker worker(home.claude);
        const auto r = run(worker.write(QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("sonnet")));
        // Restored only after the run has finished, so the child was started while PATH was unset.
        if (!c.own) qputenv("PATH", saved);
        EXPECT_TRUE(r.ok) << c.name << ": " << r.text.toStdString();
        const auto runs = home.invocations();
        ASSERT_EQ(runs.size(), 1) << c.name;
        // The home's .local/bin comes first, then four fixed folders; the own PATH follows after a
        // colon only when it is not empty, so an unset or an empty PATH leaves no empty entry,
        // which a POSIX PATH lookup would take as the current folder.
        EXPECT_EQ(runs[0].path, (home.home.path() + "/.local/bin").toUtf8() + ":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin" + c.tail)
            << c.name;
    }
}

TEST(ChildEnvironment, OwnEnvironmentPassesThrough)
{
    ClaudeHome home;
    ScopedEnv marker("FAKE_CLAUDE_STDOUT", home.file("out", lines({R"({"type":"result","result":"passed"})"})).toUtf8());
    Worker worker(home.claude);
    // The stand-in only answers "passed" if it saw the variable set above.
    EXPECT_EQ(run(worker.write({}, {}, QStringLiteral("sonnet"))).text, QStringLiteral("passed"));
}

TEST(RequestLine, OneCompactObjectWithPicturesThenUserText)
{
    ClaudeHome home;
    Worker worker(home.claude);
    // As the expected line shows: a picture with empty or missing data is dropped together with
    // its caption; an empty or missing caption adds no text item; a missing media type becomes
    // image/jpeg, while an empty one stays empty; each caption comes just before its image.
    const QList<ClaudeRun::Picture> pictures = {
        {QStringLiteral("AAA"), QStringLiteral("หน้าปก"), QStringLiteral("image/png")},
        {QString(), QStringLiteral("dropped with its picture"), QStringLiteral("image/png")},
        {std::nullopt, QStringLiteral("no data key"), std::nullopt},
        {QStringLiteral("BBB"), QString(), std::nullopt},
        {QStringLiteral("CCC"), std::nullopt, QString()},
    };
    const auto r = runWith(worker, {QStringLiteral("j"), QStringLiteral("s"), QString(), pictures, QString(), QStringLiteral("sonnet")});
    EXPECT_TRUE(r.ok);
    const auto runs = home.invocations();
    ASSERT_EQ(runs.size(), 1);
    const QByteArray line = runs[0].stdinBytes;
    // Exactly one newline, at the end: the whole request is a single compact line of JSON.
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    // The user text comes last as a text item even when it is empty.
    const Json expected = Json::parse(R"({"type":"user","message":{"role":"user","content":[
        {"type":"text","text":"หน้าปก"},
        {"type":"image","source":{"type":"base64","media_type":"image/png","data":"AAA"}},
        {"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"BBB"}},
        {"type":"image","source":{"type":"base64","media_type":"","data":"CCC"}},
        {"type":"text","text":""}]}})");
    // Compared as parsed JSON, so the order of keys and the spacing do not matter, only the
    // content.
    EXPECT_EQ(Json::parse(line.toStdString()), expected);
}

// ---------------------------------------------------------------------------
// Pipes: a request larger than a pipe, a child that never reads it, and both
// outputs full at once.

TEST(Pipes, LargeRequestsAndOutputsNeverStall)
{
    // 4 MiB of user text, far more than a pipe holds (64 KiB by default on Linux), so the request
    // cannot be written in one go.
    const QString huge = QString(4 * 1024 * 1024, u'x');
    struct Case {
        const char *name;
        bool skipStdin;
        bool outputFirst;
    } cases[] = {
        {"child reads it all", false, false},
        {"child exits without reading", true, false},
        {"child fills stdout and stderr before reading", false, true},
    };
    for (const Case &c : cases) {
        ClaudeHome home;
        // A 2 MiB line that is not JSON comes before the result line and must be read past; 1 MiB
        // of standard error is written as well.
        QByteArray out = QByteArray(2 * 1024 * 1024, 'n') + '\n';
        out += lines({R"({"type":"result","result":"big"})"});
        ScopedEnv o("FAKE_CLAUDE_STDOUT", home.file("out", out).toUtf8());
        ScopedEnv e("FAKE_CLAUDE_STDERR", home.file("err", QByteArray(1024 * 1024, 'e')).toUtf8());
        // With "skip" the child exits without reading its standard input, and the result must
        // still arrive from its output.
        ScopedEnv s("FAKE_CLAUDE_STDIN", c.skipStdin ? "skip" : "read");
        // With "1" the child writes both outputs before it reads anything, so the worker has to
        // drain them while it is still writing the request.
        ScopedEnv f("FAKE_CLAUDE_FIRST", c.outputFirst ? "1" : "0");
        Worker worker(home.claude);
        const auto r = run(worker.write(QStringLiteral("s"), huge, QStringLiteral("sonnet")));
        EXPECT_TRUE(r.ok) << c.name << ": " << r.text.left(100).toStdString();
        EXPECT_EQ(r.text, QStringLiteral("big")) << c.name;
        const auto runs = home.invocations();
        ASSERT_EQ(runs.size(), 1) << c.name;
        if (!c.skipStdin) {
            // More bytes than the text has, because the request wraps it in JSON; each 'x' is one
            // byte and one code unit, so the two sizes compare directly.
            EXPECT_GT(runs[0].stdinBytes.size(), huge.size()) << c.name;
        }
        EXPECT_TRUE(home.runFolders().isEmpty()) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The run folder

TEST(RunFolder, PrivateNamedAfterTheIdAndRemovedAfterwards)
{
    // Each character that is not an ASCII letter, digit, '-' or '_' becomes one '_', counted as a
    // whole character: e with a combining accent gives one '_' and the emoji another, which makes
    // "__"; "../../etc x" turns its six leading characters and the space into '_'.
    struct Case {
        QString id;
        QString safe;
    } cases[] = {
        {QStringLiteral("Job-1_a"), QStringLiteral("Job-1_a")},
        {QStringLiteral("../../etc x"), QStringLiteral("______etc_x")},
        {QStringLiteral("งาน/1"), QStringLiteral("____1")},
        {QStringLiteral("e\u0301👍"), QStringLiteral("__")},
        {QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")},
    };
    for (const Case &c : cases) {
        ClaudeHome home;
        Worker worker(home.claude);
        const auto r = runWith(worker, {c.id, {}, QStringLiteral("u"), {}, {}, QStringLiteral("sonnet")});
        EXPECT_TRUE(r.ok) << r.text.toStdString();
        const auto runs = home.invocations();
        ASSERT_EQ(runs.size(), 1);
        // The folder is quillora-link-, the cleaned id, '-', then a suffix, directly under the
        // home's tmp folder.
        const QString prefix = home.home.path() + QStringLiteral("/tmp/quillora-link-") + c.safe + u'-';
        EXPECT_TRUE(runs[0].cwd.startsWith(prefix)) << runs[0].cwd.toStdString() << " vs " << prefix.toStdString();
        // The suffix holds no '/', so the run folder is a direct child of the temporary folder,
        // whatever the id was.
        EXPECT_FALSE(runs[0].cwd.mid(prefix.size()).contains(u'/'));
        // Mode 700: only the owner may read, write or enter it.
        EXPECT_EQ(runs[0].cwdMode, QStringLiteral("700"));
        EXPECT_FALSE(QFileInfo::exists(runs[0].cwd));
        EXPECT_TRUE(home.runFolders().isEmpty());
    }
}

TEST(RunFolder, RemovedWithoutFollowingLinksPlantedInside)
{
    ClaudeHome home;
    const QString outside = home.home.path() + QStringLiteral("/precious");
    QDir().mkpath(outside);
    home.file(QStringLiteral("precious/keep.txt"), "keep");
    ScopedEnv plant("FAKE_CLAUDE_PLANT", outside.toUtf8());
    Worker worker(home.claude);
    EXPECT_TRUE(run(worker.write({}, QStringLiteral("u"), QStringLiteral("sonnet"))).ok);
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(home.runFolders().isEmpty());
}

TEST(RunFolder, RemovedAfterFailedStartAndNoneWithoutClaude)
{
    ClaudeHome home;
    // A script without its execute bit: the start fails, and the text gives the prefix followed by
    // a reason that is not empty.
    const QString notExecutable = home.file(QStringLiteral("claude-text"), "#!/bin/sh\n");
    Worker broken(notExecutable);
    const auto r = run(broken.write({}, QStringLiteral("u"), QStringLiteral("sonnet")));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.text.startsWith(QStringLiteral("เปิด Claude Code ไม่ได้: "))) << r.text.toStdString();
    EXPECT_GT(r.text.size(), QStringLiteral("เปิด Claude Code ไม่ได้: ").size());
    EXPECT_TRUE(home.runFolders().isEmpty());

    // A temporary directory where no folder can be made: the child never starts.
    const QString notAFolder = home.file(QStringLiteral("not-a-folder"), "x");
    {
        // TMPDIR names a plain file, so no run folder can be made, and the run fails before any
        // child is started.
        ScopedEnv tmp("TMPDIR", notAFolder.toUtf8());
        Worker worker(home.claude);
        const auto l = run(worker.write({}, QStringLiteral("u"), QStringLiteral("sonnet")));
        EXPECT_FALSE(l.ok);
        EXPECT_TRUE(l.text.startsWith(QStringLiteral("เปิด Claude Code ไม่ได้: "))) << l.text.toStdString();
    }
    EXPECT_TRUE(home.invocations().isEmpty());

    // With no executable known, the run fails with a fixed text, making no folder and starting no
    // child.
    Worker none(std::nullopt);
    const auto n = run(none.write({}, QStringLiteral("u"), QStringLiteral("sonnet")));
    EXPECT_FALSE(n.ok);
    EXPECT_EQ(n.text, QStringLiteral("ไม่พบ Claude Code"));
    EXPECT_TRUE(home.runFolders().isEmpty());
    EXPECT_TRUE(home.invocations().isEmpty());
}

TEST(RunFolder, EqualIdsAtOnceGetFoldersOfTheirOwn)
{
    ClaudeHome home;
    Worker worker(home.claude);
    std::optional<Worker::RunResult> a, b;
    // Each call starts a coroutine that is not awaited; it runs up to its first suspension and
    // fills a or b when its run ends, and the waits below keep worker, a and b alive until then.
    auto start = [&](std::optional<Worker::RunResult> &into) {
        [](Worker &w, std::optional<Worker::RunResult> &into) -> QCoro::Task<void> {
            Worker::RunRequest request{QStringLiteral("same"), {}, QStringLiteral("wait"), {}, {}, QStringLiteral("sonnet")};
            into = co_await w.runClaude(std::move(request));
        }(worker, into);
    };
    start(a);
    start(b);
    ASSERT_TRUE(waitUntil([&] { return home.readyCount() == 2; }));
    const auto runs = home.invocations();
    ASSERT_EQ(runs.size(), 2);
    // Equal ids give equal name prefixes, so only the suffix keeps the two folders apart.
    EXPECT_NE(runs[0].cwd, runs[1].cwd);
    // Switching the worker (even off) ends runs in progress.
    worker.set(false);
    ASSERT_TRUE(waitUntil([&] { return a && b; }));
    // A run that was ended gets the no-result text with nothing in the parentheses.
    EXPECT_EQ(a->text, QStringLiteral("Claude Code ไม่ได้ตอบ ()"));
    EXPECT_EQ(b->text, QStringLiteral("Claude Code ไม่ได้ตอบ ()"));
    EXPECT_TRUE(home.runFolders().isEmpty());
}

// ---------------------------------------------------------------------------
// What a run leaves running

// Claude Code may start processes of its own (a tool left in the background).
// A run that ended normally keeps its answer, but nothing it started lives on,
// also when it ignores SIGTERM, and its folder goes only after them.
TEST(RunProcesses, NothingOutlivesARunThatEnded)
{
    ScopedEnv child("FAKE_CLAUDE_CHILD", "1");
    for (const bool ignoreTerm : {false, true}) {
        ClaudeHome home;
        std::optional<ScopedEnv> term;
        if (ignoreTerm) term.emplace("FAKE_CLAUDE_TERM", "ignore");
        Worker worker(home.claude);
        worker.setTiming({4000ms, 5000ms, 300ms});
        const auto r = run(worker.write({}, QStringLiteral("hi"), QStringLiteral("sonnet")));
        EXPECT_TRUE(r.ok) << ignoreTerm;
        EXPECT_EQ(r.text, QStringLiteral("ok: hi")) << ignoreTerm;
        const auto runs = home.invocations();
        ASSERT_EQ(runs.size(), 1);
        EXPECT_GT(runs[0].child, 0);
        EXPECT_EQ(runs[0].group, runs[0].pid);
        // Nothing the run started is still alive, also in the round where SIGTERM is ignored.
        EXPECT_EQ(home.processLeft(), std::nullopt) << ignoreTerm;
        EXPECT_TRUE(home.runFolders().isEmpty()) << ignoreTerm;
        EXPECT_FALSE(worker.hasRuns());
    }
}

// ---------------------------------------------------------------------------
// Finding the executable

TEST(FindClaude, FirstExecutableFileInOrder)
{
    // Skipped when an executable exists in a system folder, since it would be found in the cases
    // that expect nothing.
    if (QFileInfo(QStringLiteral("/opt/homebrew/bin/claude")).isExecutable() ||
        QFileInfo(QStringLiteral("/usr/local/bin/claude")).isExecutable())
        GTEST_SKIP() << "a claude is installed system-wide";
    enum Kind { Absent, Executable, PlainFile, Folder };
    struct Case {
        const char *name;
        Kind local, claudeLocal;
        std::optional<QString> expected;  // relative to HOME
    } cases[] = {
        {"none", Absent, Absent, std::nullopt},
        {"only ~/.claude/local", Absent, Executable, QStringLiteral("/.claude/local/claude")},
        {"both: ~/.local/bin first", Executable, Executable, QStringLiteral("/.local/bin/claude")},
        {"not executable is passed over", PlainFile, Executable, QStringLiteral("/.claude/local/claude")},
        {"a folder is passed over", Folder, Executable, QStringLiteral("/.claude/local/claude")},
        {"nothing usable", PlainFile, Folder, std::nullopt},
    };
    for (const Case &c : cases) {
        testing_support::TempHome home;
        // Always makes the parent folders, then a folder or a file of the given kind; Absent makes
        // nothing more, and only Executable gets the execute bits.
        auto place = [&](const QString &rel, Kind kind) {
            const QString path = home.path() + rel;
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (kind == Folder) QDir().mkpath(path);
            if (kind == Executable || kind == PlainFile) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("#!/bin/sh\n");
                f.close();
                chmod(QFile::encodeName(path).constData(), kind == Executable ? 0755 : 0644);
            }
        };
        place(QStringLiteral("/.local/bin/claude"), c.local);
        place(QStringLiteral("/.claude/local/claude"), c.claudeLocal);
        // Looks under the HOME that TempHome set: .local/bin is tried before .claude/local, and
        // plain files and folders are passed over.
        const auto found = Worker::findClaude();
        if (c.expected) {
            EXPECT_EQ(found, home.path() + *c.expected) << c.name;
        } else {
            EXPECT_FALSE(found.has_value()) << c.name << ": " << found.value_or(QString()).toStdString();
        }
    }
}

} // namespace
