/*
 * Holds rows as maps of fields and exposes each named field as a role from Qt::UserRole up.
 * setRows turns a new list into row-by-row removals, moves, insertions and changes, so views keep
 * the delegates of rows that stay. It falls back to a full reset only when the new list repeats a
 * key.
 */
#include "rowmodel.h"

#include <QSet>

RowModel::RowModel(QList<QByteArray> fields, QString key, QObject *parent)
    : QAbstractListModel(parent), m_fields(std::move(fields)), m_key(std::move(key))
{
}

int RowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RowModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    // Field i is role Qt::UserRole + i, as in roleNames: with fields {name, id}, role Qt::UserRole
    // + 1 reads the map's "id" entry.
    const int field = role - Qt::UserRole;
    if (field < 0 || field >= m_fields.size()) return {};
    return m_rows[index.row()].value(QString::fromUtf8(m_fields[field]));
}

QHash<int, QByteArray> RowModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_fields.size(); ++i) names.insert(Qt::UserRole + i, m_fields[i]);
    return names;
}

void RowModel::setRows(const QList<QVariantMap> &rows)
{
    const qsizetype before = m_rows.size();
    QSet<QString> keys;
    for (const QVariantMap &row : rows) keys.insert(keyOf(row));
    // Fewer distinct keys than rows means some key repeats. Rows whose key field is missing all
    // share the same empty key, so two such rows also force a reset.
    if (keys.size() != rows.size()) {
        // Repeated identities cannot be followed row by row.
        beginResetModel();
        m_rows = rows;
        endResetModel();
        if (m_rows.size() != before) emit countChanged();
        return;
    }

    // Removing from the end keeps the indexes of the rows not yet visited valid.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (keys.contains(keyOf(m_rows[i]))) continue;
        beginRemoveRows({}, i, i);
        m_rows.removeAt(i);
        endRemoveRows();
    }
    // Every row left is in the new list: make the prefix match it row by row.
    for (int i = 0; i < rows.size(); ++i) {
        const QString key = keyOf(rows[i]);
        int at = -1;
        // Rows before i already match the new list, so the search starts at i.
        for (int j = i; j < m_rows.size(); ++j)
            if (keyOf(m_rows[j]) == key) {
                at = j;
                break;
            }
        if (at < 0) {
            beginInsertRows({}, i, i);
            m_rows.insert(i, rows[i]);
            endInsertRows();
            continue;
        }
        if (at != i) {
            beginMoveRows({}, at, at, {}, i);
            m_rows.move(at, i);
            endMoveRows();
        }
        if (m_rows[i] != rows[i]) {
            m_rows[i] = rows[i];
            emit dataChanged(index(i), index(i));
        }
    }
    if (m_rows.size() != before) emit countChanged();
}
