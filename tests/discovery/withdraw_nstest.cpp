// A service that goes away while a browse runs must leave its result. Its
// own namespace: withdrawn names linger in Avahi's cache for a moment and
// would leak into other tests' browses.

#include "discovery_testing.h"
#include "link/discovery_avahi.h"
#include "support/testing.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <qcoro/qcoroprocess.h>

using namespace discovery_testing;
using testing_support::run;

namespace {

// Whether a browser that starts now is still given the named service (the
// daemon still has it), asked of avahi-browse so that no filter of this
// process applies.
QCoro::Task<bool> stillListed(QString name)
{
    QProcess browser;
    browser.start(QStringLiteral("avahi-browse"),
                  {QStringLiteral("--terminate"), QStringLiteral("--parsable"), QStringLiteral("--no-db-lookup"),
                   QString::fromLatin1(serviceType)});
    const bool ended = co_await qCoro(browser).waitForFinished(std::chrono::seconds(10));
    EXPECT_TRUE(ended && browser.exitCode() == 0) << browser.readAllStandardError().toStdString();
    // "+;interface;protocol;name;type;domain", spaces in the name as \032.
    for (const QByteArray &line : browser.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(';');
        if (fields.size() > 3 && QString::fromUtf8(fields[3]).replace(QStringLiteral("\\032"), QStringLiteral(" ")) == name)
            co_return true;
    }
    co_return false;
}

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
        // Once a new browser is no longer given it, the daemon has told every
        // browser of the removal, ahead of the late arrival below.
        const QDeadlineTimer limit(std::chrono::seconds(30));
        bool withdrawn = false;
        for (;;) {
            withdrawn = !co_await stillListed(QStringLiteral("Gone Phone"));
            if (withdrawn || limit.hasExpired()) break;
            co_await async::sleep(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(withdrawn) << "the daemon still lists the withdrawn service";
        filter.set(std::nullopt);
        const QString error = co_await publish(late);
        EXPECT_EQ(error, QString());
        co_return co_await std::move(pending);
    };
    const QList<Endpoint> found = run(scenario());
    EXPECT_EQ(names(found), (QStringList{"Stay Phone", "Late Phone"}));
}

} // namespace
