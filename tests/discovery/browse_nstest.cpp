// Browsing, filtering and resolving against real Avahi inside the private
// namespace, with three services published by this process.

#include "discovery_testing.h"
#include "link/avahi_poll.h"
#include "link/discovery_avahi.h"
#include "support/testing.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>

#include <net/if.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace discovery_testing;
using testing_support::run;

namespace {

// Each service is published under a display name and a port. The port is what the resolve tests
// compare addresses against.
struct Published {
    const char *name;
    quint16 port;
};
// Published in this order; the names sort differently on purpose.
const Published services[] = {{"Zulu Phone", 40001}, {"Alpha Phone", 40002}, {"Mike Phone", 40003}};

// What Avahi's own browser reports, straight from the client library: each
// service at its first report, the order a browse must keep.
QCoro::Task<QStringList> avahiOrder()
{
    // The callback reaches this state through userdata. It lives in the coroutine frame, which
    // stays alive while the coroutine waits on done.
    struct State {
        QStringList names;
        async::Deferred<QStringList> done;
    } state;
    auto onBrowse = [](AvahiServiceBrowser *, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char *name,
                       const char *, const char *, AvahiLookupResultFlags, void *userdata) {
        auto *s = static_cast<State *>(userdata);
        // Avahi may report one service once per interface and protocol. The contains() check keeps
        // the first report only, which preserves the browser's order.
        if (event == AVAHI_BROWSER_NEW && !s->names.contains(QString::fromUtf8(name))) s->names << QString::fromUtf8(name);
        // A FAILURE event resolves the list as well, so the co_await on the next lines cannot hang
        // when browsing breaks.
        if (event == AVAHI_BROWSER_ALL_FOR_NOW || event == AVAHI_BROWSER_FAILURE) s->done.resolve(s->names);
    };
    int error = 0;
    AvahiClient *client = avahi_client_new(qtAvahiPoll(), AvahiClientFlags(0), nullptr, nullptr, &error);
    // A failed client becomes a one-entry list, so the callers' size-3 assertions fail and print
    // this list.
    if (!client) co_return QStringList{QStringLiteral("(no client)")};
    // Browsing over every interface and both protocols matches what the discovery under test is
    // expected to see.
    AvahiServiceBrowser *browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, serviceType,
                                                             nullptr, AvahiLookupFlags(0), onBrowse, &state);
    QStringList names = co_await state.done;
    // Free on a later loop pass, outside the browser's callback.
    co_await async::sleep(std::chrono::milliseconds(0));
    // The browser is freed before the client it was created from.
    avahi_service_browser_free(browser);
    avahi_client_free(client);
    co_return names;
}

// The three services are published once for the whole suite. Each test browses against them with
// the device filter cleared.
class BrowseTest : public ::testing::Test {
protected:
    // Outside the private namespace nothing is published, and SetUp then skips every test.
    static void SetUpTestSuite()
    {
        if (!insideNamespace()) return;
        for (const Published &p : services) {
            auto publisher = std::make_unique<ServicePublisher>(QString::fromUtf8(p.name), p.port);
            QString error = run(publish(*publisher));
            // publish() returns an empty text on success. A failure aborts setup and names the
            // service that failed.
            ASSERT_EQ(error, QString()) << p.name;
            publishers().push_back(std::move(publisher));
        }
    }
    static void TearDownTestSuite() { publishers().clear(); }
    // This function-local static keeps the publishers alive across tests until TearDownTestSuite
    // clears it.
    static std::vector<std::unique_ptr<ServicePublisher>> &publishers()
    {
        static std::vector<std::unique_ptr<ServicePublisher>> all;
        return all;
    }

    void SetUp() override
    {
        if (!insideNamespace()) GTEST_SKIP() << "multicasts: runs only inside scripts/netns-run";
        // This check fails every test if setup stopped before all three services were published.
        ASSERT_EQ(publishers().size(), std::size(services));
    }

    // Clearing the device variable for each test means a value inherited from the environment
    // cannot narrow what a browse finds.
    EnvVar noFilter{"QUILLORA_LINK_DEVICE", std::nullopt};
    AvahiDiscovery avahi;
};

TEST_F(BrowseTest, FindsEveryServiceInTheBrowsersOrderAndSettlesEarly)
{
    // Avahi's own first-report order is the reference that the browse results must match.
    const QStringList order = run(avahiOrder());
    ASSERT_EQ(order.size(), 3) << order;

    // The browse gets 20 s, which is far longer than a settled browse should take. That lets the
    // elapsed-time check tell the two apart.
    const double fullTime = 20;
    Timed t = run(timedBrowse(avahi, fullTime));
    EXPECT_EQ(names(t.found), order);
    EXPECT_LT(t.elapsedMs, fullTime * 1000) << "a browse that found something ends after the settle time";

    // Each service once, however many ways it was seen: here over IPv4 and
    // over IPv6 on qlmd0.
    const int qlmd0 = int(if_nametoindex("qlmd0"));
    // if_nametoindex returns 0 when the interface does not exist.
    ASSERT_GT(qlmd0, 0);
    // An instance pairs an interface index with a protocol. Each service is expected once per
    // family on qlmd0.
    const Endpoint::Instance v4{qlmd0, AVAHI_PROTO_INET}, v6{qlmd0, AVAHI_PROTO_INET6};
    for (const Endpoint &e : t.found) {
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_EQ(e.type, QString::fromLatin1(serviceType));
        EXPECT_EQ(e.domain, QStringLiteral("local"));
        EXPECT_EQ(e.instances.size(), 2);
        EXPECT_TRUE(e.instances.contains(v4));
        EXPECT_TRUE(e.instances.contains(v6));
    }

    // The free function goes through the installed discovery, Avahi by default.
    EXPECT_EQ(names(run(browse(fullTime))), order);
}

TEST_F(BrowseTest, DeviceVariableSelectsOneServiceByExactName)
{
    const QStringList all = run(avahiOrder());
    ASSERT_EQ(all.size(), 3) << all;
    struct Case {
        const char *label;
        std::optional<QByteArray> filter;
        QStringList expected;  // empty: nothing, after the full time
    };
    const Case cases[] = {
        {"unset", std::nullopt, all},
        {"empty filters nothing", QByteArray(""), all},
        {"exact name", QByteArray("Mike Phone"), {"Mike Phone"}},
        {"another exact name", QByteArray("Zulu Phone"), {"Zulu Phone"}},
        {"case matters", QByteArray("mike phone"), {}},
        {"no prefix match", QByteArray("Mike"), {}},
        {"unknown name", QByteArray("Nobody Phone"), {}},
    };
    // The EnvVar is scoped to one iteration, so each case sets the variable fresh and it is
    // restored before the next case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EnvVar filter("QUILLORA_LINK_DEVICE", c.filter);
        // Cases that expect nothing must run their whole time, so they get only 1.5 s instead of
        // 20 s.
        const double fullTime = c.expected.isEmpty() ? 1.5 : 20;
        Timed t = run(timedBrowse(avahi, fullTime));
        EXPECT_EQ(names(t.found), c.expected);
        // The 20 ms of slack allows for timer granularity when checking that an empty browse used
        // up its full time.
        if (c.expected.isEmpty())
            EXPECT_GE(t.elapsedMs, qint64(fullTime * 1000) - 20) << "with nothing to settle on, a browse runs its full time";
        else
            EXPECT_LT(t.elapsedMs, fullTime * 1000);
    }
}

TEST_F(BrowseTest, ConcurrentBrowsesEachGetTheWholeSet)
{
    const QStringList all = run(avahiOrder());
    // Both browses are started before either is awaited, so the two run at the same time.
    auto both = [this]() -> QCoro::Task<std::pair<QList<Endpoint>, QList<Endpoint>>> {
        auto first = avahi.browse(20);
        auto second = avahi.browse(20);
        auto a = co_await std::move(first);
        auto b = co_await std::move(second);
        co_return std::pair{a, b};
    };
    auto [a, b] = run(both());
    EXPECT_EQ(names(a), all);
    EXPECT_EQ(names(b), all);
}

TEST_F(BrowseTest, ResolveGivesIPv4ThenScopedIPv6)
{
    const QList<Endpoint> found = run(avahi.browse(20));
    ASSERT_EQ(found.size(), 3);
    QHostAddress v6(QStringLiteral("fe80::77:1"));
    v6.setScopeId(QStringLiteral("qlmd0"));
    for (const Published &p : services) {
        SCOPED_TRACE(p.name);
        auto it = std::find_if(found.begin(), found.end(), [&](const Endpoint &e) { return e.name == p.name; });
        ASSERT_NE(it, found.end());
        // A nullptr means this resolve has no cancel token.
        const QList<ResolvedAddress> addresses = run(avahi.resolve(*it, nullptr));
        ASSERT_EQ(addresses.size(), 2);
        EXPECT_EQ(addresses[0].host, QHostAddress(QStringLiteral("169.254.77.1")));
        EXPECT_EQ(addresses[1].host, v6);
        // A link-local IPv6 address is useless without its interface.
        EXPECT_EQ(addresses[1].host.scopeId(), QStringLiteral("qlmd0"));
        for (const ResolvedAddress &a : addresses) EXPECT_EQ(a.port, p.port);
    }
    // The instances' order does not matter: IPv4 comes first either way.
    Endpoint reversed = found.front();
    // Reversing the instances puts IPv6 first; the result must still list IPv4 first.
    std::reverse(reversed.instances.begin(), reversed.instances.end());
    const QList<ResolvedAddress> again = run(avahi.resolve(reversed, nullptr));
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[0].host.protocol(), QAbstractSocket::IPv4Protocol);
    EXPECT_EQ(again[1].host.protocol(), QAbstractSocket::IPv6Protocol);

    // An endpoint made by name alone is looked for everywhere, over each protocol.
    Endpoint byName;
    // This endpoint has only a name, with no instances and no type.
    byName.name = QStringLiteral("Alpha Phone");
    const QList<ResolvedAddress> a = run(avahi.resolve(byName, nullptr));
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[0].host, QHostAddress(QStringLiteral("169.254.77.1")));
    EXPECT_EQ(a[1].host, v6);
    for (const ResolvedAddress &r : a) EXPECT_EQ(r.port, 40002);
}

TEST_F(BrowseTest, ResolveSucceedsWhenAnyInstanceDoes)
{
    const int qlmd0 = int(if_nametoindex("qlmd0"));
    Endpoint e;
    e.name = QStringLiteral("Mike Phone");
    // An interface that does not exist fails at once; the others answer.
    e.instances = {{-7, AVAHI_PROTO_INET}, {qlmd0, AVAHI_PROTO_INET6}, {qlmd0, AVAHI_PROTO_INET}};
    // The instance with index -7 fails, but each of the other two returns one address, so two
    // addresses are expected.
    const QList<ResolvedAddress> a = run(avahi.resolve(e, nullptr));
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[0].host, QHostAddress(QStringLiteral("169.254.77.1")));
    EXPECT_EQ(a[1].host.protocol(), QAbstractSocket::IPv6Protocol);
    // The same instance twice gives its address once.
    e.instances = {{qlmd0, AVAHI_PROTO_INET}, {qlmd0, AVAHI_PROTO_INET}};
    // Two identical instances must give their address only once.
    EXPECT_EQ(run(avahi.resolve(e, nullptr)).size(), 1);
}

TEST_F(BrowseTest, CancelEndsAResolveAtOnce)
{
    // Nobody answers for this name: without the cancel the resolve would end
    // with Avahi's own "ต่อไม่ได้: " time-out (its own bound is an hour away).
    AvahiDiscovery patient(std::chrono::hours(1));
    // The interface index is looked up here, and both families of it are asked, for a name that
    // nothing publishes.
    const int qlmd0 = int(if_nametoindex("qlmd0"));
    Endpoint e;
    e.name = QStringLiteral("Nobody Phone");
    e.instances = {{qlmd0, AVAHI_PROTO_INET}, {qlmd0, AVAHI_PROTO_INET6}};
    async::CancelToken token;
    auto scenario = [&]() -> QCoro::Task<QString> {
        // The resolve starts here. failureOf hands back its failure text once it ends.
        auto pending = failureOf(patient.resolve(e, &token));
        // The 100 ms wait lets the resolve reach Avahi before the token is cancelled.
        co_await async::sleep(std::chrono::milliseconds(100));
        token.cancel();
        co_return co_await std::move(pending);
    };
    // runWithin fails the test if the cancel does not end the resolve within 30 s.
    EXPECT_EQ(testing_support::runWithin(std::chrono::seconds(30), scenario()), QStringLiteral("การเชื่อมถูกปิด"));
    // Already cancelled: fails before asking Avahi.
    EXPECT_EQ(run(failureOf(patient.resolve(e, &token))), QStringLiteral("การเชื่อมถูกปิด"));
}

TEST_F(BrowseTest, ResolveFailuresCarryTheirTexts)
{
    const int qlmd0 = int(if_nametoindex("qlmd0"));
    auto endpoint = [&](const char *name) {
        Endpoint e;
        e.name = QString::fromUtf8(name);
        e.instances = {{qlmd0, AVAHI_PROTO_INET}, {qlmd0, AVAHI_PROTO_INET6}};
        return e;
    };
    Endpoint wrongType = endpoint("Alpha Phone");
    wrongType.type = QStringLiteral("not a type");
    Endpoint badInterface = endpoint("Alpha Phone");
    badInterface.instances = {{-7, AVAHI_PROTO_INET}, {-8, AVAHI_PROTO_INET6}};

    // A 50 ms bound lets the time-out case end quickly, with its own text.
    AvahiDiscovery impatient(std::chrono::milliseconds(50));
    struct Case {
        const char *label;
        Discovery *discovery;
        Endpoint endpoint;
        QString expectedPrefix;
        bool exact;
    };
    // Failures reported by Avahi start with this prefix and then give Avahi's reason. The time-out
    // case instead must equal its text exactly.
    const QString cannot = QStringLiteral("ต่อไม่ได้: ");
    const Case cases[] = {
        {"no such service", &avahi, endpoint("Nobody Phone"), cannot, false},
        {"empty name", &avahi, endpoint(""), cannot, false},
        {"malformed type", &avahi, wrongType, cannot, false},
        {"no such interface", &avahi, badInterface, cannot, false},
        {"slower than the time-out", &impatient, endpoint("Nobody Phone"), QStringLiteral("ต่อไม่ทันเวลา"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case runs on its own discovery, and failureOf turns the failed resolve into its
        // text.
        const QString text = run(failureOf(c.discovery->resolve(c.endpoint, nullptr)));
        if (c.exact) {
            EXPECT_EQ(text, c.expectedPrefix);
        } else {
            EXPECT_TRUE(text.startsWith(c.expectedPrefix)) << text;
            EXPECT_GT(text.size(), c.expectedPrefix.size()) << "the resolver's own reason follows";
        }
    }
}

TEST_F(BrowseTest, PublisherReportsATakenName)
{
    // Port 40009 differs from the original's 40002. Any resolved address carrying it would show
    // that the twin took over the name.
    ServicePublisher twin(QStringLiteral("Alpha Phone"), 40009);
    const QString error = run(publish(twin));
    EXPECT_FALSE(error.isEmpty()) << "a second service under a taken name must fail";
    // The original is untouched.
    EnvVar filter("QUILLORA_LINK_DEVICE", QByteArray("Alpha Phone"));
    // The filter narrows the browse to the one name that both publishers tried to use.
    const QList<Endpoint> found = run(avahi.browse(20));
    ASSERT_EQ(found.size(), 1);
    const QList<ResolvedAddress> addresses = run(avahi.resolve(found.front(), nullptr));
    ASSERT_FALSE(addresses.isEmpty());
    // Every address must still carry port 40002, the port of the original publisher.
    for (const ResolvedAddress &a : addresses) EXPECT_EQ(a.port, 40002);
}

} // namespace
