// The worker against a phone of the test's own on loopback: switching,
// registration, heartbeat, jobs, cancels, notes and reconnection.

#include "worker_testing.h"

#include "link/linklog.h"
#include "support/scripted_phone.h"
#include "link/store.h"
#include "link/wire.h"

#include <QRegularExpression>

using namespace worker_testing;
using namespace std::chrono_literals;

namespace {

const QString offText = QStringLiteral("ปิดอยู่");
const QString readyText = QStringLiteral("พร้อมคิดงานให้แอป (Claude Code)");
const QString thinkingText = QStringLiteral("กำลังคิดงานให้แอป…");
const QString searchingText = QStringLiteral("กำลังหาแอป Quillora…");
const QString notFoundText =
    QStringLiteral("ไม่พบ Claude Code ในคอมเครื่องนี้ (ติดตั้งและล็อกอินก่อน: claude.com/product/claude-code)");
// The status shown while no phone is reached: a fixed text with the reason appended in
// parentheses, so waitingText(why) always ends in "(" + why + ")".
QString waitingText(const QString &why)
{
    return QStringLiteral("ยังไม่เจอแอป · เปิด Quillora บน iPhone/iPad ค้างหน้าจอไว้ และเปิดสวิตช์เชื่อมกับคอม (") + why + u')';
}
const QString registeredNote = QStringLiteral("เชื่อมกับแอปแล้ว รอรับงาน");
const QString droppedNote = QStringLiteral("การเชื่อมหลุด กำลังต่อใหม่");
const QString noAnswer = QStringLiteral("Claude Code ไม่ได้ตอบ ()");

// Gives s n times; repeat("a", 500) is a 500-character text.
QString repeat(const QString &s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The text of a log line without its "HH:mm:ss  " time.
QString text(const QString &line) { return line.mid(10); }

// Each test has a phone on loopback that TestDiscovery lists as "Test iPad" and whose pair is
// saved in the store, so switching on can find and register with it; statuses gathers every status
// the worker reports, in order.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        discovery.add(QStringLiteral("Test iPad"), phone.port());
        Store::save({phone.pair()});
        worker = std::make_unique<Worker>(home.claude);
        // The worker is the context object, so the slot goes with it when worker is reset.
        QObject::connect(worker.get(), &Worker::statusChanged, worker.get(), [this] { statuses << worker->status(); });
    }
    void TearDown() override
    {
        // Switching off first, then waiting up to 10 s for every run folder to be removed, before
        // the worker is destroyed.
        worker->set(false);
        // Let terminated children and their tasks finish before the next test.
        waitUntil([this] { return home.runFolders().isEmpty(); }, 10s);
        worker.reset();
    }

    // Switches on and waits for the registration.
    void start(Worker::Timing timing = {100ms, 3600s})
    {
        // Timing holds the pause before another attempt to connect, the heartbeat period and, when
        // given, the time a run has to end after being asked; the default of 3600 s means no beats
        // during most tests.
        worker->setTiming(timing);
        worker->set(true);
        ASSERT_TRUE(waitUntil([this] { return phone.registered() && worker->status() == readyText; }));
    }
    std::optional<Json> waitAnswer(const QString &id)
    {
        // The answer is read again after the wait, so a timeout yields nullopt.
        waitUntil([&] { return phone.answerFor(id).has_value(); });
        return phone.answerFor(id);
    }
    int notesWith(const QString &t) const
    {
        int n = 0;
        for (const QString &l : worker->log()) n += text(l) == t;
        return n;
    }

    ClaudeHome home;
    TestDiscovery discovery;
    TestPhone phone;
    std::unique_ptr<Worker> worker;
    QStringList statuses;
};

// ---------------------------------------------------------------------------
// Switching

TEST(WorkerSwitch, WithoutClaudeStaysOffWithNotFoundStatus)
{
    testing_support::TempHome home;
    // Built with no claude path at all.
    Worker worker(std::nullopt);
    int statusSignals = 0, onSignals = 0;
    QObject::connect(&worker, &Worker::statusChanged, [&] { ++statusSignals; });
    QObject::connect(&worker, &Worker::isOnChanged, [&] { ++onSignals; });
    EXPECT_EQ(worker.status(), offText);
    EXPECT_FALSE(worker.isOn());

    // Already off: neither statusChanged nor isOnChanged fires.
    worker.set(false);  // already off: nothing changes, nothing is told
    EXPECT_EQ(statusSignals, 0);
    EXPECT_EQ(onSignals, 0);

    // Without claude, switching on leaves the worker off and only changes the status to
    // notFoundText.
    worker.set(true);
    EXPECT_FALSE(worker.isOn());
    EXPECT_EQ(worker.status(), notFoundText);
    worker.set(true);
    // A second set(true) gives the same status, so the count stays at 1.
    EXPECT_EQ(statusSignals, 1);  // the same status again is not news
    // The missing claude shows only in the status; no note is logged.
    EXPECT_TRUE(worker.log().isEmpty());

    // Back to offText makes the second statusChanged.
    worker.set(false);
    EXPECT_EQ(worker.status(), offText);
    EXPECT_EQ(statusSignals, 2);
}

// The seams the window's view tests drive one worker with.
class SeamedWorker : public Worker {
public:
    using Worker::Worker;
    using Worker::clearLog;
    using Worker::note;
    using Worker::setClaude;
};

// claudeChanged fires only when the shown path changes, and an empty path counts as none; whether
// switching on works depends on the path held at that time.
TEST(WorkerSwitch, ClaudeCodeFoundOrGoneCountsFromTheNextSwitchOn)
{
    testing_support::TempHome home;
    SeamedWorker worker(std::nullopt);
    // Hour-long timing, so no retry or beat happens while a step has the worker on.
    worker.setTiming({3600s, 3600s});
    int claudeSignals = 0;
    QObject::connect(&worker, &Worker::claudeChanged, [&] { ++claudeSignals; });
    struct Step {
        std::optional<QString> claude;
        QString shown;  // what claude() gives afterwards
        int signalsSoFar;
        bool onAfterSwitching;
    } steps[] = {
        {std::nullopt, "", 0, false},
        {QStringLiteral("/opt/claude/bin/claude"), "/opt/claude/bin/claude", 1, true},
        {QStringLiteral("/opt/claude/bin/claude"), "/opt/claude/bin/claude", 1, true},  // the same: no news
        {QString(), "", 2, false},                                                     // empty is none
        {std::nullopt, "", 2, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.claude.value_or(QStringLiteral("(none)")).toStdString());
        worker.setClaude(s.claude);
        EXPECT_EQ(worker.claude(), s.shown);
        EXPECT_EQ(claudeSignals, s.signalsSoFar);
        worker.set(true);
        EXPECT_EQ(worker.isOn(), s.onAfterSwitching);
        EXPECT_EQ(worker.status() == notFoundText, !s.onAfterSwitching);
        worker.set(false);
        EXPECT_EQ(worker.status(), offText);
    }
}

// The log keeps the 30 newest notes, newest first, while noteCount counts every note ever added.
TEST(WorkerLog, NotesGoOnTopAndClearingEmptiesTheLogOnce)
{
    testing_support::TempHome home;
    SeamedWorker worker(std::nullopt);
    int logSignals = 0;
    QObject::connect(&worker, &Worker::logChanged, [&] { ++logSignals; });
    // Clearing an empty log emits nothing.
    worker.clearLog();
    EXPECT_EQ(logSignals, 0) << "already empty";
    // 32 notes against a limit of 30: notes 1 and 2 drop out, so first() is note 32 and last() is
    // note 3.
    for (int i = 1; i <= 32; ++i) worker.note(QStringLiteral("บรรทัด %1").arg(i));
    ASSERT_EQ(worker.log().size(), 30) << "the oldest go";
    EXPECT_EQ(text(worker.log().first()), QStringLiteral("บรรทัด 32"));
    EXPECT_EQ(text(worker.log().last()), QStringLiteral("บรรทัด 3"));
    EXPECT_EQ(worker.noteCount(), 32u);
    logSignals = 0;
    // The first clear empties the log and signals once; the second finds it empty and stays quiet.
    worker.clearLog();
    worker.clearLog();
    EXPECT_TRUE(worker.log().isEmpty());
    EXPECT_EQ(logSignals, 1);
    EXPECT_EQ(worker.noteCount(), 32u) << "counts every note ever added";
}

// Each case causes one failure to connect, then checks the status runs searching, waiting with
// that reason, searching again. browses tells whether discovery was asked: without a usable pair
// the worker never browses.
TEST_F(WorkerTest, FailuresToConnectShowTheirReasonAndTryAgain)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString why;
        bool browses;
    } cases[] = {
        {"not paired", [this] { QFile::remove(Store::file()); }, QStringLiteral("ยังไม่ได้จับคู่"), false},
        {"unreadable pairing file", [this] { home.file(QStringLiteral("data/QuilloraLink/pairs.json"), "[{\"id\":1}]"); },
         QStringLiteral("ยังไม่ได้จับคู่"), false},
        {"no phone on the network", [this] { discovery.services.clear(); }, QStringLiteral("ไม่เจอในเครือข่าย"), true},
        {"registration answered with a non-object", [this] { phone.setRegistrationReply("[1,2]"); },
         QStringLiteral("ข้อมูลผิดรูปแบบ"), true},
    };
    // The fixture's worker is reused, so each case ends by restoring the pair, the discovery entry
    // and an ok registration reply.
    for (const Case &c : cases) {
        c.arrange();
        statuses.clear();
        discovery.browses = 0;
        // A 50 ms retry pause lets two waiting statuses arrive quickly.
        worker->setTiming({50ms, 3600s});
        worker->set(true);
        // The waiting text, then a new attempt, then the waiting text again.
        EXPECT_TRUE(waitUntil([&] { return statuses.count(waitingText(c.why)) >= 2; })) << c.name << ": " << worker->status().toStdString();
        EXPECT_EQ(statuses.value(0), searchingText) << c.name;
        EXPECT_EQ(statuses.value(1), waitingText(c.why)) << c.name;
        EXPECT_EQ(statuses.value(2), searchingText) << c.name;
        EXPECT_EQ(discovery.browses > 0, c.browses) << c.name;
        // No connection was ever made, so nothing was lost and no dropped note may appear.
        EXPECT_EQ(notesWith(droppedNote), 0) << c.name;
        worker->set(false);
        EXPECT_EQ(worker->status(), offText);
        Store::save({phone.pair()});
        discovery.services.clear();
        discovery.add(QStringLiteral("Test iPad"), phone.port());
        phone.setRegistrationReply(LinkWire::json(Json{{"result", "ok"}}));
    }
}

TEST_F(WorkerTest, RegistersAndNotes)
{
    start();
    // The registration is a request with id 0, method "work" and the engine in its params.
    const Json expected = Json::parse(R"({"id":0,"method":"work","params":{"engine":"Claude Code"}})");
    EXPECT_EQ(phone.peer()->registration, expected);
    EXPECT_TRUE(worker->isOn());
    ASSERT_EQ(worker->log().size(), 1);
    // The single note is a "HH:mm:ss  " time and the registered text.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  เชื่อมกับแอปแล้ว รอรับงาน$")).match(worker->log()[0]).hasMatch())
        << worker->log()[0].toStdString();
    EXPECT_EQ(worker->noteCount(), 1u);
    QFile log(LinkLog::file());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The note is also written to the LinkLog file, after two spaces and a prefix naming the
    // computer side.
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("  AI บนคอม · เชื่อมกับแอปแล้ว รอรับงาน\n")));
    // Only two statuses: searching, then ready; nothing in between.
    EXPECT_EQ(statuses, (QStringList{searchingText, readyText}));
}

TEST_F(WorkerTest, RegistrationAnsweredWithErrorStillCounts)
{
    // The phone answers the registration with an error object.
    phone.setRegistrationReply(LinkWire::json(Json{{"error", "ไม่รับ"}}));
    start();
    EXPECT_EQ(phone.connections(), 1);
    // An error answer still registers: one connection and one registered note.
    EXPECT_EQ(notesWith(registeredNote), 1);
}

// The connection ends between the registration and its reply, from either
// side: the worker goes on as it should, and Qt prints nothing about the
// closed connection.
TEST_F(WorkerTest, EndDuringTheRegistrationIsQuiet)
{
    struct Case {
        const char *name;
        // A null reply makes the phone close instead of answering; an empty one makes it never
        // answer.
        QByteArray reply;  // null: the phone closes instead; empty: it never answers
        std::function<void()> end;                  // what ends the wait, if the phone does not
        // settled is given the index of the case's first connection and says when the case is
        // over.
        std::function<bool(int first)> settled;     // the state after the end
    };
    const std::vector<Case> cases = {
        {"the phone closes", QByteArray(), nullptr,
         [this](int first) {
             // The worker shows the closing as the waiting reason and tries a new connection (a
             // count above first + 1).
             return statuses.contains(waitingText(QStringLiteral("อีกฝั่งปิดการเชื่อม"))) && phone.connections() > first + 1;
         }},
        {"switched off", QByteArray(""), [this] { worker->set(false); },
         [this](int first) { return worker->status() == offText && phone.peer(first)->ended; }},
        {"switched on again", QByteArray(""), [this] { worker->set(true); },
         [this](int first) { return phone.peer(first)->ended && phone.registered(first + 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // QtMessages gathers Qt's messages during the case; the case fails if any appear.
        testing_support::QtMessages messages;
        phone.setRegistrationReply(c.reply);
        statuses.clear();
        // Connections so far, which is the index the next connection gets.
        const int first = phone.connections();
        worker->setTiming({50ms, 3600s});
        worker->set(true);
        // Waits only for the phone to receive the registration; its reply has not been sent.
        ASSERT_TRUE(waitUntil([&] { return phone.registered(first); }));
        if (c.end) c.end();
        ASSERT_TRUE(waitUntil([&] { return c.settled(first); })) << statuses.join(u'|').toStdString();
        // No reply ever came, so no registered note may appear.
        EXPECT_EQ(notesWith(registeredNote), 0);
        worker->set(false);
        ASSERT_TRUE(waitUntil([this] { return phone.peer()->ended; }));
        EXPECT_EQ(messages.texts().join(u'\n').toStdString(), "");
    }
}

TEST_F(WorkerTest, HeartbeatsKeepComingOnTheConnection)
{
    // With a 200 ms heartbeat, three or more beats arrive.
    start({100ms, 200ms});
    ASSERT_TRUE(waitUntil([this] { return phone.messagesWith("beat").size() >= 3; }));
    // Each beat is exactly {"beat":true}, all on the one connection.
    for (const Json &beat : phone.messagesWith("beat")) EXPECT_EQ(beat, Json::parse(R"({"beat":true})"));
    EXPECT_EQ(phone.connections(), 1);
}

// ---------------------------------------------------------------------------
// Jobs

TEST_F(WorkerTest, JobFieldsBecomeTheRun)
{
    // Model choice traced through the cases: a name holding "opus" in any case gives opus, so
    // "haiku-or-opus" is opus; otherwise "haiku" gives haiku; anything else or a non-text value
    // gives sonnet. A missing or non-text schema becomes "{}", an empty one passes none, and any
    // other text is passed as is.
    struct Case {
        const char *name;
        Json extra;
        QString model;                    // --model given to claude
        std::optional<QString> schema;    // --json-schema given, if any
        QString answer;
    } cases[] = {
        {"defaults", Json::object(), "sonnet", QStringLiteral("{}"), QStringLiteral(R"({"answer":"hi"})")},
        {"empty schema passes none", {{"schema", ""}}, "sonnet", std::nullopt, QStringLiteral("ok: hi")},
        {"schema of the wrong type takes the default", {{"schema", 3}}, "sonnet", QStringLiteral("{}"),
         QStringLiteral(R"({"answer":"hi"})")},
        {"schema given", {{"schema", R"({"type":"object"})"}}, "sonnet", QStringLiteral(R"({"type":"object"})"),
         QStringLiteral(R"({"answer":"hi"})")},
        {"opus in any case", {{"model", "Claude-OPUS-4"}, {"schema", ""}}, "opus", std::nullopt, QStringLiteral("ok: hi")},
        {"haiku", {{"model", "claude-haiku-3"}, {"schema", ""}}, "haiku", std::nullopt, QStringLiteral("ok: hi")},
        {"opus wins over haiku", {{"model", "haiku-or-opus"}, {"schema", ""}}, "opus", std::nullopt, QStringLiteral("ok: hi")},
        {"anything else", {{"model", "gpt-5"}, {"schema", ""}}, "sonnet", std::nullopt, QStringLiteral("ok: hi")},
        {"model of the wrong type", {{"model", 4}, {"schema", ""}}, "sonnet", std::nullopt, QStringLiteral("ok: hi")},
    };
    start();
    int n = 0;
    for (const Case &c : cases) {
        // Ids run job-1, job-2, …, so n is also the number of runs recorded so far.
        const QString id = QStringLiteral("job-%1").arg(++n);
        phone.send({job(id, QStringLiteral("hi"), c.extra)});
        const auto answer = waitAnswer(id);
        ASSERT_TRUE(answer) << c.name;
        const Json expected = {{"job", id.toStdString()},
                               {"text", c.answer.toStdString()},
                               {"model", ("claude-code:claude-" + c.model + "-test").toStdString()}};
        EXPECT_EQ(*answer, expected) << c.name << ": " << answer->dump();
        const auto runs = home.invocations();
        // One new run per job.
        ASSERT_EQ(runs.size(), n) << c.name;
        // Runs are recorded by process id: find this one by its folder.
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const Invocation &i) {
            // This job's working folder path holds "/quillora-link-<id>-".
            return i.cwd.contains(QStringLiteral("/quillora-link-") + id + u'-');
        });
        ASSERT_NE(run, runs.end()) << c.name;
        const qsizetype at = run->argv.indexOf(QStringLiteral("--json-schema"));
        EXPECT_EQ(at >= 0 ? std::optional<QString>(run->argv.value(at + 1)) : std::nullopt, c.schema) << c.name;
        // The argument after --model is the chosen model.
        EXPECT_EQ(run->argv.value(run->argv.indexOf(QStringLiteral("--model")) + 1), c.model) << c.name;
    }
    // With every run finished the worker is ready again.
    EXPECT_EQ(worker->status(), readyText);
}

TEST_F(WorkerTest, NotesCountCharactersAndPictures)
{
    // Three pictures, the second with empty data: the received note counts 3, but only 2 image
    // items reach the request.
    const Json threePictures = Json::parse(R"([{"data":"AAA","label":"a"},{"data":"","label":"skipped"},{"data":"CCC","type":"image/png"}])");
    struct Case {
        const char *name;
        Json message;
        QString received;
        int images;  // image items in the request line
    } cases[] = {
        {"three pictures, 1200 characters",
         {{"job", "p1"}, {"system", repeat(QStringLiteral("น้ำ"), 700).toStdString()}, {"user", repeat(QStringLiteral("a"), 500).toStdString()},
          {"pictures", threePictures}, {"schema", ""}},
         QStringLiteral("รับงาน · 1200 ตัวอักษร · 3 ภาพ · sonnet"), 2},
        {"no pictures", {{"job", "p2"}, {"user", "hi"}, {"model", "opus"}, {"schema", ""}}, QStringLiteral("รับงาน · 2 ตัวอักษร · opus"), 0},
        {"a picture with a non-text value drops the list",
         {{"job", "p3"}, {"user", "hi"}, {"pictures", Json::parse(R"([{"data":"AAA"},{"data":"BBB","size":3}])")}, {"schema", ""}},
         QStringLiteral("รับงาน · 2 ตัวอักษร · sonnet"), 0},
        {"pictures not a list", {{"job", "p4"}, {"user", "hi"}, {"pictures", "AAA"}, {"schema", ""}},
         QStringLiteral("รับงาน · 2 ตัวอักษร · sonnet"), 0},
        {"user of the wrong type counts as empty", {{"job", "p5"}, {"user", 12345}, {"schema", ""}},
         QStringLiteral("รับงาน · 0 ตัวอักษร · sonnet"), 0},
    };
    start();
    for (const Case &c : cases) {
        const QString id = QString::fromStdString(c.message["job"].get<std::string>());
        const quint64 before = worker->noteCount();
        phone.send({c.message});
        ASSERT_TRUE(waitAnswer(id)) << c.name;
        // Each job adds two notes, received then answered; the log is newest first, so log()[1] is
        // the received note.
        ASSERT_EQ(worker->noteCount(), before + 2) << c.name;
        EXPECT_EQ(text(worker->log()[1]), c.received) << c.name;
        const auto runs = home.invocations();
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const Invocation &i) { return i.cwd.contains(u'-' + id + u'-'); });
        ASSERT_NE(run, runs.end()) << c.name;
        EXPECT_EQ(run->stdinBytes.count("\"type\":\"image\""), c.images) << c.name;
    }
}

TEST_F(WorkerTest, AnswerNoteGivesSecondsAndCharacters)
{
    start();
    // The user text is two user-perceived characters, one Thai piece and one joined emoji family,
    // although it holds more code points.
    phone.send({job(QStringLiteral("t"), QStringLiteral("น้ำ👨‍👩‍👧"), {{"schema", ""}})});
    const auto answer = waitAnswer(QStringLiteral("t"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(JsonText::text(*answer, "text"), QStringLiteral("ok: น้ำ👨‍👩‍👧"));
    // "ok: " and two user-perceived characters.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ตอบแล้ว · \\d+ วิ · 6 ตัวอักษร$")).match(text(worker->log()[0])).hasMatch())
        << worker->log()[0].toStdString();
    QFile log(LinkLog::file());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString all = QString::fromUtf8(log.readAll());
    // The received note in the LinkLog file counts the user text as 2.
    EXPECT_TRUE(all.contains(QStringLiteral("  AI บนคอม · รับงาน · 2 ตัวอักษร · sonnet\n")));
    EXPECT_TRUE(all.contains(QStringLiteral("  AI บนคอม · ตอบแล้ว · ")));
}

TEST_F(WorkerTest, FailedRunIsAnsweredWithItsText)
{
    // claude writes one result line with is_error true and exits normally; the worker answers with
    // an error holding that result text.
    ScopedEnv out("FAKE_CLAUDE_STDOUT", home.file("out", R"({"type":"result","is_error":true,"result":"Not logged in · Please run /login"})"
                                                          "\n").toUtf8());
    start();
    phone.send({job(QStringLiteral("f"), QStringLiteral("hi"))});
    const auto answer = waitAnswer(QStringLiteral("f"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Json::parse(R"({"job":"f","error":"Not logged in · Please run /login"})"));
    EXPECT_EQ(text(worker->log()[0]), QStringLiteral("ไม่สำเร็จ: Not logged in · Please run /login"));
    // A failed run leaves the worker ready again.
    EXPECT_EQ(worker->status(), readyText);
}

TEST_F(WorkerTest, LogKeepsTheNewestThirty)
{
    start();
    QList<Json> jobs;
    for (int i = 0; i < 15; ++i) jobs << job(QStringLiteral("l%1").arg(i), QStringLiteral("x"), {{"schema", ""}});
    // All 15 jobs are sent together and run side by side.
    phone.send(jobs);
    // Each answer carries a job field, so 15 means every job was answered.
    ASSERT_TRUE(waitUntil([this] { return phone.messagesWith("job").size() == 15; }));
    // 1 registration note, then two per job.
    EXPECT_EQ(worker->noteCount(), 31u);
    ASSERT_EQ(worker->log().size(), 30);
    // With 31 notes and room for 30, the registration note was the one to go.
    EXPECT_EQ(notesWith(registeredNote), 0);  // the oldest went
    EXPECT_TRUE(text(worker->log()[0]).startsWith(QStringLiteral("ตอบแล้ว · ")));
    for (const QString &line : worker->log())
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  \\S")).match(line).hasMatch()) << line.toStdString();
}

// ---------------------------------------------------------------------------
// Side by side, cancels, and answers the channel refuses

TEST_F(WorkerTest, JobsRunSideBySideAndCancelEndsOne)
{
    start();
    // The "wait" text blocks this run until it is ended.
    phone.send({job(QStringLiteral("slow"), QStringLiteral("wait for cancel"), {{"schema", ""}})});
    ASSERT_TRUE(waitUntil([this] { return home.readyCount() == 1; }));
    // A job running makes the status thinkingText.
    EXPECT_EQ(worker->status(), thinkingText);
    phone.send({job(QStringLiteral("fast"), QStringLiteral("hi"), {{"schema", ""}})});
    ASSERT_TRUE(waitAnswer(QStringLiteral("fast")));
    EXPECT_FALSE(phone.answerFor(QStringLiteral("slow")));
    // Another job is still running: not ready yet.
    EXPECT_EQ(worker->status(), thinkingText);

    // A cancel names the job by id in its cancel field.
    phone.send({Json{{"cancel", "slow"}}});
    const auto slow = waitAnswer(QStringLiteral("slow"));
    ASSERT_TRUE(slow);
    // The cancelled job is answered with noAnswer as its error.
    EXPECT_EQ(*slow, (Json{{"job", "slow"}, {"error", noAnswer.toStdString()}}));
    EXPECT_EQ(text(worker->log()[0]), QStringLiteral("ไม่สำเร็จ: ") + noAnswer);
    // With the last run over the status goes back to ready.
    EXPECT_EQ(worker->status(), readyText);
}

TEST_F(WorkerTest, CancelsThatAreNotJobsSendNothing)
{
    start();
    // None of these is a job to run or a cancel of a known job: an unknown id, a message with both
    // cancel and job, a number as cancel, a number as job id and an unknown key.
    phone.send({Json{{"cancel", "nobody"}},
                Json{{"cancel", "both"}, {"job", "both"}, {"user", "hi"}},
                Json{{"cancel", 7}},
                Json{{"job", 8}, {"user", "hi"}},
                Json{{"hello", "there"}},
                job(QStringLiteral("last"), QStringLiteral("hi"), {{"schema", ""}})});
    ASSERT_TRUE(waitAnswer(QStringLiteral("last")));
    // 200 ms more gives any stray reply or run time to show up.
    spin(200);
    // Only the last message was a job: one run, one answer, nothing else.
    EXPECT_EQ(home.invocations().size(), 1);
    // The only message the phone got is the answer to "last".
    EXPECT_EQ(phone.peer()->messages.size(), 1);
    EXPECT_EQ(phone.connections(), 1);
}

TEST_F(WorkerTest, CancelBeforeTheChildStartsStillCancels)
{
    start();
    // Both frames arrive together: the cancel is read before the job's task runs.
    phone.send({job(QStringLiteral("early"), QStringLiteral("hi"), {{"schema", ""}}), Json{{"cancel", "early"}}});
    const auto answer = waitAnswer(QStringLiteral("early"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (Json{{"job", "early"}, {"error", noAnswer.toStdString()}}));
    // The run never began: no claude was recorded and no run folder was made.
    EXPECT_TRUE(home.invocations().isEmpty());
    EXPECT_TRUE(home.runFolders().isEmpty());
    EXPECT_EQ(worker->status(), readyText);
}

TEST_F(WorkerTest, AnswerTooLargeForTheChannelBecomesAnError)
{
    // The result text alone is maxPayload bytes, so the answer is larger than the channel can
    // carry.
    const QByteArray huge = "{\"type\":\"result\",\"result\":\"" + QByteArray(LinkChannel::maxPayload, 'z') + "\"}\n";
    // Held in an optional so the variable can be cleared halfway through.
    std::optional<ScopedEnv> out;
    out.emplace("FAKE_CLAUDE_STDOUT", home.file("out", huge).toUtf8());
    start();
    phone.send({job(QStringLiteral("big"), QStringLiteral("hi"))});
    const auto answer = waitAnswer(QStringLiteral("big"));
    ASSERT_TRUE(answer);
    // The answer is replaced by a short error the channel can carry.
    EXPECT_EQ(*answer, Json::parse(R"({"job":"big","error":"ข้อมูลใหญ่เกินไป"})"));
    // The log says what the phone got.
    EXPECT_EQ(text(worker->log()[0]), QStringLiteral("ไม่สำเร็จ: ข้อมูลใหญ่เกินไป"));
    // No answered note, since the phone never got the answer.
    for (const QString &line : worker->log()) EXPECT_FALSE(text(line).startsWith(QStringLiteral("ตอบแล้ว"))) << line.toStdString();
    // The two ends are still in step: the next answer arrives on the same connection.
    out.reset();
    phone.send({job(QStringLiteral("after"), QStringLiteral("hi"), {{"schema", ""}})});
    const auto after = waitAnswer(QStringLiteral("after"));
    ASSERT_TRUE(after);
    EXPECT_EQ(JsonText::text(*after, "text"), QStringLiteral("ok: hi"));
    // Still one connection: the refused answer did not break it.
    EXPECT_EQ(phone.connections(), 1);
}

// ---------------------------------------------------------------------------
// Every process a run started ends with it

TEST_F(WorkerTest, EndingARunEndsEveryProcessItStarted)
{
    // Each run first starts a child of its own that lives on in the background.
    ScopedEnv child("FAKE_CLAUDE_CHILD", "1");
    struct Case {
        const char *name;
        bool cancel;      // else the worker is switched off
        bool ignoreTerm;  // the child and its own child ignore SIGTERM
    } cases[] = {
        {"cancel", true, false},
        {"cancel, SIGTERM ignored", true, true},
        {"switch off", false, false},
        {"switch off, SIGTERM ignored", false, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::optional<ScopedEnv> term;
        if (c.ignoreTerm) term.emplace("FAKE_CLAUDE_TERM", "ignore");
        // The third value, 300 ms, is the time a run has to end after being asked; with SIGTERM
        // ignored, the processes still have to be gone once the run is over.
        start({100ms, 3600s, 300ms});
        const QString id = QStringLiteral("group-%1").arg(++n);
        phone.send({job(id, QStringLiteral("wait"), {{"schema", ""}})});
        // One ClaudeHome serves every case, so the ready count grows to n.
        ASSERT_TRUE(waitUntil([&] { return home.readyCount() == n; })) << c.name;
        if (c.cancel) {
            phone.send({Json{{"cancel", JsonText::utf8(id)}}});
            ASSERT_TRUE(waitAnswer(id)) << c.name;
        } else {
            worker->set(false);
            // After switching off, the test waits until hasRuns reports nothing left.
            ASSERT_TRUE(waitUntil([&] { return !worker->hasRuns(); })) << c.name;
        }
        // By the time the run is over, nothing of it is left.
        EXPECT_EQ(home.processLeft(), std::nullopt) << c.name;
        EXPECT_TRUE(home.runFolders().isEmpty()) << c.name << ": " << home.runFolders().join(u' ').toStdString();
        for (const Invocation &run : home.invocations()) {
            // Each claude leads its own process group (its group id is its pid), and that group
            // also holds the child it started.
            EXPECT_EQ(run.group, run.pid) << c.name;
            EXPECT_GT(run.child, 0) << c.name;
        }
        // start switches on again in the next case.
        worker->set(false);
    }
}

TEST_F(WorkerTest, RunsEndedIsToldOnceTheLastRunIsOver)
{
    int told = 0;
    // Counts runsEnded signals; only the end of the last run may give one.
    QObject::connect(worker.get(), &Worker::runsEnded, worker.get(), [&] { ++told; });
    start();
    EXPECT_FALSE(worker->hasRuns());
    phone.send({job(QStringLiteral("a"), QStringLiteral("wait"), {{"schema", ""}}),
                job(QStringLiteral("b"), QStringLiteral("wait"), {{"schema", ""}})});
    // Both runs are waiting.
    ASSERT_TRUE(waitUntil([this] { return home.readyCount() == 2; }));
    EXPECT_TRUE(worker->hasRuns());
    phone.send({Json{{"cancel", "a"}}});
    ASSERT_TRUE(waitAnswer(QStringLiteral("a")));
    // 100 ms for an early signal to show; b still runs, so none may have come.
    spin(100);
    EXPECT_TRUE(worker->hasRuns());
    EXPECT_EQ(told, 0);
    phone.send({Json{{"cancel", "b"}}});
    ASSERT_TRUE(waitAnswer(QStringLiteral("b")));
    // Once b is over, runsEnded fires exactly once.
    ASSERT_TRUE(waitUntil([&] { return told == 1; }));
    EXPECT_FALSE(worker->hasRuns());
}

// ---------------------------------------------------------------------------
// Losing the connection and switching off

// The ready text is about the whole worker: a job that came on a connection
// that has since dropped still keeps it thinking.
TEST_F(WorkerTest, StaysThinkingWhileAJobOfAnEarlierConnectionRuns)
{
    start();
    phone.send({job(QStringLiteral("old"), QStringLiteral("wait"), {{"schema", ""}})});
    ASSERT_TRUE(waitUntil([this] { return home.readyCount() == 1; }));
    EXPECT_EQ(worker->status(), thinkingText);

    statuses.clear();
    // The run of the dropped connection keeps going.
    phone.drop();
    // A second registered note shows the worker reconnected.
    ASSERT_TRUE(waitUntil([this] { return notesWith(registeredNote) == 2; }));
    EXPECT_EQ(worker->status(), thinkingText);
    // The old run kept the status thinking throughout, with no ready status in between.
    EXPECT_FALSE(statuses.contains(readyText)) << statuses.join(u'|').toStdString();

    // A job of the new connection ends first: the old one still runs.
    phone.send({job(QStringLiteral("new"), QStringLiteral("hi"), {{"schema", ""}})});
    ASSERT_TRUE(waitAnswer(QStringLiteral("new")));
    // The new job is over but the old run remains, so still thinking.
    EXPECT_EQ(worker->status(), thinkingText);

    // The old job is cancelled over the new connection; now nothing runs.
    phone.send({Json{{"cancel", "old"}}});
    // The cancel ends the old run: a failure note, and the status goes ready.
    ASSERT_TRUE(waitUntil([this] { return notesWith(QStringLiteral("ไม่สำเร็จ: ") + noAnswer) == 1; }));
    EXPECT_EQ(worker->status(), readyText);
    EXPECT_FALSE(phone.answerFor(QStringLiteral("old")));  // its connection is gone
}

// Switched off while a job runs, then on again before it is over: the new
// connection shows thinking until that job has ended too.
TEST_F(WorkerTest, NewRegistrationWhileAnOldJobEndsShowsThinking)
{
    ScopedEnv child("FAKE_CLAUDE_CHILD", "1");
    ScopedEnv term("FAKE_CLAUDE_TERM", "ignore");
    // The run's child lives on and ignores SIGTERM, and runs get 3000 ms to end, so the old run
    // lasts past the new registration.
    start({100ms, 3600s, 3000ms});
    phone.send({job(QStringLiteral("stubborn"), QStringLiteral("wait"), {{"schema", ""}})});
    ASSERT_TRUE(waitUntil([this] { return home.readyCount() == 1; }));
    // Switching on while on restarts the connection.
    worker->set(true);  // restarts: the old run is asked to end, and ignores it for now
    ASSERT_TRUE(waitUntil([this] { return notesWith(registeredNote) == 2; }));
    // Registering takes far less than the grace period the run still has.
    ASSERT_TRUE(worker->hasRuns());
    EXPECT_EQ(worker->status(), thinkingText);
    // Once the old run is over the status goes ready without a new registration.
    ASSERT_TRUE(waitUntil([this] { return !worker->hasRuns(); }));
    EXPECT_EQ(worker->status(), readyText);
}

// Each case breaks the connection in its own way and expects a new one with a status order of
// waiting with the case's reason, searching, ready, plus one more dropped note.
TEST_F(WorkerTest, ReconnectsAfterThePhoneDrops)
{
    struct Case {
        const char *name;
        std::function<void(TestPhone &)> breakIt;
        QString why;
    } cases[] = {
        {"phone closes", [](TestPhone &p) { p.drop(); }, QStringLiteral("อีกฝั่งปิดการเชื่อม")},
        {"message not an object", [](TestPhone &p) { p.sendRaw("[\"not an object\"]"); }, QStringLiteral("ข้อมูลผิดรูปแบบ")},
    };
    start();
    // The count of connections the phone has seen, raised by one per case.
    int connections = 1;
    for (const Case &c : cases) {
        statuses.clear();
        const int dropsBefore = notesWith(droppedNote);
        c.breakIt(phone);
        ASSERT_TRUE(waitUntil([&] { return phone.connections() == connections + 1 && phone.registered(); })) << c.name;
        ++connections;
        ASSERT_TRUE(waitUntil([&] { return worker->status() == readyText; })) << c.name;
        EXPECT_EQ(notesWith(droppedNote), dropsBefore + 1) << c.name;
        EXPECT_EQ(statuses.value(0), waitingText(c.why)) << c.name;
        EXPECT_EQ(statuses.value(1), searchingText) << c.name;
        EXPECT_EQ(statuses.value(2), readyText) << c.name;
    }
}

TEST_F(WorkerTest, SwitchingOffEndsConnectionAndRunsAtOnce)
{
    // A 200 ms heartbeat, and a run that blocks until ended.
    start({100ms, 200ms});
    phone.send({job(QStringLiteral("long"), QStringLiteral("wait"), {{"schema", ""}})});
    ASSERT_TRUE(waitUntil([this] { return home.readyCount() == 1; }));
    // A beat has arrived, so beats were flowing before the switch off.
    ASSERT_TRUE(waitUntil([this] { return !phone.messagesWith("beat").isEmpty(); }));

    statuses.clear();
    worker->set(false);
    EXPECT_FALSE(worker->isOn());
    EXPECT_EQ(worker->status(), offText);
    // The phone sees the connection end without any further message from it.
    ASSERT_TRUE(waitUntil([this] { return phone.peer()->ended; }));
    // The run's child was terminated; the job ends as a failure but the
    // status stays off.
    ASSERT_TRUE(waitUntil([this] { return text(worker->log()[0]).startsWith(QStringLiteral("ไม่สำเร็จ: ")); }));
    // The ended run gives a failure note with noAnswer.
    EXPECT_EQ(text(worker->log()[0]), QStringLiteral("ไม่สำเร็จ: ") + noAnswer);
    const auto beats = phone.messagesWith("beat").size();
    // 600 ms is three heartbeat periods with no new beat.
    spin(600);
    EXPECT_EQ(phone.messagesWith("beat").size(), beats);
    // The only status during all this is offText; the run's end does not change it.
    EXPECT_EQ(statuses, QStringList{offText});
    EXPECT_EQ(notesWith(droppedNote), 0);
    // Switched off, the worker makes no new connection.
    EXPECT_EQ(phone.connections(), 1);
    EXPECT_TRUE(home.runFolders().isEmpty());
}

TEST_F(WorkerTest, SwitchingOnAgainRestartsOnANewConnection)
{
    start();
    // A blocking job on the first connection.
    phone.send({job(QStringLiteral("old"), QStringLiteral("wait"), {{"schema", ""}})});
    ASSERT_TRUE(waitUntil([this] { return home.readyCount() == 1; }));
    // Switching on while on opens a new connection and ends the old one with its run.
    worker->set(true);
    // The new connection has index 1 and has received the registration.
    ASSERT_TRUE(waitUntil([this] { return phone.connections() == 2 && phone.registered(1); }));
    ASSERT_TRUE(waitUntil([this] { return phone.peer(0)->ended; }));
    // The old job fails with noAnswer.
    ASSERT_TRUE(waitUntil([this] { return notesWith(QStringLiteral("ไม่สำเร็จ: ") + noAnswer) == 1; }));
    // The worker registers only once the phone's reply is back.
    ASSERT_TRUE(waitUntil([this] { return notesWith(registeredNote) == 2 && worker->status() == readyText; }))
        << worker->status().toStdString();
    EXPECT_TRUE(worker->isOn());
    // The restart is not logged as a lost connection.
    EXPECT_EQ(notesWith(droppedNote), 0);
    EXPECT_EQ(phone.connections(), 2);
    // The new connection works.
    phone.send({job(QStringLiteral("new"), QStringLiteral("hi"), {{"schema", ""}})});
    // The second connection carries a job and its answer.
    ASSERT_TRUE(waitAnswer(QStringLiteral("new")));
}

// A phone that accepts the connection and then hangs in the handshake: only
// switching off can end it here (the worker's bound is an hour away).
TEST(WorkerHandshake, SwitchingOffDuringAHandshakeEndsItAtOnce)
{
    struct Case {
        const char *name;
        testing_support::Script script;
    } cases[] = {
        {"silent after TCP", [] { testing_support::Script s; s.step2 = QByteArray(); return s; }()},
        {"silent after the hello", [] { testing_support::Script s; s.step4 = QByteArray(); return s; }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClaudeHome home;
        TestDiscovery discovery;
        testing_support::ScriptedPhone phone;
        phone.script = c.script;
        discovery.add(QStringLiteral("Silent iPad"), phone.port());
        // The pair holds the script's secret, so the worker gets as far as the script allows.
        Store::save({SavedPair{QStringLiteral("pair-1"), c.script.secret, QStringLiteral("Silent iPad")}});
        Worker worker(home.claude);
        QStringList statuses;
        QObject::connect(&worker, &Worker::statusChanged, &worker, [&] { statuses << worker.status(); });
        // 50 ms between attempts; both other values an hour, so nothing but switching off ends the
        // handshake.
        worker.setTiming({50ms, 3600s, 3600s});
        worker.set(true);
        // Waits for the stage this script stops at: the opening when step2 is null, else the
        // hello.
        const bool waiting = c.script.step2.isNull() ? waitUntil([&] { return phone.opening.has_value(); })
                                                     : waitUntil([&] { return phone.hello.has_value(); });
        ASSERT_TRUE(waiting);
        // Mid-handshake the worker still shows searchingText.
        EXPECT_EQ(worker.status(), searchingText);

        statuses.clear();
        worker.set(false);
        EXPECT_EQ(worker.status(), offText);
        // Up to 10 s for the phone to see the connection end.
        EXPECT_TRUE(waitUntil([&] { return phone.ended.has_value(); }, 10s)) << "the handshake's connection was left open";
        // Nothing of the ended attempt reaches the worker afterwards.
        spin(300);
        EXPECT_EQ(statuses, QStringList{offText});
        EXPECT_FALSE(worker.isOn());
        EXPECT_TRUE(worker.log().isEmpty());
        // One connection only: no further attempt was made after switching off.
        EXPECT_EQ(phone.connections(), 1);
    }
}

} // namespace
