// A phone-size poster (1080×1920 JPEG and PNG, with detail so the encoders
// work as on a photo) from its Base64 answer to the picture the window keeps,
// next to decoding it whole and scaling afterwards. The kept picture's bytes
// are reported as a counter.

#include "app/poster.h"
#include "link/json_text.h"
#include "median_reporter.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Red rises with x and green with y. Blue is seeded noise plus an xor pattern, so the encoders
// meet fine detail. The fixed seed makes the same picture on every run. The encoded file is
// returned as Base64 text, like the phone's answer.
QString posterAnswer(const char *format)
{
    QImage image(1080, 1920, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 255) / 1080, (y * 255) / 1920, int(random.bounded(64)) + ((x ^ y) & 0x7f));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 85);
    return QString::fromLatin1(bytes.toBase64());
}

// Decodes the Base64 and then the poster through Poster::decode. The size of the picture from the
// last iteration is reported as kept_bytes.
void keptPoster(benchmark::State &state, const char *format)
{
    const QString answer = posterAnswer(format);
    qsizetype kept = 0;
    for (auto _ : state) {
        const std::optional<QByteArray> bytes = JsonText::base64(answer);
        const std::optional<QImage> image = Poster::decode(*bytes);
        kept = image->sizeInBytes();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept_bytes"] = double(kept);
    // Counts Base64 characters, one QString unit each, not the size of the encoded file.
    state.counters["answer_bytes"] = double(answer.size());
}

// Decodes the full 1080×1920 picture and only then scales it. KeepAspectRatioByExpanding makes the
// result cover keptSize in both directions. whole_bytes records the size of the full decode: at
// four bytes per pixel that is 8294400 bytes.
void wholeThenScaled(benchmark::State &state, const char *format)
{
    const QString answer = posterAnswer(format);
    qsizetype peak = 0;
    for (auto _ : state) {
        const QImage whole = QImage::fromData(*JsonText::base64(answer));
        peak = whole.sizeInBytes();
        const QImage scaled = whole.scaled(Poster::keptSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
    state.counters["whole_bytes"] = double(peak);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("poster/jpeg_kept", keptPoster, "JPG")->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("poster/jpeg_whole_then_scaled", wholeThenScaled, "JPG")->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("poster/png_kept", keptPoster, "PNG")->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("poster/png_whole_then_scaled", wholeThenScaled, "PNG")->Unit(benchmark::kMillisecond);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Only the JPEG pair is compared. A ratio above 1 means keeping the poster at tile size is the
    // faster path.
    const double kept = reporter.time("poster/jpeg_kept"), whole = reporter.time("poster/jpeg_whole_then_scaled");
    if (kept > 0 && whole > 0)
        std::printf("\nJPEG poster: kept at tile size %.1f ms, whole then scaled %.1f ms (%.2fx)\n", kept, whole, whole / kept);
    benchmark::Shutdown();
    return 0;
}
