// The worker end to end: the stand-in phone app published over Bonjour in the
// isolated network namespace, the worker finding it, registering, beating,
// running jobs with the stand-in claude, and losing the phone.

#include "worker_testing.h"

#include "link/store.h"
#include "support/phone_sim.h"

using namespace worker_testing;
using testing_support::PhoneSim;

namespace {

// The status the worker shows while registered and idle; SetUp and the cancel test both wait for
// it before going on.
const QString readyText = QStringLiteral("พร้อมคิดงานให้แอป (Claude Code)");
// The error a job is answered with when its claude run ends without a result, as after a cancel or
// switching off.
const QString noAnswer = QStringLiteral("Claude Code ไม่ได้ตอบ ()");

// Each test starts from a worker that found the PhoneSim by Bonjour on its own, shook hands and
// registered: SetUp gives the phone and the worker's store the same pair and returns only once the
// phone has seen a register event and the worker's status is readyText.
class WorkerPhone : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One SavedPair feeds both ends, so the id, the 32-byte key and the device name the phone
        // holds are the ones the worker saves.
        const SavedPair pair{QStringLiteral("pair-e2e"), QByteArray(32, '\x21'), QStringLiteral("iPad ทดสอบ")};
        PhoneSim::Options options;
        options.publish = true;
        options.name = QStringLiteral("Quillora Worker Phone");
        phone = std::make_unique<PhoneSim>(options);
        // The phone's state carries the key as base64 text, while Store::save below is given the
        // raw bytes of the same pair.
        phone->writeState(Json::array({Json{{"id", JsonText::utf8(pair.id)},
                                            {"key", pair.key.toBase64().toStdString()},
                                            {"device", JsonText::utf8(pair.device)}}}));
        // The phone is published and its pair saved before the worker exists and is switched on.
        ASSERT_TRUE(phone->start()) << phone->failure().toStdString();
        Store::save({pair});
        worker = std::make_unique<Worker>(home.claude);
        worker->set(true);
        // Registration runs through discovery and the handshake, so it gets up to 30 s; the status
        // is checked only after that.
        ASSERT_TRUE(phone->waitFor(QStringLiteral("register"), 30000));
        ASSERT_TRUE(waitUntil([this] { return worker->status() == readyText; }));
    }
    void TearDown() override
    {
        // Switching off ends the runs; waiting up to 10 s for the run folders to go keeps
        // processes of one test from reaching into the next, and the worker goes before the phone
        // it talks to.
        if (worker) worker->set(false);
        waitUntil([this] { return home.runFolders().isEmpty(); }, std::chrono::seconds(10));
        worker.reset();
        phone.reset();
    }

    std::optional<Json> answer(const QString &id)
    {
        // Waits up to 30 s for the first "answer" event whose job field is id; nullopt when none
        // arrives in time.
        return phone->waitFor(QStringLiteral("answer"), 30000, [id](const Json &e) { return JsonText::text(e, "job") == id; });
    }
    int notesWith(const QString &t) const
    {
        int n = 0;
        // Each log line begins with a 10-character "HH:mm:ss  " time, so mid(10) leaves the note;
        // only exact matches count.
        for (const QString &l : worker->log()) n += l.mid(10) == t;
        return n;
    }

    ClaudeHome home;
    std::unique_ptr<PhoneSim> phone;
    std::unique_ptr<Worker> worker;
};

TEST_F(WorkerPhone, RegistersAndBeatsEveryFiveSeconds)
{
    // SetUp already waited for a register event; exactly one shows no second attempt was made. Its
    // request id is 0 and its params name only the engine.
    const QList<Json> registrations = phone->events(QStringLiteral("register"));
    ASSERT_EQ(registrations.size(), 1);
    EXPECT_EQ(registrations[0]["id"], Json(0));
    EXPECT_EQ(registrations[0]["params"], Json::parse(R"({"engine":"Claude Code"})"));
    // Two separate beats, each within 20 s, show the heartbeat repeats; no drop event means the
    // connection stayed up meanwhile.
    ASSERT_TRUE(phone->waitFor(QStringLiteral("beat"), 20000));
    ASSERT_TRUE(phone->waitFor(QStringLiteral("beat"), 20000));
    EXPECT_EQ(phone->count(QStringLiteral("drop")), 0);
}

TEST_F(WorkerPhone, JobsSideBySideWithCancelModelsSchemasAndPictures)
{
    // The user text starts with "wait", so the test claude blocks until killed without answering;
    // readyCount reaching 1 shows its run has recorded its input and is waiting.
    phone->send({{"cmd", "job"}, {"job", "slow"}, {"user", "wait for the cancel"}});
    ASSERT_TRUE(waitUntil([this] { return home.readyCount() == 1; }));

    // The expected --json-schema argument is nullopt when none is passed; images is how many image
    // items the request written to claude's stdin holds.
    struct Case {
        const char *name;
        Json message;
        Json expected;
        std::optional<QString> schema;
        int images;
    } cases[] = {
        {"no schema key gives {}", {{"job", "a"}, {"user", "hi"}, {"model", "Claude Opus 4"}},
         {{"text", R"({"answer":"hi"})"}, {"model", "claude-code:claude-opus-test"}}, QStringLiteral("{}"), 0},
        {"empty schema gives none", {{"job", "b"}, {"user", "hi"}, {"schema", ""}, {"model", "HAIKU"}},
         {{"text", "ok: hi"}, {"model", "claude-code:claude-haiku-test"}}, std::nullopt, 0},
        {"pictures", {{"job", "c"}, {"user", "hi"}, {"schema", ""},
                      {"pictures", Json::parse(R"([{"data":"iVBORw0K","label":"ภาพแรก","type":"image/png"},{"data":"AAAA"}])")}},
         {{"text", "ok: hi"}, {"model", "claude-code:claude-sonnet-test"}}, std::nullopt, 2},
    };
    // Each case is sent with cmd "job" added and must be answered while the slow job keeps
    // running. With no schema key the worker passes "{}", so claude adds structured_output and the
    // text is {"answer":"hi"}; an empty schema passes none and the text is "ok: hi".
    for (const Case &c : cases) {
        Json cmd = c.message;
        cmd["cmd"] = "job";
        phone->send(cmd);
        const QString id = QString::fromStdString(c.message["job"].get<std::string>());
        const auto got = answer(id);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ((*got)["text"], c.expected["text"]) << c.name;
        EXPECT_EQ((*got)["model"], c.expected["model"]) << c.name;
        const auto runs = home.invocations();
        // Runs are recorded by process id, so this job's run is found by its working folder, whose
        // path holds "-<id>-".
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const Invocation &i) { return i.cwd.contains(u'-' + id + u'-'); });
        ASSERT_NE(run, runs.end()) << c.name;
        const qsizetype at = run->argv.indexOf(QStringLiteral("--json-schema"));
        EXPECT_EQ(at >= 0 ? std::optional<QString>(run->argv.value(at + 1)) : std::nullopt, c.schema) << c.name;
        // Two pictures sent give two image items in the request.
        EXPECT_EQ(run->stdinBytes.count("\"type\":\"image\""), c.images) << c.name;
    }
    // The slow job is still running beside them.
    EXPECT_FALSE(phone->events(QStringLiteral("answer")).size() > 3);
    // Cancelling the slow job ends its claude run; it is answered with the noAnswer error, and
    // with nothing left running the status goes back to ready.
    phone->send({{"cmd", "cancel"}, {"job", "slow"}});
    const auto slow = answer(QStringLiteral("slow"));
    ASSERT_TRUE(slow);
    EXPECT_EQ((*slow)["error"], Json(noAnswer.toStdString()));
    ASSERT_TRUE(waitUntil([this] { return worker->status() == readyText; }));
}

TEST_F(WorkerPhone, ReconnectsAfterThePhoneDropsTheConnection)
{
    // The phone closes the connection and records a drop event; the worker then has to find and
    // register again.
    phone->send({{"cmd", "drop"}});
    ASSERT_TRUE(phone->waitFor(QStringLiteral("drop")));
    // After the 4-second pause the worker finds the phone again.
    ASSERT_TRUE(phone->waitFor(QStringLiteral("register"), 30000));
    ASSERT_TRUE(waitUntil([this] { return worker->status() == readyText; }));
    // One dropped note for the loss, and a registered note for each of the two registrations.
    EXPECT_EQ(notesWith(QStringLiteral("การเชื่อมหลุด กำลังต่อใหม่")), 1);
    EXPECT_EQ(notesWith(QStringLiteral("เชื่อมกับแอปแล้ว รอรับงาน")), 2);
    // A job on the new connection is answered, so it works end to end.
    phone->send({{"cmd", "job"}, {"job", "again"}, {"user", "hi"}, {"schema", ""}});
    ASSERT_TRUE(answer(QStringLiteral("again")));
}

TEST_F(WorkerPhone, SwitchingOffMidJobEndsEverythingAtOnce)
{
    // A "wait" job keeps its run busy until the worker ends it.
    phone->send({{"cmd", "job"}, {"job", "mid"}, {"user", "wait"}});
    ASSERT_TRUE(waitUntil([this] { return home.readyCount() == 1; }));
    worker->set(false);
    // Switching off ends the connection, which the phone records as a drop.
    ASSERT_TRUE(phone->waitFor(QStringLiteral("drop"), 10000));
    ASSERT_TRUE(waitUntil([this] { return notesWith(QStringLiteral("ไม่สำเร็จ: ") + noAnswer) == 1; }));
    // The run was ended with the connection: one failure note with noAnswer, and its run folder is
    // already gone.
    EXPECT_TRUE(home.runFolders().isEmpty());
    const int beats = phone->count(QStringLiteral("beat"));
    spin(6000);  // longer than one heartbeat period
    // After 6 s, more than one heartbeat period, no further beat has come, and no new registration
    // was tried.
    EXPECT_EQ(phone->count(QStringLiteral("beat")), beats);
    EXPECT_EQ(phone->count(QStringLiteral("register")), 1);
    EXPECT_EQ(worker->status(), QStringLiteral("ปิดอยู่"));
}

} // namespace
