#include "async.h"

namespace async {

QCoro::Task<bool> sleep(std::chrono::milliseconds duration, const CancelToken *token)
{
    if (token && token->isCancelled()) co_return false;
    Deferred<bool> done;
    // The timer is released later: the waiter resumes inside its signal.
    auto *timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, [done]() mutable { done.resolve(true); });
    QMetaObject::Connection cancelled;
    if (token) cancelled = QObject::connect(token, &CancelToken::cancelled, timer, [done]() mutable { done.resolve(false); });
    timer->start(duration);
    const bool full = co_await done;
    QObject::disconnect(cancelled);
    timer->stop();
    timer->deleteLater();
    co_return full;
}

QCoro::Task<Mutex::Guard> Mutex::lock()
{
    if (!m_locked) {
        m_locked = true;
        co_return Guard(this);
    }
    Deferred<> turn;
    m_waiting.push_back(turn);
    co_await turn;  // ownership was handed over by unlock()
    co_return Guard(this);
}

void Mutex::unlock()
{
    if (m_waiting.empty()) {
        m_locked = false;
        return;
    }
    Deferred<> next = m_waiting.front();
    m_waiting.pop_front();
    next.resolve();  // stays locked: the waiter now owns it
}

} // namespace async
