// The player on a one-hour 1080p desktop-like recording, made once by driving our GridEncoder
// (a typing region, a scrolling region, a full-screen change every three minutes) and cached in
// the build folder. Each figure is measured beside its peer in the same run:
//   - seek latency p50 / p99 over random targets with the index, against linear decoding from
//     the start (the engine without an index);
//   - the factor achieved at 20x over a busy stretch;
//   - index build throughput in recorded seconds per second, against a plain pass that reads,
//     inflates and decodes every record;
//   - time to the first picture, and the peak resident memory of the run.
#include "base/Zip.h"
#include "codec/GridDecoder.h"
#include "codec/GridEncoder.h"
#include "codec/ImageOps.h"
#include "player/DrawingScene.h"
#include "player/FilePlayer.h"
#include "player/IPlayerWindow.h"
#include "player/IndexBuilder.h"
#include "player/RecordingFile.h"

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
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

const int W = 1920, H = 1080;
const int SECONDS = 3600;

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
    std::string path = std::string(BENCH_CACHE_DIR) + "/desktop-1h-1080p.vq4";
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

QApplication& application()
{
    static int argc = 1;
    static char name[] = "PlayerBench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void answerBoxes(QMessageBox::StandardButton button)
{
    QTimer::singleShot(20, [button] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(button)->click();
        else
            answerBoxes(button);
    });
}

void waitFor(const std::function<bool()>& condition)
{
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

struct Engine {
    explicit Engine(const std::string& path, bool withIndex) : scene(&window, nullptr)
    {
        player.attachWindow(&window);
        player.setScene(&scene);
        player.initialize();
        player.start();
        const auto start = Clock::now();
        if (!withIndex)
            answerBoxes(QMessageBox::No);
        player.openFile(QString::fromStdString(withIndex ? path : path + ".copy.vq4"));
        firstPicture = secondsSince(start);
        QObject::connect(&player, &FilePlayer::playerStatusChanged, [this](int s) {
            if (s == PLAYER_PAUSED)
                ++pauses;
        });
    }
    ~Engine() { player.Thread::stop(true); }
    // From Paused to Paused again at the target.
    double seek(qint64 seconds)
    {
        const int before = pauses;
        const auto start = Clock::now();
        player.requestSeek(seconds, SEEK_ABSOLUTE);
        waitFor([&] { return pauses > before; });
        return secondsSince(start);
    }

    HeadlessWindow window;
    DrawingScene scene;
    FilePlayer player;
    std::atomic<int> pauses{0};
    double firstPicture = 0;
};

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(p * (double)v.size()))];
}

void ensureIndex(const std::string& path)
{
    if (std::filesystem::exists(path + "x"))
        return;
    IndexBuilder builder;
    builder.build(QString::fromStdString(path), FilePlayer::INDEX_INTERVAL);
}

void BM_IndexBuild(benchmark::State& state)
{
    application();
    const std::string path = recordingPath();
    double oursSeconds = 0, peerSeconds = 0;
    for (auto _ : state) {
        std::filesystem::remove(path + "x");
        auto start = Clock::now();
        IndexBuilder builder;
        if (!builder.build(QString::fromStdString(path), FilePlayer::INDEX_INTERVAL))
            state.SkipWithError("index build failed");
        oursSeconds += secondsSince(start);

        // Peer: read, inflate and decode every record, and nothing else.
        start = Clock::now();
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::ReadOnly);
        file.seek(32);
        RecordReader reader;
        GridDecoder decoder;
        struct Sink : IDecoderListener {
            VideoFrame f;
            void onFrameSizeChanged(int w, int h) override
            {
                f.pixels.setSize(w * h);
                f.width = w;
                f.height = h;
            }
            void onRectDecoded(const VideoFrame& b, int x, int y, int w, int h) override
            {
                ImageOps::blit(f.pixels.data(), f.width, f.height, b.pixels.data(), b.width, b.height, x, y, w, h, 0, 0);
            }
            void onFrameDecoded() override {}
            void refresh() override {}
        } sink;
        decoder.listener = &sink;
        while (reader.read(file) == RecordReader::RECORD_OK) {
            const unsigned char* p = (const unsigned char*)reader.payload.data();
            if (reader.record.kind == 2 && reader.record.length >= 8 && p[0] == 0xE9)
                decoder.setScreenInfo(p + 2);
            else if (reader.record.kind == 2 && reader.record.length > 2 && p[0] == 0xEB)
                decoder.decode(p + 2, (int)reader.record.length - 2);
        }
        peerSeconds += secondsSince(start);
    }
    const double n = (double)state.iterations();
    state.counters["ours_recorded_s_per_s"] = SECONDS * n / oursSeconds;
    state.counters["peer_recorded_s_per_s"] = SECONDS * n / peerSeconds;
    state.counters["ratio"] = oursSeconds / peerSeconds;
}
BENCHMARK(BM_IndexBuild)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SeekLatency(benchmark::State& state)
{
    application();
    const std::string path = recordingPath();
    ensureIndex(path);
    std::filesystem::copy_file(path, path + ".copy.vq4", std::filesystem::copy_options::overwrite_existing);
    std::mt19937 random(11);
    for (auto _ : state) {
        Engine indexed(path, true), linear(path, false);
        state.counters["first_picture_ms"] = indexed.firstPicture * 1000;
        for (Engine* e : {&indexed, &linear}) {
            e->player.play();
            waitFor([&] { return e->player.status() == PLAYER_PLAYING; });
            e->player.pause();
            waitFor([&] { return e->player.status() == PLAYER_PAUSED; });
        }
        std::vector<double> withIndex, fromStart;
        for (int i = 0; i < 200; ++i)
            withIndex.push_back(indexed.seek((qint64)(random() % SECONDS)));
        // Decoding from the start costs up to a whole hour per seek: a few targets suffice.
        for (int i = 0; i < 6; ++i)
            fromStart.push_back(linear.seek((qint64)(random() % SECONDS)));
        state.counters["index_p50_ms"] = percentile(withIndex, 0.5) * 1000;
        state.counters["index_p99_ms"] = percentile(withIndex, 0.99) * 1000;
        state.counters["linear_p50_ms"] = percentile(fromStart, 0.5) * 1000;
        state.counters["linear_max_ms"] = percentile(fromStart, 1.0) * 1000;
        state.counters["p50_ratio"] = percentile(withIndex, 0.5) / percentile(fromStart, 0.5);
    }
    std::filesystem::remove(path + ".copy.vq4");
    std::filesystem::remove(path + ".copy.vq4x");
}
BENCHMARK(BM_SeekLatency)->Iterations(1)->Unit(benchmark::kSecond);

// The stretch around the full-screen change at 30:00, played at 20x on the system clock,
// beside the same stretch at 1x measured by its record times.
void BM_TwentyTimes(benchmark::State& state)
{
    application();
    const std::string path = recordingPath();
    ensureIndex(path);
    for (auto _ : state) {
        Engine engine(path, true);
        engine.player.play();
        waitFor([&] { return engine.player.status() == PLAYER_PLAYING; });
        engine.player.pause();
        waitFor([&] { return engine.player.status() == PLAYER_PAUSED; });
        engine.seek(1790);
        engine.player.setRequestedSpeed(20);
        std::atomic<int64_t> reached{0};
        QObject::connect(&engine.player, &FilePlayer::playerPositionChanged,
                         [&](quint64 s) { reached = (int64_t)s; });
        const auto start = Clock::now();
        engine.player.play();
        waitFor([&] { return reached >= 1790 + 120; });
        const double wall = secondsSince(start);
        state.counters["achieved_factor"] = (double)(reached - 1790) / wall;
        state.counters["goal_factor"] = 20;
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = (double)usage.ru_maxrss / 1024;
}
BENCHMARK(BM_TwentyTimes)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
