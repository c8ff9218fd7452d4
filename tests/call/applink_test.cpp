// The call client against the stand-in phone on loopback, found through a
// fake Discovery.
#include "link/applink.h"
#include "link/discovery.h"
#include "link/error.h"
#include "link/store.h"
#include "support/fake_discovery.h"
#include "support/phone_sim.h"
#include "support/testing.h"

#include <QFile>
#include <gtest/gtest.h>

using testing_support::FakeDiscovery;
using testing_support::PhoneSim;
using testing_support::run;

namespace {

// Expected failure text when no usable pair can be read; it is compared whole, so any change to
// the wording in the link code must be copied here.
const QString notPaired = QStringLiteral(
    "คอมเครื่องนี้ยังไม่ได้จับคู่กับแอป Quillora · ในแอปกด ⋯ › เชื่อมกับคอม แล้วรัน: quillora-link pair <รหัส>");
// Expected failure text when no service is found; the test that checks it shows the call has
// browsed twice before giving up.
const QString notFound = QStringLiteral(
    "หาแอป Quillora ไม่เจอในเครือข่าย · เปิดโปรเจกต์ในแอป กด ⋯ › เชื่อมกับคอม เปิดสวิตช์ และให้ iPhone/iPad อยู่ Wi-Fi "
    "วงเดียวกับคอม (เปิดแอปค้างหน้าจอไว้)");

// Builds a pair whose key is 32 copies of the fill character, so pairs made with different fill
// characters never share a key.
SavedPair makePair(const QString &id, char fill, const QString &device)
{
    return SavedPair{id, QByteArray(32, fill), device};
}

// Renders pairs in the shape the phone keeps its state in: an array of objects with id, base64 key
// and device.
Json stateOf(const QList<SavedPair> &pairs)
{
    Json list = Json::array();
    for (const SavedPair &p : pairs)
        list.push_back({{"id", JsonText::utf8(p.id)}, {"key", p.key.toBase64().toStdString()}, {"device", JsonText::utf8(p.device)}});
    return list;
}

using testing_support::failureOf;

// A phone that knows one pair, and a computer whose pairing file holds it.
class AppLinkTest : public ::testing::Test {
protected:
    // Both sides are given the same single pair before the phone starts, so every test that keeps
    // the default pairing file links on the first pair it tries.
    void SetUp() override
    {
        phone.writeState(stateOf({known}));
        Store::save({known});
        // ASSERT in SetUp ends the test early, and the phone's port is only read once start has
        // succeeded.
        ASSERT_TRUE(phone.start()) << phone.failure().toStdString();
        // FakeDiscovery is given this one service, so AppLink's browse finds the phone on its
        // loopback port.
        fake.add(QStringLiteral("Phone"), phone.port());
    }

    // Declared first, so home is built before known, phone and fake and torn down after them.
    testing_support::TempHome home;
    // This device text differs from the one the phone's hello answer carries, so a test can tell
    // which of the two AppLink kept.
    SavedPair known = makePair(QStringLiteral("pair-known"), 'k', QStringLiteral("iPhone ที่บันทึกไว้"));
    PhoneSim phone;
    FakeDiscovery fake;
};

// The callers assert the optional before reading it, since no request event may arrive.
std::optional<Json> takeRequest(PhoneSim &phone)
{
    return phone.waitFor(QStringLiteral("request"));
}

// The first call browses, links with the saved pair and sends request id 1, after which the
// counter stands at 2.
TEST_F(AppLinkTest, CallSendsMethodAndParamsAndReturnsTheResultText)
{
    AppLink link;
    // Non-ASCII text, mixed number types and nesting together check that params reach the phone
    // unchanged.
    const Json params = {{"id", "p-somtam"}, {"list", {1, 2.5, "สาม"}}, {"nested", {{"on", true}}}};
    phone.answer(QStringLiteral("open_project"), {{"result", "เปิดแล้ว"}});
    EXPECT_EQ(run(link.call(QStringLiteral("open_project"), params)).toStdString(), "เปิดแล้ว");
    auto request = takeRequest(phone);
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["id"], 1);
    EXPECT_EQ((*request)["method"], "open_project");
    EXPECT_EQ((*request)["params"], params);
    EXPECT_EQ(link.device.toStdString(), "iPhone ของสมชาย");  // from the hello answer
    EXPECT_EQ(link.next, 2);
}

// One row of AnswerRules: the fields the phone answers with, and the text call must return.
struct AnswerCase {
    const char *name;
    Json answer;  // fields next to "id"
    const char *expected;
};

// Only an error that is text turns into a refusal, as the fixed prefix plus that text. A result is
// returned only when it is text, and anything else gives an empty string. For example, error 5
// next to result text returns the result text.
TEST_F(AppLinkTest, AnswerRules)
{
    const AnswerCase cases[] = {
        {"result text", {{"result", "ข้อความจากแอป"}}, "ข้อความจากแอป"},
        {"error text wins over result", {{"error", "ไม่มีโปรเจกต์เปิดอยู่"}, {"result", "x"}}, "ทำไม่ได้: ไม่มีโปรเจกต์เปิดอยู่"},
        {"error text alone", {{"error", ""}}, "ทำไม่ได้: "},
        {"result number", {{"result", 42}}, ""},
        {"result object", {{"result", {{"a", 1}}}}, ""},
        {"neither key", Json::object(), ""},
        {"error number with result text", {{"error", 5}, {"result", "ผลลัพธ์"}}, "ผลลัพธ์"},
        {"error null", {{"error", nullptr}}, ""},
    };
    AppLink link;
    int n = 0;
    for (const AnswerCase &c : cases) {
        // Each case gets its own method, m1 to m8, so each scripted answer applies only to its own
        // call.
        const QString method = QStringLiteral("m%1").arg(++n);
        phone.answer(method, c.answer);
        EXPECT_EQ(run(link.call(method, Json::object())).toStdString(), c.expected) << c.name;
    }
    // Refusals and odd answers keep the channel: one browse, one connection.
    ASSERT_TRUE(phone.sync());
    // Eight calls but one browse and one link show that every kind of answer, refusals included,
    // leaves the channel in use.
    EXPECT_EQ(fake.browses, 1);
    EXPECT_EQ(phone.count(QStringLiteral("link")), 1);
    EXPECT_EQ(phone.count(QStringLiteral("request")), n);
    EXPECT_TRUE(link.channel && !link.channel->isCancelled());
}

// The unknown pair is saved first, so it is tried and refused before the known pair links.
TEST_F(AppLinkTest, TriesEveryPairAndKeepsTheChannelThatOpened)
{
    const SavedPair unknown = makePair(QStringLiteral("pair-unknown"), 'u', QStringLiteral("iPhone เก่า"));
    // This overwrites the pairing file that SetUp wrote; the order in the list is the order in
    // which the pairs are tried.
    Store::save({unknown, known});
    AppLink link;
    run(link.call(QStringLiteral("get_project"), Json::object()));
    auto refused = phone.waitFor(QStringLiteral("refused"));
    ASSERT_TRUE(refused);  // the first pair, tried first
    auto linked = phone.waitFor(QStringLiteral("link"));
    ASSERT_TRUE(linked);
    EXPECT_EQ((*linked)["pairID"], "pair-known");

    // The second call reuses the open channel, so it adds no browse, no resolve and no link.
    run(link.call(QStringLiteral("get_timeline"), Json::object()));
    ASSERT_TRUE(phone.sync());
    EXPECT_EQ(fake.browses, 1);
    // There are two resolves, one per pair tried during the first call, and none for the second
    // call.
    EXPECT_EQ(fake.resolves, 2);
    EXPECT_EQ(phone.count(QStringLiteral("link")), 1);
    auto first = takeRequest(phone), second = takeRequest(phone);
    ASSERT_TRUE(first && second);
    // Both requests carry the same conn, so they travelled over one connection.
    EXPECT_EQ((*first)["conn"], (*second)["conn"]);
    EXPECT_EQ((*second)["id"], 2);
    EXPECT_EQ((*second)["method"], "get_timeline");
}

// A hello whose device is null or a number is not text, so the link's device falls back to the
// saved pair's device.
TEST_F(AppLinkTest, DeviceFallsBackToTheSavedPairWhenTheHelloHasNoText)
{
    const Json overrides[] = {{{"device", nullptr}}, {{"device", 7}}};
    for (const Json &answer : overrides) {
        // The override is set before a fresh AppLink is made, so the new link's hello answer
        // carries it.
        phone.send({{"cmd", "hello"}, {"mode", "link"}, {"answer", answer}});
        AppLink link;
        run(link.call(QStringLiteral("get_project"), Json::object()));
        EXPECT_EQ(link.device.toStdString(), known.device.toStdString()) << answer.dump();
    }
}

// Each file content must fail with the not-paired text before any discovery happens.
TEST_F(AppLinkTest, WithoutUsablePairsFailsNotPairedWithoutBrowsing)
{
    const QByteArray files[] = {
        {},  // no file at all
        "[]",
        "not json",
        // one good pair and one without "device": the whole file counts as none
        R"([{"id":"pair-known","key":"a2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2s=","device":"x"},{"id":"b","key":"a2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2s="}])",
    };
    for (const QByteArray &content : files) {
        // The file is removed first, so each case sees only its own content.
        QFile::remove(Store::file());
        // A default-constructed QByteArray is null, which marks the no-file case, while "[]" is
        // non-null and does get written.
        if (!content.isNull()) {
            QFile f(Store::file());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        AppLink link;
        EXPECT_EQ(failureOf(link.call(QStringLiteral("get_project"), Json::object())).toStdString(), notPaired.toStdString())
            << content.constData();
    }
    // There is no browse across all four cases, so the pairs are judged before discovery starts.
    EXPECT_EQ(fake.browses, 0);
    ASSERT_TRUE(phone.sync());
    // Neither a link nor a refusal reached the phone.
    EXPECT_EQ(phone.count(QStringLiteral("link")) + phone.count(QStringLiteral("refused")), 0);
}

// With no services, every browse comes back empty; the call browses once, retries with one more
// browse, then fails.
TEST_F(AppLinkTest, NothingFoundFailsAfterTwoBrowses)
{
    fake.services.clear();
    AppLink link;
    EXPECT_EQ(failureOf(link.call(QStringLiteral("get_project"), Json::object())).toStdString(), notFound.toStdString());
    EXPECT_EQ(fake.browses, 2);
}

// The phone knows neither saved pair. Each attempt tries both pairs, and the call makes two
// attempts, so there are 2 × 2 = 4 refusals. The call fails with the last refusal's text.
TEST_F(AppLinkTest, EveryPairRefusedFailsWithTheLastFailure)
{
    Store::save({makePair(QStringLiteral("a"), 'a', QStringLiteral("x")), makePair(QStringLiteral("b"), 'b', QStringLiteral("y"))});
    AppLink link;
    EXPECT_EQ(failureOf(link.call(QStringLiteral("get_project"), Json::object())).toStdString(),
              "แอปไม่รู้จักคอมเครื่องนี้ · จับคู่ใหม่อีกครั้ง");
    ASSERT_TRUE(phone.sync());
    EXPECT_EQ(fake.browses, 2);                              // the retry browses again
    EXPECT_EQ(phone.count(QStringLiteral("refused")), 4);  // 2 pairs, 2 attempts
    // A failed call leaves no channel behind.
    EXPECT_FALSE(link.channel);
}

// After a restart the old channel is dead, so the next request (id 2) fails, and the call browses
// again and sends the request once more as id 3.
TEST_F(AppLinkTest, RetriesOnAFreshChannelAfterThePhoneRestarts)
{
    AppLink link;
    run(link.call(QStringLiteral("get_project"), Json::object()));
    phone.stop();
    ASSERT_TRUE(phone.start()) << phone.failure().toStdString();  // same pairs, new port
    fake.add(QStringLiteral("Phone"), phone.port());

    // get_timeline has no scripted answer here, so the test only checks that some text comes back.
    EXPECT_FALSE(run(link.call(QStringLiteral("get_timeline"), Json::object())).isEmpty());
    EXPECT_EQ(fake.browses, 2);
    // The filter skips the earlier get_project request and waits for the retried one.
    auto request = phone.waitFor(QStringLiteral("request"), 30000,
                                 [](const Json &e) { return e["method"] == "get_timeline"; });
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["id"], 3);  // id 2 went to the failed attempt
    // Ids 1, 2 and 3 are used up, so the next one is 4.
    EXPECT_EQ(link.next, 4);
}

// An answer that is a JSON array is treated as malformed: the request is retried once on a new
// connection, after a second browse, and then the call fails.
TEST_F(AppLinkTest, AnswerThatIsNotAnObjectIsRetriedOnceThenFails)
{
    phone.answer(QStringLiteral("get_project"), {{"raw", "[\"not an object\"]"}});
    AppLink link;
    EXPECT_EQ(failureOf(link.call(QStringLiteral("get_project"), Json::object())).toStdString(), "ข้อมูลผิดรูปแบบ");
    auto first = takeRequest(phone), second = takeRequest(phone);
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first)["id"], 1);
    EXPECT_EQ((*second)["id"], 2);
    EXPECT_NE((*first)["conn"], (*second)["conn"]);  // the request went again on a new connection
    EXPECT_EQ(fake.browses, 2);
    // After the second malformed answer the channel is dropped.
    EXPECT_FALSE(link.channel);
}

// The three calls are awaited in a different order from the one they started in. They still go out
// in start order with ids 1 to 3 over one link, and each result matches its own call.
TEST_F(AppLinkTest, ConcurrentCallsAreServedOneAtATime)
{
    phone.answer(QStringLiteral("first"), {{"result", "หนึ่ง"}});
    phone.answer(QStringLiteral("second"), {{"result", "สอง"}});
    phone.answer(QStringLiteral("third"), {{"error", "สาม"}});
    AppLink link;
    // All three start before any is awaited.
    auto a = link.call(QStringLiteral("first"), Json::object());
    auto b = link.call(QStringLiteral("second"), Json::object());
    auto c = link.call(QStringLiteral("third"), Json::object());
    // Awaiting the third call first still yields its own refusal text, not the answer to another
    // call.
    EXPECT_EQ(run(std::move(c)).toStdString(), "ทำไม่ได้: สาม");
    EXPECT_EQ(run(std::move(a)).toStdString(), "หนึ่ง");
    EXPECT_EQ(run(std::move(b)).toStdString(), "สอง");
    ASSERT_TRUE(phone.sync());
    EXPECT_EQ(fake.browses, 1);
    EXPECT_EQ(phone.count(QStringLiteral("link")), 1);
    const char *order[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        auto request = takeRequest(phone);
        ASSERT_TRUE(request);
        EXPECT_EQ((*request)["method"], order[i]);
        EXPECT_EQ((*request)["id"], i + 1);
    }
}

} // namespace
