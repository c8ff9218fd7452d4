/*
 * Tests LinkLog::add, which appends one line to link.log inside Store::folder() for each entry: a
 * local stamp to the second, two spaces, the entry text, and a line feed. Each test first builds a
 * TempHome and then reads the file back with contents() and entryOf(). The tests cover the
 * owner-only modes of the new folder and file, and how line feeds inside an entry are marked. They
 * also cover the local stamp, the cut to the last 200000 bytes once the file is over 400000 bytes
 * before an append, whole lines from concurrent writers, and an add that does not throw when its
 * path is blocked.
 */
#include "link/linklog.h"
#include "link/store.h"
#include "support/testing.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using testing_support::TempHome;

// Group 1 is the stamp, 19 characters in the format that StampIsLocalTime parses back, and group 2
// is the entry. The entry cannot hold a line feed, and exactly one line feed must close the line,
// so two lines glued together do not match.
const QRegularExpression linePattern(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})  ([^\\n]*)\\n$"));

using testing_support::contents;
using testing_support::modeOf;
using testing_support::writeRaw;

// The entry text of one whole log line, or none when the line is malformed.
std::optional<QString> entryOf(const QByteArray &line)
{
    // The file is decoded as UTF-8 so that Thai entries compare as QString; a stamp in another
    // shape or a missing line feed yields nullopt.
    const auto m = linePattern.match(QString::fromUtf8(line));
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(2);
}

// Bytes that differ from place to place, so a cut at the wrong offset shows.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    // Byte i is 'a' plus (7i + i/26) mod 26: i=0 gives 'a', i=1 gives 'h', i=26 gives 'b'. Block k
    // of 26 bytes is block 0 shifted by k, so the sequence repeats only every 676 bytes, and a cut
    // that is off by a few bytes yields different bytes.
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

// The first add must create both the missing folder and the file.
TEST(LinkLog, FirstEntryCreatesPrivateFileWithJustThatLine)
{
    TempHome home;
    ASSERT_FALSE(QFileInfo::exists(Store::folder()));
    // Non-ASCII text checks that the entry reaches the file as UTF-8 unchanged.
    LinkLog::add(QStringLiteral("เริ่มทำงาน"));
    EXPECT_EQ(LinkLog::file(), Store::folder() + "/link.log");
    // The folder and the file must be owner-only: 0700 for the folder, 0600 for the file.
    EXPECT_EQ(modeOf(Store::folder()), 0700u);
    EXPECT_EQ(modeOf(LinkLog::file()), 0600u);
    // The whole file is passed to entryOf, so the test also proves that the file holds that one
    // line and nothing else.
    EXPECT_EQ(entryOf(contents(LinkLog::file())), QStringLiteral("เริ่มทำงาน"));
}

// Each line feed becomes a space, U+23CE and a space, so an entry always stays on one physical
// line; a carriage return is kept as it is, and empty text still makes a line.
TEST(LinkLog, LineFeedsBecomeMarks)
{
    const struct {
        const char *name;
        QString text;
        QString logged;
    } cases[] = {
        {"two line feeds", "first\nsecond\nthird", QStringLiteral("first \u23CE second \u23CE third")},
        {"only a line feed", "\n", QStringLiteral(" \u23CE ")},
        {"trailing line feed", "done\n", QStringLiteral("done \u23CE ")},
        {"carriage return kept", "a\r\nb", QStringLiteral("a\r \u23CE b")},
        {"empty text", "", ""},
        {"Thai text", QStringLiteral("ส่งไม่ได้: หมดเวลา"), QStringLiteral("ส่งไม่ได้: หมดเวลา")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each case means the file holds only this case's line, which is why
        // exactly one line feed is expected.
        TempHome home;
        LinkLog::add(c.text);
        const QByteArray bytes = contents(LinkLog::file());
        EXPECT_EQ(bytes.count('\n'), 1);
        EXPECT_EQ(entryOf(bytes), c.logged);
    }
}

TEST(LinkLog, StampIsLocalTime)
{
    // The old value is saved so it can be restored; isNull tells an unset TZ from an empty one.
    const QByteArray oldTz = qgetenv("TZ");
    // Seven hours east of UTC, with no summer time; a UTC stamp would be off.
    qputenv("TZ", "QLT-7");
    ::tzset();
    {
        // The scope ends the TempHome before TZ is put back.
        TempHome home;
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
        LinkLog::add("now");
        const QDateTime after = QDateTime::currentDateTime().addMSecs(1000);
        const auto m = linePattern.match(QString::fromUtf8(contents(LinkLog::file())));
        ASSERT_TRUE(m.hasMatch());
        // A format with no zone parses as local time, so the offset check below sees the TZ set
        // above: 7 × 3600 = 25200 seconds.
        const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        ASSERT_TRUE(stamp.isValid());
        EXPECT_GE(stamp, before.addMSecs(-before.time().msec()));
        EXPECT_LE(stamp, after);
        EXPECT_EQ(stamp.offsetFromUtc(), 7 * 3600);
    }
    // The old TZ is restored, or removed if it was unset, so later tests see the usual zone.
    if (oldTz.isNull()) qunsetenv("TZ"); else qputenv("TZ", oldTz);
    ::tzset();
}

// The cut happens only when the file is already over 400000 bytes before an add: exactly 400000 is
// left whole. After a cut the last 200000 old bytes stay, and the new line follows them.
TEST(LinkLog, TrimsOnlyAboveTheLimit)
{
    const struct {
        const char *name;
        qsizetype size;
        bool trimmed;
    } cases[] = {
        {"small file", 1000, false},
        {"exactly at the limit", 400000, false},
        {"one byte over", 400001, true},
        {"far over", 1500000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        // The offset-revealing bytes from pattern() make a cut at the wrong place show up in the
        // startsWith check.
        const QByteArray before = pattern(c.size);
        writeRaw(LinkLog::file(), before);
        LinkLog::add("entry");
        const QByteArray after = contents(LinkLog::file());
        // Untrimmed cases keep every old byte; trimmed ones keep only the tail of 200000 bytes.
        const QByteArray kept = c.trimmed ? before.right(200000) : before;
        ASSERT_TRUE(after.startsWith(kept));
        // After the kept bytes there must be exactly one well-formed line, holding the new entry.
        EXPECT_EQ(entryOf(after.mid(kept.size())), QStringLiteral("entry"));
        if (c.trimmed) {
            // The mode is checked only in trimmed cases, as those are the ones where the log is
            // written anew.
            EXPECT_EQ(modeOf(LinkLog::file()), 0600u);
        }
        // No temporary file left behind.
        EXPECT_EQ(QDir(Store::folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"link.log"});
    }
}

TEST(LinkLog, GrowsThenDropsBackAcrossManyEntries)
{
    TempHome home;
    // The file starts 10 bytes under the limit, so the next append crosses it.
    writeRaw(LinkLog::file(), pattern(399990));
    const QString text(100, QLatin1Char('x'));
    // The check is made before appending: 399990 is not over 400000, so this line of 122 bytes is
    // simply added.
    LinkLog::add(text); // crosses the limit; no trim yet
    const qsizetype grown = contents(LinkLog::file()).size();
    EXPECT_GT(grown, 400000);
    // Now the file is 400112 bytes, over the limit, so it is cut to its last 200000 bytes before
    // this line is appended.
    LinkLog::add(text); // trims, then appends
    const QByteArray after = contents(LinkLog::file());
    // The line is 122 bytes: a 19-character stamp, two spaces, 100 x's and a line feed.
    const qsizetype lineSize = grown - 399990;
    // 200000 kept bytes plus one new line of 122 bytes gives 200122.
    EXPECT_EQ(after.size(), 200000 + lineSize);
    EXPECT_EQ(entryOf(after.right(lineSize)), text);
    // The kept tail ends with the first entry, so the cut left that line whole.
    EXPECT_EQ(entryOf(after.mid(200000 - lineSize, lineSize)), text);
}

TEST(LinkLog, ThreadsWriteWholeLines)
{
    TempHome home;
    // 6 threads × 40 entries gives 240 lines; each entry is over 300 characters, so interleaved
    // writes would tear lines.
    constexpr int threads = 6, entries = 40;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < entries; ++i)
                LinkLog::add(QStringLiteral("thread %1 entry %2 ").arg(t).arg(i) + QString(300, QLatin1Char('.')));
        });
    for (auto &w : workers) w.join();
    const QList<QByteArray> lines = contents(LinkLog::file()).split('\n');
    // Splitting on line feeds gives 241 pieces: 240 lines and an empty piece after the final line
    // feed.
    ASSERT_EQ(lines.size(), threads * entries + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    QSet<QString> seen;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        // The line feed removed by split is added back, since entryOf needs it.
        const auto entry = entryOf(lines[i] + '\n');
        ASSERT_TRUE(entry.has_value()) << lines[i].toStdString();
        seen.insert(*entry);
    }
    // Every entry text is unique by thread and index, so 240 distinct entries means none was lost
    // or merged.
    EXPECT_EQ(seen.size(), threads * entries);
}

TEST(LinkLog, NeverFailsTheCaller)
{
    const struct {
        const char *name;
        // Each prepare blocks the log's path in a different way before add runs.
        void (*prepare)();
    } cases[] = {
        {"folder's place taken by a file", [] { writeRaw(Store::folder(), "file"); }},
        {"log's place taken by a folder", [] { QDir().mkpath(LinkLog::file()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        c.prepare();
        EXPECT_NO_THROW(LinkLog::add("lost entry"));
        // The entry is dropped: no regular file appears at the log's path.
        EXPECT_FALSE(QFileInfo(LinkLog::file()).isFile());
    }
}

} // namespace
