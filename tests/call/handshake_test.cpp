// The four handshake steps against an in-test phone whose answers are scripted,
// and against the stand-in phone program.
#include "link/computer_name.h"
#include "link/discovery.h"
#include "link/error.h"
#include "link/handshake.h"
#include "support/fake_discovery.h"
#include "support/phone_sim.h"
#include "support/testing.h"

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

namespace {

const QString malformed = QStringLiteral("ข้อมูลผิดรูปแบบ");
const QString badNonce = QStringLiteral("แอปตอบผิดรูปแบบ");
const QString peerClosed = QStringLiteral("อีกฝั่งปิดการเชื่อม");

// Spins the event loop until done() or a generous time-out.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(timeoutMs);
    while (!done() && timer.isActive()) {
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        tick.start(5);
        loop.exec();
    }
    return done();
}

// What the scripted phone sends; "$NONCE" in step2 becomes the Base64 of the
// nonce it derives its keys from.
struct Script {
    QByteArray step2 = R"({"nonce":"$NONCE"})";
    QByteArray step4 = R"({"device":"iPhone ทดสอบ"})";
    QByteArray secret = QByteArray(32, 's');  // the phone's idea of the secret
};

// A phone on loopback that plays one script per connection and records what
// the computer sent and whether the computer closed the connection.
class ScriptedPhone {
public:
    ScriptedPhone()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) serve(socket);
        });
    }

    // Ends every connection still served, so no serving task outlives us.
    ~ScriptedPhone()
    {
        for (auto &channel : channels) channel->cancel();
    }

    QCoro::Task<> serve(QTcpSocket *socket)
    {
        auto channel = std::make_shared<LinkChannel>(socket);
        channels.push_back(channel);
        try {
            opening = JsonText::object(co_await channel->receive());
            const QByteArray serverNonce = LinkWire::newNonce();
            QByteArray step2 = script.step2;
            step2.replace("$NONCE", serverNonce.toBase64());
            co_await channel->send(step2);
            const auto nonceText = opening ? JsonText::text(*opening, "nonce") : std::nullopt;
            const auto clientNonce = nonceText ? JsonText::base64(*nonceText) : std::nullopt;
            if (clientNonce) {
                const auto keys = LinkWire::sessionKeys(script.secret, *clientNonce, serverNonce);
                channel->sendKey = keys.s2c;
                channel->receiveKey = keys.c2s;
            }
            // A hello that does not open ends the connection here, as the phone does.
            hello = JsonText::object(co_await channel->receive());
            co_await channel->send(script.step4);
            co_await channel->receive();  // waits until the computer lets go
        } catch (const LinkError &e) {
            ended = e.description();
        }
        channel->cancel();
    }

    Endpoint endpoint() { return Endpoint{QStringLiteral("Scripted")}; }

    Script script;
    QTcpServer server;
    std::vector<std::shared_ptr<LinkChannel>> channels;
    std::optional<Json> opening;
    std::optional<Json> hello;
    std::optional<QString> ended;  // why the phone's side of the connection ended
};

struct StepCase {
    const char *name;
    Script script;
    QString failure;  // empty: the connect succeeds
};

class HandshakeSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(HandshakeSteps, AnswersAreCheckedAndFailuresCloseTheConnection)
{
    const StepCase &c = GetParam();
    ScriptedPhone phone;
    phone.script = c.script;
    FakeDiscovery fake;
    fake.add(QStringLiteral("Scripted"), phone.server.serverPort());

    std::optional<Connection> connection;
    QString failure;
    try {
        connection = run(connect(phone.endpoint(), QStringLiteral("link"), QStringLiteral("pair-1"), QByteArray(32, 's')));
    } catch (const LinkError &e) {
        failure = e.description();
    }
    EXPECT_EQ(failure.toStdString(), c.failure.toStdString());

    // Step 1 is always the same shape.
    ASSERT_TRUE(phone.opening);
    EXPECT_EQ((*phone.opening)["v"], 1);
    EXPECT_TRUE((*phone.opening)["v"].is_number_integer());
    EXPECT_EQ((*phone.opening)["mode"], "link");
    EXPECT_EQ((*phone.opening)["id"], "pair-1");
    const auto nonce = JsonText::base64(JsonText::text(*phone.opening, "nonce").value_or(QString()));
    ASSERT_TRUE(nonce);
    EXPECT_EQ(nonce->size(), 16);
    EXPECT_EQ(phone.opening->size(), 4u);

    if (c.failure.isEmpty()) {
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->hello, Json::parse(c.script.step4.toStdString()));  // returned whole
        EXPECT_FALSE(connection->channel->isCancelled());
        ASSERT_TRUE(phone.hello);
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

const QByteArray nonce15 = QByteArray(15, 'n').toBase64();
const QByteArray nonce17 = QByteArray(17, 'n').toBase64();
const QByteArray nonce16Unpadded = QByteArray(16, 'n').toBase64(QByteArray::OmitTrailingEquals);

Script step2(QByteArray text) { Script s; s.step2 = std::move(text); return s; }
Script step4(QByteArray text) { Script s; s.step4 = std::move(text); return s; }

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

TEST(Handshake, PairModeSendsAnEmptyId)
{
    ScriptedPhone phone;
    phone.script.secret = LinkWire::codeKey(QStringLiteral("ABCDEFGHJKMN"));
    FakeDiscovery fake;
    fake.add(QStringLiteral("Scripted"), phone.server.serverPort());
    auto c = run(connect(phone.endpoint(), QStringLiteral("pair"), QString(), LinkWire::codeKey(QStringLiteral("ABCDEFGHJKMN"))));
    ASSERT_TRUE(phone.opening);
    ASSERT_TRUE(phone.opening->contains("id"));
    EXPECT_EQ((*phone.opening)["id"], "");
    EXPECT_EQ((*phone.opening)["mode"], "pair");
}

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
    EXPECT_EQ(failure.toStdString(), "ต่อไม่ทันเวลา");
}

// The stand-in phone: a code pairs once, a pair links, an unknown pair is refused.
TEST(Handshake, PairAndLinkWithTheStandInPhone)
{
    testing_support::TempHome home;
    PhoneSim::Options options;
    options.code = QStringLiteral("ABCDEFGHJKMN");
    options.device = QStringLiteral("iPad ของมานี");
    PhoneSim phone(options);
    ASSERT_TRUE(phone.start()) << phone.failure().toStdString();
    FakeDiscovery fake;
    fake.add(QStringLiteral("Phone"), phone.port());
    const Endpoint endpoint{QStringLiteral("Phone")};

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
    try {
        run(connect(endpoint, QStringLiteral("pair"), QString(), LinkWire::codeKey(QStringLiteral("ABCDEFGHJKMN"))));
        FAIL() << "a used code paired again";
    } catch (const LinkError &e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("ปิดการเชื่อม"))) << e.what();
    }
    // The phone keeps the pair in the same shape as the computer's pairing file.
    const Json state = phone.state();
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state[0]["id"], JsonText::utf8(*pairId));
    EXPECT_EQ(state[0]["key"], key->toBase64().toStdString());

    auto linked = run(connect(endpoint, QStringLiteral("link"), *pairId, *key));
    EXPECT_EQ(linked.hello, (Json{{"device", "iPad ของมานี"}}));
    auto link = phone.waitFor(QStringLiteral("link"));
    ASSERT_TRUE(link);
    EXPECT_EQ(JsonText::text(*link, "pairID"), *pairId);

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

} // namespace
