#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// Poster pictures as the window keeps them: never at camera size.
namespace Poster {

// A project tile is at most 200 points wide at 9:16; kept at twice that for
// screens of double pixel density.
inline constexpr QSize keptSize{400, 712};

// Decodes a picture in any format Qt reads, within the reader's allocation
// limit. A larger picture is scaled once, while decoding where the format
// allows it, to just cover keptSize and cropped around its centre as the
// tile crops it; a smaller one stays as it is. None when the bytes are not a
// picture.
std::optional<QImage> decode(const QByteArray &bytes);

// A poster answer (strict standard Base64 of the picture) decoded as above on
// a pool thread, so the window never waits on a large picture; the result
// comes back on the calling thread.
QCoro::Task<std::optional<QImage>> fromAnswer(QString answer);

} // namespace Poster

namespace Poster {

// A kept poster as a tile shows it: scaled to cover size, cut around its
// centre, corners rounded to radius (outside them transparent).
QImage tile(const QImage &poster, QSize size, qreal radius);

// A picture of size whose corners are rounded to radius (outside them
// transparent), with picture drawn smoothly into target.
QImage rounded(const QImage &picture, QSize size, qreal radius, const QRect &target);

} // namespace Poster
