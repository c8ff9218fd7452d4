/*
 * Checks the link's wire helpers against fixed expectations. Typed codes are normalized to 12
 * characters of a 31-character alphabet, or to none. Code and session keys are pinned to fixed
 * bytes so that every peer derives the same keys. The tests also cover fresh nonces, compact JSON,
 * strict base64 and object parsing. A race confirms that only one of many threads can claim a
 * Once, and a last test covers how exceptions become messages.
 */
#include "link/error.h"
#include "link/wire.h"
#include "link/once.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// One typed code paired with the normalized code expected from it, or nullopt when it must be
// rejected.
struct NormalizeCase {
    const char *typed;
    std::optional<QString> expected;
};

class Normalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, KeepsOnlyAlphabetCharacters)
{
    // The typed text is streamed into any failure so the failing case can be seen.
    EXPECT_EQ(LinkWire::normalize(QString::fromUtf8(GetParam().typed)), GetParam().expected) << GetParam().typed;
}

INSTANTIATE_TEST_SUITE_P(
    TypedCodes, Normalize,
    ::testing::Values(
        NormalizeCase{"ABCD-EFGH-JKMN", "ABCDEFGHJKMN"}, NormalizeCase{"abcd-efgh-jkmn", "ABCDEFGHJKMN"},
        NormalizeCase{"abcd efgh jkmn", "ABCDEFGHJKMN"}, NormalizeCase{"ABCDEFGHJKMN", "ABCDEFGHJKMN"},
        NormalizeCase{" AbCd\tEfGh\nJkMn ", "ABCDEFGHJKMN"},
        // I and L are dropped, leaving 10.
        NormalizeCase{"ABCD-EFGH-IJKL", std::nullopt},
        // A zero is dropped, never read as O.
        NormalizeCase{"0ABCD-EFGH-JKMN", "ABCDEFGHJKMN"}, NormalizeCase{"ABCD-EFGH-JKMO", std::nullopt},
        NormalizeCase{"ABCD-EFGH-JKMNP", std::nullopt}, NormalizeCase{"", std::nullopt},
        NormalizeCase{"----", std::nullopt},
        // ß upper-cases to the two letters SS.
        NormalizeCase{"ABCD-EFGH-JKß", "ABCDEFGHJKSS"},
        // "A" with a combining acute is one user-perceived character: dropped.
        NormalizeCase{"ABCD-EFGH-JKMNA\xCC\x81", "ABCDEFGHJKMN"},
        // Full-width and Thai characters are other characters, not look-alikes.
        NormalizeCase{"ＡBCD-EFGH-JKMNP", "BCDEFGHJKMNP"}, NormalizeCase{"กABCD-EFGH-JKMN", "ABCDEFGHJKMN"},
        NormalizeCase{"23456789ABCD", "23456789ABCD"}));

// N plus a combining acute forms one cluster, so the whole cluster is dropped, leaving ABCDEFGHJKM
// (11), which is rejected.
TEST(Normalize, ElevenLeftAfterCombiningMarkIsNone)
{
    EXPECT_EQ(LinkWire::normalize(QString::fromUtf8("ABCD-EFGH-JKMN\xCC\x81")), std::nullopt);
}

// The alphabet has no I, L, O, 0 or 1, so 23 letters and 8 digits make 31.
TEST(Alphabet, HasThirtyOneDistinctCharactersWithoutLookAlikes)
{
    const auto &a = LinkWire::alphabet();
    ASSERT_EQ(a.size(), 31);
    EXPECT_EQ(QString(a.constData(), a.size()), QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789"));
}

TEST(WireValues, LabelsHaveTheirFixedLengths)
{
    // sizeof a string literal counts its terminating NUL, so subtracting one gives the label's
    // length.
    EXPECT_EQ(sizeof LinkWire::codeSalt - 1, 21u);
    EXPECT_EQ(sizeof LinkWire::codeLabel - 1, 4u);
    EXPECT_EQ(sizeof LinkWire::clientToServerLabel - 1, 17u);
    EXPECT_EQ(sizeof LinkWire::serverToClientLabel - 1, 17u);
}

// The pinned hex ties the derivation to fixed output, so a change to the salt, label or hash
// breaks this test.
TEST(CodeKey, IsStableThirtyTwoBytesAndDependsOnTheCode)
{
    const QByteArray a = LinkWire::codeKey("ABCDEFGHJKMN");
    EXPECT_EQ(a.size(), 32);
    EXPECT_EQ(a, LinkWire::codeKey("ABCDEFGHJKMN"));
    EXPECT_NE(a, LinkWire::codeKey("ABCDEFGHJKMP"));
    // Pinned (computed independently) so that every peer derives the same bytes.
    EXPECT_EQ(a.toHex(), QByteArray("b8045b43d4fd5e2547659a8ef1a39d443401d91e8ee588ca1f62dd3bd2a65a0d"));
}

// A fixed secret and two 16-byte nonces give repeatable keys; swapping the nonces must change both
// directions.
TEST(SessionKeys, DependOnNonceOrderAndDirection)
{
    const QByteArray secret(32, '\x07'), client(16, 'c'), server(16, 's');
    const auto keys = LinkWire::sessionKeys(secret, client, server);
    const auto swapped = LinkWire::sessionKeys(secret, server, client);
    EXPECT_EQ(keys.c2s.size(), 32);
    EXPECT_EQ(keys.s2c.size(), 32);
    EXPECT_NE(keys.c2s, keys.s2c);
    // Salt is the client nonce then the server nonce (computed independently).
    EXPECT_EQ(keys.c2s.toHex(), QByteArray("eaa04d41b8e44448f4b7cf9cdc15cc35b7bd6b9db2b9af86be739bbc5446dbb7"));
    EXPECT_EQ(keys.s2c.toHex(), QByteArray("642add19026c87584ccb8942bde0c08880b7e35fe0b4cac59477a8df4e2c92cc"));
    EXPECT_NE(keys.c2s, swapped.c2s);
    EXPECT_NE(keys.s2c, swapped.s2c);
    const auto again = LinkWire::sessionKeys(secret, client, server);
    EXPECT_EQ(keys.c2s, again.c2s);
    // A secret differing only in its fill byte must give a different key.
    EXPECT_NE(keys.c2s, LinkWire::sessionKeys(QByteArray(32, '\x08'), client, server).c2s);
}

TEST(Nonce, IsSixteenFreshBytes)
{
    const QByteArray a = LinkWire::newNonce(), b = LinkWire::newNonce();
    EXPECT_EQ(a.size(), 16);
    // Two random 16-byte draws match with a chance of 2^-128, so equality means the nonces are not
    // fresh.
    EXPECT_NE(a, b);
}

// Output has no spaces, keeps non-ASCII text as UTF-8, and becomes "{}" when the value cannot be
// written or is not an object.
TEST(JsonEncoding, CompactAndFallsBackToEmptyObject)
{
    EXPECT_EQ(LinkWire::json(Json::object()), QByteArray("{}"));
    EXPECT_EQ(LinkWire::json(Json{{"id", 1}, {"method", "get_project"}, {"params", Json::object()}}),
              QByteArray(R"({"id":1,"method":"get_project","params":{}})"));
    EXPECT_EQ(LinkWire::json(Json{{"text", "ไทย"}}), QByteArray(R"({"text":"ไทย"})"));
    // A text that is not UTF-8 cannot be written.
    EXPECT_EQ(LinkWire::json(Json{{"bad", std::string("\xff\xfe")}}), QByteArray("{}"));
    // An array is not an object, so it also falls back to "{}".
    EXPECT_EQ(LinkWire::json(Json::array()), QByteArray("{}"));
}

// Only standard-alphabet, padded text whose unused trailing bits are zero decodes; empty text
// decodes to an empty array, not to none.
TEST(StrictBase64, AcceptsOnlyCanonicalPaddedText)
{
    struct Case { const char *text; std::optional<QByteArray> bytes; } cases[] = {
        {"AAECAw==", QByteArray::fromHex("00010203")},
        {"AAECAw", std::nullopt},        // padding missing
        {"AAEC Aw==", std::nullopt},     // stray space
        {"AAECAx==", std::nullopt},      // non-zero trailing bits
        {"AA-_", std::nullopt},          // URL alphabet
        {"", QByteArray()},
        {"ไทย", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(JsonText::base64(QString::fromUtf8(c.text)), c.bytes) << c.text;
}

TEST(JsonObject, ParsesOnlyObjects)
{
    EXPECT_TRUE(JsonText::object(R"({"a":1})"));
    // Non-objects, unclosed braces, empty input, trailing content after an object, and invalid
    // UTF-8 must all be refused.
    for (const char *bad : {"[1]", "\"x\"", "{", "", "{} {}", "\xff"}) EXPECT_FALSE(JsonText::object(bad)) << bad;
    const Json o = *JsonText::object(R"({"t":"x","n":3})");
    EXPECT_EQ(JsonText::text(o, "t"), std::optional<QString>("x"));
    // A number under a text key gives none, just as a missing key does.
    EXPECT_EQ(JsonText::text(o, "n"), std::nullopt);
    EXPECT_EQ(JsonText::text(o, "missing"), std::nullopt);
}

// Each of 50 rounds starts 8 threads on one Once; exactly one claim may succeed.
TEST(OnceGuard, ExactlyOneOfManyRacingCompletionsActs)
{
    for (int round = 0; round < 50; ++round) {
        Once once;
        std::atomic<int> acted{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                // Spins until all threads are created so they call claim as close together as
                // possible.
                while (!go) {}
                if (once.claim()) ++acted;
            });
        go = true;
        for (auto &t : threads) t.join();
        // ASSERT stops at the first round that breaks the rule, so later rounds do not pile up
        // failures.
        ASSERT_EQ(acted, 1);
    }
}

// A LinkError yields its own text, and any other std::exception yields its what() text.
TEST(Errors, DescribeKeepsLinkErrorTextAndOtherwiseThePlatformText)
{
    EXPECT_EQ(describe(std::make_exception_ptr(LinkError("ต่อไม่ทันเวลา"))), QStringLiteral("ต่อไม่ทันเวลา"));
    EXPECT_EQ(describe(std::make_exception_ptr(std::runtime_error("No such file"))), QStringLiteral("No such file"));
}

} // namespace
