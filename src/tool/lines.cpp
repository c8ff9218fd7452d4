/*
 * Splits the bytes of a file descriptor into lines on a thread of its own and hands out one item
 * per request. next() on the main thread stores a Deferred in the shared State and releases the
 * semaphore once. The reader thread then takes that release, has its Splitter produce one item and
 * posts a queued call to the application object, which resolves the waiting Deferred. After an End
 * or Failed item the thread stops, and every later next() returns End at once. The State is held
 * by shared pointer, so a detached thread can still use it after the LineReader is gone.
 */
#include "tool/lines.h"

#include "link/async.h"
#include "link/posix_io.h"
#include "tool/output.h"

#include <QCoreApplication>
#include <QSemaphore>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

struct LineReader::State {
    int fd;
    qsizetype maxLine;
    QSemaphore wanted;             // one release per requested item
    // Set only by the destructor; the thread checks it after each acquire, so it stops at its next
    // request at the latest.
    std::atomic<bool> stopped{false};
    // Set by the thread as its last step; the destructor joins only when it is already true.
    std::atomic<bool> finished{false};
    // Main thread only.
    std::optional<async::Deferred<Item>> waiting;
    bool ended = false;
};

namespace {

using Item = LineReader::Item;

// The reader thread's side: turns the byte stream into items.
class Splitter {
public:
    Splitter(int fd, qsizetype maxLine) : m_fd(fd), m_maxLine(maxLine) {}

    // Returns one item per call, reading as often as needed; the buffer keeps what follows the
    // line handed out for the next call.
    Item produce()
    {
        for (;;) {
            // The search starts at m_scanned, so bytes already searched without finding a line
            // feed are not searched again after each read.
            const qsizetype at = m_buffer.indexOf('\n', m_scanned);
            if (at >= 0) {
                QByteArray line = m_buffer.left(at);
                m_buffer.remove(0, at + 1);
                m_scanned = 0;
                // While skipping, the first line feed ends the overlong line, and the bytes before
                // it are its tail, so they are thrown away without a second note.
                if (std::exchange(m_skipping, false)) continue;  // the tail of an overlong line
                if (line.size() > m_maxLine) {
                    skipped();
                    continue;
                }
                return {Item::Line, std::move(line), {}};
            }
            m_scanned = m_buffer.size();
            // No line feed yet and already longer than maxLine: the note is logged once and the
            // bytes are dropped. For example, with maxLine 10, twelve bytes without a feed are
            // cleared, and skipping keeps the rest of that line out until its feed.
            if (m_buffer.size() > m_maxLine) {
                if (!m_skipping) skipped();
                m_skipping = true;
                m_buffer.clear();
                m_scanned = 0;
            }
            // At end of input, a last line without a line feed is still returned; m_eof stays
            // true, so the next call returns End.
            if (m_eof) {
                if (!m_buffer.isEmpty() && !m_skipping) {
                    QByteArray line = std::move(m_buffer);
                    m_buffer.clear();
                    m_scanned = 0;
                    return {Item::Line, std::move(line), {}};
                }
                return {Item::End, {}, {}};
            }
            // Up to 64 KiB per read, held on the reader thread's stack.
            char chunk[65536];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                m_buffer.append(chunk, n);
            } else if (n == 0) {
                m_eof = true;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A non-blocking descriptor from the parent: no input yet is
                // not the end of it.
                if (!waitReady(m_fd, POLLIN)) return {Item::Failed, {}, QString::fromLocal8Bit(std::strerror(errno))};
            } else if (errno != EINTR) {
                return {Item::Failed, {}, QString::fromLocal8Bit(std::strerror(errno))};
            }
        }
    }

private:
    void skipped() const { log(QStringLiteral("skipped an input line longer than %1 bytes").arg(m_maxLine)); }

    int m_fd;
    qsizetype m_maxLine;
    QByteArray m_buffer;
    qsizetype m_scanned = 0;
    bool m_eof = false;
    bool m_skipping = false;
};

} // namespace

// The thread starts at once but blocks on the semaphore, so nothing is read before the first
// next().
LineReader::LineReader(int fd, qsizetype maxLine) : m_state(std::make_shared<State>())
{
    m_state->fd = fd;
    m_state->maxLine = maxLine;
    auto *app = QCoreApplication::instance();
    m_thread = std::thread([state = m_state, app] {
        Splitter splitter(state->fd, state->maxLine);
        for (;;) {
            state->wanted.acquire();
            if (state->stopped) break;
            Item item = splitter.produce();
            // End or Failed is the thread's last item: it posts it, then leaves the loop.
            const bool last = item.kind != Item::Line;
            // Runs later on the application object's thread. It resolves only a request still
            // waiting, and the captured state keeps it alive even after the reader is destroyed.
            QMetaObject::invokeMethod(app, [state, item = std::move(item)]() mutable {
                if (auto waiting = std::exchange(state->waiting, std::nullopt))
                    waiting->resolve(std::move(item));
            }, Qt::QueuedConnection);
            if (last) break;
        }
        state->finished = true;
    });
}

LineReader::~LineReader()
{
    // The release wakes a thread waiting in acquire so that it sees stopped and leaves.
    m_state->stopped = true;
    m_state->wanted.release();
    // A thread still blocked in read() or poll() cannot be woken; it holds only the
    // shared state and goes with the process.
    if (m_state->finished) m_thread.join();
    else m_thread.detach();
}

QCoro::Task<LineReader::Item> LineReader::next()
{
    // Once End or Failed has been returned, no further release is made, so the finished thread is
    // never asked again.
    if (m_state->ended) co_return Item{};
    async::Deferred<Item> result;
    // Stored before the release, so the item the thread posts always finds this request waiting.
    m_state->waiting = result;
    m_state->wanted.release();
    Item item = co_await result;
    if (item.kind != Item::Line) m_state->ended = true;
    co_return item;
}
