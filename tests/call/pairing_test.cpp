// The pairing rule shared by the tool and the window, against scripted phones
// found through a fake Discovery: what each program's rule does after a pair
// that cannot be written, and which failure it reports.
#include "link/pairing.h"
#include "link/store.h"
#include "link/wire.h"
#include "support/fake_discovery.h"
#include "support/scripted_phone.h"
#include "support/testing.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using testing_support::FakeDiscovery;
using testing_support::runWithin;
using testing_support::ScriptedPhone;

namespace {

const QString code = QStringLiteral("QRSTUVWXYZ23");
const QString mismatch = QStringLiteral("รหัสไม่ตรง");

// A phone that shows code and pairs as device.
std::unique_ptr<ScriptedPhone> pairingPhone(const char *device)
{
    auto phone = std::make_unique<ScriptedPhone>();
    phone->script.secret = LinkWire::codeKey(code);
    phone->script.step4 = QByteArray::fromStdString(
        Json{{"pairID", device}, {"key", QByteArray(32, 'n').toBase64().toStdString()}, {"device", device}}.dump());
    return phone;
}

} // namespace

TEST(PairingRule, AfterAFailedWrite)
{
    struct Case {
        const char *name;
        Pairing::AfterSaveFailure after;
        std::vector<int> connections;  // per phone
    } cases[] = {
        // The tool: the code is spent on the first phone; the second is left alone.
        {"stop", Pairing::AfterSaveFailure::stop, {1, 0}},
        // The window: the next phone is tried like after any other failure.
        {"next service", Pairing::AfterSaveFailure::nextService, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempHome home;
        // A file where the folder should be: every write fails, root or not.
        testing_support::writeRaw(Store::folder(), "not a folder");
        FakeDiscovery fake;
        std::vector<std::unique_ptr<ScriptedPhone>> phones;
        phones.push_back(pairingPhone("iPad"));
        phones.push_back(pairingPhone("iPhone"));
        fake.add(QStringLiteral("Phone 1"), phones[0]->port());
        fake.add(QStringLiteral("Phone 2"), phones[1]->port());

        const Pairing::Result result =
            runWithin(20s, Pairing::pairWith(runWithin(5s, browse(1)), code, {mismatch, c.after}));
        EXPECT_FALSE(result.pair.has_value());
        EXPECT_TRUE(result.saved.isEmpty());
        // The platform's own text, as the write failed.
        EXPECT_EQ(result.failure, qt_error_string(ENOTDIR));
        EXPECT_EQ((std::vector<int>{phones[0]->connections(), phones[1]->connections()}), c.connections);
    }
}

TEST(PairingRule, ReportsTheLastFailureWithTheCallersMismatchText)
{
    testing_support::TempHome home;
    FakeDiscovery fake;
    std::vector<std::unique_ptr<ScriptedPhone>> phones;
    phones.push_back(pairingPhone("iPad"));
    phones.push_back(std::make_unique<ScriptedPhone>());  // shows another code: hangs up
    phones[0]->script.step4 = R"({"pairID":"p","key":"c2hvcnQ=","device":"iPad"})";  // a key of 5 bytes
    fake.add(QStringLiteral("Phone 1"), phones[0]->port());
    fake.add(QStringLiteral("Phone 2"), phones[1]->port());

    const Pairing::Result result = runWithin(
        20s, Pairing::pairWith(runWithin(5s, browse(1)), code, {mismatch, Pairing::AfterSaveFailure::nextService}));
    EXPECT_FALSE(result.pair.has_value());
    EXPECT_EQ(result.failure, mismatch);
    EXPECT_FALSE(QFile::exists(Store::file()));
}
