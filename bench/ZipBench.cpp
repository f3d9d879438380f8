// zlib compress and uncompress of a 1 MiB screen-like picture: Zip against the bare one-call
// zlib functions on the same buffer, so the figures show what the wrapper adds.
#include "base/Zip.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

const int kWidth = 512, kHeight = 512, kLength = kWidth * kHeight * 4;

// A desktop: gradient background, flat windows with title bars, rows of text-like glyph pixels.
std::vector<char> screen()
{
    std::vector<uint32_t> pixels((size_t)kWidth * kHeight);
    std::mt19937 rng(4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[(size_t)y * kWidth + x] = 0x00204060u + (uint32_t)(y / 4) * 0x010101u;
    struct Window {
        int x, y, w, h;
        uint32_t face;
    } windows[] = {{20, 30, 300, 200, 0xf0f0f0}, {200, 180, 280, 300, 0xffffff}, {40, 300, 180, 150, 0xe0e8f0}};
    for (const Window& w : windows) {
        for (int y = w.y; y < w.y + w.h && y < kHeight; ++y) {
            for (int x = w.x; x < w.x + w.w && x < kWidth; ++x) {
                uint32_t colour = y < w.y + 18 ? 0x3060a0u : w.face;
                bool textRow = y > w.y + 24 && (y - w.y) % 14 < 9 && x > w.x + 6 && x < w.x + w.w - 6;
                if (textRow && rng() % 3 == 0)
                    colour = 0x101010u + (rng() % 4) * 0x202020u;
                pixels[(size_t)y * kWidth + x] = colour;
            }
        }
    }
    std::vector<char> out(kLength);
    std::memcpy(out.data(), pixels.data(), (size_t)kLength);
    return out;
}

void oursCompress(benchmark::State& state, int level)
{
    std::vector<char> in = screen();
    ByteArray out;
    for (auto _ : state) {
        Zip::compress(in.data(), kLength, out, level);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kLength);
    state.counters["ratio"] = (double)kLength / out.size();
}

void zlibCompress(benchmark::State& state, int level)
{
    std::vector<char> in = screen();
    std::vector<Bytef> out(compressBound(kLength));
    for (auto _ : state) {
        uLongf n = out.size();
        compress2(out.data(), &n, reinterpret_cast<const Bytef*>(in.data()), kLength, level);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kLength);
}

void oursUncompress(benchmark::State& state)
{
    std::vector<char> in = screen();
    ByteArray packed, out;
    Zip::compress(in.data(), kLength, packed, Zip::COMPRESSION_DEFAULT);
    for (auto _ : state) {
        Zip::uncompress(packed, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kLength);
}

void zlibUncompress(benchmark::State& state)
{
    std::vector<char> in = screen();
    ByteArray packed;
    Zip::compress(in.data(), kLength, packed, Zip::COMPRESSION_DEFAULT);
    std::vector<Bytef> out(kLength);
    for (auto _ : state) {
        uLongf n = out.size();
        uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(packed.data()), (uLong)packed.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kLength);
}

} // namespace

BENCHMARK_CAPTURE(oursCompress, fast, Zip::COMPRESSION_FAST);
BENCHMARK_CAPTURE(zlibCompress, fast, Zip::COMPRESSION_FAST);
BENCHMARK_CAPTURE(oursCompress, default, Zip::COMPRESSION_DEFAULT);
BENCHMARK_CAPTURE(zlibCompress, default, Zip::COMPRESSION_DEFAULT);
BENCHMARK(oursUncompress);
BENCHMARK(zlibUncompress);
