// quillora-window-shots with the sample data: a picture of every page at each
// size asked for, each showing its own page, and the user's page setting
// left alone; bad arguments refused before any picture.
#include "support/testing.h"
#include "window_run.h"

#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using window_test::expectedShots;
using window_test::headless;
using window_test::runProgram;
using window_test::shotsPath;

// How many different colours the picture has, up to limit.
int colours(const QImage &image, int limit)
{
    // Samples every third pixel in each direction and stops once limit colours are seen, so the
    // result is never above limit; a 1180x820 picture reads at most 394 x 274 pixels.
    QSet<QRgb> seen;
    for (int y = 0; y < image.height() && seen.size() < limit; y += 3)
        for (int x = 0; x < image.width() && seen.size() < limit; x += 3) seen.insert(image.pixel(x, y));
    return int(seen.size());
}

TEST(WindowShots, PreviewPicturesEveryPageAtEachSize)
{
    struct Case {
        QStringList given;     // --size values
        QStringList expected;  // sizes pictured, in order
    };
    // With no --size, only the default 1180x820 is pictured; sizes given are pictured in the order
    // given, one --size option each.
    const Case cases[] = {
        {{}, {"1180x820"}},
        {{"980x700", "1180x820"}, {"980x700", "1180x820"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given.join(' ').toStdString());
        const QTemporaryDir home;
        const QString out = home.filePath(QStringLiteral("shots"));
        QStringList arguments{"--preview", "--out", out};
        for (const QString &size : c.given) arguments << "--size" << size;

        // HOME is the case's temporary folder, so any settings the program writes land under it,
        // where the last check looks for them.
        const window_test::Run run = runProgram(shotsPath(), arguments, headless(home.path()));
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QStringList paths = expectedShots(out, c.expected);
        // A failure here stops the case, since the picture checks below index paths by position.
        ASSERT_EQ(run.outLines(), paths);

        for (qsizetype s = 0; s < c.expected.size(); ++s) {
            const QStringList size = c.expected[s].split('x');
            QList<QImage> pictures;
            // Eight pages per size, as in expectedShots: the picture of size s and page p is at
            // paths[s * 8 + p], so for the second size the pages are 8 to 15.
            for (qsizetype p = 0; p < 8; ++p) {
                const QString &path = paths[s * 8 + p];
                const QImage picture(path);
                ASSERT_FALSE(picture.isNull()) << path.toStdString();
                EXPECT_EQ(picture.size(), QSize(size[0].toInt(), size[1].toInt())) << path.toStdString();
                // A drawn window, not an empty surface.
                EXPECT_GE(colours(picture, 16), 16) << path.toStdString();
                // Brought to one format so that two pictures compare unequal only when their
                // pixels differ, not because they were saved in different formats.
                pictures << picture.convertToFormat(QImage::Format_RGB32);
            }
            // Each page was on screen when its picture was taken: no two alike.
            for (qsizetype a = 0; a < pictures.size(); ++a)
                for (qsizetype b = a + 1; b < pictures.size(); ++b)
                    EXPECT_NE(pictures[a], pictures[b]) << paths[s * 8 + a].toStdString() << " and "
                                                        << paths[s * 8 + b].toStdString();
        }
        // Going through the pages stores no page of the user's.
        EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("config/Quillora/QuilloraLink.conf"))));
    }
}

TEST(WindowShots, RefusesBadArgumentsBeforeAnyPicture)
{
    struct Case {
        QStringList arguments;  // after --preview
        const char *says;
    };
    // Every case ends with status 2 and the message shown. A size needs two positive whole numbers
    // joined by x and at least 980x700 in each dimension; one size that is too small is refused
    // even after a good one; --wait refuses -1, 601 and a word.
    const Case cases[] = {
        {{}, "--out DIR is needed"},
        {{"--out", ""}, "--out DIR is needed"},
        {{"--out", "OUT", "--size", "1180"}, "--size needs WIDTHxHEIGHT"},
        {{"--out", "OUT", "--size", "1180x"}, "--size needs WIDTHxHEIGHT"},
        {{"--out", "OUT", "--size", "0x820"}, "--size needs WIDTHxHEIGHT"},
        {{"--out", "OUT", "--size", "-1180x820"}, "--size needs WIDTHxHEIGHT"},
        {{"--out", "OUT", "--size", "1180x820", "--size", "979x700"}, "--size: the window is at least 980x700"},
        {{"--out", "OUT", "--size", "980x699"}, "--size: the window is at least 980x700"},
        {{"--out", "OUT", "--wait", "-1"}, "--wait needs a number of seconds"},
        {{"--out", "OUT", "--wait", "601"}, "--wait needs a number of seconds"},
        {{"--out", "OUT", "--wait", "soon"}, "--wait needs a number of seconds"},
        {{"--out", "OUT", "projects"}, "unexpected argument projects"},
        {{"--out", "OUT", "--pages"}, "Unknown option 'pages'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const QTemporaryDir home;
        const QString out = home.filePath(QStringLiteral("shots"));
        QStringList arguments{"--preview"};
        // "OUT" stands for the folder inside the case's home, so the last check looks where the
        // program would have written; an empty --out value stays empty.
        for (const QString &a : c.arguments) arguments << (a == QLatin1String("OUT") ? out : a);

        const window_test::Run run = runProgram(shotsPath(), arguments, headless(home.path()));
        // Refusing must end the program by itself, not hang until runProgram's limit kills it.
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        // QDir lists nothing for a folder that does not exist, so this holds whether the folder
        // was never made or was made and left empty.
        EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    }
}

} // namespace
