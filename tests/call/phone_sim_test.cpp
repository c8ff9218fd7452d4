// The stand-in phone itself: bad input from a client closes only that
// connection, the worker channel, fixtures and the unknown-method refusal.
#include "link/discovery.h"
#include "link/error.h"
#include "support/fake_discovery.h"
#include "support/phone_sim.h"
#include "support/testing.h"
#include "link/wire.h"

#include <QFile>
#include <QTcpSocket>
#include <QtEndian>
#include <gtest/gtest.h>

using testing_support::FakeDiscovery;
using testing_support::PhoneSim;
using testing_support::run;

namespace {

// A single 32-byte key serves two purposes: it is base64-encoded into the seeded pairing, and it
// is passed raw to connect() in link(), so the handshake finds a matching pair.
const QByteArray pairKey(32, 'k');

// Each test gets its own TempHome, a running PhoneSim seeded with one pairing, and a FakeDiscovery
// that maps the name "Phone" to the sim's port. Because the members are declared in the order
// home, phone, fake, home is built first and destroyed last.
class PhoneSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The id "pair-1" and the key written here must equal the ones link() sends, or the link
        // handshake has no pairing to check against.
        phone.writeState(Json::array({Json{{"id", "pair-1"}, {"key", pairKey.toBase64().toStdString()}, {"device", "x"}}}));
        ASSERT_TRUE(phone.start()) << phone.failure().toStdString();
        // The port is only known after start() succeeds, so the name can be registered only at
        // this point.
        fake.add(QStringLiteral("Phone"), phone.port());
    }
    // Resolves "Phone" through the fake discovery, opens a "link" connection with the seeded id
    // and key, and blocks in run() until the handshake has finished.
    Connection link()
    {
        return run(connect(Endpoint{QStringLiteral("Phone")}, QStringLiteral("link"), QStringLiteral("pair-1"), pairKey));
    }
    // Builds a wire frame: a 4-byte big-endian length followed by the payload. For example, the
    // 8-byte payload "not json" becomes 00 00 00 08 followed by those 8 bytes.
    static QByteArray frame(const QByteArray &payload)
    {
        QByteArray f(4, '\0');
        qToBigEndian(quint32(payload.size()), f.data());
        return f + payload;
    }

    testing_support::TempHome home;
    PhoneSim phone;
    FakeDiscovery fake;
};

TEST_F(PhoneSimTest, BadInputClosesThatConnectionOnly)
{
    // This is a well-formed first message. The last input sends it before an unsealed hello, so
    // that case fails at the later step rather than at the opening.
    const QByteArray opening = R"({"v":1,"mode":"link","id":"pair-1","nonce":"AAAAAAAAAAAAAAAAAAAAAA=="})";
    // Each input fails at a different point: the payload is not JSON, the version is wrong, the
    // nonce is too short, the length prefix is zero, the length prefix is oversized, or the hello
    // is not sealed.
    const QByteArray inputs[] = {
        frame("not json"),
        frame(R"({"v":2,"mode":"link","id":"pair-1","nonce":"AAAAAAAAAAAAAAAAAAAAAA=="})"),
        frame(R"({"v":1,"mode":"link","id":"pair-1","nonce":"AAAA"})"),
        QByteArray(4, '\0'),             // length 0
        QByteArray("\xff\xff\xff\xff", 4),  // far over the limit
        frame(opening) + frame("a hello that is not sealed under the key"),
    };
    // A fresh socket per input keeps the inputs independent: one connection that the phone closed
    // cannot affect the next case.
    for (const QByteArray &input : inputs) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, phone.port());
        ASSERT_TRUE(socket.waitForConnected(10000));
        socket.write(input);
        socket.flush();
        // The phone ends the connection (it may answer step 2 first).
        for (int i = 0; i < 300 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
            // The loop waits at most 300 × 100 ms, which is 30 s. readAll() throws away any reply
            // the phone sends before it closes, so the loop watches only the socket state.
            socket.waitForReadyRead(100);
            socket.readAll();
        }
        // The hex dump of the input names the case that left its connection open.
        EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState) << input.toHex().constData();
    }
    // Still serving.
    EXPECT_EQ(JsonText::text(link().hello, "device"), QStringLiteral("iPhone ของสมชาย"));
    // Together with the link on the line above, this shows that the bad connections did not stop
    // the sim from serving.
    EXPECT_TRUE(phone.isRunning());
}

TEST_F(PhoneSimTest, WorkerChannelRegistersBeatsAndTakesJobs)
{
    Connection c = link();
    // Only a message with a "method" key is a request that gets a reply. Beats and answers are
    // one-way, so for them the lambda returns nullopt without reading.
    auto exchange = [&](const Json &message) -> QCoro::Task<std::optional<Json>> {
        const QByteArray bytes = LinkWire::json(message);
        co_await c.channel->send(bytes);
        if (message.contains("method")) co_return JsonText::object(co_await c.channel->receive());
        co_return std::nullopt;
    };
    // The "work" request registers this connection as a worker. Its reply only has to be a JSON
    // object, and the sim records the registration as "register".
    auto answer = run(exchange({{"id", 0}, {"method", "work"}, {"params", {{"engine", "Claude Code"}}}}));
    ASSERT_TRUE(answer);  // any JSON object
    auto reg = phone.waitFor(QStringLiteral("register"));
    ASSERT_TRUE(reg);
    EXPECT_EQ((*reg)["params"]["engine"], "Claude Code");

    // A beat carries no method, so exchange only sends it; the check relies on the sim's record
    // instead of a reply.
    run(exchange({{"beat", true}}));
    EXPECT_TRUE(phone.waitFor(QStringLiteral("beat")));

    // A job pushed by the phone reaches the worker without its "cmd" key, as the exact comparison
    // below requires.
    phone.send({{"cmd", "job"}, {"job", "j-1"}, {"user", "ตัดให้สั้นลง"}, {"model", "opus"}});
    auto job = JsonText::object(run(c.channel->receive()));
    ASSERT_TRUE(job);
    EXPECT_EQ(*job, (Json{{"job", "j-1"}, {"user", "ตัดให้สั้นลง"}, {"model", "opus"}}));
    // A cancel reaches the worker in the shape {"cancel": <job id>}.
    phone.send({{"cmd", "cancel"}, {"job", "j-1"}});
    auto cancel = JsonText::object(run(c.channel->receive()));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(*cancel, (Json{{"cancel", "j-1"}}));

    // The worker answers with the job id it was given; the sim records this as "answer", keeping
    // the text and model.
    run(exchange({{"job", "j-1"}, {"text", "เสร็จ"}, {"model", "claude-code:opus"}}));
    auto done = phone.waitFor(QStringLiteral("answer"));
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["job"], "j-1");
    EXPECT_EQ((*done)["text"], "เสร็จ");
    EXPECT_EQ((*done)["model"], "claude-code:opus");

    // The sim records a "drop" command under the same name.
    phone.send({{"cmd", "drop"}});
    EXPECT_TRUE(phone.waitFor(QStringLiteral("drop")));
}

TEST_F(PhoneSimTest, FixturesFileOverridesBuiltInsAndUnknownMethodsAreRefused)
{
    // The sim is stopped so that fixturesFile can be set before start() runs again.
    phone.stop();
    const QString fixtures = home.path() + QStringLiteral("/fixtures.json");
    QFile f(fixtures);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"get_project":{"result":"จากไฟล์"},"open_project":{"error":"ไม่มีโปรเจกต์นี้"}})");
    f.close();
    phone.options().fixturesFile = fixtures;
    ASSERT_TRUE(phone.start()) << phone.failure().toStdString();
    // The name is registered again because the restarted sim may listen on a different port.
    fake.add(QStringLiteral("Phone"), phone.port());

    Connection c = link();
    // Every request uses id 9. A reply that is not a JSON object becomes a null Json, so the
    // comparisons below fail instead of throwing.
    auto ask = [&](const char *method) -> QCoro::Task<Json> {
        const QByteArray bytes = LinkWire::json({{"id", 9}, {"method", method}, {"params", Json::object()}});
        co_await c.channel->send(bytes);
        co_return JsonText::object(co_await c.channel->receive()).value_or(Json());
    };
    // An entry in the fixtures file with "result" or "error" is answered exactly as written, under
    // the request's id.
    EXPECT_EQ(run(ask("get_project")), (Json{{"id", 9}, {"result", "จากไฟล์"}}));
    EXPECT_EQ(run(ask("open_project")), (Json{{"id", 9}, {"error", "ไม่มีโปรเจกต์นี้"}}));
    // A method that no fixture or built-in knows gets an error that ends with the method's name.
    EXPECT_EQ(run(ask("no_such_method")), (Json{{"id", 9}, {"error", "แอปไม่รู้จักคำสั่งนี้: no_such_method"}}));
    // Built-ins the window parses are JSON texts.
    const Json projects = run(ask("projects_json"));
    // The "result" here is a string that contains JSON. It is parsed a second time, and the parsed
    // object must have a "projects" key.
    EXPECT_TRUE(JsonText::object(QByteArray::fromStdString(projects["result"].get<std::string>()))->contains("projects"));
}

// A browse may resolve the phone to either address family.
TEST_F(PhoneSimTest, LinksOverIPv4AndIPv6)
{
    // The same name is registered again each round with a new host, so the first link uses IPv4
    // and the second uses IPv6.
    for (const QHostAddress &host : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        fake.add(QStringLiteral("Phone"), phone.port(), host);
        Connection c = link();
        EXPECT_EQ(JsonText::text(c.hello, "device"), QStringLiteral("iPhone ของสมชาย")) << host.toString().toStdString();
        // The channel is cancelled before the next round starts.
        c.channel->cancel();
    }
    // sync() runs before count(), so that both links are recorded before they are counted; the
    // count expects one link per address family.
    ASSERT_TRUE(phone.sync());
    EXPECT_EQ(phone.count(QStringLiteral("link")), 2);
}

TEST_F(PhoneSimTest, PairingKeepsTheStateFileOwnerOnly)
{
    // Pair mode sends no id, and its key is derived from the sim's pairing code instead of a
    // stored key.
    auto c = run(connect(Endpoint{QStringLiteral("Phone")}, QStringLiteral("pair"), QString(), LinkWire::codeKey(phone.code())));
    ASSERT_TRUE(phone.waitFor(QStringLiteral("pair")));
    // The mask 0x0077 covers Qt's three group bits and three other bits, in the same layout as
    // Unix mode bits.
    EXPECT_EQ(QFile::permissions(phone.stateFile()) & 0x0077, 0);  // no group or other bits
    // The expected two entries are the seeded "pair-1" plus the pairing just made.
    EXPECT_EQ(phone.state().size(), 2u);
}

} // namespace
