#include "linkrows.h"

#include "app/linkstate.h"

namespace {

// A list of texts as rows identified by the text itself.
QList<QVariantMap> textRows(const QStringList &texts)
{
    QList<QVariantMap> rows;
    for (const QString &text : texts) rows.append(QVariantMap{{QStringLiteral("text"), text}});
    return rows;
}

QList<QVariantMap> recordRows(const QVariantList &view)
{
    QList<QVariantMap> rows;
    for (const QVariant &row : view) rows.append(row.toMap());
    return rows;
}

} // namespace

LinkRows::LinkRows(LinkState *state, QObject *parent)
    : QObject(parent), m_state(state),
      m_projects({"id", "line", "open", "name", "length", "detail", "stamp", "hasPoster", "poster"}, QStringLiteral("id")),
      m_waiting({"text"}, QStringLiteral("text")), m_pairs({"id", "device"}, QStringLiteral("id")),
      m_devices({"text"}, QStringLiteral("text"))
{
    connect(state, &LinkState::projectsChanged, this, &LinkRows::takeProjects);
    connect(state, &LinkState::postersChanged, this, &LinkRows::takeProjects);
    connect(state, &LinkState::waitingChanged, this, &LinkRows::takeWaiting);
    connect(state, &LinkState::pairsChanged, this, &LinkRows::takePairs);
    connect(state, &LinkState::devicesChanged, this, &LinkRows::takeDevices);
    takeProjects();
    takeWaiting();
    takePairs();
    takeDevices();
}

void LinkRows::takeProjects()
{
    // "poster": the stamp of the picture the state holds for the row, absent
    // without one; a new picture comes with a new stamp, so only its row
    // changes.
    QList<QVariantMap> rows = recordRows(m_state->projectsView());
    for (QVariantMap &row : rows) {
        const QString id = row.value(QStringLiteral("id")).toString();
        if (m_state->posters().contains(id)) row.insert(QStringLiteral("poster"), m_state->posterStamp().value(id));
    }
    m_projects.setRows(rows);
}

void LinkRows::takeWaiting()
{
    m_waiting.setRows(textRows(m_state->waiting()));
}

void LinkRows::takePairs()
{
    m_pairs.setRows(recordRows(m_state->pairsView()));
}

void LinkRows::takeDevices()
{
    m_devices.setRows(textRows(m_state->devices()));
}
