// The player on a one-hour 1080p desktop-like recording, made once by driving our GridEncoder
// (a typing region, a scrolling region, a full-screen change every three minutes) and cached in
// the build folder; the test command's short run (ORVANE_BENCH_SMOKE) takes ten minutes of the
// same, which the sanitizer build indexes in about a sixth of the time. Each figure is measured
// beside its peer in the same run:
//   - seek latency p50 / p99 over random targets with the index, against linear decoding from
//     the start (the engine without an index) to the first six of the same targets, where both
//     engines must show the same picture;
//   - the factor achieved at 20x over a busy stretch;
//   - index build throughput in recorded seconds per second, against a plain pass that reads,
//     inflates and decodes every record, whose picture at a spread of the keyframes' records the
//     keyframes must show;
//   - time to the first picture, and the peak resident memory of the run.
// A picture that differs (beyond the keyframes' JPEG loss, PictureDrift.h), a failed open or
// build, a message box, or a wait that does not end within its bound is an error of the run.
#include "base/Zip.h"
#include "codec/GridDecoder.h"
#include "codec/GridEncoder.h"
#include "codec/ImageOps.h"
#include "player/DrawingScene.h"
#include "player/FilePlayer.h"
#include "player/IPlayerWindow.h"
#include "player/IndexBuilder.h"
#include "player/IndexFile.h"
#include "player/RecordingFile.h"
#include "tests/codec/ScreenFixtures.h"
#include "tests/player/PlayerHarness.h"

#include "PictureDrift.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

const int W = 1920, H = 1080;
const int SECONDS = std::getenv("ORVANE_BENCH_SMOKE") ? 600 : 3600;
// The 20x stretch: two minutes around the full-screen change in the middle (at 30:00 in the hour).
const int STRETCH_START = SECONDS / 2 - 10;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void putRecord(std::FILE* out, uint8_t kind, uint64_t time, const char* data, int length, ByteArray& packed)
{
    if (length >= 100 && Zip::compress(data, length, packed, Zip::COMPRESSION_DEFAULT) && packed.size() < length) {
        kind |= Recording::KIND_COMPRESSED;
        data = packed.data();
        length = packed.size();
    }
    unsigned char header[24] = {kind};
    writeU64LE(header + 8, time);
    writeU64LE(header + 16, (uint64_t)length);
    std::fwrite(header, 1, 24, out);
    std::fwrite(data, 1, (size_t)length, out);
}

void drawDesktop(VideoFrame& f, std::mt19937& random)
{
    ImageOps::fillRect(f.pixels.data(), f.width, f.height, 0, 0, W - 1, H - 1, 0x305070);
    for (int i = 0; i < 5; ++i) {
        int x = (int)(random() % 1200), y = (int)(random() % 600);
        ImageOps::fillRect(f.pixels.data(), f.width, f.height, x, y, x + 700, y + 450, 0xF0F0F0);
        ImageOps::fillRect(f.pixels.data(), f.width, f.height, x, y, x + 700, y + 24, 0x2060C0);
    }
    // A photo-like corner: JPEG boxes.
    for (int y = 700; y < 1000; ++y)
        for (int x = 1400; x < 1800; ++x)
            f.pixels[y * W + x] = (int)(((x * 7 + y * 3 + (int)(random() % 40)) & 255) << 16 | ((x + y) & 255) << 8 | (y & 255));
}

// Text-like lines of two colours at row y of the region (x0, width).
void drawTextLine(VideoFrame& f, int x0, int y, int width, std::mt19937& random)
{
    for (int x = x0; x < x0 + width - 8; x += 9)
        if (random() % 5)
            ImageOps::fillRect(f.pixels.data(), f.width, f.height, x, y + 3, x + 6, y + 3 + (int)(random() % 10), 0x101010);
}

std::string recordingPath()
{
    const char* name = SECONDS == 3600 ? "/desktop-1h-1080p.vq4" : "/desktop-10m-1080p.vq4";
    std::string path = std::string(BENCH_CACHE_DIR) + name;
    if (std::filesystem::exists(path))
        return path;
    std::string partial = path + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    unsigned char fileHeader[32] = {0xEF, 0xCD, 0xAB, 0x77};
    writeU64LE(fileHeader + 8, (uint64_t)SECONDS * 1000);
    std::memcpy(fileHeader + 16, "123456789", 9);
    std::fwrite(fileHeader, 1, 32, out);
    std::mt19937 random(7);
    VideoFrame frame;
    frame.pixels.setSize(W * H);
    frame.width = W;
    frame.height = H;
    GridEncoder encoder;
    encoder.setSize(W, H);
    ByteArray packed, packet;
    const char screenHeader[8] = {(char)0xE9, 0, (char)(W >> 8), (char)(W & 255), (char)(H >> 8), (char)(H & 255), 26, 100};
    putRecord(out, 2, 0, screenHeader, 8, packed);
    int typingX = 100, typingY = 120;
    for (int s = 0; s < SECONDS; ++s) {
        const uint64_t t = (uint64_t)s * 1000;
        if (s % 180 == 0) {
            drawDesktop(frame, random);
        } else {
            // Typing: a few glyphs a second.
            for (int g = 0; g < 4; ++g, typingX += 9)
                ImageOps::fillRect(frame.pixels.data(), W, H, typingX, typingY, typingX + 6, typingY + 11, 0x101010);
            if (typingX > 700) {
                typingX = 100;
                typingY = typingY > 500 ? 120 : typingY + 16;
            }
            // Scrolling: a 700 x 400 region moves up one line every other second.
            if (s % 2 == 0) {
                for (int y = 600; y < 984; ++y)
                    std::memmove(&frame.pixels[y * W + 1000], &frame.pixels[(y + 16) * W + 1000], 700 * 4);
                ImageOps::fillRect(frame.pixels.data(), W, H, 1000, 984, 1699, 999, 0xFFFFFF);
                drawTextLine(frame, 1000, 984, 700, random);
            }
        }
        encoder.encode(frame, 0, 0, W, H);
        const char request[2] = {(char)0xE3, (char)s};
        putRecord(out, 2, t, request, 2, packed);
        const unsigned char mouse[9] = {0x0B, (unsigned char)(typingX >> 8), (unsigned char)typingX,
                                        (unsigned char)(typingY >> 8), (unsigned char)typingY, 0, 0, 0, 1};
        putRecord(out, 1, t, (const char*)mouse, 9, packed);
        packet.setSize(0);
        const char prefix[2] = {(char)0xEB, (char)s};
        packet.append(prefix, 2);
        packet.append(encoder.output.data(), encoder.output.size());
        putRecord(out, 2, t + 5, packet.data(), packet.size(), packed);
    }
    std::fclose(out);
    std::filesystem::rename(partial, path);
    return path;
}

// The window's part for a headless engine: reports ignored, the "Index missing" box answered.
class HeadlessWindow : public QObject, public IPlayerWindow {
public:
    QObject* windowObject() override { return this; }
    void onPlayerStatus(int) override {}
    void onPlayerPositionChanged(quint64) override {}
    void onInvalidFileFormat() override {}
    void setTitleFile(const QString&) override {}
    void showWindow() override {}
    bool playAfterOpen() const override { return false; }
    bool isFullScreenView() const override { return false; }
    bool isStretched() const override { return false; }
    void calcFullscreenStretched() override {}
    void showFullScreenFrame(int, int) override {}
    void fitWindowToFrame(int, int) override {}
    void stretchToWindow() override {}
    void showActualSize() override {}
    QSize viewSize() const override { return QSize(W, H); }
    QRectF visibleSceneRect() const override { return QRectF(0, 0, W, H); }
};

// Every wait of the run ends within this (stretched by ORVANE_TEST_TIME_SCALE); the longest
// honest one, a linear seek across the hour in the sanitizer build, takes about ten seconds.
const int kStallMs = 120000;

// The keyframes are the decoded recording coded again at the index's JPEG quality (89, from this
// recording's 90), so their JPEG boxes differ from the plain decode by that second loss: at most
// 33 in a channel and 1.83 on average over those boxes (every keyframe of the recording
// measured); the boxes of up to 16 colours are exact. A seek with the index shows a keyframe and
// the records after it, so the same bounds hold against a linear seek. They leave a little room.
const LossBound KEYFRAME_LOSS = {36, 2.0};

// Drives the event loop until condition holds; false when it did not within kStallMs.
bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = deadlineIn(kStallMs);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// One answerer for every engine of the run, so that no box gets two answers.
BoxAnswerer& boxes()
{
    static BoxAnswerer* answerer = new BoxAnswerer;
    return *answerer;
}

struct Engine {
    // The engine without an index answers "Index missing" with No (linear seeking).
    explicit Engine(const std::string& path, bool withIndex) : scene(&window, nullptr)
    {
        player.attachWindow(&window);
        player.setScene(&scene);
        player.initialize();
        player.start();
        const auto start = Clock::now();
        if (!withIndex)
            boxes().queue(QMessageBox::No);
        opened = player.openFile(QString::fromStdString(withIndex ? path : path + ".copy.vq4"));
        firstPicture = secondsSince(start);
        QObject::connect(&player, &FilePlayer::playerStatusChanged, [this](int s) {
            if (s == PLAYER_PAUSED)
                ++pauses;
        });
    }
    ~Engine() { player.Thread::stop(true); }
    // Empty when the engine opened its recording and no message box but the index question has
    // come up in the run, else what went wrong.
    std::string fault() const
    {
        if (!opened)
            return "the engine did not open the recording";
        for (const BoxAnswerer::Box& box : boxes().boxes)
            if (!box.text.startsWith("It is recommended that you select to index"))
                return "the engine showed a message: " + box.text.toStdString();
        return std::string();
    }
    // waitFor, and a wait that did not end marks the engine stalled.
    bool wait(const std::function<bool()>& condition)
    {
        if (waitFor(condition))
            return true;
        stalled = true;
        return false;
    }
    // Playing, then Paused, as a user would leave it before seeking.
    bool settlePaused()
    {
        player.play();
        if (!wait([&] { return player.status() == PLAYER_PLAYING; }))
            return false;
        player.pause();
        return wait([&] { return player.status() == PLAYER_PAUSED; });
    }
    // From Paused to Paused again at the target; false when the engine did not get there.
    bool seek(qint64 seconds, double& took)
    {
        const int before = pauses;
        const auto start = Clock::now();
        player.requestSeek(seconds, SEEK_ABSOLUTE);
        const bool done = wait([&] { return pauses > before; });
        took = secondsSince(start);
        return done;
    }

    HeadlessWindow window;
    DrawingScene scene;
    FilePlayer player;
    std::atomic<int> pauses{0};
    double firstPicture = 0;
    bool opened = false;
    bool stalled = false;
};

// Ends an engine. One that stalled is only told to stop and left to the process's end: waiting
// for its thread could hang the run before its error is reported.
void endEngine(std::unique_ptr<Engine>& engine)
{
    if (engine && engine->stalled) {
        engine->player.Thread::stop(false);
        (void)engine.release();
    }
    engine.reset();
}

std::string clockText(qint64 seconds)
{
    char text[16];
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(p * (double)v.size()))];
}

// The recording with its index, built when missing; empty, with the benchmark's error, when the
// index could not be built.
std::string indexedRecording(benchmark::State& state)
{
    testApplication();
    const std::string path = recordingPath();
    IndexBuilder builder;
    if (std::filesystem::exists(path + "x") || builder.build(QString::fromStdString(path), FilePlayer::INDEX_INTERVAL))
        return path;
    state.SkipWithError("index build failed");
    return std::string();
}

// The keyframe of entry set against the plain decode's picture at its record; empty when it
// shows that picture within the keyframes' loss.
std::string keyframeDrift(QFile& index, uint8_t flags, const IndexEntryPoint& entry, const VideoFrame& plain,
                          int& worst)
{
    GridDecoder decoder;
    screens::ScreenListener keyframe;
    decoder.listener = &keyframe;
    ByteArray scratch, data;
    if (RecordingIndex::restoreKeyframe(index, flags, entry, decoder, scratch, data) !=
        RecordingIndex::KEYFRAME_RESTORED)
        return "the keyframe at " + clockText((qint64)entry.time / 1000) + " does not restore";
    const Drift drift = pictureDrift(plain, keyframe.screen, Coding::GRID, KEYFRAME_LOSS);
    worst = std::max(worst, drift.maxChannel);
    if (!drift.fault.empty())
        return "the keyframe at " + clockText((qint64)entry.time / 1000) + " against the plain decode: " + drift.fault;
    return std::string();
}

void BM_IndexBuild(benchmark::State& state)
{
    testApplication();
    const std::string path = recordingPath();
    double oursSeconds = 0, peerSeconds = 0;
    int checked = 0, worst = 0;
    for (auto _ : state) {
        std::filesystem::remove(path + "x");
        auto start = Clock::now();
        IndexBuilder builder;
        if (!builder.build(QString::fromStdString(path), FilePlayer::INDEX_INTERVAL)) {
            state.SkipWithError("index build failed");
            return;
        }
        oursSeconds += secondsSince(start);

        QFile recording(QString::fromStdString(path)), index(QString::fromStdString(path + "x"));
        recording.open(QIODevice::ReadOnly);
        IndexFileHeader header;
        Array<IndexEntryPoint> entries;
        if (RecordingIndex::load(QString::fromStdString(path + "x"), index, recording, header, entries) !=
                RecordingIndex::INDEX_LOADED ||
            entries.size() < 2) {
            state.SkipWithError("the index just built does not load");
            return;
        }
        // Every 36th keyframe and the last, 11 of the 360: each check decodes a whole picture.
        std::vector<int> chosen;
        for (int i = 0; i < entries.size(); i += 36)
            chosen.push_back(i);
        if (chosen.back() != entries.size() - 1)
            chosen.push_back(entries.size() - 1);
        size_t next = 0;

        // Peer: read, inflate and decode every record, and nothing else; the checks of the chosen
        // keyframes against its picture are not timed.
        recording.seek(Recording::FILE_HEADER_SIZE);
        start = Clock::now();
        Clock::duration checking{};
        RecordReader reader;
        GridDecoder decoder;
        screens::ScreenListener sink;
        decoder.listener = &sink;
        std::string fault;
        while (reader.read(recording) == RecordReader::RECORD_OK) {
            const unsigned char* p = (const unsigned char*)reader.payload.data();
            if (reader.record.kind == 2 && reader.record.length >= 8 && p[0] == 0xE9)
                decoder.setScreenInfo(p + 2);
            else if (reader.record.kind == 2 && reader.record.length > 2 && p[0] == 0xEB)
                decoder.decode(p + 2, (int)reader.record.length - 2);
            if (next < chosen.size() && (uint64_t)reader.offset == entries[chosen[next]].recordOffset) {
                const auto checkStart = Clock::now();
                if (fault.empty())
                    fault = keyframeDrift(index, header.flags, entries[chosen[next]], sink.screen, worst);
                ++next;
                ++checked;
                checking += Clock::now() - checkStart;
            }
        }
        peerSeconds += secondsSince(start) - std::chrono::duration<double>(checking).count();
        if (fault.empty() && next != chosen.size())
            fault = "the plain pass did not meet the record of the keyframe at " +
                    clockText((qint64)entries[chosen[next]].time / 1000);
        if (!fault.empty()) {
            state.SkipWithError(fault.c_str());
            return;
        }
    }
    const double n = (double)state.iterations();
    state.counters["ours_recorded_s_per_s"] = SECONDS * n / oursSeconds;
    state.counters["peer_recorded_s_per_s"] = SECONDS * n / peerSeconds;
    state.counters["ratio"] = oursSeconds / peerSeconds;
    state.counters["keyframes_checked"] = checked;
    state.counters["keyframe_max_channel_error"] = worst;
}
BENCHMARK(BM_IndexBuild)->Iterations(1)->Unit(benchmark::kSecond);

// The engine with the index and the one without (linear seeking, on a copy of the recording
// that has no index), both opened and left Paused; fault says why not.
struct EnginePair {
    explicit EnginePair(const std::string& path) : path(path)
    {
        std::filesystem::copy_file(path, path + ".copy.vq4", std::filesystem::copy_options::overwrite_existing);
        indexed = std::make_unique<Engine>(path, true);
        linear = std::make_unique<Engine>(path, false);
        fault = indexed->fault().empty() ? linear->fault() : indexed->fault();
        if (fault.empty() && (!indexed->settlePaused() || !linear->settlePaused()))
            fault = "an engine did not play and pause within the wait";
    }
    ~EnginePair()
    {
        endEngine(indexed);
        endEngine(linear);
        std::filesystem::remove(path + ".copy.vq4");
        std::filesystem::remove(path + ".copy.vq4x");
    }
    // Seeks one engine, the error of a seek that did not end into fault.
    bool seek(Engine& engine, qint64 target, double& took)
    {
        if (engine.seek(target, took))
            return true;
        fault = std::string(&engine == indexed.get() ? "the seek with the index" : "the linear seek") + " to " +
                clockText(target) + " did not end within the wait";
        return false;
    }

    std::string path;
    std::unique_ptr<Engine> indexed, linear;
    std::string fault;
};

// 200 random whole seconds. Decoding from the start costs up to a whole hour per seek, so only
// the first six are sought by both engines, each seek of the one followed by the same of the
// other.
std::vector<qint64> seekTargets()
{
    std::mt19937 random(11);
    std::vector<qint64> targets;
    for (int i = 0; i < 200; ++i)
        targets.push_back((qint64)(random() % SECONDS));
    return targets;
}
const size_t kBothEngines = 6;

void BM_SeekLatency(benchmark::State& state)
{
    const std::string path = indexedRecording(state);
    if (path.empty())
        return;
    const std::vector<qint64> targets = seekTargets();
    std::string fault;
    for (auto _ : state) {
        EnginePair engines(path);
        state.counters["first_picture_ms"] = engines.indexed->firstPicture * 1000;
        std::vector<double> withIndex, fromStart;
        double sameIndexed = 0, sameLinear = 0;
        for (size_t i = 0; engines.fault.empty() && i < targets.size(); ++i) {
            double took = 0;
            if (!engines.seek(*engines.indexed, targets[i], took))
                break;
            withIndex.push_back(took);
            if (i >= kBothEngines)
                continue;
            sameIndexed += took;
            if (!engines.seek(*engines.linear, targets[i], took))
                break;
            fromStart.push_back(took);
            sameLinear += took;
        }
        fault = engines.fault;
        if (!fault.empty())
            break;
        state.counters["index_p50_ms"] = percentile(withIndex, 0.5) * 1000;
        state.counters["index_p99_ms"] = percentile(withIndex, 0.99) * 1000;
        state.counters["linear_p50_ms"] = percentile(fromStart, 0.5) * 1000;
        state.counters["linear_max_ms"] = percentile(fromStart, 1.0) * 1000;
        state.counters["p50_ratio"] = percentile(withIndex, 0.5) / percentile(fromStart, 0.5);
        // The same six targets, index against linear.
        state.counters["same_targets_ratio"] = sameIndexed / sameLinear;
    }
    if (!fault.empty())
        state.SkipWithError(fault.c_str());
}
BENCHMARK(BM_SeekLatency)->Iterations(1)->Unit(benchmark::kSecond);

// Both engines sought to the six targets in turn must show the same picture; a benchmark of its
// own, so that a picture that differs does not take the latency figures with it.
void BM_SeekSamePicture(benchmark::State& state)
{
    const std::string path = indexedRecording(state);
    if (path.empty())
        return;
    const std::vector<qint64> targets = seekTargets();
    std::string fault;
    for (auto _ : state) {
        EnginePair engines(path);
        int worst = 0;
        for (size_t i = 0; engines.fault.empty() && fault.empty() && i < kBothEngines; ++i) {
            double took = 0;
            if (!engines.seek(*engines.indexed, targets[i], took) || !engines.seek(*engines.linear, targets[i], took))
                break;
            // Whole seconds: both resume at the second's first record, which changes no pixel.
            VideoFrame viaIndex, fromTheStart;
            engines.indexed->scene.copyFrame(viaIndex);
            engines.linear->scene.copyFrame(fromTheStart);
            const Drift drift = pictureDrift(fromTheStart, viaIndex, Coding::GRID, KEYFRAME_LOSS);
            worst = std::max(worst, drift.maxChannel);
            if (!drift.fault.empty())
                fault = "at " + clockText(targets[i]) + " the seek with the index shows another picture than the " +
                        "linear seek: " + drift.fault;
        }
        if (fault.empty())
            fault = engines.fault;
        state.counters["max_channel_error"] = worst;
    }
    if (!fault.empty())
        state.SkipWithError(fault.c_str());
}
BENCHMARK(BM_SeekSamePicture)->Iterations(1)->Unit(benchmark::kSecond);

// The stretch around the full-screen change in the middle, played at 20x on the system clock,
// beside the same stretch at 1x measured by its record times.
void BM_TwentyTimes(benchmark::State& state)
{
    const std::string path = indexedRecording(state);
    if (path.empty())
        return;
    std::string fault;
    for (auto _ : state) {
        std::atomic<int64_t> reached{0};
        std::unique_ptr<Engine> owned = std::make_unique<Engine>(path, true);
        Engine& engine = *owned;
        double took = 0;
        fault = engine.fault();
        if (fault.empty() && (!engine.settlePaused() || !engine.seek(STRETCH_START, took)))
            fault = "the engine did not play, pause and seek within the wait";
        if (fault.empty()) {
            engine.player.setRequestedSpeed(20);
            QObject::connect(&engine.player, &FilePlayer::playerPositionChanged,
                             [&](quint64 s) { reached = (int64_t)s; });
            const auto start = Clock::now();
            engine.player.play();
            if (engine.wait([&] { return reached >= STRETCH_START + 120; })) {
                const double wall = secondsSince(start);
                state.counters["achieved_factor"] = (double)(reached - STRETCH_START) / wall;
                state.counters["goal_factor"] = 20;
            } else {
                fault = "playback at 20x from " + clockText(STRETCH_START) + " stood at " + clockText(reached) +
                        ", not past " + clockText(STRETCH_START + 120) + ", when the wait ended";
            }
        }
        endEngine(owned);
        if (!fault.empty())
            break;
    }
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = (double)usage.ru_maxrss / 1024;
}
BENCHMARK(BM_TwentyTimes)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
