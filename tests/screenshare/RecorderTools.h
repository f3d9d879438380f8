// What the recorder's tests share: a clock they set, full-screen sources that count, a notifier
// that keeps its messages, the packets the channels offer, and the independent Python reader of
// recordings (recording_reader.py) with its dump parsed.
#pragma once

#include "screenshare/SessionRecorder.h"
#include "tests/player/Recordings.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Neither time advances by itself, so elapsed time is exactly what a test sets: moving monotonic
// from 2000000 to 2003000 makes three seconds. The fields are atomic so that a test may set them
// while another thread reads.
struct TestRecorderClock : SessionRecorder::Clock {
    int64_t currentTimeMillis() override { return wall.load(); }
    int64_t monotonicMillis() override { return monotonic.load(); }
    std::atomic<int64_t> wall{1706745599000LL};
    std::atomic<int64_t> monotonic{5000000};
};

struct CountingSource : IFullScreenSource {
    void forceFullScreen() override { ++count; }
    std::atomic<int> count{0};
};

struct KeepingNotifier : SessionRecorder::Notifier {
    void showMessage(const QString& text) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        messages.push_back(text.toStdString());
    }
    // Guards messages; a test reading them while notices may still arrive must hold it too.
    std::mutex mutex;
    std::vector<std::string> messages;
};

// A recorder whose status notices are kept.
struct NoticedRecorder : SessionRecorder {
    NoticedRecorder(Clock* clock, Notifier* notifier) : SessionRecorder(clock, notifier) {}
    // Keeps the notice as text, a space and the code, then lets the base class act on it. The
    // mutex stays held during the base call and is not recursive, so calling notify or takeNotices
    // from within that call on the same thread would deadlock.
    int notify(const char* text, int code) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        notices.push_back(std::string(text) + " " + std::to_string(code));
        return SessionRecorder::notify(text, code);
    }
    std::vector<std::string> takeNotices()
    {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::string> out;
        // Swapping empties the list under the lock, so each notice is handed out once.
        out.swap(notices);
        return out;
    }
    std::mutex mutex;
    std::vector<std::string> notices;
};

namespace Packets {

// Width and height go high byte first, 16 bits each: 640 x 480 becomes 02 80 01 E0. Higher bits
// are lost, so 65536 would read as 0.
inline std::string screenHeader(int width, int height, uint8_t rid = 1)
{
    return std::string{(char)0xE9, (char)rid, (char)(width >> 8), (char)width, (char)(height >> 8), (char)height,
                       26, 100};
}

// [0x28][0xE1] sender "1", empty receiver list, then the cursor's id and image bytes.
inline std::string cursorImage(uint32_t id, int size, uint8_t shade)
{
    // Built from a list of characters because a C string would end at the first zero byte.
    std::string m = {(char)0x28, (char)0xE1, '1', 0, 0, (char)(id >> 24), (char)(id >> 16), (char)(id >> 8), (char)id};
    // The byte count is sent in 16 bits: size 8 gives 256, sent as 01 00. Sizes above 127 no
    // longer fit; 128 gives 65536, sent as 0.
    const int bytes = size * size * 4;
    m += std::string{2, (char)(size >> 8), (char)size, (char)(size >> 8), (char)size, 0, 1, 0, 1, (char)(bytes >> 8),
                      (char)bytes};
    m += std::string((size_t)size * size * 4, (char)shade);
    return m;
}

inline std::string mouseInfo(int x, int y, uint32_t cursorId)
{
    return std::string{0x0B, (char)(x >> 8), (char)x, (char)(y >> 8), (char)y,
                       (char)(cursorId >> 24), (char)(cursorId >> 16), (char)(cursorId >> 8), (char)cursorId};
}

inline bool screen(ISessionRecorder& r, const std::string& p) { return r.onScreenData(p.data(), (int)p.size(), 0); }
inline bool control(ISessionRecorder& r, const std::string& p) { return r.onControlData(p.data(), (int)p.size(), 0); }

} // namespace Packets

// A recording as the independent reader sees it.
struct ReadRecording {
    struct Record {
        int offset;
        int kind;
        bool zlib;
        int tag;
        int64_t time;
        int64_t stored;
        std::string data;
    };
    // Empty when the reader refused the file (its reason is on the test's standard error).
    bool ok = false;
    std::string magic;
    // Stays -1 when the dump names no duration, which tells that apart from a recording of length
    // 0.
    int64_t duration = -1;
    std::string id;
    std::vector<Record> records;
};

// Two digits make one byte, so "28E1" gives 28 E1. An odd last digit is dropped, and a pair that
// does not start with a hex digit makes std::stoi throw.
inline std::string unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return out;
}

// The dump is parsed even when the script fails, so records may be partly filled; check ok before
// relying on them.
inline ReadRecording readRecording(const std::string& path, bool unfinished = false)
{
    std::vector<std::string> args = {path};
    if (unfinished)
        args.push_back("--unfinished");
    std::string out;
    ReadRecording r;
    r.ok = Recordings::runScript("recording_reader.py", args, &out) == 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string what, word;
        words >> what;
        // Zeroed for each line, so a key the line lacks reads 0 or empty instead of keeping the
        // previous record's value.
        ReadRecording::Record record{};
        while (words >> word) {
            // Splits at the first '=', leaving later ones in the value. Without one, npos + 1
            // wraps to 0 and the whole word serves as both key and value.
            const size_t at = word.find('=');
            const std::string key = word.substr(0, at), value = word.substr(at + 1);
            if (key == "magic")
                r.magic = value;
            else if (key == "duration")
                r.duration = std::stoll(value);
            else if (key == "id")
                r.id = value;
            else if (key == "offset")
                record.offset = std::stoi(value);
            else if (key == "kind")
                record.kind = std::stoi(value);
            else if (key == "zlib")
                record.zlib = value == "1";
            else if (key == "tag")
                record.tag = std::stoi(value);
            else if (key == "time")
                record.time = std::stoll(value);
            else if (key == "stored")
                record.stored = std::stoll(value);
            else if (key == "data")
                record.data = unhex(value);
        }
        // Other lines may still have set magic, duration or id above, but their record fields are
        // discarded.
        if (what == "record")
            r.records.push_back(record);
    }
    return r;
}
