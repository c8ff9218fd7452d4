#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

// Rows for a list view, each a map of fields by name, identified by one of
// its fields. A new list is applied as removals, moves, insertions and
// changes of single rows, so the view keeps the delegates of rows that stay;
// only a new list whose identities repeat resets the whole model.
class RowModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    // fields: the role names, in role order; key: the identifying field.
    RowModel(QList<QByteArray> fields, QString key, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<QVariantMap> &rows() const { return m_rows; }
    void setRows(const QList<QVariantMap> &rows);

signals:
    void countChanged();

private:
    QString keyOf(const QVariantMap &row) const { return row.value(m_key).toString(); }

    QList<QByteArray> m_fields;
    QString m_key;
    QList<QVariantMap> m_rows;
};
