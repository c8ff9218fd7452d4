#pragma once

// Small await helpers on top of QCoro for the single Qt event loop that runs
// the whole program: a one-shot result filled by a callback, a cancel token,
// cancellable sleeps and a fair async mutex.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace async {

// A result that one callback (the first one: the later ones are ignored, as
// with a Once guard) hands to the one coroutine awaiting it.
template <typename T = void>
class Deferred {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct State {
        std::optional<Value> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        bool done = false;
    };

public:
    Deferred() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->done; }

    template <typename... A>
    bool resolve(A &&...args) {
        if (m_state->done) return false;
        m_state->done = true;
        m_state->value.emplace(std::forward<A>(args)...);
        wake();
        return true;
    }
    bool fail(std::exception_ptr error) {
        if (m_state->done) return false;
        m_state->done = true;
        m_state->error = std::move(error);
        wake();
        return true;
    }
    template <typename E>
    bool fail(E error) { return fail(std::make_exception_ptr(std::move(error))); }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->done; }
            void await_suspend(std::coroutine_handle<> h) { state->waiter = h; }
            T await_resume() {
                if (state->error) std::rethrow_exception(state->error);
                if constexpr (!std::is_void_v<T>) return std::move(*state->value);
            }
        };
        return Awaiter{m_state};
    }

private:
    void wake() {
        // Keep the state alive while the resumed coroutine may drop its copy.
        auto keep = m_state;
        if (auto h = std::exchange(keep->waiter, nullptr)) h.resume();
    }
    std::shared_ptr<State> m_state;
};

// Lets an owner stop the waits of a task it started (sleeps, receives).
class CancelToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isCancelled() const { return m_cancelled; }
    void cancel() {
        if (m_cancelled) return;
        m_cancelled = true;
        emit cancelled();
    }
signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

// Sleeps on a precise timer; returns early (with false) when the token is
// cancelled. Returns true when the full time passed.
QCoro::Task<bool> sleep(std::chrono::milliseconds duration, const CancelToken *token = nullptr);

// Calls wait strictly one at a time, in arrival order.
class Mutex {
public:
    class Guard {
    public:
        explicit Guard(Mutex *m) : m_mutex(m) {}
        Guard(Guard &&o) noexcept : m_mutex(std::exchange(o.m_mutex, nullptr)) {}
        Guard(const Guard &) = delete;
        ~Guard() { if (m_mutex) m_mutex->unlock(); }

    private:
        Mutex *m_mutex;
    };
    QCoro::Task<Guard> lock();

private:
    void unlock();
    bool m_locked = false;
    std::deque<Deferred<>> m_waiting;
};

} // namespace async
