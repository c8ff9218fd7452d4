#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>

#include "json_text.h"

#include <optional>

// The link's fixed values and small pure helpers; the phone app uses the same
// bytes.
namespace LinkWire {

inline constexpr int keySize = 32;
inline constexpr int nonceSize = 16;

// HKDF inputs shared with every peer of the link.
inline constexpr char codeSalt[] = "quillora-link-pair-v1";   // 21 bytes
inline constexpr char codeLabel[] = "code";                   // 4 bytes
inline constexpr char clientToServerLabel[] = "quillora-link-c2s"; // 17 bytes
inline constexpr char serverToClientLabel[] = "quillora-link-s2c"; // 17 bytes

// "ABCDEFGHJKMNPQRSTUVWXYZ23456789": no I, L, O, 0 or 1.
const QList<QChar> &alphabet();

// The 12-character pairing code in a typed text, or none.
std::optional<QString> normalize(const QString &typed);

// 32-byte key derived from a normalised pairing code.
QByteArray codeKey(const QString &code);

struct SessionKeys {
    QByteArray c2s;
    QByteArray s2c;
};
SessionKeys sessionKeys(const QByteArray &secret, const QByteArray &clientNonce, const QByteArray &serverNonce);

// 16 bytes from the system's secure random generator.
QByteArray newNonce();

// Compact JSON of an object; "{}" for anything the writer refuses.
QByteArray json(const Json &object);

} // namespace LinkWire
