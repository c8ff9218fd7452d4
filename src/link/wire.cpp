#include "wire.h"

#include "crypto.h"
#include "text.h"

namespace LinkWire {

const QList<QChar> &alphabet()
{
    static const QList<QChar> chars = [] {
        QList<QChar> list;
        for (QChar c : QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789")) list.append(c);
        return list;
    }();
    return chars;
}

std::optional<QString> normalize(const QString &typed)
{
    // Full case mapping first (ß becomes SS), then keep every user-perceived
    // character that is exactly one alphabet character: "A" with a combining
    // mark is one cluster and is dropped, look-alikes are never mapped.
    const QString upper = typed.toUpper();
    QString code;
    LinkText::Clusters clusters(upper);
    qsizetype start = 0;
    for (qsizetype end = clusters.next(); end != -1; end = clusters.next()) {
        if (end - start == 1 && alphabet().contains(upper.at(start))) code.append(upper.at(start));
        start = end;
    }
    if (code.size() != 12) return std::nullopt;
    return code;
}

QByteArray codeKey(const QString &code)
{
    return Crypto::hkdfSha256(code.toUtf8(), QByteArray(codeSalt), QByteArray(codeLabel), keySize);
}

SessionKeys sessionKeys(const QByteArray &secret, const QByteArray &clientNonce, const QByteArray &serverNonce)
{
    const QByteArray salt = clientNonce + serverNonce;
    return {Crypto::hkdfSha256(secret, salt, QByteArray(clientToServerLabel), keySize),
            Crypto::hkdfSha256(secret, salt, QByteArray(serverToClientLabel), keySize)};
}

QByteArray newNonce() { return Crypto::randomBytes(nonceSize); }

QByteArray json(const Json &object)
{
    if (!object.is_object()) return QByteArrayLiteral("{}");
    try {
        const std::string text = object.dump();
        return QByteArray(text.data(), qsizetype(text.size()));
    } catch (const Json::exception &) {
        // Invalid UTF-8 in a text, for example.
        return QByteArrayLiteral("{}");
    }
}

} // namespace LinkWire
