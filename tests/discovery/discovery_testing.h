#pragma once

// Helpers shared by the discovery tests.

#include "link/async.h"
#include "link/discovery.h"
#include "link/error.h"
#include "link/publisher.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <optional>

namespace discovery_testing {

// Publishing multicasts: only ever inside the private namespace.
inline bool insideNamespace() { return qgetenv("QUILLORA_IN_NETNS") == "1"; }

// Sets (or unsets, with nullopt) an environment variable for one scope.
class EnvVar {
public:
    EnvVar(const char *name, std::optional<QByteArray> value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name)) m_old = qgetenv(name);
        set(std::move(value));
    }
    ~EnvVar() { set(m_old); }
    void set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    std::optional<QByteArray> m_old;
};

// Starts a publisher and waits until Avahi has registered the name (empty
// result) or refused it (the error text). A generous guard keeps a broken
// daemon from hanging the test.
inline QCoro::Task<QString> publish(ServicePublisher &publisher)
{
    async::Deferred<QString> outcome;
    QObject context;
    QObject::connect(&publisher, &ServicePublisher::established, &context, [outcome]() mutable { outcome.resolve(QString()); });
    QObject::connect(&publisher, &ServicePublisher::failed, &context, [outcome](QString e) mutable { outcome.resolve(e); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &context, [outcome]() mutable { outcome.resolve(QStringLiteral("(no answer from Avahi)")); });
    guard.start(15000);
    publisher.start();
    co_return co_await outcome;
}

struct Timed {
    QList<Endpoint> found;
    qint64 elapsedMs = 0;
};

inline QCoro::Task<Timed> timedBrowse(Discovery &d, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    Timed t;
    t.found = co_await d.browse(seconds);
    t.elapsedMs = clock.elapsed();
    co_return t;
}

inline QStringList names(const QList<Endpoint> &endpoints)
{
    QStringList out;
    for (const Endpoint &e : endpoints) out << e.name;
    return out;
}

// The failure text of a task that should fail with a LinkError.
template <typename T>
QCoro::Task<QString> failureOf(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const LinkError &e) {
        co_return e.description();
    }
    co_return QStringLiteral("(no failure)");
}

} // namespace discovery_testing

inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << s.toStdString(); }
inline std::ostream &operator<<(std::ostream &os, const QStringList &l) { return os << l.join(" | ").toStdString(); }
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
