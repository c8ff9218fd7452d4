// Pairing, linking and calls end to end: the stand-in phone published over
// Bonjour in the isolated network namespace, found by the real browse.
#include "discovery/discovery_testing.h"
#include "link/applink.h"
#include "link/discovery.h"
#include "link/error.h"
#include "link/publisher.h"
#include "link/store.h"
#include "support/phone_sim.h"
#include "support/scripted_phone.h"
#include "support/testing.h"
#include "link/wire.h"

#include <gtest/gtest.h>

using testing_support::PhoneSim;
using testing_support::run;
using namespace std::chrono_literals;

namespace {

using discovery_testing::insideNamespace;

// The real discovery, with its browses counted.
class CountingDiscovery : public Discovery {
public:
    // m_real is bound before this object installs itself, so it refers to the discovery that was
    // in place at construction, and the calls are forwarded there.
    CountingDiscovery() : m_real(discovery()) { setDiscovery(this); }
    // Installs nullptr on destruction, so no call reaches this object once it is gone.
    ~CountingDiscovery() override { setDiscovery(nullptr); }
    // Counts every browse, including the retry browses AppLink makes after a failure.
    QCoro::Task<QList<Endpoint>> browse(double seconds) override
    {
        ++browses;
        co_return co_await m_real.browse(seconds);
    }
    // Resolves are forwarded without being counted.
    QCoro::Task<QList<ResolvedAddress>> resolve(Endpoint endpoint, const async::CancelToken *cancel) override
    {
        co_return co_await m_real.resolve(endpoint, cancel);
    }
    int browses = 0;

private:
    Discovery &m_real;
};

class PhoneOnTheNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Outside the isolated namespace the whole fixture is skipped, not failed.
        if (!insideNamespace()) GTEST_SKIP() << "multicasts: runs only inside scripts/netns-run";
        PhoneSim::Options options;
        options.publish = true;
        options.name = QStringLiteral("Quillora Call Phone");
        options.device = QStringLiteral("iPhone ของวิภา");
        phone = std::make_unique<PhoneSim>(options);
        ASSERT_TRUE(phone->start()) << phone->failure().toStdString();
        // Made last, so it is destroyed first: members are destroyed counting, then phone, then
        // home.
        counting = std::make_unique<CountingDiscovery>();
    }

    // Browses for 3 seconds and picks the service with the phone's name. On a miss it records a
    // failure and returns an empty Endpoint, so the connect that follows fails too.
    Endpoint find()
    {
        const auto found = run(browse(3));
        for (const Endpoint &e : found)
            if (e.name == phone->options().name) return e;
        ADD_FAILURE() << "the phone's service was not found";
        return {};
    }

    // Pairs with the phone's current code and keeps the pair as the tool does.
    SavedPair pair()
    {
        // Pair mode sends an empty id and a key made from the phone's current code; the channel is
        // cancelled at once because only the hello answer is needed.
        auto c = run(connect(find(), QStringLiteral("pair"), QString(), LinkWire::codeKey(phone->code())));
        c.channel->cancel();
        // Missing or malformed fields become empty values, so the checks on the returned pair
        // catch them.
        const SavedPair saved{JsonText::text(c.hello, "pairID").value_or(QString()),
                              JsonText::base64(JsonText::text(c.hello, "key").value_or(QString())).value_or(QByteArray()),
                              JsonText::text(c.hello, "device").value_or(QString())};
        // Saves this pair as the only one, replacing any earlier pairing file.
        Store::save({saved});
        return saved;
    }

    testing_support::TempHome home;
    std::unique_ptr<PhoneSim> phone;
    std::unique_ptr<CountingDiscovery> counting;
};

TEST_F(PhoneOnTheNetwork, PairThenLinkThenCall)
{
    const QString firstCode = phone->code();
    const SavedPair saved = pair();
    EXPECT_FALSE(saved.id.isEmpty());
    EXPECT_EQ(saved.key.size(), 32);
    EXPECT_EQ(saved.device.toStdString(), "iPhone ของวิภา");
    // The phone logs the pairing and then a new code, which must differ from the one just used.
    ASSERT_TRUE(phone->waitFor(QStringLiteral("pair")));
    ASSERT_TRUE(phone->waitFor(QStringLiteral("code")));
    EXPECT_NE(phone->code(), firstCode);

    // Links directly with the saved pair; the hello answer names the same device that pairing
    // reported.
    auto linked = run(connect(find(), QStringLiteral("link"), saved.id, saved.key));
    EXPECT_EQ(JsonText::text(linked.hello, "device"), saved.device);
    linked.channel->cancel();

    // AppLink finds the phone through the real browse, counted by CountingDiscovery, and uses the
    // saved pairing file.
    AppLink link;
    EXPECT_TRUE(run(link.call(QStringLiteral("get_project"), Json::object())).startsWith(QStringLiteral("โปรเจกต์ที่เปิดอยู่")));
    EXPECT_EQ(link.device, saved.device);
    auto request = phone->waitFor(QStringLiteral("request"));
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["method"], "get_project");
}

TEST_F(PhoneOnTheNetwork, WrongCodeLooksLikeAClosedConnection)
{
    // A valid code that is not the phone's.
    const QString wrong = phone->code() == QStringLiteral("ABCDEFGHJKMN") ? QStringLiteral("NMKJHGFEDCBA") : QStringLiteral("ABCDEFGHJKMN");
    // The phone is seen over IPv4 and IPv6 and serves both, yet it is one
    // service and the code is tried once.
    const QList<Endpoint> found = run(browse(3));
    // One endpoint with two instances shows that the IPv4 and IPv6 sightings are merged into one
    // service.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].instances.size(), 2);
    try {
        run(connect(found[0], QStringLiteral("pair"), QString(), LinkWire::codeKey(wrong)));
        FAIL() << "a wrong code paired";
    } catch (const LinkError &e) {
        // A wrong code is not reported as such; the computer only sees the phone close the
        // connection.
        EXPECT_EQ(e.description().toStdString(), "อีกฝั่งปิดการเชื่อม");
    }
    ASSERT_TRUE(phone->waitFor(QStringLiteral("refused")));
    ASSERT_TRUE(phone->sync());
    // Exactly one refusal, so the code was not tried again on the second address.
    EXPECT_EQ(phone->count(QStringLiteral("refused")), 1);
    // The right code still pairs: a failed attempt does not use it up.
    EXPECT_EQ(pair().device.toStdString(), "iPhone ของวิภา");
}

TEST_F(PhoneOnTheNetwork, CallRetriesAfterThePhoneRestarts)
{
    pair();
    AppLink link;
    run(link.call(QStringLiteral("get_project"), Json::object()));
    // Browses from pairing and the first call are counted away, so only the retry is measured.
    const int browsesBefore = counting->browses;
    phone->stop();
    ASSERT_TRUE(phone->start()) << phone->failure().toStdString();

    phone->answer(QStringLiteral("get_timeline"), {{"result", "ไทม์ไลน์ใหม่"}});
    EXPECT_EQ(run(link.call(QStringLiteral("get_timeline"), Json::object())).toStdString(), "ไทม์ไลน์ใหม่");
    auto request = phone->waitFor(QStringLiteral("request"), 30000, [](const Json &e) { return e["method"] == "get_timeline"; });
    ASSERT_TRUE(request);
    // Id 1 went to get_project and id 2 to the attempt on the dead channel, so the retry is sent
    // as id 3.
    EXPECT_EQ((*request)["id"], 3);  // a new id on the new channel
    // Exactly one more browse: the retry looked up the restarted phone again.
    EXPECT_EQ(counting->browses, browsesBefore + 1);  // the retry looked again
}

TEST_F(PhoneOnTheNetwork, NoPairingFileMeansNoBrowse)
{
    AppLink link;
    try {
        run(link.call(QStringLiteral("get_project"), Json::object()));
        FAIL() << "a call went through without a pair";
    } catch (const LinkError &e) {
        EXPECT_EQ(e.description().toStdString(),
                  "คอมเครื่องนี้ยังไม่ได้จับคู่กับแอป Quillora · ในแอปกด ⋯ › เชื่อมกับคอม แล้วรัน: quillora-link pair <รหัส>");
    }
    // Without a pairing file the call fails before browsing and sends the phone nothing.
    EXPECT_EQ(counting->browses, 0);
    ASSERT_TRUE(phone->sync());
    EXPECT_EQ(phone->count(QStringLiteral("request")), 0);
}

// A phone that serves only one protocol while the service is seen over both
// still connects: only an address that cannot be reached gives way.
TEST(OneProtocolPhone, ConnectsWhicheverProtocolItServes)
{
    if (!insideNamespace()) GTEST_SKIP() << "multicasts: runs only inside scripts/netns-run";
    struct Case {
        const char *name;
        QHostAddress listen;
        QAbstractSocket::NetworkLayerProtocol reached;
    } cases[] = {
        {"IPv4 only", QHostAddress::AnyIPv4, QAbstractSocket::IPv4Protocol},
        {"IPv6 only", QHostAddress::AnyIPv6, QAbstractSocket::IPv6Protocol},
    };
    // serial gives each case its own service name, so the second case's browse is not confused by
    // the first case's service.
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempHome home;
        testing_support::ScriptedPhone phone(c.listen);
        const QString name = QStringLiteral("One Protocol Phone %1").arg(++serial);
        ServicePublisher publisher(name, phone.port());
        // publish returns an empty string when publishing succeeded.
        ASSERT_EQ(run(discovery_testing::publish(publisher)), QString());
        discovery_testing::EnvVar only("QUILLORA_LINK_DEVICE", name.toUtf8());
        const QList<Endpoint> found = run(browse(5));
        ASSERT_EQ(found.size(), 1);
        // The service is seen over both protocols although the phone listens on only one.
        EXPECT_EQ(found[0].instances.size(), 2);

        const QString mode = QStringLiteral("link");
        const QString id = QStringLiteral("pair-1");
        // runWithin caps the connect at 30 seconds, so a stuck attempt on the unserved protocol
        // fails the case instead of hanging.
        Connection connection = testing_support::runWithin(30s, connect(found[0], mode, id, phone.script.secret));
        EXPECT_EQ(JsonText::text(connection.hello, "device"), QStringLiteral("iPhone ทดสอบ"));
        // The connection ended up on the protocol the phone actually listens on.
        EXPECT_EQ(connection.channel->socket()->peerAddress().protocol(), c.reached);
        connection.channel->cancel();
        // Exactly one connection reached the phone: the unreachable address never produced a
        // second one.
        EXPECT_EQ(phone.connections(), 1);
    }
}

} // namespace
