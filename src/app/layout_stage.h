#pragma once

// The layout editor's geometry and read-outs: the size of each part's box on
// the phone-shaped stage, where a dragged part may go, the size slider's
// range, the rounded texts of the sliders and the seconds stepper, the
// colours of the parts, and the small rounded previews of the layouts list.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>
#include <utility>

namespace LayoutStage {

// The stage is 9:16 like the phone's screen.
double heightFor(double width);

// The box of a part on a stage of the given width, by the part's id and
// scale. Logo and product boxes have a smallest size and no cap; headline,
// keyword and the other parts are capped, and their heights follow the
// scale alone.
QSizeF box(const QString &id, double scale, double width);

// A part's centre as a fraction of the stage; a drag past an edge stops a
// little inside it, so a part can never be lost off the screen.
inline constexpr double nearestEdge = 0.02;
inline constexpr double farthestEdge = 0.98;
double clampPosition(double fraction);

// The size slider's range from the part's smallest and largest scale; never
// narrower than 0.01, so the slider always has room to move.
std::pair<double, double> scaleRange(double min, double max);

// A value rounded to a whole number, halves away from zero, as text; a dash
// for a value that is not finite or beyond a 64-bit whole number.
QString whole(double value);
// Where a whole-number control within from..to shows value: rounded as
// above and held within the range (from for a value that is not a number).
// Only for showing: the value itself stays as it is.
int within(double value, int from, int to);
// A fraction as a whole percent, "13%"; the dash and a percent sign when the
// hundredfold cannot be shown as above.
QString percent(double fraction);

// The colour of a part by its id; also the layouts list's legend.
QColor partColor(const QString &id);

// The largest preview picture decoded, on each side; previews are small, and
// a larger one is not decoded at all.
inline constexpr int largestPreviewSide = 4096;
// A preview's bytes stretched to exactly size (its shape is not kept) with
// the corners rounded to radius, outside them transparent. None when the bytes
// are not a picture Qt reads or it is larger than largestPreviewSide.
std::optional<QImage> preview(const QByteArray &bytes, QSize size, double radius);

} // namespace LayoutStage
