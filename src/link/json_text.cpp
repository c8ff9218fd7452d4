/*
 * Reads values out of peer JSON without throwing on bad input: every helper returns an empty
 * optional when the shape or type is wrong. base64 accepts only the exact canonical encoding of
 * its bytes.
 */
#include "json_text.h"

namespace JsonText {

std::optional<Json> object(const QByteArray &bytes)
{
    // The non-throwing parse: with allow_exceptions false, invalid input gives a discarded value
    // instead of an exception.
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::optional<QString> text(const Json &object, const char *key)
{
    // A value that is not an object has no keys, so it reads as absent.
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return toQString(*it);
}

std::optional<bool> flag(const Json &object, const char *key)
{
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

QString toQString(const Json &textValue)
{
    // Precondition: textValue must hold a string, since get_ref throws on any other type; text()
    // checks is_string before calling this.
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
    // AbortOnBase64DecodingErrors makes any invalid character a failure instead of being skipped.
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                       QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    // Strict: only the canonical encoding of those bytes (padding present,
    // no stray characters, non-Latin-1 input rejected above by re-encoding).
    if (QString::fromLatin1(result.decoded.toBase64()) != text) return std::nullopt;
    return result.decoded;
}

} // namespace JsonText
