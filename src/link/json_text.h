#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// Every JSON value outside the views: exact numbers, keys kept in order.
using Json = nlohmann::ordered_json;

// Helpers for reading JSON from peers leniently.
namespace JsonText {
// Parses bytes; none when they are not a JSON object.
std::optional<Json> object(const QByteArray &bytes);
// The text under key, when it holds a text.
std::optional<QString> text(const Json &object, const char *key);
// The boolean under key, when it holds one.
std::optional<bool> flag(const Json &object, const char *key);
QString toQString(const Json &textValue);
std::string utf8(const QString &text);
// Strict standard Base64 (with padding); none when the text is not exactly that.
std::optional<QByteArray> base64(const QString &text);
} // namespace JsonText
