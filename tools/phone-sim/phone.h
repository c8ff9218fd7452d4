#pragma once

#include "link/store.h"
#include "link/channel.h"
#include "link/publisher.h"
#include "link/wire.h"

#include <QHash>
#include <QObject>
#include <QSocketNotifier>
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
    bool readStdin = true;
    quint16 port = 0;
};

// Answer fields per method: every key is put into the answer object next to
// "id" ({"result": text}, {"error": text}, or anything a test wants); the key
// "raw" instead sends its text as the whole frame.
Json builtinFixtures();

// The phone's side of the link: accepts connections, runs the handshake,
// answers calls from fixtures and drives worker connections.
class Phone : public QObject {
    Q_OBJECT
public:
    explicit Phone(PhoneOptions options);
    // Loads state and fixtures and starts listening; false (after printing an
    // error event) when it cannot.
    bool start();

private:
    // Kept in the same shape as the computer's pairing file.
    using Pair = SavedPair;
    struct Conn {
        std::shared_ptr<LinkChannel> channel;
        bool worker = false;
    };

    QCoro::Task<> serve(QTcpSocket *socket);
    QCoro::Task<bool> handshake(int conn, std::shared_ptr<LinkChannel> channel);
    QCoro::Task<> answerRequest(int conn, LinkChannel &channel, const Json &request);
    void command(const Json &cmd);
    void readStdin();
    void sendTo(int conn, const Json &message);
    void dropAll();
    void newCode();
    bool loadState();
    bool saveState();
    void quit(int code);

    PhoneOptions m_options;
    QTcpServer m_server;
    std::unique_ptr<ServicePublisher> m_publisher;
    std::unique_ptr<QSocketNotifier> m_stdin;
    QByteArray m_stdinBuffer;
    QList<Pair> m_pairs;
    Json m_fixtures = Json::object();
    // Overrides of the step-4 answer per mode ("pair"/"link"); null removes a key.
    Json m_hello = Json::object();
    std::optional<QString> m_refuse;  // step-2 error text for every handshake
    std::map<int, Conn> m_conns;
    QList<int> m_workers;  // registration order
    int m_lastConn = 0;
};

// One JSON line on stdout, flushed.
void emitEvent(const Json &event);
