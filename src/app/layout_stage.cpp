/*
 * Works out the editor's stage geometry, the slider and stepper read-outs, and the list previews.
 * It uses only its arguments and the constants in this file and the header, so it keeps no state.
 * Sizes come from the stage width: heightFor gives the stage's height, box gives each part's box,
 * and clampPosition keeps a part's centre inside the stage. The number texts all go through whole,
 * so any value it cannot show becomes the same dash.
 */
#include "layout_stage.h"

#include "app/poster.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace LayoutStage {

namespace {

// The widest a capped box may be: a little inside the stage.
constexpr double capWidth = 0.94;

// Below 2^63 every double is a whole number a 64-bit integer holds.
constexpr double wholeLimit = 9223372036854775808.0;

// The text whole and percent show in place of a number they cannot print.
const QString dash = QStringLiteral("–");

} // namespace

double heightFor(double width)
{
    // A 9:16 stage: width 180 gives height 320.
    return width * 16.0 / 9.0;
}

QSizeF box(const QString &id, double scale, double width)
{
    const double w = width;
    const double s = scale;
    // Logo and product boxes grow with scale but never drop below a floor; width 200, scale 0.05
    // gives a logo of {14, 14}, where 10 and 6 would be too small to grab.
    if (id == QLatin1String("logo")) return {std::max(w * s, 14.0), std::max(0.6 * w * s, 14.0)};
    if (id == QLatin1String("product")) return {std::max(w * s, 18.0), std::max(1.15 * w * s, 18.0)};
    // Text boxes are capped at capWidth of the stage: width 200, scale 2 gives a headline of
    // {min(248, 188), min(30, 60)} = {188, 30}.
    if (id == QLatin1String("headline")) return {std::min(0.62 * w * s, capWidth * w), std::min(15 * s, 60.0)};
    if (id == QLatin1String("keyword")) return {std::min(0.36 * w * s, capWidth * w), std::min(13 * s, 50.0)};
    return {std::min(0.56 * w * s, capWidth * w), std::min(11 * s, 44.0)};
}

double clampPosition(double fraction)
{
    return std::min(std::max(fraction, nearestEdge), farthestEdge);
}

std::pair<double, double> scaleRange(double min, double max)
{
    // A range too narrow or upside down is widened: {0.5, 0.505} and {0.5, 0.2} both give {0.5,
    // 0.51}.
    return {min, max <= min + 0.01 ? min + 0.01 : max};
}

QString whole(double value)
{
    const double rounded = std::round(value);
    // 2^63 itself is rejected because qint64 stops at 2^63 − 1, while −2^63 fits and passes;
    // casting any rejected value would be undefined.
    if (!std::isfinite(rounded) || rounded >= wholeLimit || rounded < -wholeLimit) return dash;
    return QString::number(static_cast<qint64>(rounded));
}

int within(double value, int from, int to)
{
    if (std::isnan(value)) return from;
    // The clamp is done on doubles before the cast, so ±infinity and huge values become to or from
    // rather than overflowing int; 7.5 within 0..5 rounds to 8 and shows 5.
    return static_cast<int>(std::clamp(std::round(value), double(from), double(to)));
}

QString percent(double fraction)
{
    // 0.004 gives 0.4, rounded to "0%"; an infinite fraction gives the dash followed by "%".
    return whole(fraction * 100) + u'%';
}

QColor partColor(const QString &id)
{
    if (id == QLatin1String("logo")) return QColor(91, 140, 255);
    if (id == QLatin1String("headline")) return QColor(255, 212, 0);
    if (id == QLatin1String("keyword")) return QColor(255, 79, 163);
    return QColor(Qt::white);
}

std::optional<QImage> preview(const QByteArray &bytes, QSize size, double radius)
{
    if (size.isEmpty() || bytes.isEmpty()) return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The header's size is checked before decoding, so an oversized picture is never decoded; the
    // size may be invalid for some formats, so the decoded image is checked again.
    const QSize stored = reader.size();
    if (stored.isValid() && (stored.width() > largestPreviewSide || stored.height() > largestPreviewSide))
        return std::nullopt;
    QImage picture = reader.read();
    if (picture.isNull() || picture.width() > largestPreviewSide || picture.height() > largestPreviewSide)
        return std::nullopt;

    // Stretched, not cropped: the whole preview shows, whatever its shape.
    return Poster::rounded(picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), size, radius,
                           QRect(QPoint(), size));
}

} // namespace LayoutStage
