#pragma once

#include "app.h"
#include "link/publisher.h"
#include "session.h"
#include "state.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>

struct PhoneOptions {
    QString name;          // the service name it publishes
    QString code;          // current pairing code (empty: draw one)
    QString device;        // the phone's own name, sent in hello answers
    QString stateFile;     // where pairs are kept (empty: memory only)
    QString fixturesFile;  // method -> answer fields, over the built-ins
    bool publish = true;
    quint16 port = 0;
    AppOptions app;
};

// The phone app on the network: listens, publishes its service, and runs one
// Session per connection over the shared PhoneState.
class Phone : public QObject {
    Q_OBJECT
public:
    explicit Phone(PhoneOptions options);
    // Loads state and fixtures and starts listening; false (after printing an
    // error event) when it cannot.
    bool start();

    PhoneState &state() { return m_state; }
    PhoneApp &app() { return m_app; }
    // The connection that registered as a worker last and is still there.
    std::optional<int> newestWorker() const;
    // Sends a message on one connection; false when there is no such one.
    bool sendTo(int conn, const Json &message);
    // Ends every connection.
    void dropAll();
    // Ends every connection, withdraws the service and leaves the event loop.
    void quit(int code);

private:
    QCoro::Task<> serve(QTcpSocket *socket);

    PhoneOptions m_options;
    PhoneState m_state;
    PhoneApp m_app;
    QTcpServer m_server;
    std::unique_ptr<ServicePublisher> m_publisher;
    std::map<int, std::shared_ptr<Session>> m_sessions;
    QList<int> m_workers;  // registration order
    int m_lastConn = 0;
};
