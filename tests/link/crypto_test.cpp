/*
 * Tests the Crypto helpers against fixed vectors. HKDF-SHA256 output is compared in hex.
 * ChaCha20-Poly1305 seal must return the box as nonce, ciphertext and tag, and open must give the
 * plaintext back only when key, associated data and every byte match. Boxes shorter than the
 * 28-byte nonce-and-tag overhead are refused, and randomBytes returns the requested length.
 */
#include "link/crypto.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

TEST(Crypto, HkdfSha256MatchesRfc5869Case1)
{
    // Inputs: a 22-byte key of 0x0b, a 13-byte salt and 10 bytes of info, asking for 42 bytes of
    // output.
    const QByteArray okm = Crypto::hkdfSha256(QByteArray(22, '\x0b'), hex("000102030405060708090a0b0c"),
                                              hex("f0f1f2f3f4f5f6f7f8f9"), 42);
    EXPECT_EQ(okm.toHex(), QByteArray("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
}

struct Rfc8439 {
    QByteArray key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    QByteArray nonce = hex("070000004041424344454647");
    QByteArray aad = hex("50515253c0c1c2c3c4c5c6c7");
    QByteArray plaintext = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
                           "sunscreen would be it.";
    QByteArray ciphertext = hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
                                "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
                                "3ff4def08e4b7a9de576d26586cec64b6116");
    QByteArray tag = hex("1ae10b594f09e26a7e902ecbd0600691");
};

TEST(Crypto, ChaChaPolySealMatchesRfc8439Section282)
{
    const Rfc8439 v;
    // The box starts with the nonce, so the expected value is nonce, then ciphertext, then the
    // 16-byte tag.
    EXPECT_EQ(Crypto::seal(v.key, v.nonce, v.plaintext, v.aad).toHex(), (v.nonce + v.ciphertext + v.tag).toHex());
}

TEST(Crypto, ChaChaPolyOpenMatchesRfc8439AndRejectsTampering)
{
    const Rfc8439 v;
    const QByteArray box = v.nonce + v.ciphertext + v.tag;
    EXPECT_EQ(Crypto::open(v.key, box, v.aad), std::optional<QByteArray>(v.plaintext));

    QByteArray flipped = box;
    // Byte 20 is past the 12-byte nonce, so the flip changes ciphertext and the tag check must
    // fail.
    flipped[20] = char(flipped[20] ^ 1);
    EXPECT_EQ(Crypto::open(v.key, flipped, v.aad), std::nullopt);
    EXPECT_EQ(Crypto::open(v.key, box), std::nullopt) << "missing associated data must not authenticate";
    EXPECT_EQ(Crypto::open(QByteArray(32, 'k'), box, v.aad), std::nullopt);
}

TEST(Crypto, OpenRefusesBoxesTooShortForNonceAndTag)
{
    const QByteArray key(32, '\x01');
    // Sealing nothing yields only nonce and tag: 12 + 16 = 28 bytes, which is Crypto::overhead.
    // Opening it gives an empty payload, while 27 bytes or none give nullopt.
    const QByteArray empty = Crypto::seal(key, QByteArray(12, '\0'), {});
    ASSERT_EQ(empty.size(), Crypto::overhead);
    EXPECT_EQ(Crypto::open(key, empty), std::optional<QByteArray>(QByteArray()));
    EXPECT_EQ(Crypto::open(key, empty.first(27)), std::nullopt);
    EXPECT_EQ(Crypto::open(key, {}), std::nullopt);
}

TEST(Crypto, RandomBytesHaveTheAskedLengthAndDiffer)
{
    const QByteArray a = Crypto::randomBytes(16), b = Crypto::randomBytes(16);
    EXPECT_EQ(a.size(), 16);
    // Two 16-byte draws matching by chance is not a practical concern, so any match points at the
    // generator.
    EXPECT_NE(a, b);
}

} // namespace
