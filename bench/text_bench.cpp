// Counting user-perceived characters of 8 MiB of Thai next to 8 MiB of ASCII
// (the same number of UTF-8 bytes), the first 200 characters of 100 MiB of
// output, and the start of 100 MiB of standard error taken piece by piece.

#include "link/text.h"

#include <QString>
#include "median_reporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr qsizetype countBytes = 8 * 1024 * 1024;
constexpr qsizetype outputBytes = 100 * 1024 * 1024;

// Ordinary Thai prose: leading vowels, tone marks over vowel marks, sara am,
// spaces, digits and punctuation.
const QString thaiSample = QStringLiteral(
    "ภาษาไทยเป็นภาษาที่มีวรรณยุกต์ น้ำใจของคนไทยงดงามเสมอ ก่อนเที่ยงวันที่ 12 เขาไปซื้อน้ำแข็ง, "
    "ผักกาด และกิ่งไม้สำหรับทำรั้ว แล้วจึงกลับบ้านอย่างมีความสุข! ");
const QString asciiSample = QStringLiteral(
    "The quick brown fox jumps over the lazy dog, then returns home at 12 to write a short note. ");

// A text of about bytes UTF-8 bytes made of sample.
QString textOf(const QString &sample, qsizetype bytes)
{
    const qsizetype each = sample.toUtf8().size();
    QString text;
    text.reserve((bytes / each + 1) * sample.size());
    for (qsizetype made = 0; made < bytes; made += each) text += sample;
    return text;
}

void countCharacters(benchmark::State &state, const QString &sample)
{
    const QString text = textOf(sample, countBytes);
    const qsizetype bytes = text.toUtf8().size();
    qsizetype n = 0;
    for (auto _ : state) {
        n = LinkText::count(text);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["characters"] = double(n);
}

void firstOfHugeOutput(benchmark::State &state)
{
    const QString text = textOf(thaiSample + asciiSample, outputBytes);
    for (auto _ : state) {
        const QString cut = LinkText::first(text, 200);
        benchmark::DoNotOptimize(cut.constData());
    }
}

void headOfHugeStderr(benchmark::State &state)
{
    const QByteArray err = textOf(thaiSample, outputBytes).toUtf8();
    constexpr qsizetype piece = 64 * 1024;
    for (auto _ : state) {
        LinkText::Utf8Head head(200);
        for (qsizetype at = 0; at < err.size(); at += piece)
            head.append(QByteArrayView(err).sliced(at, std::min(piece, err.size() - at)));
        benchmark::DoNotOptimize(head.text().constData());
    }
    state.SetBytesProcessed(state.iterations() * err.size());
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("count/thai_8MiB", countCharacters, thaiSample)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("count/ascii_8MiB", countCharacters, asciiSample)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("first200/mixed_100MiB", firstOfHugeOutput)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("stderr_head200/thai_100MiB", headOfHugeStderr)->Unit(benchmark::kMillisecond);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double thai = reporter.time("count/thai_8MiB"), ascii = reporter.time("count/ascii_8MiB");
    if (thai > 0 && ascii > 0)
        std::printf("\ncount 8 MiB: Thai %.1f ms, ASCII %.1f ms, Thai/ASCII %.2fx (goal: at most 3x)\n", thai, ascii, thai / ascii);
    benchmark::Shutdown();
    return 0;
}
