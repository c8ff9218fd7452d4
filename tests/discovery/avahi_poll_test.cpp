#include "link/avahi_poll.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the Qt event loop until done() holds or a generous guard expires.
bool spinUntil(const std::function<bool()> &done, int guardMs = 10000)
{
    QDeadlineTimer guard(guardMs);
    while (!done()) {
        if (guard.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Runs the loop for a while, for checks that something does NOT happen.
void spinFor(int ms)
{
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

timeval fromNow(int ms)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    long long usec = tv.tv_usec + (long long)ms * 1000;
    tv.tv_sec += usec / 1000000;
    tv.tv_usec = usec % 1000000;
    if (tv.tv_usec < 0) {
        tv.tv_usec += 1000000;
        tv.tv_sec -= 1;
    }
    return tv;
}

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    int readEnd() const { return fds[0]; }
    int writeEnd() const { return fds[1]; }
    void put(char c = 'x') { ASSERT_EQ(::write(fds[1], &c, 1), 1); }
    void closeRead()
    {
        if (fds[0] >= 0) ::close(std::exchange(fds[0], -1));
    }
    void closeWrite()
    {
        if (fds[1] >= 0) ::close(std::exchange(fds[1], -1));
    }
};

// What a callback saw; the callbacks below record into it.
struct Log {
    std::vector<std::string> fired;
    std::vector<AvahiWatchEvent> events;
    std::vector<AvahiWatchEvent> reportedInside;  // watch_get_events during the callback
};

struct NamedTimeout {
    Log *log;
    std::string name;
    AvahiTimeout *handle = nullptr;
    int rearmTimes = 0;   // re-arms itself from its own callback this often
    bool freeItself = false;
};

void onTimeout(AvahiTimeout *t, void *userdata)
{
    auto *self = static_cast<NamedTimeout *>(userdata);
    self->log->fired.push_back(self->name);
    const AvahiPoll *api = qtAvahiPoll();
    if (self->rearmTimes > 0) {
        --self->rearmTimes;
        timeval tv = fromNow(5);
        api->timeout_update(t, &tv);
    } else if (self->freeItself) {
        api->timeout_free(t);
        self->handle = nullptr;
    }
}

TEST(AvahiPollTimeouts, FireInDueOrderAndHonourUpdatesAndFrees)
{
    const AvahiPoll *api = qtAvahiPoll();
    Log log;
    struct Case {
        const char *name;
        int dueMs;       // < 0: created disabled (no time)
        int rearmTimes;
        bool freeItself;
    };
    // The expected firing order follows the due times, not the creation order.
    const Case cases[] = {
        {"late", 400, 0, true},
        {"early", 30, 0, false},
        {"past", -1000000, 0, false},  // special-cased below: a time already gone
        {"disabled", -1, 0, false},
        {"again", 60, 2, false},
    };
    std::vector<std::unique_ptr<NamedTimeout>> timeouts;
    for (const Case &c : cases) {
        auto t = std::make_unique<NamedTimeout>(NamedTimeout{&log, c.name, nullptr, c.rearmTimes, c.freeItself});
        timeval tv = fromNow(c.dueMs == -1000000 ? -5000 : c.dueMs);
        t->handle = api->timeout_new(api, c.dueMs == -1 ? nullptr : &tv, onTimeout, t.get());
        ASSERT_NE(t->handle, nullptr);
        timeouts.push_back(std::move(t));
    }
    // One that is disarmed and one that is freed before they are due never fire.
    timeval soon = fromNow(20);
    auto cancelled = std::make_unique<NamedTimeout>(NamedTimeout{&log, "cancelled", nullptr, 0, false});
    cancelled->handle = api->timeout_new(api, &soon, onTimeout, cancelled.get());
    api->timeout_update(cancelled->handle, nullptr);
    auto dropped = std::make_unique<NamedTimeout>(NamedTimeout{&log, "dropped", nullptr, 0, false});
    dropped->handle = api->timeout_new(api, &soon, onTimeout, dropped.get());
    api->timeout_free(dropped->handle);

    ASSERT_TRUE(spinUntil([&] { return log.fired.size() >= 6; })) << "fired: " << log.fired.size();
    spinFor(300);  // nothing else may follow
    // First firings follow the due times, not the creation order; "again"
    // re-arms itself twice from inside its callback, so it fires three times.
    std::vector<std::string> firstFirings;
    for (const auto &name : log.fired)
        if (std::find(firstFirings.begin(), firstFirings.end(), name) == firstFirings.end()) firstFirings.push_back(name);
    const std::vector<std::string> expected = {"past", "early", "again", "late"};
    EXPECT_EQ(firstFirings, expected);
    EXPECT_EQ(std::count(log.fired.begin(), log.fired.end(), "again"), 3);
    EXPECT_EQ(log.fired.size(), 6u);

    for (auto &t : timeouts)
        if (t->handle) api->timeout_free(t->handle);
    api->timeout_free(cancelled->handle);
}

struct NamedWatch {
    Log *log;
    int fd;
    AvahiWatch *handle = nullptr;
    bool drain = true;       // reads the byte that woke it
    bool freeItself = false;
    bool stopWanting = false; // sets its events to none from its own callback
};

void onWatch(AvahiWatch *w, int fd, AvahiWatchEvent event, void *userdata)
{
    auto *self = static_cast<NamedWatch *>(userdata);
    const AvahiPoll *api = qtAvahiPoll();
    self->log->events.push_back(event);
    self->log->reportedInside.push_back(api->watch_get_events(w));
    EXPECT_EQ(fd, self->fd);
    if (self->drain && (event & AVAHI_WATCH_IN)) {
        char c;
        (void)::read(fd, &c, 1);
    }
    if (self->stopWanting) api->watch_update(w, AvahiWatchEvent(0));
    if (self->freeItself) {
        api->watch_free(w);
        self->handle = nullptr;
    }
}

TEST(AvahiPollWatches, ReadabilityIsReportedOncePerByteWithItsEvents)
{
    const AvahiPoll *api = qtAvahiPoll();
    Pipe pipe;
    Log log;
    NamedWatch watch{&log, pipe.readEnd()};
    watch.handle = api->watch_new(api, pipe.readEnd(), AVAHI_WATCH_IN, onWatch, &watch);
    ASSERT_NE(watch.handle, nullptr);

    spinFor(50);
    EXPECT_TRUE(log.events.empty()) << "an empty pipe is not readable";

    for (int i = 0; i < 3; ++i) {
        pipe.put();
        ASSERT_TRUE(spinUntil([&] { return log.events.size() == size_t(i + 1); }));
    }
    spinFor(50);
    ASSERT_EQ(log.events.size(), 3u) << "a drained pipe must not keep firing";
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log.events[i], AVAHI_WATCH_IN);
        EXPECT_EQ(log.reportedInside[i], AVAHI_WATCH_IN);
    }
    EXPECT_EQ(api->watch_get_events(watch.handle), AvahiWatchEvent(0)) << "events are only reported inside the callback";

    // Not wanting input any more: a new byte goes unnoticed until wanted again.
    api->watch_update(watch.handle, AvahiWatchEvent(0));
    pipe.put();
    spinFor(80);
    EXPECT_EQ(log.events.size(), 3u);
    api->watch_update(watch.handle, AVAHI_WATCH_IN);
    ASSERT_TRUE(spinUntil([&] { return log.events.size() == 4u; }));

    api->watch_free(watch.handle);
}

TEST(AvahiPollWatches, HangUpWritabilityAndSelfFree)
{
    const AvahiPoll *api = qtAvahiPoll();
    struct Case {
        const char *label;
        bool watchWriteEnd;
        AvahiWatchEvent wanted;
        bool closeWriter;   // the other end goes away
        AvahiWatchEvent mustInclude;
    };
    const Case cases[] = {
        {"write end is writable at once", true, AVAHI_WATCH_OUT, false, AVAHI_WATCH_OUT},
        {"closed writer shows as hang-up", false, AVAHI_WATCH_IN, true, AVAHI_WATCH_HUP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Pipe pipe;
        Log log;
        int fd = c.watchWriteEnd ? pipe.writeEnd() : pipe.readEnd();
        NamedWatch watch{&log, fd};
        watch.freeItself = true;  // also proves a free from inside the callback is safe
        watch.handle = api->watch_new(api, fd, c.wanted, onWatch, &watch);
        if (c.closeWriter) pipe.closeWrite();
        ASSERT_TRUE(spinUntil([&] { return !log.events.empty(); }));
        spinFor(50);
        ASSERT_EQ(log.events.size(), 1u) << "a freed watch must not fire again";
        EXPECT_TRUE(log.events[0] & c.mustInclude) << "events: " << log.events[0];
        EXPECT_EQ(log.reportedInside[0], log.events[0]);
        EXPECT_EQ(watch.handle, nullptr);
    }
}

TEST(AvahiPollWatches, StopWantingFromInsideTheCallback)
{
    const AvahiPoll *api = qtAvahiPoll();
    Pipe pipe;
    Log log;
    NamedWatch watch{&log, pipe.readEnd()};
    watch.drain = false;  // the byte stays: only the update keeps it from firing again
    watch.stopWanting = true;
    watch.handle = api->watch_new(api, pipe.readEnd(), AVAHI_WATCH_IN, onWatch, &watch);
    pipe.put();
    ASSERT_TRUE(spinUntil([&] { return !log.events.empty(); }));
    spinFor(80);
    EXPECT_EQ(log.events.size(), 1u);
    api->watch_free(watch.handle);
}

} // namespace
