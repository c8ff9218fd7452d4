// The four handshake steps against an in-test phone whose answers are scripted,
// and against the stand-in phone program.
#include "link/computer_name.h"
#include "link/discovery.h"
#include "link/error.h"
#include "link/handshake.h"
#include "support/fake_discovery.h"
#include "support/phone_sim.h"
#include "support/scripted_phone.h"
#include "support/testing.h"
#include "link/wire.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

using testing_support::FakeDiscovery;
using testing_support::PhoneSim;
using testing_support::run;
using testing_support::Script;
using testing_support::ScriptedPhone;
using testing_support::waitUntil;
using namespace std::chrono_literals;

namespace {

// Failure texts the handshake code must produce exactly; each constant is shared by several cases
// below.
const QString malformed = QStringLiteral("ข้อมูลผิดรูปแบบ");
const QString badNonce = QStringLiteral("แอปตอบผิดรูปแบบ");
const QString peerClosed = QStringLiteral("อีกฝั่งปิดการเชื่อม");

// One handshake case: the phone's scripted answers and the failure text connect must end with.
struct StepCase {
    const char *name;
    Script script;
    // An empty failure means connect is expected to succeed.
    QString failure;  // empty: the connect succeeds
};

class HandshakeSteps : public ::testing::TestWithParam<StepCase> {};

// Connects in link mode with id pair-1 and a key of 32 's' bytes, then checks the opening message
// whatever the outcome. On success it also checks the hello; on failure it checks that the
// computer closed its end.
TEST_P(HandshakeSteps, AnswersAreCheckedAndFailuresCloseTheConnection)
{
    const StepCase &c = GetParam();
    ScriptedPhone phone;
    phone.script = c.script;
    FakeDiscovery fake;
    fake.add(QStringLiteral("Scripted"), phone.port());

    std::optional<Connection> connection;
    QString failure;
    try {
        // The Endpoint carries only a name; FakeDiscovery resolves that name to the scripted
        // phone's port.
        connection = run(connect(Endpoint{QStringLiteral("Scripted")}, QStringLiteral("link"), QStringLiteral("pair-1"), QByteArray(32, 's')));
    } catch (const LinkError &e) {
        failure = e.description();
    }
    EXPECT_EQ(failure.toStdString(), c.failure.toStdString());

    // Step 1 is always the same shape.
    ASSERT_TRUE(phone.opening);
    // The opening always holds exactly four fields: v as the integer 1, mode, id, and a base64
    // nonce of 16 bytes.
    EXPECT_EQ((*phone.opening)["v"], 1);
    // is_number_integer rules out a v sent as 1.0, which would still compare equal to 1.
    EXPECT_TRUE((*phone.opening)["v"].is_number_integer());
    EXPECT_EQ((*phone.opening)["mode"], "link");
    EXPECT_EQ((*phone.opening)["id"], "pair-1");
    const auto nonce = JsonText::base64(JsonText::text(*phone.opening, "nonce").value_or(QString()));
    ASSERT_TRUE(nonce);
    EXPECT_EQ(nonce->size(), 16);
    EXPECT_EQ(phone.opening->size(), 4u);

    if (c.failure.isEmpty()) {
        ASSERT_TRUE(connection);
        // The hello answer comes back unchanged, as the full parsed step-4 object.
        EXPECT_EQ(connection->hello, Json::parse(c.script.step4.toStdString()));  // returned whole
        EXPECT_FALSE(connection->channel->isCancelled());
        ASSERT_TRUE(phone.hello);
        // The computer's hello carries computerName() and the fixed app text.
        const Json expected = {{"hello", {{"name", JsonText::utf8(computerName())}, {"app", "quillora-link 1"}}}};
        EXPECT_EQ(*phone.hello, expected);
        // The keyed channel works both ways after the handshake.
        run([](std::shared_ptr<LinkChannel> ch) -> QCoro::Task<> { const QByteArray request = "{\"id\":1}"; co_await ch->send(request); }(connection->channel));
        EXPECT_EQ(connection->channel->sent, 2u);
        EXPECT_EQ(connection->channel->received, 1u);
    } else {
        // The computer closed its end: the phone's waiting receive fails.
        EXPECT_TRUE(waitUntil([&] { return phone.ended.has_value(); }));
    }
}

// Nonces of 15 and 17 bytes have the wrong length, while 16 bytes without the trailing "==" has
// the right length but is still rejected.
const QByteArray nonce15 = QByteArray(15, 'n').toBase64();
const QByteArray nonce17 = QByteArray(17, 'n').toBase64();
const QByteArray nonce16Unpadded = QByteArray(16, 'n').toBase64(QByteArray::OmitTrailingEquals);

// These helpers change one step of the default Script and leave the others as they are.
Script step2(QByteArray text) { Script s; s.step2 = std::move(text); return s; }
Script step4(QByteArray text) { Script s; s.step4 = std::move(text); return s; }

// An error counts only when it is text: text wins over a nonce, and a non-text error is ignored.
// The last case gives the phone a different secret, so it cannot open the hello and closes. Test
// names come from the case names.
INSTANTIATE_TEST_SUITE_P(Cases, HandshakeSteps, ::testing::Values(
    StepCase{"Success", Script{}, {}},
    StepCase{"Step2ErrorText", step2(R"({"error":"แอปยังไม่เปิดรับการเชื่อม"})"), QStringLiteral("แอปยังไม่เปิดรับการเชื่อม")},
    StepCase{"Step2ErrorWinsOverNonce", step2(R"({"nonce":"$NONCE","error":"ไม่รับ"})"), QStringLiteral("ไม่รับ")},
    StepCase{"Step2ErrorNotTextIsIgnored", step2(R"({"error":5,"nonce":"$NONCE"})"), {}},
    StepCase{"Step2Nonce15Bytes", step2(R"({"nonce":")" + nonce15 + R"("})"), badNonce},
    StepCase{"Step2Nonce17Bytes", step2(R"({"nonce":")" + nonce17 + R"("})"), badNonce},
    StepCase{"Step2NonceWithoutPadding", step2(R"({"nonce":")" + nonce16Unpadded + R"("})"), badNonce},
    StepCase{"Step2NonceNotBase64", step2(R"({"nonce":"!!!!!!!!!!!!!!!!!!!!!!=="})"), badNonce},
    StepCase{"Step2NonceNotText", step2(R"({"nonce":12345})"), badNonce},
    StepCase{"Step2NoNonce", step2(R"({})"), badNonce},
    StepCase{"Step2NotJson", step2("nonce please"), malformed},
    StepCase{"Step2JsonArray", step2(R"(["nonce"])"), malformed},
    StepCase{"Step4ErrorText", step4(R"({"error":"คอมเครื่องนี้ถูกลบจากแอปแล้ว","device":"x"})"), QStringLiteral("คอมเครื่องนี้ถูกลบจากแอปแล้ว")},
    StepCase{"Step4ErrorNotTextIsIgnored", step4(R"({"error":7,"pairID":"p","device":"d"})"), {}},
    StepCase{"Step4EmptyObject", step4(R"({})"), {}},
    StepCase{"Step4NotJson", step4("ok"), malformed},
    StepCase{"Step4JsonText", step4(R"("ok")"), malformed},
    StepCase{"PhoneCannotOpenTheHello", [] { Script s; s.secret = QByteArray(32, 'x'); return s; }(), peerClosed}),
    [](const auto &info) { return std::string(info.param.name); });

// In pair mode the opening still carries "id", as an empty string rather than left out.
TEST(Handshake, PairModeSendsAnEmptyId)
{
    ScriptedPhone phone;
    // The phone's secret is derived from the same code as the computer's key, so the handshake
    // completes.
    phone.script.secret = LinkWire::codeKey(QStringLiteral("ABCDEFGHJKMN"));
    FakeDiscovery fake;
    fake.add(QStringLiteral("Scripted"), phone.port());
    auto c = run(connect(Endpoint{QStringLiteral("Scripted")}, QStringLiteral("pair"), QString(), LinkWire::codeKey(QStringLiteral("ABCDEFGHJKMN"))));
    ASSERT_TRUE(phone.opening);
    ASSERT_TRUE(phone.opening->contains("id"));
    EXPECT_EQ((*phone.opening)["id"], "");
    EXPECT_EQ((*phone.opening)["mode"], "pair");
}

// The resolve's own failure text, naming the service, is what connect throws.
TEST(Handshake, ResolveFailurePassesOnUnchanged)
{
    FakeDiscovery fake;  // knows no service
    try {
        run(connect(Endpoint{QStringLiteral("Gone")}, QStringLiteral("link"), QStringLiteral("p"), QByteArray(32, 'k')));
        FAIL() << "connect succeeded";
    } catch (const LinkError &e) {
        EXPECT_EQ(e.description().toStdString(), "ต่อไม่ได้: ไม่พบบริการ Gone");
    }
}

// The port was listened on briefly and then closed, so a connect there is refused. Only the fixed
// prefix is checked, because the reason after it comes from the socket.
TEST(Handshake, RefusedPortFailsWithTheConnectText)
{
    quint16 port;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }  // closed again: nothing listens there now
    FakeDiscovery fake;
    fake.add(QStringLiteral("Closed"), port);
    try {
        run(connect(Endpoint{QStringLiteral("Closed")}, QStringLiteral("link"), QStringLiteral("p"), QByteArray(32, 'k')));
        FAIL() << "connect succeeded";
    } catch (const LinkError &e) {
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("ต่อไม่ได้: "))) << e.what();
    }
}

// A listener whose accept queue is full drops further SYNs, so the TCP
// connection never completes: the open time-out ends the connect.
TEST(Handshake, PeerThatNeverCompletesTcpTimesOut)
{
    testing_support::StuckListener stuck;
    FakeDiscovery fake;
    fake.add(QStringLiteral("Stuck"), stuck.port());
    QString failure;
    try {
        run(connect(Endpoint{QStringLiteral("Stuck")}, QStringLiteral("link"), QStringLiteral("p"), QByteArray(32, 'k')));
    } catch (const LinkError &e) {
        failure = e.description();
    }
    // With no bound passed, connect's default open time-out produces the late text.
    EXPECT_EQ(failure.toStdString(), "ต่อไม่ทันเวลา");
}

// The stand-in phone: a code pairs once, a pair links, an unknown pair is refused.
TEST(Handshake, PairAndLinkWithTheStandInPhone)
{
    testing_support::TempHome home;
    PhoneSim::Options options;
    options.code = QStringLiteral("ABCDEFGHJKMN");
    options.device = QStringLiteral("iPad ของมานี");
    // The phone is given a fixed code, so the computer can derive the matching key.
    PhoneSim phone(options);
    ASSERT_TRUE(phone.start()) << phone.failure().toStdString();
    FakeDiscovery fake;
    fake.add(QStringLiteral("Phone"), phone.port());
    const Endpoint endpoint{QStringLiteral("Phone")};

    // A pairing hello answer carries pairID, a base64 key of 32 bytes and the device name.
    auto paired = run(connect(endpoint, QStringLiteral("pair"), QString(), LinkWire::codeKey(QStringLiteral("ABCDEFGHJKMN"))));
    const auto pairId = JsonText::text(paired.hello, "pairID");
    const auto key = JsonText::base64(JsonText::text(paired.hello, "key").value_or(QString()));
    ASSERT_TRUE(pairId && key);
    EXPECT_EQ(key->size(), 32);
    EXPECT_EQ(JsonText::text(paired.hello, "device"), QStringLiteral("iPad ของมานี"));
    auto event = phone.waitFor(QStringLiteral("pair"));
    ASSERT_TRUE(event);
    EXPECT_EQ(JsonText::text(*event, "name"), computerName());
    // The code is used up: a new one is drawn, and the old one no longer opens.
    auto code = phone.waitFor(QStringLiteral("code"));
    ASSERT_TRUE(code);
    EXPECT_NE((*code)["code"], "ABCDEFGHJKMN");
    // Pairing again with the used code fails with a closed connection.
    try {
        run(connect(endpoint, QStringLiteral("pair"), QString(), LinkWire::codeKey(QStringLiteral("ABCDEFGHJKMN"))));
        FAIL() << "a used code paired again";
    } catch (const LinkError &e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("ปิดการเชื่อม"))) << e.what();
    }
    // The phone keeps the pair in the same shape as the computer's pairing file.
    const Json state = phone.state();
    // One pairing leaves exactly one entry, whose id and base64 key match what the computer
    // received.
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state[0]["id"], JsonText::utf8(*pairId));
    EXPECT_EQ(state[0]["key"], key->toBase64().toStdString());

    auto linked = run(connect(endpoint, QStringLiteral("link"), *pairId, *key));
    // A link hello answer carries only the device.
    EXPECT_EQ(linked.hello, (Json{{"device", "iPad ของมานี"}}));
    auto link = phone.waitFor(QStringLiteral("link"));
    ASSERT_TRUE(link);
    EXPECT_EQ(JsonText::text(*link, "pairID"), *pairId);

    // An unknown id is refused with an explicit text, unlike a wrong key, which only closes the
    // connection.
    try {
        run(connect(endpoint, QStringLiteral("link"), QStringLiteral("nobody"), *key));
        FAIL() << "an unknown pair linked";
    } catch (const LinkError &e) {
        EXPECT_EQ(e.description().toStdString(), "แอปไม่รู้จักคอมเครื่องนี้ · จับคู่ใหม่อีกครั้ง");
    }
    // A right id with a wrong key: the phone cannot open the hello and closes.
    try {
        run(connect(endpoint, QStringLiteral("link"), *pairId, QByteArray(32, 'w')));
        FAIL() << "a wrong key linked";
    } catch (const LinkError &e) {
        EXPECT_EQ(e.description().toStdString(), peerClosed.toStdString());
    }
}

// ---------------------------------------------------------------------------
// The two answers read from bytes alone

TEST(HandshakeAnswers, ServerNonceFromTheStep2Bytes)
{
    // A fixed 16-byte nonce, so the success cases can compare the decoded bytes exactly.
    const QByteArray nonce = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray good = R"({"nonce":")" + nonce.toBase64() + R"("})";
    struct Case {
        const char *name;
        QByteArray bytes;
        QString failure;  // empty: the nonce comes back
    } cases[] = {
        {"nonce", good, {}},
        {"error text not a text is ignored", R"({"error":[1],"nonce":")" + nonce.toBase64() + R"("})", {}},
        {"error text", R"({"error":"ปิดรับอยู่"})", QStringLiteral("ปิดรับอยู่")},
        {"error text wins over a nonce", R"({"nonce":")" + nonce.toBase64() + R"(","error":"ไม่รับ"})", QStringLiteral("ไม่รับ")},
        {"15 bytes", R"({"nonce":")" + nonce15 + R"("})", badNonce},
        {"17 bytes", R"({"nonce":")" + nonce17 + R"("})", badNonce},
        {"unpadded", R"({"nonce":")" + nonce16Unpadded + R"("})", badNonce},
        {"nonce null", R"({"nonce":null})", badNonce},
        {"empty object", "{}", badNonce},
        {"not JSON", "\xff\xfe", malformed},
        {"empty bytes", "", malformed},
        {"JSON array", "[]", malformed},
        {"truncated object", good.left(good.size() - 1), malformed},
    };
    // A case that expects a failure but gets a nonce fails the EXPECT_TRUE; a case that expects a
    // nonce but throws fails the text comparison against its empty failure.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const QByteArray got = serverNonce(c.bytes);
            EXPECT_TRUE(c.failure.isEmpty());
            EXPECT_EQ(got, nonce);
        } catch (const LinkError &e) {
            EXPECT_EQ(e.description().toStdString(), c.failure.toStdString());
        }
    }
}

TEST(HandshakeAnswers, HelloAnswerFromTheStep4Bytes)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString failure;  // empty: the whole object comes back
    } cases[] = {
        {"pairing answer", R"({"pairID":"p1","key":"a2V5","device":"iPad ของมานี","extra":[1,2]})", {}},
        {"empty object", "{}", {}},
        {"error not a text is ignored", R"({"error":false,"device":"x"})", {}},
        {"error text", R"({"error":"คอมเครื่องนี้ถูกลบจากแอปแล้ว","pairID":"p"})", QStringLiteral("คอมเครื่องนี้ถูกลบจากแอปแล้ว")},
        {"JSON text", R"("ok")", malformed},
        {"not JSON", "ok", malformed},
        {"empty bytes", "", malformed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const Json got = helloAnswer(c.bytes);
            EXPECT_TRUE(c.failure.isEmpty());
            // Whole and in the phone's key order.
            EXPECT_EQ(got.dump(), Json::parse(c.bytes.toStdString()).dump());
        } catch (const LinkError &e) {
            EXPECT_EQ(e.description().toStdString(), c.failure.toStdString());
        }
    }
}

// ---------------------------------------------------------------------------
// Bounded and cancellable connects

const QString late = QStringLiteral("ต่อไม่ทันเวลา");
// The text connect fails with when its cancel token fires.
const QString closed = QStringLiteral("การเชื่อมถูกปิด");
// Long enough that only a cancel, never the bound, can end a case.
constexpr auto noBound = 3600s;
// Only a regression waits this long.
constexpr auto guard = 30s;

// Returns the connect's failure text, or "(no failure)" on success; a successful channel is
// cancelled so nothing stays open.
QCoro::Task<QString> connectFailure(Endpoint endpoint, const async::CancelToken *cancel, std::chrono::milliseconds bound)
{
    const QString mode = QStringLiteral("link");
    const QString id = QStringLiteral("pair-1");
    const QByteArray secret(32, 's');
    try {
        Connection c = co_await connect(endpoint, mode, id, secret, cancel, bound);
        c.channel->cancel();
    } catch (const LinkError &e) {
        co_return e.description();
    }
    co_return QStringLiteral("(no failure)");
}

// Polls done every 5 ms until it holds; the callers bound the wait with runWithin.
QCoro::Task<void> until(std::function<bool()> done)
{
    while (!done()) co_await async::sleep(5ms);
}

// A phone that stops answering at either step makes connect fail with the late text once the 300
// ms bound passes, and the phone then sees its connection end.
TEST(HandshakeBound, SilentPhoneFailsAfterTheBoundAndIsLetGo)
{
    struct Case {
        const char *name;
        Script script;
    } cases[] = {
        {"silent after TCP", [] { Script s; s.step2 = QByteArray(); return s; }()},
        {"silent after the hello", [] { Script s; s.step4 = QByteArray(); return s; }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPhone phone;
        phone.script = c.script;
        FakeDiscovery fake;
        fake.add(QStringLiteral("Silent"), phone.port());
        EXPECT_EQ(testing_support::runWithin(guard, connectFailure(Endpoint{QStringLiteral("Silent")}, nullptr, 300ms)).toStdString(),
                  late.toStdString());
        EXPECT_TRUE(waitUntil([&] { return phone.ended.has_value(); })) << "the connection was left open";
        // Exactly one connection: the time-out does not retry.
        EXPECT_EQ(phone.connections(), 1);
    }
}

// A resolve that waits until it is cancelled.
class HangingDiscovery : public FakeDiscovery {
public:
    // Counts the resolve, then waits until the token fires and throws the cancel text; with no
    // token it never returns. pending drops back to 0 only when the wait has ended.
    QCoro::Task<QList<ResolvedAddress>> resolve(Endpoint, const async::CancelToken *cancel) override
    {
        ++resolves;
        ++pending;
        async::Deferred<> stop;
        // Using the token itself as the context object drops the connection when the token is
        // destroyed.
        if (cancel) QObject::connect(cancel, &async::CancelToken::cancelled, cancel, [stop]() mutable { stop.resolve(); });
        co_await stop;
        --pending;
        throw LinkError(closed);
    }
    int pending = 0;
};

TEST(HandshakeCancel, CancelEndsEveryPhaseAtOnceAndLetsGo)
{
    struct Case {
        const char *name;
        Script script;
        bool stuckTcp;   // the TCP connection never completes
        bool hangResolve;
        bool cancelFirst;  // cancelled before connect starts
    } cases[] = {
        {"before anything", Script{}, false, false, true},
        {"while resolving", Script{}, false, true, false},
        {"while opening TCP", Script{}, true, false, false},
        {"waiting for the nonce", [] { Script s; s.step2 = QByteArray(); return s; }(), false, false, false},
        {"waiting for the hello answer", [] { Script s; s.step4 = QByteArray(); return s; }(), false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPhone phone;
        phone.script = c.script;
        // The stuck listener and the hanging discovery are built for every case, even those that
        // do not use them.
        testing_support::StuckListener stuck;
        HangingDiscovery hanging;
        std::unique_ptr<FakeDiscovery> plain;
        FakeDiscovery *fake = &hanging;
        if (!c.hangResolve) {
            plain = std::make_unique<FakeDiscovery>();  // installed over the hanging one
            fake = plain.get();
        }
        fake->add(QStringLiteral("Phone"), c.stuckTcp ? stuck.port() : phone.port());
        async::CancelToken token;
        // Cancelling before connect starts must end it without any resolve.
        if (c.cancelFirst) token.cancel();

        // The attempt starts first and is only awaited after the token is cancelled, once the
        // connect has reached the phase under test.
        auto scenario = [&]() -> QCoro::Task<QString> {
            auto attempt = connectFailure(Endpoint{QStringLiteral("Phone")}, &token, noBound);
            // Cancel once the connect has reached its phase.
            if (c.hangResolve) co_await until([&] { return hanging.pending == 1; });
            else if (c.stuckTcp) co_await async::sleep(200ms);
            else if (c.script.step2.isNull()) co_await until([&] { return phone.opening.has_value(); });
            else if (c.script.step4.isNull()) co_await until([&] { return phone.hello.has_value(); });
            token.cancel();
            co_return co_await std::move(attempt);
        };
        // Every phase ends with the cancel text well inside the guard, even though the bound is an
        // hour.
        EXPECT_EQ(testing_support::runWithin(guard, scenario()).toStdString(), closed.toStdString());
        if (c.cancelFirst) {
            // A token cancelled in advance stops connect before it resolves.
            EXPECT_EQ(fake->resolves, 0);
        } else if (c.hangResolve) {
            // The resolve ended on the cancel and no TCP connection reached the phone.
            EXPECT_EQ(hanging.pending, 0) << "the resolve was left running";
            EXPECT_EQ(phone.connections(), 0);
        } else if (!c.stuckTcp) {
            EXPECT_TRUE(waitUntil([&] { return phone.ended.has_value(); })) << "the connection was left open";
            EXPECT_EQ(phone.connections(), 1);
        }
    }
}

// ---------------------------------------------------------------------------
// Several addresses of one service

// A loopback port that refuses connections.
quint16 refusedPort()
{
    // Returns 0 if the probe cannot listen; the port is closed when probe is destroyed on return.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) return 0;
    return probe.serverPort();  // closed again on return
}

TEST(HandshakeAddresses, OnlyAnUnreachableAddressGivesWayToTheNext)
{
    // first has the wrong secret, so it closes after the hello; second behaves normally.
    ScriptedPhone first, second;
    first.script.secret = QByteArray(32, 'w');  // cannot open the hello: closes
    ScriptedPhone refusing;
    refusing.script.step2 = R"({"error":"ไม่รับ"})";
    ScriptedPhone silent;
    silent.script.step2 = QByteArray();
    // Two separate refused ports, so the all-refused case has two addresses that both fail.
    const quint16 refused = refusedPort();
    const quint16 alsoRefused = refusedPort();

    struct Case {
        const char *name;
        QList<quint16> ports;
        QString failure;           // empty: connects; a prefix when ending in ": "
        // Expected new connections per phone in the order of the phones array below.
        QList<int> connections;    // per scripted phone: first, second, refusing, silent
    } cases[] = {
        {"refused, then the phone", {refused, second.port()}, {}, {0, 1, 0, 0}},
        {"a wrong key is final", {first.port(), second.port()}, peerClosed, {1, 0, 0, 0}},
        {"the phone's refusal is final", {refusing.port(), second.port()}, QStringLiteral("ไม่รับ"), {0, 0, 1, 0}},
        {"a time-out is final", {silent.port(), second.port()}, late, {0, 0, 0, 1}},
        {"all refused: the first address's reason", {refused, alsoRefused}, QStringLiteral("ต่อไม่ได้: "), {0, 0, 0, 0}},
    };
    // The phones outlive the cases, so connections are measured as the change from a count taken
    // before each case.
    ScriptedPhone *phones[] = {&first, &second, &refusing, &silent};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int before[4];
        for (int i = 0; i < 4; ++i) before[i] = phones[i]->connections();
        FakeDiscovery fake;
        // All ports become addresses of one service called "Phone", tried in this order.
        for (quint16 port : c.ports) fake.addAddress(QStringLiteral("Phone"), port);
        // The 500 ms bound lets the silent phone's case end with the late text.
        const QString failure = testing_support::runWithin(guard, connectFailure(Endpoint{QStringLiteral("Phone")}, nullptr, 500ms));
        if (c.failure.isEmpty())
            EXPECT_EQ(failure.toStdString(), "(no failure)");
        else if (c.failure.endsWith(QStringLiteral(": ")))
            EXPECT_TRUE(failure.startsWith(c.failure) && failure.size() > c.failure.size()) << failure.toStdString();
        else
            EXPECT_EQ(failure.toStdString(), c.failure.toStdString());
        // One resolve covers every address of the service.
        EXPECT_EQ(fake.resolves, 1);
        // Only a refused address moves on to the next one; a wrong key, an explicit refusal or a
        // time-out ends the connect, so a later phone gets no connection.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(phones[i]->connections() - before[i], c.connections[i]) << "phone " << i;
    }
}

} // namespace
