#pragma once

#include "link/async.h"
#include "link/channel.h"
#include "link/discovery.h"
#include "link/json_text.h"
#include "worker/child_group.h"
#include "worker/claude.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

// The compute worker: registers with the paired phone app, answers its AI
// jobs with Claude Code runs. One shared instance, on the main thread.
class Worker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOn READ isOn NOTIFY isOnChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QStringList log READ log NOTIFY logChanged)
    Q_PROPERTY(QString claude READ claude NOTIFY claudeChanged)

public:
    static Worker &shared();

    // A worker of its own with a given executable (none: Claude Code not
    // found). The programs use shared(); tests make their own.
    explicit Worker(std::optional<QString> claude, QObject *parent = nullptr);
    ~Worker() override;

    bool isOn() const { return m_isOn; }
    QString status() const { return m_status; }
    // Newest first, "HH:mm:ss  text", at most 30 lines.
    QStringList log() const { return m_log; }
    // How many notes were ever added.
    quint64 noteCount() const { return m_noteCount; }
    // The Claude Code executable, or empty when none was found.
    QString claude() const { return m_claude; }
    // A different executable (none: not found), for the runs that start
    // from now on; a worker that is on keeps its connection.
    void setClaude(std::optional<QString> claude);

    void set(bool on);

    // Whether any Claude Code run is in progress: from its start until its
    // processes are gone and its folder is removed.
    bool hasRuns() const { return m_runs > 0; }

    // One Claude Code run for template design: the answer text or a failure.
    using RunResult = ClaudeRun::Outcome;
    QCoro::Task<RunResult> write(QString system, QString user, QString model);

    // One Claude Code run as a phone job makes it (write() is one too).
    // Never throws; a failure comes back as its text.
    struct RunRequest {
        QString id;
        QString system;
        QString user;
        QList<ClaudeRun::Picture> pictures;
        QString schema;
        QString model;
    };
    QCoro::Task<RunResult> runClaude(RunRequest request);

    static std::optional<QString> findClaude();

    // The waits of the connection loop. Tests shorten them; the programs
    // keep these values.
    struct Timing {
        std::chrono::milliseconds pause{4000};  // after a failed connection
        std::chrono::milliseconds beat{5000};   // between heartbeats
        std::chrono::milliseconds grace{2500};  // between asking a run's processes to end and killing them
        std::chrono::milliseconds open = openTimeout;  // one connection's open and handshake
    };
    void setTiming(Timing timing) { m_timing = timing; }

signals:
    void isOnChanged();
    void statusChanged();
    void logChanged();
    void claudeChanged();
    // Each note as the log line it became, once, in order (the log itself
    // keeps only the newest).
    void noted(const QString &line);
    // The last run in progress has ended (see hasRuns()).
    void runsEnded();

protected:
    // Seams for the window's view tests, which drive one worker throughout:
    // a note as the worker writes its own, and the log emptied.
    void note(const QString &text);
    void clearLog();

private:
    Worker();

    // One connection while it lasts: its channel and its heartbeat.
    struct Link {
        std::shared_ptr<LinkChannel> channel;
        async::CancelToken beat;
    };
    // One switched-on period; set() cancels it and makes a new one, so a loop
    // that finds its session cancelled is stale and leaves the worker alone.
    struct Session {
        async::CancelToken token;
        std::shared_ptr<LinkChannel> channel;  // the one being registered or in use
        std::shared_ptr<Link> link;
    };

    void setStatus(const QString &s);
    void setIsOn(bool on);
    void stop();

    QCoro::Task<void> loop(std::shared_ptr<Session> session);
    static QCoro::Task<std::shared_ptr<LinkChannel>> open(std::shared_ptr<Session> session, std::chrono::milliseconds bound);
    static QCoro::Task<void> heartbeat(std::shared_ptr<Link> link, std::chrono::milliseconds every);
    void handle(const Json &message, const std::shared_ptr<Link> &link);
    void cancelJob(const QString &id);
    QCoro::Task<void> answer(QString id, Json message, std::shared_ptr<Link> link);
    bool isConnected() const;
    void runEnded();

    bool m_isOn = false;
    QString m_status;
    QStringList m_log;
    quint64 m_noteCount = 0;
    QString m_claude;
    Timing m_timing;

    std::shared_ptr<Session> m_session;
    // Jobs whose run is in progress, whatever connection they came on.
    int m_jobs = 0;
    // Runs in progress (template design too), until their cleanup is done.
    int m_runs = 0;
    // The processes of each run in progress, by run id.
    QMultiHash<QString, QPointer<ChildGroup>> m_running;
    // Jobs that arrived but have not started their child yet, and those of
    // them that were cancelled meanwhile (they must not start it).
    QSet<QString> m_waiting;
    QSet<QString> m_cancelledEarly;
};
