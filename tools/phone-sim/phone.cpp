/*
 * Runs the network side of the simulated phone. A TCP server hands each accepted socket to serve,
 * which numbers the connection, runs a Session over the shared PhoneState and PhoneApp, and keeps
 * it in m_sessions until that session ends. Worker registrations are kept in order, so commands
 * can reach the newest one. start must run first, and it prints "ready" once listening, or once
 * publishing is established when publishing is on.
 */
#include "phone.h"

#include "events.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>

#include <vector>

Phone::Phone(PhoneOptions options)
    : m_options(std::move(options)), m_state(m_options.device, m_options.code, m_options.stateFile), m_app(m_options.app)
{
}

bool Phone::start()
{
    // Pairs and fixtures are loaded before listening, so no connection sees an empty state.
    if (!m_state.load(m_options.fixturesFile)) return false;

    // All pending sockets are taken on each signal, since one signal may cover several
    // connections.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) serve(socket);
    });
    // IPv4 and IPv6 alike: a browse may resolve the phone to either.
    if (!m_server.listen(QHostAddress::Any, m_options.port)) {
        emitEvent({{"event", "error"}, {"reason", "cannot listen: " + m_server.errorString().toStdString()}});
        return false;
    }
    // With port 0 the system picks a free port; the real one is read back for the ready event.
    const quint16 port = m_server.serverPort();

    auto ready = [this, port] {
        emitEvent({{"event", "ready"}, {"port", port}, {"code", textValue(m_state.code())},
                   {"name", textValue(m_options.name)}, {"device", textValue(m_state.device())}});
    };
    if (!m_options.publish) {
        ready();
        return true;
    }
    m_publisher = std::make_unique<ServicePublisher>(m_options.name, port);
    // When publishing, ready is printed only after the service is established, not when listening
    // starts.
    connect(m_publisher.get(), &ServicePublisher::established, this, ready);
    connect(m_publisher.get(), &ServicePublisher::failed, this, [this](const QString &error) {
        emitEvent({{"event", "error"}, {"reason", "cannot publish: " + JsonText::utf8(error)}});
        // A publishing failure ends the program with exit code 1.
        quit(1);
    });
    m_publisher->start();
    return true;
}

QCoro::Task<> Phone::serve(QTcpSocket *socket)
{
    // Connection numbers start at 1 and are never reused while the program runs.
    const int conn = ++m_lastConn;
    // Registering again moves a connection to the end of the list; for example, with workers
    // [1,2], a new registration from 1 gives [2,1], and newestWorker returns 1.
    auto registered = [this](int conn) {
        m_workers.removeAll(conn);
        m_workers.append(conn);
    };
    auto session = std::make_shared<Session>(conn, std::make_shared<LinkChannel>(socket), m_state, m_app, registered);
    m_sessions[conn] = session;
    // This waits until the session ends; removing the entries afterwards makes sendTo fail for the
    // connection and newestWorker skip it.
    co_await session->run();
    m_sessions.erase(conn);
    m_workers.removeAll(conn);
}

std::optional<int> Phone::newestWorker() const
{
    if (m_workers.isEmpty()) return std::nullopt;
    return m_workers.last();
}

bool Phone::sendTo(int conn, const Json &message)
{
    const auto it = m_sessions.find(conn);
    if (it == m_sessions.end()) return false;
    it->second->send(message);
    return true;
}

void Phone::dropAll()
{
    // Cancelling wakes every serving task, which then reports the drop.
    std::vector<std::shared_ptr<Session>> sessions;
    // The sessions are collected first, so the cancel loop does not walk m_sessions, which serve
    // erases from as each task ends.
    for (auto &[conn, session] : m_sessions) sessions.push_back(session);
    for (auto &session : sessions) session->cancel();
}

void Phone::quit(int code)
{
    m_app.endWaits();
    dropAll();
    if (m_publisher) m_publisher->stop();
    // Closing the server stops any new connection from arriving while the program shuts down.
    m_server.close();
    // Let the cancelled tasks finish before the loop ends.
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
}
