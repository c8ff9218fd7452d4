/*
 * Turns poster bytes into small images for the window and draws them as rounded tiles. decode asks
 * the reader for a picture already shrunk to cover keptSize when the format can do that, then
 * scales and centre-crops whatever is still too large. fromAnswer runs the Base64 step and decode
 * together on a pool thread and awaits the result. tile places a kept poster so it covers the
 * tile, and rounded draws it inside the rounded-corner clip.
 */
#include "poster.h"

#include "link/json_text.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace Poster {

namespace {

bool exceeds(QSize size)
{
    return size.width() > keptSize.width() || size.height() > keptSize.height();
}

// The smallest size of the same shape that still covers keptSize, never
// larger than the picture itself.
QSize covering(QSize size)
{
    // For example, 1080x1920 gives 400x712. 200x900 would scale to 400x1800, which is not
    // narrower, so it stays 200x900 and is only cropped later to 200x712.
    const QSize scaled = size.scaled(keptSize, Qt::KeepAspectRatioByExpanding);
    return scaled.width() < size.width() ? scaled : size;
}

std::optional<QImage> decodeAnswer(const QString &answer)
{
    const std::optional<QByteArray> bytes = JsonText::base64(answer);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

} // namespace

std::optional<QImage> decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);

    // Decoding at the kept size spares the full-size picture for the
    // formats that can (JPEG does).
    QSize stored = reader.size();
    // With auto-transform the rotation happens after decoding, so the stored size and the scaled
    // size stay in the file's own orientation. They are compared upright and transposed back.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (stored.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        QSize upright = turned ? stored.transposed() : stored;
        if (exceeds(upright)) {
            const QSize target = covering(upright);
            reader.setScaledSize(turned ? target.transposed() : target);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;

    // This catches formats without ScaledSize and decoders that return a size other than the one
    // asked for.
    if (exceeds(image.size())) {
        const QSize target = covering(image.size());
        if (target != image.size()) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Keeps at most keptSize around the centre. For example, 200x900 becomes a 200x712 cut.
    if (exceeds(image.size())) {
        QRect keep(QPoint(), image.size().boundedTo(keptSize));
        keep.moveCenter(image.rect().center());
        image = image.copy(keep);
    }
    return image;
}

QCoro::Task<std::optional<QImage>> fromAnswer(QString answer)
{
    // The answer is moved into the pool job, so this task keeps no copy while the decoding runs.
    QFuture<std::optional<QImage>> decoding = QtConcurrent::run(&decodeAnswer, std::move(answer));
    std::optional<QImage> image = co_await decoding;
    co_return image;
}

QImage rounded(const QImage &picture, QSize size, qreal radius, const QRect &target)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(QPointF(), QSizeF(size)), radius, radius);
    // The antialiasing hint set above softens the clipped corners. Anything drawn outside the
    // rounded rect stays transparent.
    painter.setClipPath(corners);
    painter.drawImage(target, picture);
    return out;
}

QImage tile(const QImage &poster, QSize size, qreal radius)
{
    if (poster.isNull() || size.isEmpty()) return {};
    // For example, a 400x712 poster in a 200x200 tile covers it at 200x356. The target then starts
    // at y=-78, and the clip cuts the overflow evenly top and bottom.
    const QSize covered = poster.size().scaled(size, Qt::KeepAspectRatioByExpanding);
    const QRect target((size.width() - covered.width()) / 2, (size.height() - covered.height()) / 2,
                       covered.width(), covered.height());
    return rounded(poster, size, radius, target);
}

} // namespace Poster
