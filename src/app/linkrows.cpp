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
      m_projects({"id", "line", "open", "name", "length", "detail", "stamp", "hasPoster"}, QStringLiteral("id")),
      m_waiting({"text"}, QStringLiteral("text")), m_pairs({"id", "device"}, QStringLiteral("id")),
      m_devices({"text"}, QStringLiteral("text"))
{
    connect(state, &LinkState::projectsChanged, this, &LinkRows::takeProjects);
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
    m_projects.setRows(recordRows(m_state->projectsView()));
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
