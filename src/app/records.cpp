/*
 * Hashing and QML views for the window's value records. Each qHash combines every field that the
 * record's defaulted equality compares, so equal records hash alike. Nested lists and optionals go
 * through the helpers below. RecordView::of builds one QVariantMap per record. Nested record lists
 * go through RecordView::list, which calls the matching of for each item, so groups and forms
 * arrive in QML as maps holding lists of maps.
 */
#include "records.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

template <typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    // The true or false marker lets an absent value hash differently from a present one.
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}

template <typename T>
size_t hashList(const QList<T> &items, size_t seed)
{
    // This uses the element overloads below, so the order of the items changes the hash.
    return qHashRange(items.begin(), items.end(), seed);
}

QVariant jsonValue(const Json &value)
{
    // Wrapped in a list so that scalars parse as well.
    const Json wrapped = Json::array({value});
    // The QVariant comes from QJsonValue::toVariant, so JSON objects reach QML as QVariantMap and
    // arrays as QVariantList.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(wrapped.dump()));
    return doc.array().first().toVariant();
}

} // namespace

size_t qHash(const ProjectRow &r, size_t seed) noexcept
{
    // These are the same fields in the same order that the defaulted operator== compares.
    return qHashMulti(seed, r.id, r.line, r.open, r.name, r.length, r.detail, r.stamp, r.hasPoster);
}

size_t qHash(const TemplateItem &t, size_t seed) noexcept
{
    return qHashMulti(seed, t.id, t.name, t.blurb, t.meta, t.chips, t.lite, t.mine);
}

size_t qHash(const TemplateGroup &g, size_t seed) noexcept
{
    // The item list is first folded into a single value with the same seed, then combined with the
    // name.
    return qHashMulti(seed, g.name, hashList(g.items, seed));
}

size_t qHash(const MyTemplate &t, size_t seed) noexcept
{
    return qHashMulti(seed, t.id, t.name, t.about);
}

size_t qHash(const LayoutItem &l, size_t seed) noexcept
{
    // The preview bytes take part only through the presence marker and their value.
    return qHashMulti(seed, l.id, l.name, l.parts, hashOptional(l.preview, seed));
}

size_t qHash(const LayoutPart &p, size_t seed) noexcept
{
    return qHashMulti(seed, p.id, p.label, p.on, p.x, p.y, p.scale, p.min, p.max, p.movable, hashOptional(p.note, seed));
}

size_t qHash(const LayoutOption &o, size_t seed) noexcept
{
    return qHashMulti(seed, o.id, o.name);
}

size_t qHash(const LayoutForm &f, size_t seed) noexcept
{
    return qHashMulti(seed, f.id, f.name, hashList(f.parts, seed), f.text, f.look, f.move, f.mode, f.seconds,
                      hashList(f.looks, seed), hashList(f.moves, seed), f.saved);
}

namespace RecordView {

QVariantMap of(const ProjectRow &r)
{
    return {{"id", r.id},       {"line", r.line},     {"open", r.open},   {"name", r.name},
            {"length", r.length}, {"detail", r.detail}, {"stamp", r.stamp}, {"hasPoster", r.hasPoster}};
}

QVariantMap of(const CaptionQuestion &q)
{
    // The id is written without braces, so QML sees a plain UUID string.
    QVariantMap map{{"id", q.id.toString(QUuid::WithoutBraces)}, {"text", q.text}};
    // accept and reject are keys only when present, and their JSON becomes ordinary QML values.
    if (q.accept) map.insert("accept", jsonValue(*q.accept));
    if (q.reject) map.insert("reject", jsonValue(*q.reject));
    return map;
}

QVariantMap of(const TemplateItem &t)
{
    return {{"id", t.id},     {"name", t.name},   {"blurb", t.blurb}, {"meta", t.meta},
            {"chips", t.chips}, {"lite", t.lite}, {"mine", t.mine}};
}

QVariantMap of(const TemplateGroup &g)
{
    // The items are nested maps, built by of(const TemplateItem &) through list.
    return {{"name", g.name}, {"items", list(g.items)}};
}

QVariantMap of(const MyTemplate &t)
{
    return {{"id", t.id}, {"name", t.name}, {"about", t.about}};
}

QVariantMap of(const LayoutItem &l)
{
    QVariantMap map{{"id", l.id}, {"name", l.name}, {"parts", l.parts}};
    if (l.preview) map.insert("preview", *l.preview);
    return map;
}

QVariantMap of(const LayoutPart &p)
{
    QVariantMap map{{"id", p.id}, {"label", p.label}, {"on", p.on},   {"x", p.x},
                    {"y", p.y},   {"scale", p.scale}, {"min", p.min}, {"max", p.max}, {"movable", p.movable}};
    if (p.note) map.insert("note", *p.note);
    return map;
}

QVariantMap of(const LayoutOption &o)
{
    return {{"id", o.id}, {"name", o.name}};
}

QVariantMap of(const LayoutForm &f)
{
    return {{"id", f.id},       {"name", f.name},       {"parts", list(f.parts)}, {"text", f.text},
            {"look", f.look},   {"move", f.move},       {"mode", f.mode},         {"seconds", f.seconds},
            {"looks", list(f.looks)}, {"moves", list(f.moves)}, {"saved", f.saved}};
}

QVariantMap of(const AIProgram &p)
{
    // The enum reaches QML as a fixed string, "claudeDesktop" or "codex", rather than a number.
    return {{"kind", p.kind == AIProgram::Kind::claudeDesktop ? QStringLiteral("claudeDesktop") : QStringLiteral("codex")},
            {"name", p.name},
            {"file", p.file},
            {"present", p.present},
            {"installed", p.installed},
            {"note", p.note}};
}

QVariantMap of(const LinkRelease &r)
{
    return {{"version", r.version}, {"build", r.build}, {"url", r.url}, {"notes", r.notes}};
}

} // namespace RecordView
