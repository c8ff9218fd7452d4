#pragma once

// The value records the window's model holds and the views read. Rows and
// forms compare and hash member-wise over all fields in declaration order.

#include "link/json_text.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <optional>

// One project of the phone app, as its project list gives it.
struct ProjectRow {
    QString id;
    QString line;
    bool open = false;
    QString name;
    QString length;
    QString detail;
    QString stamp;
    bool hasPoster = false;

    bool operator==(const ProjectRow &) const = default;
};

// The phone's question about captions; a fresh identity for each question,
// so it has no equality.
struct CaptionQuestion {
    QUuid id;
    QString text;
    std::optional<Json> accept;
    std::optional<Json> reject;
};

// One gallery template.
struct TemplateItem {
    QString id;
    QString name;
    QString blurb;
    QString meta;
    QStringList chips;
    bool lite = false;
    bool mine = false;

    bool operator==(const TemplateItem &) const = default;
};

// One group of the template gallery; its identity is its name.
struct TemplateGroup {
    QString name;
    QList<TemplateItem> items;

    bool operator==(const TemplateGroup &) const = default;
};

// One of the user's own templates.
struct MyTemplate {
    QString id;
    QString name;
    QString about;

    bool operator==(const MyTemplate &) const = default;
};

// One entry of the phone's list of layout sets.
struct LayoutItem {
    QString id;
    QString name;
    QStringList parts;
    std::optional<QByteArray> preview;

    bool operator==(const LayoutItem &) const = default;
};

// One placeable part of a layout set.
struct LayoutPart {
    QString id;
    QString label;
    bool on = false;
    double x = 0.5;
    double y = 0.5;
    double scale = 1.0;
    double min = 0.1;
    double max = 3.0;
    bool movable = true;
    std::optional<QString> note;

    bool operator==(const LayoutPart &) const = default;
};

// One choice for the headline's look or entrance move.
struct LayoutOption {
    QString id;
    QString name;

    bool operator==(const LayoutOption &) const = default;
};

// The editable copy of one layout set.
struct LayoutForm {
    QString id;
    QString name;
    QList<LayoutPart> parts;
    QString text;
    QString look = QStringLiteral("pop");
    QString move = QStringLiteral("pop");
    QString mode = QStringLiteral("opening");
    double seconds = 3.0;
    QList<LayoutOption> looks;
    QList<LayoutOption> moves;
    bool saved = false;

    bool operator==(const LayoutForm &) const = default;
};

// One AI program whose configuration can hold the MCP entry; identified by
// its name, without equality.
struct AIProgram {
    enum class Kind { claudeDesktop, codex };

    Kind kind = Kind::claudeDesktop;
    QString name;
    QUrl file;
    bool present = false;
    bool installed = false;
    QString note;
};

// One release notice of the window app; it only compares. Reading, comparing
// and fetching notices are in app/release.h.
struct LinkRelease {
    QString version;
    qint64 build = 0;
    QUrl url;
    QString notes;

    bool operator==(const LinkRelease &) const = default;

    struct Fetched;
    static QUrl address();
    static std::optional<LinkRelease> parse(const QByteArray &bytes);
    bool isNewer(const QString &thanVersion, qint64 build) const;
    // The transfer belongs to owner, when there is one: if owner goes first,
    // the fetch ends at once with no answer.
    static QCoro::Task<Fetched> fetch(QObject *owner = nullptr);
    static const QString &runningVersion();
    static qint64 runningBuild();
};

size_t qHash(const ProjectRow &row, size_t seed = 0) noexcept;
size_t qHash(const TemplateItem &item, size_t seed = 0) noexcept;
size_t qHash(const TemplateGroup &group, size_t seed = 0) noexcept;
size_t qHash(const MyTemplate &item, size_t seed = 0) noexcept;
size_t qHash(const LayoutItem &item, size_t seed = 0) noexcept;
size_t qHash(const LayoutPart &part, size_t seed = 0) noexcept;
size_t qHash(const LayoutOption &option, size_t seed = 0) noexcept;
size_t qHash(const LayoutForm &form, size_t seed = 0) noexcept;

// The records as the views see them: one map per record with its fields by
// name; an absent optional field is left out (undefined in QML).
namespace RecordView {
QVariantMap of(const ProjectRow &row);
QVariantMap of(const CaptionQuestion &question);
QVariantMap of(const TemplateItem &item);
QVariantMap of(const TemplateGroup &group);
QVariantMap of(const MyTemplate &item);
QVariantMap of(const LayoutItem &item);
QVariantMap of(const LayoutPart &part);
QVariantMap of(const LayoutOption &option);
QVariantMap of(const LayoutForm &form);
QVariantMap of(const AIProgram &program);
QVariantMap of(const LinkRelease &release);

template <typename T>
QVariantList list(const QList<T> &items)
{
    QVariantList out;
    out.reserve(items.size());
    for (const T &item : items) out.append(of(item));
    return out;
}
template <typename T>
QVariant optional(const std::optional<T> &value)
{
    if (!value) return QVariant();
    if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, bool>)
        return QVariant::fromValue(*value);
    else
        return of(*value);
}
} // namespace RecordView
