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

namespace JsonText {

std::optional<Json> object(const QByteArray &bytes)
{
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::optional<QString> text(const Json &object, const char *key)
{
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return toQString(*it);
}

QString toQString(const Json &textValue)
{
    const auto &s = textValue.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

std::optional<QByteArray> base64(const QString &text)
{
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                       QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    // Strict: only the canonical encoding of those bytes (padding present,
    // no stray characters, non-Latin-1 input rejected above by re-encoding).
    if (QString::fromLatin1(result.decoded.toBase64()) != text) return std::nullopt;
    return result.decoded;
}

} // namespace JsonText
