#pragma once

// One window per user: the first start of the app listens on a local socket
// in the user's runtime folder; a later start of the same user hands over to
// it (the running one brings its window forward) and ends. A lock file
// beside the socket says who the first is; a lock or socket left by a start
// that crashed does not count.
//
// "The same user" is the pair of the runtime folder and the app's data
// folder, so separate homes (tests, the demo) are separate users.

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Start {
        First,       // this start runs the window (listening, or alone when it could not listen)
        HandedOver,  // the running start took over: this one ends
        NoAnswer,    // another start holds the lock but did not answer in time
    };

    // The app's folders of this user: the runtime folder and the data folder.
    static QString runtimeFolder();
    static QString dataFolder();

    SingleInstance(const QString &runtimeFolder, const QString &dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the first start or hands over to the running one, waiting up
    // to patience for it to answer. token: the desktop's activation token
    // of this start, if any, passed on so that the running window may come
    // forward. Blocks; call once, before the event loop runs.
    Start claim(const QByteArray &token = {}, std::chrono::milliseconds patience = std::chrono::seconds(10));

    QString socketPath() const { return m_socketPath; }
    QString lockPath() const { return m_lockPath; }

signals:
    // Another start asked for the window, with its activation token (may be
    // empty).
    void activated(const QByteArray &token);

private:
    bool handOver(const QByteArray &token, std::chrono::steady_clock::time_point deadline);
    void listen();
    void serve(QLocalSocket *socket);

    QString m_socketPath;
    QString m_lockPath;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};
