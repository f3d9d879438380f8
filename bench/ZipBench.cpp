// zlib compress and uncompress of a 1 MiB screen-like picture: Zip against the bare one-call
// zlib functions on the same buffer, so the figures show what the wrapper adds.
#include "base/Zip.h"

#include "ScreenPicture.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

const int kLength = kScreenLength;

bool sameAsInput(const std::vector<char>& in, const void* bytes, size_t length)
{
    // The length is compared first, so memcmp runs only when both sides hold in.size() bytes.
    return length == in.size() && std::memcmp(bytes, in.data(), length) == 0;
}

// What zlib's own uncompress makes of a compressed buffer.
bool zlibRestores(const std::vector<char>& in, const void* packed, size_t length)
{
    // The room is exactly the input's size, so a stream that unpacks to more makes uncompress fail
    // instead of passing as a match.
    std::vector<Bytef> out(in.size());
    // Capacity going in, bytes produced coming out.
    uLongf n = out.size();
    return uncompress(out.data(), &n, static_cast<const Bytef*>(packed), (uLong)length) == Z_OK &&
           sameAsInput(in, out.data(), n);
}

void oursCompress(benchmark::State& state, int level)
{
    std::vector<char> in = screenPicture();
    // One output object serves every pass, so later passes write into an array that has already
    // been used.
    ByteArray out;
    for (auto _ : state) {
        Zip::compress(in.data(), kLength, out, level);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kLength);
    // Input size over the size of the last pass's output: 1,048,576 bytes packed into 262,144
    // would give 4.
    state.counters["ratio"] = (double)kLength / out.size();
    // Checked after the loop, outside the timing, by zlib itself, so an error shared by Zip's two
    // directions cannot hide.
    if (!zlibRestores(in, out.data(), out.size()))
        state.SkipWithError("zlib does not restore the input from our output");
}

void zlibCompress(benchmark::State& state, int level)
{
    std::vector<char> in = screenPicture();
    // compressBound gives the worst-case packed size, so even incompressible input fits.
    std::vector<Bytef> out(compressBound(kLength));
    uLongf n = out.size();
    for (auto _ : state) {
        // compress2 replaces n with the packed size; without this reset the next pass would offer
        // only that many bytes as capacity.
        n = out.size();
        compress2(out.data(), &n, reinterpret_cast<const Bytef*>(in.data()), kLength, level);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kLength);
    if (!zlibRestores(in, out.data(), n))
        state.SkipWithError("zlib does not restore the input from its own output");
}

void oursUncompress(benchmark::State& state)
{
    std::vector<char> in = screenPicture();
    ByteArray packed, out;
    // Packed once before the loop, so only unpacking is timed.
    Zip::compress(in.data(), kLength, packed, Zip::COMPRESSION_DEFAULT);
    for (auto _ : state) {
        Zip::uncompress(packed, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kLength);
    if (!sameAsInput(in, out.data(), out.size()))
        state.SkipWithError("our uncompressed bytes differ from the input");
}

void zlibUncompress(benchmark::State& state)
{
    std::vector<char> in = screenPicture();
    ByteArray packed;
    // Packed by Zip as in oursUncompress, so both sides unpack the same kind of stream at the same
    // level.
    Zip::compress(in.data(), kLength, packed, Zip::COMPRESSION_DEFAULT);
    std::vector<Bytef> out(kLength);
    uLongf n = 0;
    for (auto _ : state) {
        // Restores the full capacity, which the previous call replaced with the length it
        // produced.
        n = out.size();
        uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(packed.data()), (uLong)packed.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kLength);
    if (!sameAsInput(in, out.data(), n))
        state.SkipWithError("zlib's uncompressed bytes differ from the input");
}

} // namespace

// Each level is registered for both sides, so a pair of results differs only in the code that
// calls zlib.
BENCHMARK_CAPTURE(oursCompress, fast, Zip::COMPRESSION_FAST);
BENCHMARK_CAPTURE(zlibCompress, fast, Zip::COMPRESSION_FAST);
BENCHMARK_CAPTURE(oursCompress, default, Zip::COMPRESSION_DEFAULT);
BENCHMARK_CAPTURE(zlibCompress, default, Zip::COMPRESSION_DEFAULT);
BENCHMARK(oursUncompress);
BENCHMARK(zlibUncompress);
