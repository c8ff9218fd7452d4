#pragma once

#include "link/async.h"
#include "link/channel.h"
#include "link/wire.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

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

    bool isOn() const { return m_isOn; }
    QString status() const { return m_status; }
    // Newest first, "HH:mm:ss  text", at most 30 lines.
    QStringList log() const { return m_log; }
    // How many notes were ever added (lets a reader print each line once).
    quint64 noteCount() const { return m_noteCount; }
    // The Claude Code executable, or empty when none was found.
    QString claude() const { return m_claude; }

    void set(bool on);

    // One Claude Code run for template design: the answer text or a failure.
    struct RunResult {
        bool ok = false;
        QString text;   // the answer, or the failure text
        QString model;  // the model used (on success)
    };
    QCoro::Task<RunResult> write(QString system, QString user, QString model);

    static std::optional<QString> findClaude();

signals:
    void isOnChanged();
    void statusChanged();
    void logChanged();
    void claudeChanged();

private:
    Worker();
    // Implementation details are the worker's own (see worker.cpp).
    void setStatus(const QString &s);
    void setIsOn(bool on);
    void note(const QString &text);

    bool m_isOn = false;
    QString m_status;
    QStringList m_log;
    quint64 m_noteCount = 0;
    QString m_claude;
};
