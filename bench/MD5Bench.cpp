// MD5 of 1 MiB, ours against OpenSSL's EVP on the same buffer in the same run.
#include "base/MD5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

const int kLength = 1 << 20;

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

// Both sides in turn within each iteration; ratio is ours time / OpenSSL time.
void paired(benchmark::State& state)
{
    typedef std::chrono::steady_clock Clock;
    std::vector<unsigned char> in = data();
    ByteArray ours;
    unsigned char theirs[16];
    Clock::duration oursTime{}, sslTime{};
    bool oursFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            Clock::time_point start = Clock::now();
            if ((side == 0) == oursFirst) {
                MD5::digest(in.data(), kLength, ours);
                benchmark::DoNotOptimize(ours.data());
                oursTime += Clock::now() - start;
            } else {
                unsigned int n = 0;
                EVP_Digest(in.data(), kLength, theirs, &n, EVP_md5(), nullptr);
                benchmark::DoNotOptimize(theirs);
                sslTime += Clock::now() - start;
            }
        }
        oursFirst = !oursFirst;
    }
    double bytes = (double)state.iterations() * kLength;
    state.counters["ours_MBps"] = bytes / std::chrono::duration<double>(oursTime).count() / 1e6;
    state.counters["openssl_MBps"] = bytes / std::chrono::duration<double>(sslTime).count() / 1e6;
    state.counters["ratio"] = std::chrono::duration<double>(oursTime) / std::chrono::duration<double>(sslTime);
}

} // namespace

BENCHMARK(ours)->Name("ours/md5");
BENCHMARK(openssl)->Name("openssl/md5");
BENCHMARK(paired)->Name("paired/md5");
