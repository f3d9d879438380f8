// Times our side and the peer's side in turn within each benchmark iteration, so a busy shared
// machine slows both alike, and reports both rates and the ratio (our time / peer time), by the
// wall clock and by the calling thread's CPU time (cpu_ratio: the figure to read when the machine
// is oversubscribed and both sides do their work on the calling thread).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

inline double pairedThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

template <class Ours, class Peer>
void runPaired(benchmark::State& state, double bytesPerCall, Ours ours, Peer peer)
{
    typedef std::chrono::steady_clock Clock;
    Clock::duration oursTime{}, peerTime{};
    double oursCpu = 0, peerCpu = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const double cpuStart = pairedThreadSeconds();
            Clock::time_point start = Clock::now();
            if ((side == 0) == oursFirst) {
                ours();
                oursTime += Clock::now() - start;
                oursCpu += pairedThreadSeconds() - cpuStart;
            } else {
                peer();
                peerTime += Clock::now() - start;
                peerCpu += pairedThreadSeconds() - cpuStart;
            }
        }
        oursFirst = !oursFirst;
    }
    double bytes = (double)state.iterations() * bytesPerCall;
    double oursSeconds = std::chrono::duration<double>(oursTime).count();
    double peerSeconds = std::chrono::duration<double>(peerTime).count();
    state.counters["ours_MBps"] = bytes / oursSeconds / 1e6;
    state.counters["peer_MBps"] = bytes / peerSeconds / 1e6;
    state.counters["ratio"] = oursSeconds / peerSeconds;
    state.counters["cpu_ratio"] = peerCpu > 0 ? oursCpu / peerCpu : 0;
}
