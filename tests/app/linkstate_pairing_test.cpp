// The window's pairing, forgetting and connection test: against scripted
// phones and the stand-in phone on loopback, found through a fake Discovery.
#include "app/linkstate.h"
#include "link/linklog.h"
#include "link/store.h"
#include "link/wire.h"
#include "support/fake_discovery.h"
#include "support/phone_sim.h"
#include "support/scripted_phone.h"
#include "support/testing.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;
using testing_support::FakeDiscovery;
using testing_support::PhoneSim;
using testing_support::runWithin;
using testing_support::Script;
using testing_support::ScriptedPhone;
using testing_support::TempHome;

// The exact texts the window shows; tests compare notes against these, so any change to the
// window's wording must change them too.
const QString codeNote = QStringLiteral("รหัสมี 12 ตัว ตามที่แอปแสดง เช่น ABCD-EFGH-JKMN");
const QString pairBusy = QStringLiteral("กำลังจับคู่…");
const QString noPhone = QStringLiteral(
    "หาแอป Quillora ไม่เจอ · ในแอปเปิดโปรเจกต์ กด ⋯ › เชื่อมกับคอม แล้วเปิดสวิตช์ และให้อยู่ Wi-Fi วงเดียวกับคอมเครื่องนี้");
const QString mismatch = QStringLiteral("รหัสไม่ตรงกับที่แอปแสดง (หรือถูกใช้ไปแล้ว) · ดูรหัสบนจอแอปอีกครั้ง");
const QString pairFailed = QStringLiteral("จับคู่ไม่ได้: ");
const QString badAnswer = QStringLiteral("แอปตอบผิดรูปแบบ");
const QString testBusy = QStringLiteral("กำลังทดสอบ…");
const QString proposalHint = QStringLiteral("\n(ดูในแอปที่ ✨ ข้อเสนอ · กดไม่เอาได้)");
const QString notPaired = QStringLiteral(
    "คอมเครื่องนี้ยังไม่ได้จับคู่กับแอป Quillora · ในแอปกด ⋯ › เชื่อมกับคอม แล้วรัน: quillora-link pair <รหัส>");

// The note after a pairing succeeds, built around the device name the phone reported.
QString paired(const QString &device) { return QStringLiteral("จับคู่กับ ") + device + QStringLiteral(" แล้ว"); }

// The code the scripted phones show, and the key the pairing gives.
const QString phoneCode = QStringLiteral("QRSTUVWXYZ23");
// Every good answer hands over this 32-byte key, so a saved key equal to it shows the new pair
// came from the answer.
const QByteArray newKey(32, 'n');

// A pairing answer: the good one with some keys changed (null removes one).
QByteArray answer(const Json &changes = Json::object())
{
    // Start from a well-formed answer: pairID, the key in padded Base64 and a device name.
    Json a = {{"pairID", "p-new"}, {"key", newKey.toBase64().toStdString()}, {"device", "iPhone ของเก่ง"}};
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // A null change deletes that field, any other value replaces or adds it; for example
        // {"key": null} yields an answer without a key.
        if (it->is_null()) a.erase(it.key());
        else a[it.key()] = it.value();
    }
    return QByteArray::fromStdString(a.dump());
}

// A phone that shows phoneCode and answers the pairing with the given answer.
Script accepts(const QByteArray &hello = answer())
{
    Script s;
    // The phone's secret comes from the same code the tests type, so the hello it receives can be
    // opened.
    s.secret = LinkWire::codeKey(phoneCode);
    s.step4 = hello;
    return s;
}
// A phone that shows another code: it cannot open the hello and hangs up.
Script rejects()
{
    Script s;
    // A secret from a different code, so the hello cannot be opened and the phone ends the
    // connection.
    s.secret = LinkWire::codeKey(QStringLiteral("ABCDEFGHJKMN"));
    return s;
}
// A phone that answers the opening with its own error text.
Script refuses(const char *text)
{
    Script s;
    // Replies to the opening with an error object instead of going on, so the pairing never
    // reaches the answer.
    s.step2 = QByteArray::fromStdString(Json{{"error", text}}.dump());
    return s;
}

// The fake Discovery, also telling the browse times asked for and letting a
// test act when a service is about to be connected.
class WatchedDiscovery : public FakeDiscovery {
public:
    // Records each requested browse time, so tests can check that pairing browses for 4 seconds
    // and look for 2.5.
    QCoro::Task<QList<Endpoint>> browse(double seconds) override
    {
        browseSeconds.push_back(seconds);
        return FakeDiscovery::browse(seconds);
    }
    QCoro::Task<QList<ResolvedAddress>> resolve(Endpoint endpoint, const async::CancelToken *cancel) override
    {
        // The hook runs before the resolve proceeds, so a test can change files or start calls at
        // the moment a given phone is about to be connected.
        if (onResolve) onResolve(endpoint);
        return FakeDiscovery::resolve(std::move(endpoint), cancel);
    }

    std::vector<double> browseSeconds;
    std::function<void(const Endpoint &)> onResolve;
};

// Scripted phones listed in the fake Discovery in order, as "Phone 1", ...
struct Phones {
    // Each scripted phone is created, given its script and listed under its position; the name
    // uses the list size after the push, so the first is Phone 1.
    Phones(WatchedDiscovery &fake, const std::vector<Script> &scripts)
    {
        for (const Script &script : scripts) {
            list.push_back(std::make_unique<ScriptedPhone>());
            list.back()->script = script;
            fake.add(QStringLiteral("Phone %1").arg(list.size()), list.back()->port());
        }
    }
    std::vector<int> connections() const
    {
        std::vector<int> out;
        // Connection counts in the same order as the scripts, comparable with a case's expected
        // vector.
        for (const auto &phone : list) out.push_back(phone->connections());
        return out;
    }
    std::vector<std::unique_ptr<ScriptedPhone>> list;
};

// Every value busy took, in order.
struct BusyTrail {
    explicit BusyTrail(LinkState &state)
    {
        // Records the value busy() has when each change is signalled.
        QObject::connect(&state, &LinkState::busyChanged, &state, [this, &state] { values.push_back(state.busy()); });
    }
    std::vector<std::optional<QString>> values;
};
// A pairing that reaches the network sets busy to the pairing text once and clears it once; an
// invalid code leaves the trail empty.
const std::vector<std::optional<QString>> pairingTrail = {pairBusy, std::nullopt};

// A list of pairs as the file holds it, readable in a failure message.
std::string listed(const QList<SavedPair> &pairs) { return Store::encode(pairs).toStdString(); }

// Device names in stored order, used to compare pair lists by name and position.
QStringList devices(const QList<SavedPair> &pairs)
{
    QStringList out;
    for (const SavedPair &p : pairs) out << p.device;
    return out;
}

// Three stored pairs with distinct ids and keys; the second has the same device name as the good
// answer, which the same-device case relies on.
const QList<SavedPair> family = {
    {QStringLiteral("a"), QByteArray(32, 'a'), QStringLiteral("iPad ของแม่")},
    {QStringLiteral("b"), QByteArray(32, 'b'), QStringLiteral("iPhone ของเก่ง")},
    {QStringLiteral("c"), QByteArray(32, 'c'), QStringLiteral("iPhone ของพ่อ")},
};

// ---------------------------------------------------------------------------
// pair()

TEST(LinkStatePair, CodeNotValidDoesNothingElse)
{
    // Empty, eleven and fifteen characters, letters outside the alphabet and non-Latin text are
    // each refused.
    const QString typed[] = {QString(), QStringLiteral("QRST-UVWX-YZ2"), QStringLiteral("QRST-UVWX-YZ234"),
                             // O, 0, I and L are not in the alphabet: 8 valid characters remain
                             QStringLiteral("QRST-O0IL-YZ23"), QStringLiteral("ทดสอบ")};
    for (const QString &code : typed) {
        SCOPED_TRACE(code.toStdString());
        TempHome home;
        Store::save({family[0]});
        WatchedDiscovery fake;
        ScriptedPhone phone;
        phone.script = accepts();
        fake.add(QStringLiteral("Phone"), phone.port());
        LinkState state;
        // A note from before, to check that the invalid code replaces it.
        state.setPairNote(QStringLiteral("จากครั้งก่อน"));
        state.setCode(code);
        BusyTrail busy(state);

        // An invalid code is caught before anything else: busy never changes, nothing is browsed
        // or connected, the code stays typed and the stored pair is untouched.
        runWithin(10s, state.pair());
        EXPECT_EQ(state.pairNote(), codeNote);
        EXPECT_TRUE(busy.values.empty());
        EXPECT_EQ(fake.browses, 0);
        EXPECT_EQ(phone.connections(), 0);
        EXPECT_EQ(state.code(), code);
        EXPECT_EQ(devices(Store::read()), devices({family[0]}));
    }
}

// Each case gets a fresh home, fake Discovery and phones; the expected connection vector shows
// which phones were tried and that trying stops at the first success.
TEST(LinkStatePair, Cases)
{
    struct Case {
        const char *name;
        QString typed;
        std::vector<Script> phones;  // in the order the browse finds them
        QList<SavedPair> before;     // in the pairing file
        QString note;
        std::vector<int> connections;  // per phone
        QStringList saved;             // devices in the file afterwards
    } cases[] = {
        {"lower case in dashed groups", "qrst-uvwx-yz23", {accepts()}, {}, paired("iPhone ของเก่ง"), {1},
         {"iPhone ของเก่ง"}},
        {"groups with blanks", "QRST UVWX YZ23", {accepts()}, {}, paired("iPhone ของเก่ง"), {1}, {"iPhone ของเก่ง"}},
        {"the first rejects the code, the second pairs", phoneCode, {rejects(), accepts()}, {},
         paired("iPhone ของเก่ง"), {1, 1}, {"iPhone ของเก่ง"}},
        {"the first pairs: the second is not tried", phoneCode, {accepts(), accepts()}, {}, paired("iPhone ของเก่ง"),
         {1, 0}, {"iPhone ของเก่ง"}},
        {"both reject the code", phoneCode, {rejects(), rejects()}, family, pairFailed + mismatch, {1, 1},
         devices(family)},
        {"the last failure is the one shown", phoneCode, {rejects(), accepts(answer({{"key", nullptr}}))}, family,
         pairFailed + badAnswer, {1, 1}, devices(family)},
        {"the phone's own error text unchanged", phoneCode, {refuses("ปิดรับการจับคู่อยู่")}, {},
         pairFailed + QStringLiteral("ปิดรับการจับคู่อยู่"), {1}, {}},
        {"an error text about a closed connection is the mismatch", phoneCode,
         {refuses("แอปปิดการเชื่อมแล้ว")}, {}, pairFailed + mismatch, {1}, {}},
        {"answer without device", phoneCode, {accepts(answer({{"device", nullptr}}))}, {}, paired("iPhone"), {1},
         {"iPhone"}},
        {"device not a text", phoneCode, {accepts(answer({{"device", 5}}))}, family, paired("iPhone"), {1},
         {"iPad ของแม่", "iPhone ของเก่ง", "iPhone ของพ่อ", "iPhone"}},
        {"same device name: one pair for it, last; the others keep order", phoneCode, {accepts()}, family,
         paired("iPhone ของเก่ง"), {1}, {"iPad ของแม่", "iPhone ของพ่อ", "iPhone ของเก่ง"}},
        {"key of 16 bytes", phoneCode, {accepts(answer({{"key", QByteArray(16, 'k').toBase64().toStdString()}}))},
         family, pairFailed + badAnswer, {1}, devices(family)},
        {"key of 33 bytes", phoneCode, {accepts(answer({{"key", QByteArray(33, 'k').toBase64().toStdString()}}))}, {},
         pairFailed + badAnswer, {1}, {}},
        {"key without padding",
         phoneCode, {accepts(answer({{"key", newKey.toBase64(QByteArray::OmitTrailingEquals).toStdString()}}))}, {},
         pairFailed + badAnswer, {1}, {}},
        {"key not Base64", phoneCode, {accepts(answer({{"key", "ไม่ใช่กุญแจ"}}))}, {}, pairFailed + badAnswer, {1}, {}},
        {"key missing", phoneCode, {accepts(answer({{"key", nullptr}}))}, {}, pairFailed + badAnswer, {1}, {}},
        {"pairID missing", phoneCode, {accepts(answer({{"pairID", nullptr}}))}, {}, pairFailed + badAnswer, {1}, {}},
        {"pairID not a text", phoneCode, {accepts(answer({{"pairID", 7}}))}, family, pairFailed + badAnswer, {1},
         devices(family)},
        {"a malformed answer, then a good one", phoneCode, {accepts(answer({{"pairID", 7}})), accepts()}, {},
         paired("iPhone ของเก่ง"), {1, 1}, {"iPhone ของเก่ง"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        // Saved only when the case has pairs, so empty cases start with no pairing file at all.
        if (!c.before.isEmpty()) Store::save(c.before);
        WatchedDiscovery fake;
        Phones phones(fake, c.phones);
        LinkState state;
        state.setCode(c.typed);
        BusyTrail busy(state);

        runWithin(20s, state.pair());
        EXPECT_EQ(state.pairNote(), c.note);
        // Every case reaches the network, so each shows exactly one busy period.
        EXPECT_EQ(busy.values, pairingTrail);
        // Pairing browses once, for 4 seconds, however many phones are found.
        EXPECT_EQ(fake.browseSeconds, std::vector<double>{4});
        EXPECT_EQ(phones.connections(), c.connections);
        const QList<SavedPair> saved = Store::read();
        EXPECT_EQ(devices(saved), c.saved);
        // Every stored pair of another device keeps its id and key.
        for (const SavedPair &old : c.before) {
            // Pairs may be dropped, as the same-device case does, but one that survives must keep
            // its key.
            const auto kept = std::find_if(saved.begin(), saved.end(), [&](const SavedPair &p) { return p.id == old.id; });
            if (kept != saved.end()) {
                EXPECT_EQ(kept->key, old.key);
            }
        }
        // Success is read from the note's opening words, which paired() puts first.
        const bool success = c.note.startsWith(QStringLiteral("จับคู่กับ "));
        if (success) {
            EXPECT_EQ(saved.last().id, QStringLiteral("p-new"));
            EXPECT_EQ(saved.last().key, newKey);
            EXPECT_EQ(listed(state.pairs()), listed(saved));
            EXPECT_EQ(state.code(), QString());
        } else {
            // The typed code stays for correction; the model's pairs stay too.
            EXPECT_EQ(state.code(), c.typed);
            // A failure leaves the model showing exactly the pairs the file held before.
            EXPECT_EQ(listed(state.pairs()), listed(c.before));
        }
    }
}

// With no phone listed, the browse finds nothing: the no-phone note shows and no pairing file is
// created.
TEST(LinkStatePair, NoPhoneFound)
{
    TempHome home;
    WatchedDiscovery fake;
    LinkState state;
    state.setCode(phoneCode);
    BusyTrail busy(state);
    runWithin(10s, state.pair());
    EXPECT_EQ(state.pairNote(), noPhone);
    EXPECT_EQ(busy.values, pairingTrail);
    EXPECT_EQ(fake.browseSeconds, std::vector<double>{4});
    EXPECT_EQ(state.code(), phoneCode);
    EXPECT_FALSE(QFile::exists(Store::file()));
}

// A pairing that cannot be written goes on with the next phone.
TEST(LinkStatePair, FailedWriteGoesOnWithTheNextPhone)
{
    // Both cases give the two phones different device names, so the saved name shows which pairing
    // was written.
    struct Case {
        const char *name;
        bool clearBeforeSecond;  // the way to the folder is free again for the second phone
        QString note;
        QStringList saved;
    } cases[] = {
        {"the second phone's pair is written", true, paired("iPhone ของพ่อ"), {"iPhone ของพ่อ"}},
        {"no write works", false, pairFailed + qt_error_string(ENOTDIR), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        // A file where the folder should be: the write fails, root or not.
        testing_support::writeRaw(Store::folder(), "not a folder");
        WatchedDiscovery fake;
        Phones phones(fake, {accepts(answer({{"device", "iPad ของแม่"}})), accepts(answer({{"device", "iPhone ของพ่อ"}}))});
        if (c.clearBeforeSecond)
            fake.onResolve = [](const Endpoint &e) {
                if (e.name == QStringLiteral("Phone 2")) QFile::remove(Store::folder());
            };
        LinkState state;
        state.setCode(phoneCode);
        BusyTrail busy(state);

        runWithin(20s, state.pair());
        EXPECT_EQ(state.pairNote(), c.note);
        // Both phones are connected in both cases: the first phone paired, but its pair could not
        // be written, so the next phone is tried.
        EXPECT_EQ(phones.connections(), (std::vector<int>{1, 1}));
        EXPECT_EQ(devices(Store::read()), c.saved);
        EXPECT_EQ(devices(state.pairs()), c.saved);
        // The typed code is cleared only when a pair was saved.
        EXPECT_EQ(state.code(), c.saved.isEmpty() ? phoneCode : QString());
        EXPECT_EQ(busy.values, pairingTrail);
    }
}

// The Return key may start a second pairing while one runs: it must not spend
// the code a second time nor report over the first.
TEST(LinkStatePair, SecondPairWhileOneRunsDoesNothing)
{
    TempHome home;
    WatchedDiscovery fake;
    Phones phones(fake, {accepts()});
    LinkState state;
    state.setCode(phoneCode);
    BusyTrail busy(state);
    // The second call is kept as a task, started from inside the first pairing and awaited
    // afterwards.
    std::optional<QCoro::Task<>> second;
    std::optional<QString> busyMeanwhile;
    bool started = false;
    fake.onResolve = [&](const Endpoint &) {
        // std::exchange returns the old flag, so only the first resolve acts; the later pairing at
        // the end of the test passes through untouched.
        if (std::exchange(started, true)) return;
        busyMeanwhile = state.busy();
        // Started while busy still shows the pairing text, so it must return without browsing or
        // connecting.
        second.emplace(state.pair());
    };

    runWithin(20s, state.pair());
    ASSERT_TRUE(second.has_value());
    runWithin(20s, std::move(*second));
    EXPECT_EQ(busyMeanwhile, pairBusy);
    // One browse and one connection: the second pair() did not spend the code.
    EXPECT_EQ(fake.browses, 1);
    EXPECT_EQ(phones.connections(), std::vector<int>{1});
    EXPECT_EQ(state.pairNote(), paired("iPhone ของเก่ง"));
    EXPECT_EQ(devices(Store::read()), QStringList{"iPhone ของเก่ง"});
    EXPECT_EQ(busy.values, pairingTrail);

    // Once it ended, the next pairing runs again.
    state.setCode(phoneCode);
    // The code is typed again because the success cleared it; a second browse shows the busy guard
    // was released.
    runWithin(20s, state.pair());
    EXPECT_EQ(fake.browses, 2);
}

// ---------------------------------------------------------------------------
// look() and forget()

TEST(LinkStateLook, DevicesInOrderAndPairsReadAgain)
{
    TempHome home;
    WatchedDiscovery fake;
    fake.add(QStringLiteral("iPhone ของพ่อ"), 1);
    fake.add(QStringLiteral("iPad ของแม่"), 2);
    LinkState state;
    EXPECT_TRUE(state.pairs().isEmpty());
    // Written after LinkState was built, so the pairs below show that look() reads the file again.
    Store::save(family);  // written by the tool meanwhile

    runWithin(10s, state.look());
    EXPECT_EQ(state.devices(), (QStringList{"iPhone ของพ่อ", "iPad ของแม่"}));
    EXPECT_EQ(listed(state.pairs()), listed(family));
    // look() browses for 2.5 seconds, shorter than pairing's 4.
    EXPECT_EQ(fake.browseSeconds, std::vector<double>{2.5});

    // A phone gone and a damaged file: both show at the next look.
    fake.services.removeFirst();
    // A truncated JSON list; after the next look the model shows no pairs rather than the old
    // ones.
    testing_support::writeRaw(Store::file(), "[{\"id\":");
    runWithin(10s, state.look());
    EXPECT_EQ(state.devices(), QStringList{"iPad ของแม่"});
    EXPECT_TRUE(state.pairs().isEmpty());
}

TEST(LinkStateForget, Cases)
{
    // Shares id "a" with family[0] but has another key and device, to show forget matches by id
    // alone.
    const SavedPair twin{QStringLiteral("a"), QByteArray(32, 't'), QStringLiteral("iPad เครื่องเก่า")};
    struct Case {
        const char *name;
        std::optional<QByteArray> file;  // none: no pairing file
        QList<SavedPair> shown;          // the model's pairs before
        QString id;
        QList<SavedPair> after;          // in the file and in the model
    } cases[] = {
        {"the middle one goes, the others keep their order", Store::encode(family), family, "b", {family[0], family[2]}},
        {"a pair not in the file: the file is written unchanged and shown", Store::encode(family), {family[0]}, "z",
         family},
        {"every pair with that id goes", Store::encode({family[0], family[1], twin}), family, "a", {family[1]}},
        {"no file: an empty list is written", std::nullopt, family, "a", {}},
        {"a damaged file counts as empty", QByteArray("[{\"id\":"), family, "a", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        if (c.file) testing_support::writeRaw(Store::file(), *c.file);
        LinkState state;
        state.setPairs(c.shown);
        // Only the id of the pair to forget matters; its key and device are arbitrary.
        const SavedPair gone{c.id, QByteArray(32, 'x'), QStringLiteral("ไม่สำคัญ")};

        // The result is built from the file, not the model: the file's pairs minus every one with
        // this id are written and then shown, so model pairs never in the file disappear.
        state.forget(gone);
        // A file always exists afterwards, even when there was none or it was damaged.
        ASSERT_TRUE(QFile::exists(Store::file()));
        EXPECT_EQ(listed(Store::read()), listed(c.after));
        EXPECT_EQ(listed(state.pairs()), listed(c.after));
    }
}

// No file may grow past a few bytes while this lives: writes fail (root
// included) while reads still work.
class TinyFiles {
public:
    TinyFiles()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // With SIGXFSZ ignored, writing past the limit returns EFBIG instead of ending the
        // process.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
        rlimit tiny = m_old;
        // Only the soft limit drops, to 8 bytes, smaller than any encoded pair list; the hard
        // limit is kept so the destructor can raise it back.
        tiny.rlim_cur = 8;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~TinyFiles()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// When the file cannot be written, the window shows what it holds, not a
// pair that seems forgotten and comes back at the next look.
TEST(LinkStateForget, FailedWriteShowsTheFile)
{
    TempHome home;
    Store::save(family);
    LinkState state;
    {
        // The inner scope ends the limit before the checks, so only forget()'s write meets it.
        TinyFiles tiny;
        state.forget(family[1]);
    }
    // If the write had succeeded, the next check would prove nothing.
    ASSERT_EQ(listed(Store::read()), listed(family)) << "the write was meant to fail";
    EXPECT_EQ(listed(state.pairs()), listed(family));
}

// ---------------------------------------------------------------------------
// test(sendProposal)

class LinkStateTestCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        phone.pairWith(pair);
        // start() has to succeed before port() is read and listed.
        ASSERT_TRUE(phone.start()) << phone.failure().toStdString();
        fake.add(QStringLiteral("Phone"), phone.port());
    }

    TempHome home;
    // The pair the phone is set up with; the key is 32 bytes, the only size pairing accepts.
    SavedPair pair{QStringLiteral("pair-1"), QByteArray(32, 'k'), QStringLiteral("iPhone")};
    PhoneSim phone;
    WatchedDiscovery fake;
};

TEST_F(LinkStateTestCall, Cases)
{
    const QString listed = QStringLiteral("1. ทริปเชียงใหม่\n2. งานแต่ง");
    // The proposal the test sends, compared as exact bytes.
    const char *proposalParams =
        R"({"ops":[{"type":"add_title","text":"ทดสอบจาก Quillora Link","start":0.5,"end":3}]})";
    struct Request {
        const char *method;
        const char *params;
    };
    struct Case {
        const char *name;
        bool sendProposal;
        Json list;      // answer fields of list_projects
        Json proposal;  // answer fields of propose_edit_ops
        bool ok;
        QString note;
        std::vector<Request> received;
    } cases[] = {
        {"list only", false, {{"result", listed.toStdString()}}, {{"result", "ไม่ควรถูกเรียก"}}, true, listed,
         {{"list_projects", "{}"}}},
        {"list and proposal", true, {{"result", listed.toStdString()}}, {{"result", "รับข้อเสนอ 1 รายการ"}}, true,
         listed + "\n\n" + QStringLiteral("รับข้อเสนอ 1 รายการ") + proposalHint,
         {{"list_projects", "{}"}, {"propose_edit_ops", proposalParams}}},
        {"a refused proposal leaves the test good", true, {{"result", listed.toStdString()}},
         {{"error", "ไม่มีโปรเจกต์เปิดอยู่"}}, true,
         listed + "\n\n" + QStringLiteral("ทำไม่ได้: ไม่มีโปรเจกต์เปิดอยู่") + proposalHint,
         {{"list_projects", "{}"}, {"propose_edit_ops", proposalParams}}},
        {"a refused list fails, shown as sent", false, {{"error", "ยังไม่อนุญาตคอมเครื่องนี้"}}, Json::object(), false,
         QStringLiteral("ทำไม่ได้: ยังไม่อนุญาตคอมเครื่องนี้"), {{"list_projects", "{}"}}},
        {"a refused list with the proposal: both shown, still failed", true, {{"error", "ยังไม่อนุญาต"}},
         {{"result", "รับแล้ว"}}, false,
         QStringLiteral("ทำไม่ได้: ยังไม่อนุญาต\n\nรับแล้ว") + proposalHint,
         {{"list_projects", "{}"}, {"propose_edit_ops", proposalParams}}},
        {"an empty list answer is good", false, {{"result", ""}}, Json::object(), true, QString(),
         {{"list_projects", "{}"}}},
        {"the proposal call fails: only its failure shows", true, {{"result", listed.toStdString()}}, {{"raw", "[1]"}},
         false, QStringLiteral("ข้อมูลผิดรูปแบบ"),
         {{"list_projects", "{}"}, {"propose_edit_ops", proposalParams}, {"propose_edit_ops", proposalParams}}},
        {"the list call fails: no proposal is sent", true, {{"raw", "ไม่ใช่ JSON"}}, {{"result", "รับแล้ว"}}, false,
         QStringLiteral("ข้อมูลผิดรูปแบบ"), {{"list_projects", "{}"}, {"list_projects", "{}"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The phone lives across cases, so each case sets both answers again, even one that should
        // not be asked for.
        phone.answer(QStringLiteral("list_projects"), c.list);
        phone.answer(QStringLiteral("propose_edit_ops"), c.proposal);
        // sync() before counting, so requests from earlier cases are all recorded; before then
        // marks where this case's requests start.
        ASSERT_TRUE(phone.sync());
        const qsizetype before = phone.events(QStringLiteral("request")).size();
        LinkState state;
        BusyTrail busy(state);

        runWithin(30s, state.test(c.sendProposal));
        EXPECT_EQ(state.testOK(), c.ok);
        EXPECT_EQ(state.testNote(), c.note);
        EXPECT_EQ(busy.values, (std::vector<std::optional<QString>>{testBusy, std::nullopt}));
        ASSERT_TRUE(phone.sync());
        const QList<Json> requests = phone.events(QStringLiteral("request")).mid(before);
        // The cases with a malformed answer expect the same request twice: the call is sent once
        // more before the test fails with the format note.
        ASSERT_EQ(requests.size(), qsizetype(c.received.size()));
        for (size_t i = 0; i < c.received.size(); ++i) {
            EXPECT_EQ(requests[i]["method"], c.received[i].method);
            // The bytes as the phone got them: 0.5 stays a double, 3 an integer.
            EXPECT_EQ(requests[i]["params"].dump(), c.received[i].params);
        }
        // The window's own connection and its notes are not the test's.
        EXPECT_EQ(state.box().next, 1);
        EXPECT_FALSE(state.box().channel);
        EXPECT_FALSE(state.reachable());
        EXPECT_TRUE(state.boxOK());
        EXPECT_EQ(state.boxNote(), std::nullopt);
        EXPECT_FALSE(QFile::exists(LinkLog::file()));
    }
}

TEST_F(LinkStateTestCall, UnpairedFailsWithTheNotPairedText)
{
    // The fixture's phone stays listed, so removing the pairing file is what makes this the
    // unpaired case.
    QFile::remove(Store::file());
    for (bool sendProposal : {false, true}) {
        LinkState state;
        BusyTrail busy(state);
        runWithin(10s, state.test(sendProposal));
        EXPECT_EQ(state.testOK(), false);
        EXPECT_EQ(state.testNote(), notPaired);
        EXPECT_EQ(busy.values, (std::vector<std::optional<QString>>{testBusy, std::nullopt}));
    }
    // Without a pair nothing is browsed and the phone sees no link, for either choice of proposal.
    EXPECT_EQ(fake.browses, 0);
    ASSERT_TRUE(phone.sync());
    EXPECT_EQ(phone.count(QStringLiteral("link")), 0);
}

} // namespace
