#include "avahi_poll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <poll.h>
#include <sys/time.h>

#include <chrono>
#include <climits>
#include <memory>

// Avahi may free a watch or time-out from inside its own callback. The
// structures therefore remember whether a callback is running; a free during
// it only disarms them, and the dispatcher deletes them once the callback
// has returned.

struct AvahiWatch {
    int fd = -1;
    AvahiWatchEvent wanted = AvahiWatchEvent(0);
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
    bool inCallback = false;
    bool freed = false;
};

struct AvahiTimeout {
    std::unique_ptr<QTimer> timer;
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    bool inCallback = false;
    bool freed = false;
};

namespace {

void applyEvents(AvahiWatch *w)
{
    w->reader->setEnabled(!w->freed && (w->wanted & AVAHI_WATCH_IN));
    w->writer->setEnabled(!w->freed && (w->wanted & AVAHI_WATCH_OUT));
}

// Asks the kernel which of the wanted events hold right now, so Avahi sees
// the same flags poll(2) would give it (errors and hang-ups included).
AvahiWatchEvent currentEvents(const AvahiWatch *w, AvahiWatchEvent fallback)
{
    pollfd p{w->fd, short(w->wanted & (AVAHI_WATCH_IN | AVAHI_WATCH_OUT)), 0};
    int n;
    do {
        n = ::poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || p.revents == 0) return fallback;
    return AvahiWatchEvent(p.revents & (w->wanted | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP));
}

void dispatchWatch(AvahiWatch *w, AvahiWatchEvent fallback)
{
    if (w->freed || w->inCallback) return;
    AvahiWatchEvent events = currentEvents(w, fallback);
    if (!(events & (w->wanted | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP))) return;
    w->happened = events;
    w->inCallback = true;
    w->callback(w, w->fd, events, w->userdata);
    w->inCallback = false;
    w->happened = AvahiWatchEvent(0);
    if (w->freed) delete w;
}

AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void *userdata)
{
    auto *w = new AvahiWatch;
    w->fd = fd;
    w->wanted = event;
    w->callback = callback;
    w->userdata = userdata;
    w->reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    w->writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    QObject::connect(w->reader.get(), &QSocketNotifier::activated, [w] { dispatchWatch(w, AVAHI_WATCH_IN); });
    QObject::connect(w->writer.get(), &QSocketNotifier::activated, [w] { dispatchWatch(w, AVAHI_WATCH_OUT); });
    applyEvents(w);
    return w;
}

void watchUpdate(AvahiWatch *w, AvahiWatchEvent event)
{
    w->wanted = event;
    applyEvents(w);
}

AvahiWatchEvent watchGetEvents(AvahiWatch *w) { return w->happened; }

void watchFree(AvahiWatch *w)
{
    if (w->inCallback) {
        w->freed = true;
        applyEvents(w);
        return;
    }
    delete w;
}

// Arms the timer for an absolute wall-clock time (Avahi computes its times
// with gettimeofday); a time already past fires on the next loop pass.
void arm(AvahiTimeout *t, const timeval *tv)
{
    if (!tv) {
        t->timer->stop();
        return;
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    long long usec = (long long)(tv->tv_sec - now.tv_sec) * 1000000 + (tv->tv_usec - now.tv_usec);
    long long ms = usec <= 0 ? 0 : (usec + 999) / 1000;
    if (ms > INT_MAX) ms = INT_MAX;
    t->timer->start(int(ms));
}

void dispatchTimeout(AvahiTimeout *t)
{
    if (t->freed || t->inCallback) return;
    t->inCallback = true;
    t->callback(t, t->userdata);
    t->inCallback = false;
    if (t->freed) delete t;
}

AvahiTimeout *timeoutNew(const AvahiPoll *, const timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = std::make_unique<QTimer>();
    t->timer->setSingleShot(true);
    t->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(t->timer.get(), &QTimer::timeout, [t] { dispatchTimeout(t); });
    arm(t, tv);
    return t;
}

void timeoutUpdate(AvahiTimeout *t, const timeval *tv)
{
    if (!t->freed) arm(t, tv);
}

void timeoutFree(AvahiTimeout *t)
{
    if (t->inCallback) {
        t->freed = true;
        t->timer->stop();
        return;
    }
    delete t;
}

const AvahiPoll pollApi = {
    nullptr, watchNew, watchUpdate, watchGetEvents, watchFree, timeoutNew, timeoutUpdate, timeoutFree,
};

} // namespace

const AvahiPoll *qtAvahiPoll() { return &pollApi; }
