// Browsing, filtering and resolving against real Avahi inside the private
// namespace, with three services published by this process.

#include "discovery_testing.h"
#include "link/avahi_poll.h"
#include "link/discovery_avahi.h"
#include "support/testing.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>

#include <net/if.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace discovery_testing;
using testing_support::run;

namespace {

struct Published {
    const char *name;
    quint16 port;
};
// Published in this order; the names sort differently on purpose.
const Published services[] = {{"Zulu Phone", 40001}, {"Alpha Phone", 40002}, {"Mike Phone", 40003}};

// What Avahi's own browser reports, straight from the client library: the
// order a browse must keep.
QCoro::Task<QStringList> avahiOrder()
{
    struct State {
        QStringList names;
        async::Deferred<QStringList> done;
    } state;
    auto onBrowse = [](AvahiServiceBrowser *, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char *name,
                       const char *, const char *, AvahiLookupResultFlags, void *userdata) {
        auto *s = static_cast<State *>(userdata);
        if (event == AVAHI_BROWSER_NEW) s->names << QString::fromUtf8(name);
        if (event == AVAHI_BROWSER_ALL_FOR_NOW || event == AVAHI_BROWSER_FAILURE) s->done.resolve(s->names);
    };
    int error = 0;
    AvahiClient *client = avahi_client_new(qtAvahiPoll(), AvahiClientFlags(0), nullptr, nullptr, &error);
    if (!client) co_return QStringList{QStringLiteral("(no client)")};
    AvahiServiceBrowser *browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, serviceType,
                                                             nullptr, AvahiLookupFlags(0), onBrowse, &state);
    QStringList names = co_await state.done;
    // Free on a later loop pass, outside the browser's callback.
    co_await async::sleep(std::chrono::milliseconds(0));
    avahi_service_browser_free(browser);
    avahi_client_free(client);
    co_return names;
}

class BrowseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!insideNamespace()) return;
        for (const Published &p : services) {
            auto publisher = std::make_unique<ServicePublisher>(QString::fromUtf8(p.name), p.port);
            QString error = run(publish(*publisher));
            ASSERT_EQ(error, QString()) << p.name;
            publishers().push_back(std::move(publisher));
        }
    }
    static void TearDownTestSuite() { publishers().clear(); }
    static std::vector<std::unique_ptr<ServicePublisher>> &publishers()
    {
        static std::vector<std::unique_ptr<ServicePublisher>> all;
        return all;
    }

    void SetUp() override
    {
        if (!insideNamespace()) GTEST_SKIP() << "multicasts: runs only inside scripts/netns-run";
        ASSERT_EQ(publishers().size(), std::size(services));
    }

    EnvVar noFilter{"QUILLORA_LINK_DEVICE", std::nullopt};
    AvahiDiscovery avahi;
};

TEST_F(BrowseTest, FindsEveryServiceInTheBrowsersOrderAndSettlesEarly)
{
    const QStringList order = run(avahiOrder());
    ASSERT_EQ(order.size(), 3) << order;

    const double fullTime = 20;
    Timed t = run(timedBrowse(avahi, fullTime));
    EXPECT_EQ(names(t.found), order);
    EXPECT_LT(t.elapsedMs, fullTime * 1000) << "a browse that found something ends after the settle time";

    const int qlmd0 = int(if_nametoindex("qlmd0"));
    ASSERT_GT(qlmd0, 0);
    for (const Endpoint &e : t.found) {
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_EQ(e.type, QString::fromLatin1(serviceType));
        EXPECT_EQ(e.domain, QStringLiteral("local"));
        EXPECT_EQ(e.interfaceIndex, qlmd0);
        EXPECT_EQ(e.protocol, AVAHI_PROTO_INET);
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EnvVar filter("QUILLORA_LINK_DEVICE", c.filter);
        const double fullTime = c.expected.isEmpty() ? 1.5 : 20;
        Timed t = run(timedBrowse(avahi, fullTime));
        EXPECT_EQ(names(t.found), c.expected);
        if (c.expected.isEmpty())
            EXPECT_GE(t.elapsedMs, qint64(fullTime * 1000) - 20) << "with nothing to settle on, a browse runs its full time";
        else
            EXPECT_LT(t.elapsedMs, fullTime * 1000);
    }
}

TEST_F(BrowseTest, ConcurrentBrowsesEachGetTheWholeSet)
{
    const QStringList all = run(avahiOrder());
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

TEST_F(BrowseTest, ResolveGivesTheLinkLocalAddressAndPort)
{
    const QList<Endpoint> found = run(avahi.browse(20));
    ASSERT_EQ(found.size(), 3);
    for (const Published &p : services) {
        SCOPED_TRACE(p.name);
        auto it = std::find_if(found.begin(), found.end(), [&](const Endpoint &e) { return e.name == p.name; });
        ASSERT_NE(it, found.end());
        ResolvedAddress a = run(avahi.resolve(*it));
        EXPECT_TRUE(a.host.isInSubnet(QHostAddress(QStringLiteral("169.254.0.0")), 16)) << a.host.toString();
        EXPECT_EQ(a.host, QHostAddress(QStringLiteral("169.254.77.1")));
        EXPECT_EQ(a.port, p.port);
    }
    // An endpoint made by name alone (any interface, any protocol) resolves too.
    Endpoint byName;
    byName.name = QStringLiteral("Alpha Phone");
    ResolvedAddress a = run(avahi.resolve(byName));
    EXPECT_EQ(a.host.protocol(), QAbstractSocket::IPv4Protocol);
    EXPECT_EQ(a.port, 40002);
}

TEST_F(BrowseTest, ResolveFailuresCarryTheirTexts)
{
    const int qlmd0 = int(if_nametoindex("qlmd0"));
    auto endpoint = [&](const char *name) {
        Endpoint e;
        e.name = QString::fromUtf8(name);
        e.interfaceIndex = qlmd0;
        e.protocol = AVAHI_PROTO_INET;
        return e;
    };
    Endpoint wrongType = endpoint("Alpha Phone");
    wrongType.type = QStringLiteral("not a type");
    Endpoint badInterface = endpoint("Alpha Phone");
    badInterface.interfaceIndex = -7;

    AvahiDiscovery impatient(std::chrono::milliseconds(50));
    struct Case {
        const char *label;
        Discovery *discovery;
        Endpoint endpoint;
        QString expectedPrefix;
        bool exact;
    };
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
        const QString text = run(failureOf(c.discovery->resolve(c.endpoint)));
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
    ServicePublisher twin(QStringLiteral("Alpha Phone"), 40009);
    const QString error = run(publish(twin));
    EXPECT_FALSE(error.isEmpty()) << "a second service under a taken name must fail";
    // The original is untouched.
    EnvVar filter("QUILLORA_LINK_DEVICE", QByteArray("Alpha Phone"));
    const QList<Endpoint> found = run(avahi.browse(20));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(run(avahi.resolve(found.front())).port, 40002);
}

} // namespace
