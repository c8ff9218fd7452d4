#pragma once

#include <QByteArray>
#include <optional>

// The link's primitives, through OpenSSL's EVP interfaces.
namespace Crypto {

QByteArray hkdfSha256(const QByteArray &ikm, const QByteArray &salt, const QByteArray &info, int length);

// ChaCha20-Poly1305 combined form: 12-byte nonce, ciphertext, 16-byte tag.
inline constexpr int nonceLength = 12;
inline constexpr int tagLength = 16;
inline constexpr int overhead = nonceLength + tagLength;
QByteArray seal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext, const QByteArray &aad = {});
// The same, appended to out without an intermediate buffer (large frames).
void sealAppend(QByteArray &out, const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext);
// None when the box is too short or does not authenticate.
std::optional<QByteArray> open(const QByteArray &key, QByteArray combined, const QByteArray &aad = {});

QByteArray randomBytes(int count);

} // namespace Crypto
