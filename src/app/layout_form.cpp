/*
 * Turns JSON into layout items, parts, options and forms, writes a form back as JSON, and applies
 * edits that QML sends by field name. Readers are lenient field by field: a missing or wrongly
 * typed optional field takes a default, while a missing id (or, for a form, a missing parts array)
 * rejects the whole element. The LayoutEdit setters accept only a QVariant of the matching type;
 * otherwise they leave the target unchanged and return false. wire writes exactly the fields those
 * setters can change, plus id and name.
 */
#include "layout_form.h"

#include <cmath>

namespace {

// Bounds a part gets for its size slider when its JSON leaves out min or max.
constexpr double smallestScale = 0.1;
constexpr double largestScale = 3.0;

QString textOr(const Json &object, const char *key, const QString &fallback)
{
    return JsonText::text(object, key).value_or(fallback);
}

bool flagOr(const Json &object, const char *key, bool fallback)
{
    return JsonText::flag(object, key).value_or(fallback);
}

// Any JSON number, whole or not; a text or a number too large for a double
// counts as missing.
double numberOr(const Json &object, const char *key, double fallback)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return fallback;
    const double value = it->get<double>();
    return std::isfinite(value) ? value : fallback;
}

QList<LayoutOption> options(const Json &object, const char *key)
{
    QList<LayoutOption> out;
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return out;
    // Bad elements are dropped one at a time, so one malformed option does not empty the list.
    for (const Json &element : *it)
        if (std::optional<LayoutOption> option = LayoutJson::option(element)) out.append(std::move(*option));
    return out;
}

// What QML hands over for a number: a double, or an int from a whole-number
// control.
std::optional<double> finiteNumber(const QVariant &value)
{
    // Strings, bools and null give nullopt even when they could be converted, so a text such as
    // "3" never becomes a number.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double number = value.toDouble();
        if (std::isfinite(number)) return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

template <typename T>
bool put(T &field, const std::optional<T> &value)
{
    // An empty value leaves the field untouched and returns false, which is how the setters report
    // a refused edit.
    if (!value) return false;
    field = *value;
    return true;
}

std::optional<QString> textValue(const QVariant &value)
{
    // Only a real string counts; a number is not turned into text.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<bool> flagValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

} // namespace

namespace LayoutJson {

std::optional<LayoutItem> item(const Json &element)
{
    if (!element.is_object()) return std::nullopt;
    std::optional<QString> id = JsonText::text(element, "id");
    std::optional<QString> name = JsonText::text(element, "name");
    // id and name are required; parts and preview may be missing.
    if (!id || !name) return std::nullopt;
    LayoutItem out{.id = std::move(*id), .name = std::move(*name), .parts = {}, .preview = std::nullopt};
    // A list with anything but texts in it is not a list of names.
    auto parts = element.find("parts");
    if (parts != element.end() && parts->is_array()) {
        QStringList names;
        bool allTexts = true;
        for (const Json &entry : *parts) {
            if (!entry.is_string()) {
                allTexts = false;
                break;
            }
            names.append(JsonText::toQString(entry));
        }
        // For example, ["a", 1] leaves parts empty rather than keeping "a".
        if (allTexts) out.parts = std::move(names);
    }
    if (std::optional<QString> preview = JsonText::text(element, "preview")) out.preview = JsonText::base64(*preview);
    return out;
}

std::optional<LayoutPart> part(const Json &element)
{
    if (!element.is_object()) return std::nullopt;
    std::optional<QString> id = JsonText::text(element, "key");
    if (!id) return std::nullopt;
    LayoutPart out;
    // The label falls back to the key, so it must be read before the next line moves id out.
    out.label = textOr(element, "label", *id);
    out.id = std::move(*id);
    out.on = flagOr(element, "on", false);
    // The defaults are LayoutPart's own starting values, so a missing coordinate or scale keeps
    // them.
    out.x = numberOr(element, "x", out.x);
    out.y = numberOr(element, "y", out.y);
    out.scale = numberOr(element, "scale", out.scale);
    out.min = numberOr(element, "min", smallestScale);
    // Kept as sent, also when max is not above min: the size slider gives
    // such a part a range of its own (LayoutStage::scaleRange).
    out.max = numberOr(element, "max", largestScale);
    out.movable = flagOr(element, "movable", true);
    out.note = JsonText::text(element, "note");
    return out;
}

std::optional<LayoutOption> option(const Json &element)
{
    if (!element.is_object()) return std::nullopt;
    std::optional<QString> id = JsonText::text(element, "id");
    if (!id) return std::nullopt;
    QString name = textOr(element, "name", *id);
    return LayoutOption{std::move(*id), std::move(name)};
}

std::optional<LayoutForm> form(const Json &object, bool saved)
{
    if (!object.is_object()) return std::nullopt;
    std::optional<QString> id = JsonText::text(object, "id");
    auto parts = object.find("parts");
    if (!id || parts == object.end() || !parts->is_array()) return std::nullopt;
    LayoutForm out;
    out.id = std::move(*id);
    out.name = textOr(object, "name", QString());
    for (const Json &element : *parts) {
        // A non-object in parts rejects the whole form, while an object without a key is only
        // skipped by part().
        if (!element.is_object()) return std::nullopt;
        if (std::optional<LayoutPart> p = part(element)) out.parts.append(std::move(*p));
    }
    // A missing or non-object headline reads as an empty object, so each headline field keeps
    // LayoutForm's default.
    const Json none = Json::object();
    auto found = object.find("headline");
    const Json &headline = found != object.end() && found->is_object() ? *found : none;
    out.text = textOr(headline, "text", out.text);
    out.look = textOr(headline, "look", out.look);
    out.move = textOr(headline, "move", out.move);
    out.mode = textOr(headline, "mode", out.mode);
    out.seconds = numberOr(headline, "seconds", out.seconds);
    out.looks = options(object, "looks");
    out.moves = options(object, "moves");
    // saved comes from the caller, not from the JSON.
    out.saved = saved;
    return out;
}

Json wire(const LayoutForm &form)
{
    Json parts = Json::array();
    for (const LayoutPart &p : form.parts) {
        // Only key, on, x, y and scale go out; label, min, max, movable and note are read but
        // never written back.
        Json one = {{"key", JsonText::utf8(p.id)}, {"on", p.on}, {"x", p.x}, {"y", p.y}, {"scale", p.scale}};
        parts.push_back(std::move(one));
    }
    Json headline = {
        {"text", JsonText::utf8(form.text)}, {"look", JsonText::utf8(form.look)},   {"move", JsonText::utf8(form.move)},
        {"mode", JsonText::utf8(form.mode)}, {"seconds", form.seconds},
    };
    Json out = Json::object();
    out["id"] = JsonText::utf8(form.id);
    out["name"] = JsonText::utf8(form.name);
    out["parts"] = std::move(parts);
    out["headline"] = std::move(headline);
    return out;
}

} // namespace LayoutJson

namespace LayoutEdit {

bool setField(LayoutForm &form, const QString &field, const QVariant &value)
{
    // An unknown field name returns false, just as a wrongly typed value does; either way the form
    // is unchanged.
    if (field == QLatin1String("name")) return put(form.name, textValue(value));
    if (field == QLatin1String("text")) return put(form.text, textValue(value));
    if (field == QLatin1String("look")) return put(form.look, textValue(value));
    if (field == QLatin1String("move")) return put(form.move, textValue(value));
    if (field == QLatin1String("mode")) return put(form.mode, textValue(value));
    // seconds accepts an int from a whole-number control as well as a double, but not NaN or
    // infinity.
    if (field == QLatin1String("seconds")) return put(form.seconds, finiteNumber(value));
    return false;
}

bool setPartField(LayoutPart &part, const QString &field, const QVariant &value)
{
    // on needs an actual bool; 1 or "true" is refused.
    if (field == QLatin1String("on")) return put(part.on, flagValue(value));
    if (field == QLatin1String("x")) return put(part.x, finiteNumber(value));
    if (field == QLatin1String("y")) return put(part.y, finiteNumber(value));
    if (field == QLatin1String("scale")) return put(part.scale, finiteNumber(value));
    return false;
}

} // namespace LayoutEdit
