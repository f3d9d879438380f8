// MD5 of 1 MiB, ours against OpenSSL's EVP on the same buffer in the same run.
#include "base/MD5.h"

#include "PairedRun.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// 1 << 20 is 1048576 bytes, or 16384 MD5 blocks of 64 bytes, so the final padding block adds
// little to the time.
const int kLength = 1 << 20;

// The fixed seed gives the same bytes on each call, so the separate benchmarks hash equal input;
// each byte is the low 8 bits of one generator output.
std::vector<unsigned char> data()
{
    std::mt19937 rng(3);
    std::vector<unsigned char> out(kLength);
    for (auto& b : out)
        b = (unsigned char)rng();
    return out;
}

void ours(benchmark::State& state)
{
    std::vector<unsigned char> in = data();
    ByteArray digest;
    for (auto _ : state) {
        MD5::digest(in.data(), kLength, digest);
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(state.iterations() * kLength);
}

void openssl(benchmark::State& state)
{
    std::vector<unsigned char> in = data();
    unsigned char digest[16];
    for (auto _ : state) {
        unsigned int n = 0;
        EVP_Digest(in.data(), kLength, digest, &n, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * kLength);
}

// Both sides in the same loop (see PairedRun.h).
void paired(benchmark::State& state)
{
    std::vector<unsigned char> in = data();
    ByteArray ours;
    unsigned char theirs[16];
    // The lambdas capture by reference, so the digests of the last iteration outlive the timed
    // loop for the comparison below.
    runPaired(
        state, kLength,
        [&] {
            MD5::digest(in.data(), kLength, ours);
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            unsigned int n = 0;
            EVP_Digest(in.data(), kLength, theirs, &n, EVP_md5(), nullptr);
            benchmark::DoNotOptimize(theirs);
        });
    // The size is tested first so that memcmp does not read past a shorter digest; comparing after
    // the loop keeps the check out of both timings.
    if (ours.size() != 16 || std::memcmp(ours.data(), theirs, 16) != 0)
        state.SkipWithError("our digest differs from OpenSSL's");
}

} // namespace

BENCHMARK(ours)->Name("ours/md5");
BENCHMARK(openssl)->Name("openssl/md5");
BENCHMARK(paired)->Name("paired/md5");
