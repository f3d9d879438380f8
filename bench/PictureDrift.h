// How far a decoded picture is from the picture it should show, as the benchmarks check their
// results: exact where the coding is lossless, within a JPEG's loss where it is lossy, both as a
// bound on every pixel's channels and on the lossy part's mean.
#pragma once

#include "codec/VideoFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

// EXACT: every pixel must match. LOSSY: every pixel within the bounds. GRID: as the grid codec
// codes a picture: boxes of up to 16 colours go as palettes and must match exactly, the others
// go as JPEG and stay within the bounds.
enum class Coding { EXACT, LOSSY, GRID };

struct LossBound {
    int channel;        // largest difference of one channel of one pixel
    double meanChannel; // largest mean channel difference over the lossy part
};

struct Drift {
    std::string fault; // empty when the picture shows what the coding promises
    int maxChannel = 0;
    double meanChannel = 0;
};

inline Drift pictureDrift(const VideoFrame& source, const VideoFrame& decoded, Coding coding, LossBound bound)
{
    Drift drift;
    char text[160];
    if (decoded.width != source.width || decoded.height != source.height) {
        std::snprintf(text, sizeof text, "the decoded picture is %dx%d, not %dx%d", decoded.width, decoded.height,
                      source.width, source.height);
        drift.fault = text;
        return drift;
    }
    long long lossyError = 0, lossySamples = 0;
    for (int by = 0; by < source.height; by += 16)
        for (int bx = 0; bx < source.width; bx += 16) {
            const int w = std::min(16, source.width - bx), h = std::min(16, source.height - by);
            bool lossy = coding == Coding::LOSSY;
            if (coding == Coding::GRID) {
                std::set<int> colours;
                for (int y = by; y < by + h; ++y)
                    for (int x = bx; x < bx + w; ++x)
                        colours.insert(source.pixels[y * source.width + x] & 0xFFFFFF);
                lossy = colours.size() > 16;
            }
            for (int y = by; y < by + h; ++y)
                for (int x = bx; x < bx + w; ++x) {
                    const int want = source.pixels[y * source.width + x] & 0xFFFFFF;
                    const int got = decoded.pixels[y * decoded.width + x] & 0xFFFFFF;
                    if (!lossy) {
                        if (got != want && drift.fault.empty()) {
                            std::snprintf(text, sizeof text,
                                          "the decoded picture shows %06X at %d,%d where it must be %06X", got, x, y,
                                          want);
                            drift.fault = text;
                        }
                        continue;
                    }
                    for (int shift = 0; shift <= 16; shift += 8) {
                        const int error = std::abs(((want >> shift) & 255) - ((got >> shift) & 255));
                        lossyError += error;
                        if (error > drift.maxChannel)
                            drift.maxChannel = error;
                        if (error > bound.channel && drift.fault.empty()) {
                            std::snprintf(text, sizeof text,
                                          "the decoded picture shows %06X at %d,%d where it must be %06X within %d "
                                          "per channel",
                                          got, x, y, want, bound.channel);
                            drift.fault = text;
                        }
                    }
                    lossySamples += 3;
                }
        }
    drift.meanChannel = lossySamples ? (double)lossyError / (double)lossySamples : 0.0;
    if (drift.fault.empty() && drift.meanChannel > bound.meanChannel) {
        std::snprintf(text, sizeof text,
                      "the decoded picture drifted from its source: mean channel error %.2f over %.2f",
                      drift.meanChannel, bound.meanChannel);
        drift.fault = text;
    }
    return drift;
}
