// Recordings for the player's tests, written by recording_writer.py from the file format alone,
// with the picture after every record (its truth file), and the byte checker of index files.
#pragma once

#include "tests/base/TemporaryDirectory.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Recordings {

inline std::string quoteArgs(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& a : args)
        line += " '" + a + "'";
    return line;
}

// Runs a script of this folder with /usr/bin/python3; its exit status and standard output.
inline int runScript(const std::string& script, const std::vector<std::string>& args, std::string* output = nullptr)
{
    std::string command = "/usr/bin/python3 '" + std::string(TEST_SOURCE_DIR) + "/" + script + "'" + quoteArgs(args);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t n;
    std::string text;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, n);
    int status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes a recording to path (and, with truth, its truth beside it as path + ".truth": a whole
// picture per record, which for a large screen costs more than the recording); true on success.
inline bool write(const std::string& path, const std::vector<std::string>& options = {}, bool truth = true)
{
    std::vector<std::string> args = {path};
    if (truth)
        args.insert(args.end(), {"--truth", path + ".truth"});
    args.insert(args.end(), options.begin(), options.end());
    return runScript("recording_writer.py", args) == 0;
}

// The picture after one record, RGB.
struct Truth {
    uint64_t offset;
    int64_t time;
    int width;
    int height;
    std::vector<uint8_t> rgb;
};

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

inline uint64_t le(const uint8_t* p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

inline std::vector<Truth> readTruth(const std::string& recordingPath)
{
    std::vector<uint8_t> bytes = readBytes(recordingPath + ".truth");
    std::vector<Truth> result;
    size_t pos = 0;
    while (pos + 20 <= bytes.size()) {
        Truth t;
        t.offset = le(&bytes[pos], 8);
        t.time = (int64_t)le(&bytes[pos + 8], 8);
        t.width = (int)le(&bytes[pos + 16], 2);
        t.height = (int)le(&bytes[pos + 18], 2);
        pos += 20;
        size_t size = (size_t)t.width * t.height * 3;
        t.rgb.assign(bytes.begin() + pos, bytes.begin() + pos + size);
        pos += size;
        result.push_back(std::move(t));
    }
    return result;
}

inline const Truth* truthAt(const std::vector<Truth>& truth, uint64_t offset)
{
    for (const Truth& t : truth)
        if (t.offset == offset)
            return &t;
    return nullptr;
}

// Empty when pixels (0x..RRGGBB, top byte ignored) show the truth's picture: exact in every box of
// up to 16 colours (palette-coded again), otherwise within the JPEG bound (a mean channel error of
// 6, no channel off by more than 64); else where they first differ.
inline std::string compareToTruth(const Truth& truth, const int* pixels, int width, int height)
{
    if (width != truth.width || height != truth.height)
        return "size " + std::to_string(width) + "x" + std::to_string(height) + ", expected " +
               std::to_string(truth.width) + "x" + std::to_string(truth.height);
    for (int by = 0; by < height; by += 16) {
        for (int bx = 0; bx < width; bx += 16) {
            std::vector<uint32_t> colours;
            long long error = 0, worst = 0, samples = 0;
            for (int y = by; y < by + 16 && y < height; ++y) {
                for (int x = bx; x < bx + 16 && x < width; ++x) {
                    const uint8_t* t = &truth.rgb[((size_t)y * width + x) * 3];
                    uint32_t expected = (uint32_t)t[0] << 16 | t[1] << 8 | t[2];
                    bool known = false;
                    for (uint32_t c : colours)
                        known = known || c == expected;
                    if (!known)
                        colours.push_back(expected);
                    uint32_t got = (uint32_t)pixels[(size_t)y * width + x] & 0xFFFFFF;
                    for (int shift = 0; shift < 24; shift += 8) {
                        long long d = std::llabs((long long)((got >> shift) & 255) - ((expected >> shift) & 255));
                        error += d;
                        worst = std::max(worst, d);
                        ++samples;
                    }
                }
            }
            bool exact = colours.size() <= 16;
            if ((exact && error != 0) || (!exact && (error > 6 * samples || worst > 64)))
                return "box at " + std::to_string(bx) + "," + std::to_string(by) + (exact ? " not exact" : " beyond bound") +
                       ": total error " + std::to_string(error) + ", worst " + std::to_string(worst);
        }
    }
    return "";
}

} // namespace Recordings
