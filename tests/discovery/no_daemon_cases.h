#pragma once

// Behaviour without a reachable Avahi daemon; included by the programs that
// set up such a situation (no bus at all, or a bus without avahi-daemon).

#include "discovery_testing.h"
#include "link/avahi_poll.h"
#include "link/discovery_avahi.h"
#include "support/testing.h"

#include <avahi-client/client.h>

#include <cmath>
#include <limits>

namespace no_daemon {

using namespace discovery_testing;
using testing_support::run;

class NoDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Guard: these cases publish, which must never reach a real daemon.
        int error = 0;
        if (AvahiClient *c = avahi_client_new(qtAvahiPoll(), AvahiClientFlags(0), nullptr, nullptr, &error)) {
            avahi_client_free(c);
            FAIL() << "an Avahi daemon is reachable; these cases need none";
        }
    }
    AvahiDiscovery avahi;
};

TEST_F(NoDaemonTest, BrowseIsEmptyAfterItsFullTimeAndNeverThrows)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *label;
        double seconds;
        qint64 atLeastMs;
    };
    const Case cases[] = {
        {"full time", 0.6, 580},
        {"zero", 0.0, 0},
        {"negative", -3.0, 0},
        {"not a number", nan, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Timed t;
        EXPECT_NO_THROW(t = run(timedBrowse(avahi, c.seconds)));
        EXPECT_TRUE(t.found.isEmpty());
        EXPECT_GE(t.elapsedMs, c.atLeastMs);
    }
    EXPECT_NO_THROW(EXPECT_TRUE(run(browse(0.2)).isEmpty()));
}

TEST_F(NoDaemonTest, ResolveFailsWithTheReason)
{
    Endpoint byName;
    byName.name = QStringLiteral("Any Phone");
    Endpoint seenTwice = byName;
    seenTwice.instances = {{1, 0}, {1, 1}};  // IPv4 and IPv6 on one interface
    for (const Endpoint &e : {byName, seenTwice}) {
        SCOPED_TRACE(e.instances.size());
        const QString text = run(failureOf(avahi.resolve(e, nullptr)));
        const QString prefix = QStringLiteral("ต่อไม่ได้: ");
        EXPECT_TRUE(text.startsWith(prefix)) << text;
        EXPECT_GT(text.size(), prefix.size()) << text;
    }
}

TEST_F(NoDaemonTest, PublisherReportsFailure)
{
    ServicePublisher publisher(QStringLiteral("Any Phone"), 40021);
    const QString error = run(publish(publisher));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(error, QStringLiteral("(no answer from Avahi)"));
    // Stopping a publisher that never got going is harmless, twice too.
    publisher.stop();
    publisher.stop();
}

} // namespace no_daemon
