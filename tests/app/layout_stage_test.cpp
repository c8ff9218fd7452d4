// The layout editor's stage and read-outs: box sizes by part kind, the edges
// a drag stops at, the size slider's range, the rounded texts, the part
// colours, and the rounded previews of the layouts list.
#include "app/layout_stage.h"

#include <QBuffer>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The width every box in BoxSizeByKind is measured against; at nine by sixteen the stage is then
// 304 high.
constexpr double stageWidth = 171;
// NaN and the infinities stand for values that no text or control can show, so the rounding tests
// expect a dash or a clamped end for them.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// heightFor gives width × 16 / 9: 171 × 16 / 9 = 304 and 90 × 16 / 9 = 160, both exact.
TEST(LayoutStage, TheStageIsNineBySixteen)
{
    EXPECT_DOUBLE_EQ(LayoutStage::heightFor(171), 304);
    EXPECT_DOUBLE_EQ(LayoutStage::heightFor(90), 160);
}

TEST(LayoutStage, BoxSizeByKind)
{
    struct Case {
        const char *what;
        const char *id;
        double scale;
        double width, height;
    };
    const std::vector<Case> cases = {
        // Logo and product: a smallest size, no cap.
        {"tiny logo at its smallest", "logo", 0.05, 14, 14},
        {"logo wide enough, height still at its smallest", "logo", 0.1, 17.1, 14},
        {"logo", "logo", 0.5, 85.5, 51.3},
        {"logo far past the stage, uncapped", "logo", 3, 513, 307.8},
        {"product at its smallest", "product", 0.05, 18, 18},
        {"product", "product", 1, 171, 196.65},
        {"product far past the stage, uncapped", "product", 2, 342, 393.3},
        // Headline, keyword and the rest: capped, heights by scale alone.
        {"headline", "headline", 1, 106.02, 15},
        {"headline at both caps", "headline", 10, 160.74, 60},
        {"headline: no smallest size", "headline", 0.01, 1.0602, 0.15},
        {"keyword", "keyword", 1, 61.56, 13},
        {"keyword at both caps", "keyword", 10, 160.74, 50},
        {"subtitles are the other kind", "captions", 1, 95.76, 11},
        {"other kind at both caps", "captions", 10, 160.74, 44},
        {"ids compare exactly: not a logo", "Logo", 1, 95.76, 11},
        {"ids compare exactly: not a headline", "headline ", 1, 95.76, 11},
        {"an empty id is the other kind", "", 0.5, 47.88, 5.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QSizeF box = LayoutStage::box(QString::fromUtf8(c.id), c.scale, stageWidth);
        // A tolerance of 1e-9 is used because products such as 0.62 × 171 do not come out exact in
        // binary floating point.
        EXPECT_NEAR(box.width(), c.width, 1e-9);
        EXPECT_NEAR(box.height(), c.height, 1e-9);
    }
}

// Capped kinds take their height from scale alone, so the same scale gives the same height on
// stages 100 and 300 wide. A logo's height comes from its width, so it grows with the stage.
TEST(LayoutStage, TheHeightOfCappedKindsDoesNotFollowTheStageWidth)
{
    for (const char *id : {"headline", "keyword", "captions"}) {
        SCOPED_TRACE(id);
        EXPECT_DOUBLE_EQ(LayoutStage::box(QString::fromUtf8(id), 1.5, 100).height(),
                         LayoutStage::box(QString::fromUtf8(id), 1.5, 300).height());
    }
    EXPECT_LT(LayoutStage::box(QStringLiteral("logo"), 1.5, 100).height(),
              LayoutStage::box(QStringLiteral("logo"), 1.5, 300).height());
}

// clampPosition keeps a position within 0.02 to 0.98 of the stage, both ends included: −5 and
// 0.019 give 0.02, while 1 and 7 give 0.98.
TEST(LayoutStage, APositionStaysJustInsideTheStage)
{
    struct Case {
        double in, out;
    };
    for (const Case &c : std::vector<Case>{
             {-5, 0.02}, {0, 0.02}, {0.019, 0.02}, {0.02, 0.02}, {0.5, 0.5}, {0.98, 0.98}, {0.981, 0.98}, {1, 0.98}, {7, 0.98}}) {
        SCOPED_TRACE(c.in);
        EXPECT_DOUBLE_EQ(LayoutStage::clampPosition(c.in), c.out);
    }
}

TEST(LayoutStage, TheSizeSliderNeverCollapses)
{
    struct Case {
        double min, max, from, to;
    };
    for (const Case &c : std::vector<Case>{
             {0.1, 3, 0.1, 3}, {1, 1, 1, 1.01}, {1, 0.5, 1, 1.01}, {1, 1.005, 1, 1.01}, {1, 1.01, 1, 1.01}, {1, 1.02, 1, 1.02},
             // As read from the phone: a range the wrong way round, a
             // smallest scale alone above the default largest (3).
             {2.5, 0.5, 2.5, 2.51}, {4, 3, 4, 4.01}}) {
        SCOPED_TRACE(testing::Message() << c.min << " to " << c.max);
        const auto [from, to] = LayoutStage::scaleRange(c.min, c.max);
        EXPECT_DOUBLE_EQ(from, c.from);
        EXPECT_DOUBLE_EQ(to, c.to);
    }
}

TEST(LayoutStage, RoundedTexts)
{
    struct Case {
        double value;
        const char *percent;
        const char *whole;
    };
    const std::vector<Case> cases = {
        {0.5, "50%", "1"},
        {0.125, "13%", "0"},
        {0.02, "2%", "0"},
        {2.5, "250%", "3"},
        {-2.5, "-250%", "-3"},
        {-0.125, "-13%", "0"},
        {0.004, "0%", "0"},
        {45, "4500%", "45"},
        {1e16, "1000000000000000000%", "10000000000000000"},
        {1e17, "–%", "100000000000000000"},
        {-9223372036854775808.0, "–%", "-9223372036854775808"},
        {9223372036854775808.0, "–%", "–"},
        {nan, "–%", "–"},
        {inf, "–%", "–"},
        {-inf, "–%", "–"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(LayoutStage::percent(c.value), QString::fromUtf8(c.percent));
        EXPECT_EQ(LayoutStage::whole(c.value), QString::fromUtf8(c.whole));
    }
}

// within rounds to the nearest whole number and then clamps to the given bounds: 0.2 rounds to 0
// and shows 1, and 45 shows 30. NaN lands on the lower bound and infinity on the upper.
TEST(LayoutStage, AWholeNumberControlShowsTheNearestValueItHolds)
{
    struct Case {
        double value;
        int shown;
    };
    for (const Case &c : std::vector<Case>{{2.5, 3}, {2.49, 2}, {45, 30}, {30.4, 30}, {0.2, 1}, {-3, 1}, {nan, 1}, {inf, 30}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(LayoutStage::within(c.value, 1, 30), c.shown);
    }
}

// Only exact ids get a colour of their own; product, captions and the upper-case LOGO all fall
// back to white.
TEST(LayoutStage, PartColours)
{
    struct Case {
        const char *id;
        QColor colour;
    };
    for (const Case &c : std::vector<Case>{{"logo", QColor(91, 140, 255)},
                                           {"headline", QColor(255, 212, 0)},
                                           {"keyword", QColor(255, 79, 163)},
                                           {"product", QColor(255, 255, 255)},
                                           {"captions", QColor(255, 255, 255)},
                                           {"LOGO", QColor(255, 255, 255)}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(LayoutStage::partColor(QString::fromUtf8(c.id)), c.colour);
    }
}

// A picture of vertical bands, left to right, in a format's bytes.
QByteArray bands(QSize size, const std::vector<QColor> &colours, const char *format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int n = int(colours.size());
    for (int i = 0; i < n; ++i) {
        // Each band's edges are width × i / n in integers, so the bands meet without gaps and the
        // last one ends at the full width: for 300 and three colours the edges are 0, 100, 200 and
        // 300.
        const int left = size.width() * i / n;
        painter.fillRect(left, 0, size.width() * (i + 1) / n - left, size.height(), colours[size_t(i)]);
    }
    // Painting is ended before the image is encoded, so the saved bytes hold every band.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Passing the format lets a case encode the same picture as BMP instead of PNG.
    image.save(&buffer, format);
    return bytes;
}

// Per-channel slack of 24 allows for blending when the preview is scaled. Full alpha is required,
// so a pixel in a transparent corner never counts as a colour.
bool near(QRgb pixel, QColor want)
{
    return std::abs(qRed(pixel) - want.red()) < 24 && std::abs(qGreen(pixel) - want.green()) < 24 &&
           std::abs(qBlue(pixel) - want.blue()) < 24 && qAlpha(pixel) == 255;
}

// The source is stretched into 63 × 112, whatever its shape. Columns 6, 31 and 56 sit inside the
// thirds 0–20, 21–41 and 42–62 of that width, on the middle row. With a corner radius of 6, the
// two extreme corner pixels are clear while the top edge midway stays opaque.
TEST(LayoutPreview, AnyShapeIsStretchedNotCroppedWithRoundedCorners)
{
    const QSize size(63, 112);
    struct Case {
        const char *what;
        QSize source;
        const char *format;
    };
    for (const Case &c : std::vector<Case>{{"wide", {300, 100}, "PNG"},
                                           {"nine by sixteen", {90, 160}, "PNG"},
                                           {"smaller than the row", {30, 12}, "PNG"},
                                           {"another format", {300, 100}, "BMP"}}) {
        SCOPED_TRACE(c.what);
        const std::optional<QImage> out =
            LayoutStage::preview(bands(c.source, {Qt::red, Qt::green, Qt::blue}, c.format), size, 6);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), size);
        // All three bands show: a crop to cover would keep only the middle.
        EXPECT_TRUE(near(out->pixel(6, 56), Qt::red));
        EXPECT_TRUE(near(out->pixel(31, 56), Qt::green));
        EXPECT_TRUE(near(out->pixel(56, 56), Qt::blue));
        EXPECT_EQ(qAlpha(out->pixel(0, 0)), 0) << "rounded corner";
        EXPECT_EQ(qAlpha(out->pixel(62, 111)), 0) << "rounded corner";
        EXPECT_EQ(qAlpha(out->pixel(31, 0)), 255) << "the edge between the corners";
    }
}

// preview gives none when the bytes do not decode fully, when a side of the source is over
// largestPreviewSide, or when the asked size is empty.
TEST(LayoutPreview, BytesThatAreNoUsablePictureGiveNone)
{
    const QSize size(63, 112);
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"text", QByteArrayLiteral("ABC")},
        {"a cut-off picture", bands({90, 160}, {Qt::red}).left(40)},
        {"wider than the largest", bands({LayoutStage::largestPreviewSide + 1, 2}, {Qt::red})},
        {"taller than the largest", bands({2, LayoutStage::largestPreviewSide + 1}, {Qt::red})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(LayoutStage::preview(c.bytes, size, 6));
    }
    // The limit is inclusive: a side exactly at largestPreviewSide still gives an image, while one
    // pixel more gives none.
    EXPECT_TRUE(LayoutStage::preview(bands({LayoutStage::largestPreviewSide, 2}, {Qt::red}), size, 6))
        << "the largest side itself is decoded";
    EXPECT_FALSE(LayoutStage::preview(bands({90, 160}, {Qt::red}), QSize(0, 112), 6)) << "no size asked";
}

} // namespace
