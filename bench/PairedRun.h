// Times our side and the peer's side in turn within each benchmark iteration, so a busy shared
// machine slows both alike, and reports both rates and the ratio (our time / peer time).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

template <class Ours, class Peer>
void runPaired(benchmark::State& state, double bytesPerCall, Ours ours, Peer peer)
{
    typedef std::chrono::steady_clock Clock;
    Clock::duration oursTime{}, peerTime{};
    bool oursFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            Clock::time_point start = Clock::now();
            if ((side == 0) == oursFirst) {
                ours();
                oursTime += Clock::now() - start;
            } else {
                peer();
                peerTime += Clock::now() - start;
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
}
