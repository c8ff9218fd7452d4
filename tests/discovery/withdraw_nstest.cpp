// A service that goes away while a browse runs must leave its result. Its
// own namespace: withdrawn names linger in Avahi's cache for a moment and
// would leak into other tests' browses.

#include "discovery_testing.h"
#include "link/discovery_avahi.h"
#include "support/testing.h"

using namespace discovery_testing;
using testing_support::run;

namespace {

TEST(WithdrawTest, WithdrawnServiceLeavesAndLateOneJoinsAtTheEnd)
{
    if (!insideNamespace()) GTEST_SKIP() << "multicasts: runs only inside scripts/netns-run";
    ServicePublisher stay(QStringLiteral("Stay Phone"), 40011);
    ServicePublisher gone(QStringLiteral("Gone Phone"), 40012);
    ServicePublisher late(QStringLiteral("Late Phone"), 40013);
    ASSERT_EQ(run(publish(stay)), QString());
    ASSERT_EQ(run(publish(gone)), QString());

    AvahiDiscovery avahi;
    // The filter is read at every change of the results. It holds the browse
    // open (nothing matches) until the removal has been seen, then is lifted
    // so that the late service's arrival settles the browse.
    EnvVar filter("QUILLORA_LINK_DEVICE", QByteArray("Late Phone"));
    auto scenario = [&]() -> QCoro::Task<QList<Endpoint>> {
        auto pending = avahi.browse(60);
        gone.stop();
        // A withdrawal reaches browsers within about a second.
        co_await async::sleep(std::chrono::milliseconds(3000));
        filter.set(std::nullopt);
        const QString error = co_await publish(late);
        EXPECT_EQ(error, QString());
        co_return co_await std::move(pending);
    };
    const QList<Endpoint> found = run(scenario());
    EXPECT_EQ(names(found), (QStringList{"Stay Phone", "Late Phone"}));
}

} // namespace
