#pragma once

#include <QByteArray>
#include <QStringList>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "link/error.h"
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

namespace detail {
template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> &result,
                        std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result.emplace(true);
        } else {
            result.emplace(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

// Runs a task to its end on a nested Qt event loop and returns its value or
// rethrows its exception (QCoro::waitFor would hang on an exception).
template <typename T>
T run(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    auto driver = detail::drive(std::move(task), result, error, done, loop);
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Like run(), but gives up after limit: the test fails (the exception says
// so) instead of hanging when a regression keeps the task waiting forever.
// The task is then left running on its own.
template <typename T>
T runWithin(std::chrono::milliseconds limit, QCoro::Task<T> &&task);

// The text of the LinkError a task fails with, or "(no failure)".
template <typename T>
QString failureOf(QCoro::Task<T> &&task);

// Runs the event loop until done() holds or limit passes; done()'s value.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(30));

// A loopback listener whose accept queue is full, so a connect towards it
// never completes (the open time-out is the only way out).
class StuckListener {
public:
    StuckListener();
    ~StuckListener();
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    std::vector<int> m_fillers;
    quint16 m_port = 0;
};

// File helpers for tests that look at what the programs wrote.
// The permission bits of path (0 when it does not exist).
unsigned modeOf(const QString &path);
// The whole file, or empty when it cannot be read.
QByteArray contents(const QString &path);
// Writes bytes as the whole file, making its folder first.
void writeRaw(const QString &path, const QByteArray &bytes);

// Points HOME, XDG_DATA_HOME and TMPDIR at a fresh temporary folder for one test.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString dataHome() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldData, m_oldTmp;
};

// Collects every Qt message (qDebug to qFatal) sent while it lives, for
// tests that check a path prints nothing. One at a time.
class QtMessages {
public:
    QtMessages();
    ~QtMessages();
    QtMessages(const QtMessages &) = delete;
    QtMessages &operator=(const QtMessages &) = delete;
    const QStringList &texts() const { return m_texts; }

private:
    QStringList m_texts;
    QtMessageHandler m_previous = nullptr;
};

template <typename T>
T runWithin(std::chrono::milliseconds limit, QCoro::Task<T> &&task)
{
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    // Shared with the driver, which may outlive this call.
    struct State {
        QEventLoop loop;
        std::optional<Value> result;
        std::exception_ptr error;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    auto driver = [](QCoro::Task<T> task, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                s->result.emplace(true);
            } else {
                s->result.emplace(co_await std::move(task));
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        s->loop.quit();
    }(std::move(task), state);
    if (!state->done) {
        QTimer limitTimer;
        limitTimer.setSingleShot(true);
        QObject::connect(&limitTimer, &QTimer::timeout, &state->loop, &QEventLoop::quit);
        limitTimer.start(limit);
        state->loop.exec();
    }
    if (!state->done)
        throw std::runtime_error("the task did not end within " + std::to_string(limit.count()) + " ms");
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state->result);
}

template <typename T>
QString failureOf(QCoro::Task<T> &&task)
{
    try {
        run(std::move(task));
    } catch (const LinkError &e) {
        return e.description();
    }
    return QStringLiteral("(no failure)");
}

} // namespace testing_support
