// Reading standard input line by line on a thread of its own.

#include "support/testing.h"
#include "tool/lines.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using testing_support::run;
using Item = LineReader::Item;

namespace {

// Everything the reader yields until the end or a failure.
QList<Item> readAll(int fd, qsizetype maxLine)
{
    // A fresh reader per call, so each test reads its descriptor from the first byte.
    LineReader reader(fd, maxLine);
    QList<Item> items;
    for (;;) {
        // run drives the coroutine to completion. The item that ends the list is either End or
        // Failed, and either one stops the loop because its kind is not Line.
        Item item = run(reader.next());
        items.append(item);
        if (item.kind != Item::Line) break;
    }
    // Asking again after the end stays at the end.
    EXPECT_EQ(run(reader.next()).kind, Item::End);
    return items;
}

// Feeds bytes through a real pipe, so the reader gets partial reads; the 200000-byte line below
// spans many of them.
QList<Item> readFromPipe(const QByteArray &bytes, qsizetype maxLine)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // A writer thread, so inputs larger than the pipe's buffer work too.
    std::thread writer([&] {
        qsizetype done = 0;
        while (done < bytes.size()) {
            // write may take fewer bytes than asked, so done advances by n and the rest is
            // retried. On n <= 0 the loop stops, and closing the write end still lets the reader
            // reach its end.
            const ssize_t n = ::write(fds[1], bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0) break;
            done += n;
        }
        ::close(fds[1]);
    });
    // Reading happens here, before join: with the reader stopped, a full pipe would block the
    // writer, and join would never return.
    QList<Item> items = readAll(fds[0], maxLine);
    // Joined before the read end is closed, so the writer never writes into a pipe with no reader.
    writer.join();
    ::close(fds[0]);
    return items;
}

} // namespace

TEST(LineReader, SplitsLines)
{
    // 200000 bytes, far more than one read returns, so the reader must join its pieces into one
    // line.
    const QByteArray big(200000, 'b');
    struct Case {
        const char *name;
        QByteArray input;
        // The longest line kept, counted without its line feed: the 8-byte line passes with 8, and
        // a longer one is dropped whole, including its tail in later reads or at the end without a
        // line feed.
        qsizetype maxLine;
        QList<QByteArray> lines;
    } cases[] = {
        {"nothing", "", 100, {}},
        {"two lines", "a\nb\n", 100, {"a", "b"}},
        {"last line without line feed", "a\nb", 100, {"a", "b"}},
        {"empty lines kept", "\n\nx\n", 100, {"", "", "x"}},
        {"carriage return stays", "a\r\nb\r\n", 100, {"a\r", "b\r"}},
        {"Thai and invalid UTF-8 pass through", "กข\n\xff\xfe\n", 100, {"กข", "\xff\xfe"}},
        {"line longer than a read", big + "\nz\n", LineReader::defaultMaxLine, {big, "z"}},
        {"overlong line skipped whole", "short\n" + QByteArray(100, 'x') + "\nafter\n", 8, {"short", "after"}},
        {"overlong line across reads", big + "\nafter\n", 1000, {"after"}},
        {"overlong last line without line feed", "ok\n" + QByteArray(100, 'x'), 8, {"ok"}},
        {"line exactly at the limit", "12345678\n", 8, {"12345678"}},
    };
    for (const Case &c : cases) {
        // Each case gets its own pipe and reader.
        const QList<Item> items = readFromPipe(c.input, c.maxLine);
        ASSERT_FALSE(items.isEmpty()) << c.name;
        EXPECT_EQ(items.last().kind, Item::End) << c.name;
        QList<QByteArray> lines;
        // i + 1 < size leaves out the final End item; every item before it must be a line.
        for (qsizetype i = 0; i + 1 < items.size(); ++i) {
            EXPECT_EQ(items[i].kind, Item::Line) << c.name;
            lines.append(items[i].line);
        }
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

// A non-blocking descriptor with nothing in it yet: the reader waits for
// the input instead of taking "try again" for a failure.
TEST(LineReader, NonBlockingInputIsWaitedFor)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // With O_NONBLOCK set, reads return EAGAIN while the writer sleeps, which is the case under
    // test.
    ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    std::thread writer([fd = fds[1]] {
        // Three parts 100 ms apart. "sec" and "ond\n" must join into "second", and "last" has no
        // line feed before the close.
        for (const char *part : {"first\n", "sec", "ond\nlast"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_EQ(::write(fd, part, std::strlen(part)), ssize_t(std::strlen(part)));
        }
        ::close(fd);
    });
    const QList<Item> items = readAll(fds[0], 100);
    writer.join();
    ::close(fds[0]);
    ASSERT_EQ(items.size(), 4);
    // On failure, also print the reader's error text.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i].kind, Item::Line) << i << ": " << items[i].error.toStdString();
    EXPECT_EQ(items[0].line, "first");
    EXPECT_EQ(items[1].line, "second");
    EXPECT_EQ(items[2].line, "last");
    EXPECT_EQ(items[3].kind, Item::End);
}

TEST(LineReader, ReadFailureEndsWithItsText)
{
    // Opening a directory succeeds, but read on it fails (EISDIR), which gives a failure on the
    // first read.
    const int fd = ::open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const QList<Item> items = readAll(fd, 100);
    ::close(fd);
    // Just the Failed item with its text. readAll has already checked that a further call gives
    // End.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].kind, Item::Failed);
    EXPECT_FALSE(items[0].error.isEmpty());
}
