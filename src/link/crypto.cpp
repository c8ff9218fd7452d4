/*
 * Wraps OpenSSL's EVP interfaces for HKDF-SHA256 key derivation, ChaCha20-Poly1305 sealing and
 * opening, and random bytes. seal and sealAppend both size the buffer first and let sealTo write
 * the nonce, ciphertext and tag straight into it; open undoes this in place in its own buffer.
 * Setup or sealing failures throw std::runtime_error, while open reports every failure as an empty
 * optional.
 */
#include "crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace Crypto {
namespace {

// Lets unique_ptr release each OpenSSL object with its matching free function.
template <typename T, void (*F)(T *)>
struct Deleter {
    void operator()(T *p) const { F(p); }
};
using KdfPtr = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF, EVP_KDF_free>>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX, EVP_KDF_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;

// OpenSSL takes non-const pointers, even for inputs.
unsigned char *bytes(const QByteArray &a) { return reinterpret_cast<unsigned char *>(const_cast<char *>(a.constData())); }

[[noreturn]] void fail(const char *what) { throw std::runtime_error(std::string("OpenSSL: ") + what); }

const EVP_CIPHER *chacha()
{
    // Looked up once and reused by every seal and open.
    static const EVP_CIPHER *cipher = EVP_chacha20_poly1305();
    return cipher;
}

} // namespace

QByteArray hkdfSha256(const QByteArray &ikm, const QByteArray &salt, const QByteArray &info, int length)
{
    // The fetched algorithm lives for the whole program; only the context is made per call.
    static KdfPtr kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) fail("HKDF unavailable");
    KdfCtxPtr ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) fail("HKDF context");
    // A writable array, because the parameter constructor takes a non-const char pointer.
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, bytes(ikm), size_t(ikm.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, bytes(salt), size_t(salt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, bytes(info), size_t(info.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(length, Qt::Uninitialized);
    if (EVP_KDF_derive(ctx.get(), bytes(out), size_t(length), params) != 1) fail("HKDF derive");
    return out;
}

namespace {
void sealTo(char *dest, const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext, const QByteArray &aad)
{
    // Throws before anything is written to dest, so a bad key never leaves a partial box.
    if (key.size() != 32 || nonce.size() != nonceLength) fail("bad key or nonce size");
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex2(ctx.get(), chacha(), bytes(key), bytes(nonce), nullptr) != 1) fail("seal init");
    // Layout at dest: nonce, then ciphertext, then tag; for a 100-byte plaintext, bytes 0–11,
    // 12–111 and 112–127, which is 100 + overhead.
    std::memcpy(dest, nonce.constData(), nonceLength);
    auto *cipher = reinterpret_cast<unsigned char *>(dest) + nonceLength;
    int len = 0;
    // AAD is fed with no output buffer; an empty one is skipped.
    if (!aad.isEmpty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int(aad.size())) != 1) fail("seal aad");
    len = 0;
    if (!plaintext.isEmpty() && EVP_EncryptUpdate(ctx.get(), cipher, &len, bytes(plaintext), int(plaintext.size())) != 1)
        fail("seal");
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + len, &tail) != 1) fail("seal final");
    // The ciphertext is as long as the plaintext, so the tag starts plaintext.size() bytes after
    // the nonce.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, tagLength, cipher + plaintext.size()) != 1) fail("seal tag");
}
} // namespace

QByteArray seal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext, const QByteArray &aad)
{
    QByteArray out(nonceLength + plaintext.size() + tagLength, Qt::Uninitialized);
    sealTo(out.data(), key, nonce, plaintext, aad);
    return out;
}

void sealAppend(QByteArray &out, const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext)
{
    const qsizetype at = out.size();
    // Bytes already in out, such as a frame's length header, stay in front of the box.
    out.resize(at + overhead + plaintext.size());
    sealTo(out.data() + at, key, nonce, plaintext, {});
}

std::optional<QByteArray> open(const QByteArray &key, QByteArray combined, const QByteArray &aad)
{
    // Anything under 28 bytes cannot hold a nonce and a tag.
    if (key.size() != 32 || combined.size() < overhead) return std::nullopt;
    const qsizetype textLength = combined.size() - overhead;
    // Decrypted in place: a large frame needs no second buffer.
    auto *box = reinterpret_cast<unsigned char *>(combined.data());
    unsigned char *text = box + nonceLength;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex2(ctx.get(), chacha(), bytes(key), box, nullptr) != 1) return std::nullopt;
    int len = 0;
    if (!aad.isEmpty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int(aad.size())) != 1) return std::nullopt;
    len = 0;
    // Plaintext overwrites the ciphertext in the same buffer.
    if (textLength > 0 && EVP_DecryptUpdate(ctx.get(), text, &len, text, int(textLength)) != 1) return std::nullopt;
    // The tag must be set before the final call, which is where it is checked.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, tagLength, text + textLength) != 1) return std::nullopt;
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), text + len, &tail) != 1) return std::nullopt;
    // Drop the tag, then the nonce: a 128-byte box leaves its 100 plaintext bytes.
    combined.truncate(nonceLength + textLength);
    combined.remove(0, nonceLength);
    return combined;
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // A count of 0 gives an empty array without calling RAND_bytes.
    if (count > 0 && RAND_bytes(bytes(out), count) != 1) fail("random bytes");
    return out;
}

} // namespace Crypto
