#pragma once

#include "app/rowmodel.h"

#include <QObject>

class LinkState;

// The lists of a LinkState that the window shows as rows, as list models
// that follow the state's properties. Project rows also carry "poster" (see
// takeProjects).
class LinkRows : public QObject {
    Q_OBJECT
    Q_PROPERTY(RowModel *projects READ projects CONSTANT)
    Q_PROPERTY(RowModel *waiting READ waiting CONSTANT)
    Q_PROPERTY(RowModel *pairs READ pairs CONSTANT)
    Q_PROPERTY(RowModel *devices READ devices CONSTANT)

public:
    explicit LinkRows(LinkState *state, QObject *parent = nullptr);

    RowModel *projects() { return &m_projects; }
    RowModel *waiting() { return &m_waiting; }
    RowModel *pairs() { return &m_pairs; }
    RowModel *devices() { return &m_devices; }

private:
    void takeProjects();
    void takeWaiting();
    void takePairs();
    void takeDevices();

    LinkState *m_state;
    RowModel m_projects;
    RowModel m_waiting;
    RowModel m_pairs;
    RowModel m_devices;
};
