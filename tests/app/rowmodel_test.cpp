// Row lists for the views: a new list changes only the rows that differ, so
// a refresh that brings the same projects redraws nothing.
#include "app/linkrows.h"
#include "app/linkstate.h"
#include "app/rowmodel.h"
#include "support/testing.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

namespace {

using Rows = QList<std::pair<const char *, int>>;  // id, value

// Turns (id, value) pairs into the maps setRows takes, keyed "id" and "value" in list order, so a
// case can state rows tersely and compare rows() against the same conversion.
QList<QVariantMap> rowsOf(const Rows &rows)
{
    QList<QVariantMap> out;
    for (const auto &[id, value] : rows) out.append({{"id", QString::fromUtf8(id)}, {"value", value}});
    return out;
}

// What the model told its views.
struct Told {
    // Inserted, removed and changed count rows, not signals; resets, moves and countChanged count
    // signals.
    int resets = 0, inserted = 0, removed = 0, moved = 0, changed = 0, counts = 0;
    // The defaulted comparison lets EXPECT_EQ compare whole tallies, and an empty Told{} means the
    // views heard nothing.
    bool operator==(const Told &) const = default;
};

// Lets gtest print a Told in a failure message, so a mismatch shows every count at once.
std::ostream &operator<<(std::ostream &os, const Told &t)
{
    return os << "resets " << t.resets << " inserted " << t.inserted << " removed " << t.removed << " moved " << t.moved
              << " changed " << t.changed << " counts " << t.counts;
}

// The receivers are tied to scope, so the connections drop when it is destroyed on return, and a
// later watch on the same model does not count twice.
Told watch(RowModel &model, const std::function<void()> &act)
{
    Told told;
    QObject scope;
    QObject::connect(&model, &QAbstractItemModel::modelReset, &scope, [&] { ++told.resets; });
    // The signal's first and last rows are inclusive, hence b - a + 1: inserting rows 1..1 counts
    // one.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &scope, [&](auto, int a, int b) { told.inserted += b - a + 1; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &scope, [&](auto, int a, int b) { told.removed += b - a + 1; });
    // A move counts once however many rows it carries, so the reversed case expects two moves for
    // three rows.
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, &scope, [&] { ++told.moved; });
    // Also inclusive: one dataChanged over rows 0..2 adds three, the same as three single-row
    // signals.
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &scope,
                     [&](const QModelIndex &a, const QModelIndex &b) { told.changed += b.row() - a.row() + 1; });
    QObject::connect(&model, &RowModel::countChanged, &scope, [&] { ++told.counts; });
    act();
    return told;
}

TEST(RowModel, NewListsAreAppliedRowByRow)
{
    // Each case gives the rows before, the rows after, and what the views must hear when the
    // second list replaces the first; fields left out of told stay zero.
    const struct {
        const char *name;
        Rows from, to;
        Told told;
    } cases[] = {
        {"same rows", {{"a", 1}, {"b", 2}}, {{"a", 1}, {"b", 2}}, {}},
        {"one value changed", {{"a", 1}, {"b", 2}, {"c", 3}}, {{"a", 1}, {"b", 5}, {"c", 3}}, {.changed = 1}},
        {"appended", {{"a", 1}}, {{"a", 1}, {"b", 2}}, {.inserted = 1, .counts = 1}},
        {"from empty", {}, {{"a", 1}, {"b", 2}, {"c", 3}}, {.inserted = 3, .counts = 1}},
        {"middle removed", {{"a", 1}, {"b", 2}, {"c", 3}}, {{"a", 1}, {"c", 3}}, {.removed = 1, .counts = 1}},
        {"all removed", {{"a", 1}, {"b", 2}}, {}, {.removed = 2, .counts = 1}},
        {"two swapped", {{"a", 1}, {"b", 2}, {"c", 3}}, {{"b", 2}, {"a", 1}, {"c", 3}}, {.moved = 1}},
        {"reversed, one changed", {{"a", 1}, {"b", 2}, {"c", 3}}, {{"c", 3}, {"b", 9}, {"a", 1}}, {.moved = 2, .changed = 1}},
        {"all replaced", {{"a", 1}, {"b", 2}, {"c", 3}}, {{"x", 1}, {"y", 2}}, {.inserted = 2, .removed = 3, .counts = 1}},
        {"inserted in front and one gone", {{"a", 1}, {"b", 2}}, {{"z", 0}, {"a", 1}}, {.inserted = 1, .removed = 1}},
        {"repeated identity resets", {{"a", 1}}, {{"a", 1}, {"a", 2}}, {.resets = 1, .counts = 1}},
    };
    for (const auto &c : cases) {
        RowModel model({"id", "value"}, QStringLiteral("id"));
        // Fatal mode stops the test at the first breach of the item-model rules, so every signal
        // setRows sends must stay consistent with rowCount and data.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Filled before watch starts, so only the change from the first list to the second is
        // counted.
        model.setRows(rowsOf(c.from));
        EXPECT_EQ(watch(model, [&] { model.setRows(rowsOf(c.to)); }), c.told) << c.name;
        EXPECT_EQ(model.rows(), rowsOf(c.to)) << c.name;
        ASSERT_EQ(model.rowCount(), int(c.to.size())) << c.name;
        for (int i = 0; i < model.rowCount(); ++i) {
            // Roles follow the field order given to the model: Qt::UserRole holds the id and
            // Qt::UserRole + 1 the value.
            EXPECT_EQ(model.data(model.index(i), Qt::UserRole).toString(), QString::fromUtf8(c.to[i].first)) << c.name;
            EXPECT_EQ(model.data(model.index(i), Qt::UserRole + 1).toInt(), c.to[i].second) << c.name;
        }
    }
}

TEST(RowModel, RolesAreTheFieldNames)
{
    // "id" is named as the field that matches rows between lists.
    RowModel model({"id", "value"}, QStringLiteral("id"));
    model.setRows(rowsOf({{"a", 1}}));
    EXPECT_EQ(model.roleNames(), (QHash<int, QByteArray>{{Qt::UserRole, "id"}, {Qt::UserRole + 1, "value"}}));
    // A role past the last field gives an invalid QVariant, and so does DisplayRole, which is not
    // among the field roles.
    EXPECT_FALSE(model.data(model.index(0), Qt::UserRole + 2).isValid());
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
}

TEST(LinkRows, FollowTheStatesLists)
{
    testing_support::TempHome home;
    LinkState state;
    LinkRows rows(&state);
    const ProjectRow a{"p1", "หนึ่ง", true, "หนึ่ง", "0:30", "", "s1", true};
    const ProjectRow b{"p2", "สอง", false, "สอง", "", "", "", false};
    // Each project becomes a map; the test checks its "line" and "open" fields.
    state.setProjects({a, b});
    ASSERT_EQ(rows.projects()->rowCount(), 2);
    EXPECT_EQ(rows.projects()->rows()[0].value("line"), QStringLiteral("หนึ่ง"));
    EXPECT_EQ(rows.projects()->rows()[0].value("open"), true);

    // The same list again, as a refresh brings it: nothing for the views.
    EXPECT_EQ(watch(*rows.projects(), [&] { state.setProjects({a, b}); }), Told{});
    ProjectRow renamed = b;
    renamed.name = "ชื่อใหม่";
    // Changing only the second project's name must come out as one changed row, with no insert or
    // remove.
    EXPECT_EQ(watch(*rows.projects(), [&] { state.setProjects({a, renamed}); }), (Told{.changed = 1}));

    // Waiting texts and devices each become rows with a single "text" field; a pair becomes "id"
    // and "device", and its key bytes are not in its row.
    state.setWaiting({"ข้อเสนอ 1", "ข้อเสนอ 2"});
    state.setDevices({"iPhone"});
    state.setPairs({SavedPair{"pair-1", QByteArray(32, 'k'), "iPhone ของสมชาย"}});
    EXPECT_EQ(rows.waiting()->rows(), (QList<QVariantMap>{{{"text", "ข้อเสนอ 1"}}, {{"text", "ข้อเสนอ 2"}}}));
    EXPECT_EQ(rows.devices()->rows(), (QList<QVariantMap>{{{"text", "iPhone"}}}));
    EXPECT_EQ(rows.pairs()->rows(), (QList<QVariantMap>{{{"id", "pair-1"}, {"device", "iPhone ของสมชาย"}}}));
}

TEST(LinkRows, ProjectRowsCarryTheStampOfTheirPicture)
{
    testing_support::TempHome home;
    LinkState state;
    LinkRows rows(&state);
    const ProjectRow a{"p1", "หนึ่ง", true, "หนึ่ง", "0:30", "", "s1", true};
    const ProjectRow b{"p2", "สอง", false, "สอง", "", "", "s1", true};
    state.setProjects({a, b});
    RowModel &model = *rows.projects();
    // The poster role is found by its name; the -1 default turns a missing role into a failure.
    const int role = model.roleNames().key("poster", -1);
    ASSERT_NE(role, -1);
    auto posterOf = [&](int row) { return model.data(model.index(row), role); };
    // Both projects carry stamp "s1" from the start, but with no picture recorded yet, neither row
    // has a poster value.
    EXPECT_FALSE(posterOf(0).isValid());
    EXPECT_FALSE(posterOf(1).isValid());

    // As the model records a picture: the stamp, then the picture.
    QImage picture(9, 16, QImage::Format_RGB32), newer(9, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    newer.fill(Qt::blue);
    struct Step {
        const char *name;
        QMap<QString, QString> stamps;
        QMap<QString, QImage> posters;
        QVariant first, second;
    };
    // Each step sets stamps, then pictures; first and second are the expected poster values of the
    // two rows, which are stamp strings, not images.
    const std::vector<Step> steps = {
        {"a first picture: only its row changes", {{"p1", "s1"}}, {{"p1", picture}}, QStringLiteral("s1"), {}},
        {"a new picture with a new stamp", {{"p1", "s2"}}, {{"p1", newer}}, QStringLiteral("s2"), {}},
        {"a stamp with no picture shows none", {{"p1", "s2"}, {"p2", "s1"}}, {{"p1", newer}}, QStringLiteral("s2"), {}},
        {"the picture of the other row", {{"p1", "s2"}, {"p2", "s1"}}, {{"p1", newer}, {"p2", picture}},
         QStringLiteral("s2"), QStringLiteral("s1")},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // The values before a step decide how many rows must be told changed: in step three p2 has
        // a stamp but no picture, so neither row changes and changed is 0; in step four only row 1
        // changes.
        const QVariant firstBefore = posterOf(0), secondBefore = posterOf(1);
        const Told told = watch(model, [&] {
            state.setPosterStamp(s.stamps);
            state.setPosters(s.posters);
        });
        EXPECT_EQ(posterOf(0), s.first);
        EXPECT_EQ(posterOf(1), s.second);
        EXPECT_EQ(told, (Told{.changed = int(firstBefore != s.first) + int(secondBefore != s.second)}));
    }
}

} // namespace
