// The viewer's stretched view: a whole 1920x1080 picture scaled to a 1668x942 window, and one
// clock-sized box rescaled with its margin, by our scaler (wide rows, and a tap at a time) beside
// Qt's smooth scaling of the same picture. The wide rows must give exactly the taps' sums, and
// stay within a mean difference of 2 per channel of Qt's result.
#include "screenshare/StretchScaler.h"
#include "tests/harness/ImageDifference.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <random>

namespace {

const int SW = 1920, SH = 1080, DW = 1668, DH = 942;

const QImage& picture()
{
    static const QImage image = [] {
        QImage out(SW, SH, QImage::Format_RGB32);
        std::mt19937 random(5);
        for (int y = 0; y < SH; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
            for (int x = 0; x < SW; ++x)
                row[x] = 0xFF000000u | ((x / 40 + y / 30) % 3 == 0 ? (uint32_t)(random() & 0xFFFFFF)
                                                                   : 0x204060u + (uint32_t)(y / 5) * 0x010101u);
        }
        return out;
    }();
    return image;
}

QImage scaleOurs(StretchScaler& scaler, const QRect& target)
{
    QImage out(DW, DH, QImage::Format_RGB32);
    out.fill(0);
    const QImage& in = picture();
    const int stride = (int)(out.bytesPerLine() / 4);
    scaler.scale(reinterpret_cast<const uint32_t*>(in.constBits()), SW, target,
                 reinterpret_cast<uint32_t*>(out.bits()) + (size_t)target.y() * stride + target.x(), stride);
    return out;
}

// Whole frame or one box, wide rows or a tap at a time.
void ours(benchmark::State& state, bool whole, bool wide)
{
    StretchScaler scaler;
    scaler.setSizes(SW, SH, DW, DH);
    const QRect target = whole ? QRect(0, 0, DW, DH) : scaler.affected(QRect(800, 400, 24 * 8, 32));
    scaler.wideRows = false;
    const QImage taps = scaleOurs(scaler, target);
    scaler.wideRows = wide;
    if (scaleOurs(scaler, target) != taps) {
        state.SkipWithError("the wide rows differ from the taps' sums");
        return;
    }
    if (whole && meanChannelDifference(taps, picture().scaled(DW, DH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)) >= 2.0) {
        state.SkipWithError("our picture is too far from Qt's smooth scaling");
        return;
    }
    QImage out(target.size(), QImage::Format_RGB32);
    const QImage& in = picture();
    for (auto _ : state) {
        scaler.scale(reinterpret_cast<const uint32_t*>(in.constBits()), SW, target,
                     reinterpret_cast<uint32_t*>(out.bits()), (int)(out.bytesPerLine() / 4));
        benchmark::ClobberMemory();
    }
}

void WholeFrameWideRows(benchmark::State& state) { ours(state, true, true); }
void WholeFrameTapAtATime(benchmark::State& state) { ours(state, true, false); }
void ClockBoxWideRows(benchmark::State& state) { ours(state, false, true); }

void WholeFrameQtSmooth(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(picture().scaled(DW, DH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

BENCHMARK(WholeFrameWideRows)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeFrameTapAtATime)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeFrameQtSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(ClockBoxWideRows)->Unit(benchmark::kMicrosecond);

} // namespace
