// Latency on the path every user feels, presenter and viewer in one process on a private Xvfb
// (1920x1080, desktop-like), the session through the service fixture on loopback.
// Pictures: from a change drawn on the presenter's desktop (its XSync) to the viewer's picture
// showing it whole (a full change: every box drawn); the presenter captures on its 30 ms tick.
// Peer in the same run: the same update through our capturer, GridEncoder and GridDecoder in one
// thread.
// Input: from a key press or pointer move queued in the viewer's input queue (as the viewer
// window queues them) to the X server holding it after the presenter's XTest played it, on a still
// screen and while a full change streams to the viewer. Peer in the same run: the same batch
// framed by a session channel, through the fixture's bare relay (bytes copied, no re-framing) to a
// second channel and played by a player of its own.
// Counters say where the time goes, so the fixture's own share can be read off; p50_ms and p95_ms
// are the median and 95th percentile of the iterations' times.
#include "PairedRun.h"

#include "base/Exception.h"
#include "base/SocketSystem.h"
#include "codec/GridDecoder.h"
#include "screenshare/ControlEvent.h"
#include "screenshare/DesktopMonitor.h"
#include "screenshare/ProviderCommunicator.h"
#include "screenshare/RemoteControlPlayer.h"
#include "screenshare/ScreenCapturer.h"
#include "screenshare/ScreenLayout.h"
#include "screenshare/ScreenSharingMessages.h"
#include "session/SessionChannel.h"
#include "tests/codec/XvfbServer.h"
#include "tests/screenshare/ViewerTools.h"
#include "tests/session/RecordingListener.h"
#include "tests/session/ServiceFixture.h"

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros break the benchmark headers: Xlib comes last.
#include "tests/harness/XSession.h"
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

const int kWidth = 1920;
const int kHeight = 1080;
// About 5% of the screen.
const int kSmallW = 432;
const int kSmallH = 240;

long long now()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Each iteration's manual time, for the median and the 95th percentile beside the mean.
class IterationTimes {
public:
    void add(benchmark::State& state, std::chrono::steady_clock::time_point start)
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        m_ms.push_back(seconds * 1000);
    }
    void report(benchmark::State& state)
    {
        if (m_ms.empty())
            return;
        std::sort(m_ms.begin(), m_ms.end());
        state.counters["p50_ms"] = m_ms[m_ms.size() / 2];
        state.counters["p95_ms"] = m_ms[std::min(m_ms.size() - 1, m_ms.size() * 95 / 100)];
    }

private:
    std::vector<double> m_ms;
};

// The screen answers a viewer's session received, decoded by the codec alone in the order they
// came, as the viewer's own decoder takes them (pieces before the first header are dropped).
// Packets are kept on the session thread and decoded on the caller's, outside the times measured.
class CodecReplay {
public:
    CodecReplay() { m_decoder.listener = &m_view; }
    void keep(const char* data, int length)
    {
        const uint8_t type = length > 1 ? (uint8_t)data[0] : 0;
        if (type < ScreenMessages::RESP_SCREEN_INFO || type > ScreenMessages::RESP_SCREEN_LAST_PART)
            return;
        std::lock_guard<std::mutex> hold(m_mutex);
        m_pending.emplace_back(data, (size_t)length);
    }
    // "" when the view shows what the codec decodes from the same answers; else the first pixel
    // that differs.
    std::string differenceFrom(PictureView& view)
    {
        std::vector<std::string> packets;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            packets.swap(m_pending);
        }
        for (const std::string& packet : packets) {
            const unsigned char* payload = (const unsigned char*)packet.data() + 2;
            if ((uint8_t)packet[0] == ScreenMessages::RESP_SCREEN_INFO && packet.size() >= 8) {
                m_decoder.setScreenInfo(payload);
                m_headerSeen = true;
            } else if (m_headerSeen) {
                m_decoder.decode(payload, (int)packet.size() - 2);
            }
        }
        VideoFrame codec, shown;
        m_view.copy(codec);
        view.copy(shown);
        if (shown.width != codec.width || shown.height != codec.height)
            return "the viewer's picture is " + std::to_string(shown.width) + "x" + std::to_string(shown.height) +
                   ", the codec's " + std::to_string(codec.width) + "x" + std::to_string(codec.height);
        for (int i = 0; i < codec.width * codec.height; ++i)
            if (shown.pixels[i] != codec.pixels[i]) {
                char text[96];
                snprintf(text, sizeof text, "at %d,%d the viewer shows %06X, the codec %06X", i % codec.width,
                         i / codec.width, (unsigned)shown.pixels[i], (unsigned)codec.pixels[i]);
                return text;
            }
        return "";
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_pending;
    bool m_headerSeen = false;
    GridDecoder m_decoder;
    PictureView m_view;
};

// Counts the box-stream bytes offered to a session's recorder and notes when the first sizeable
// part of an update and the first input batch that holds an event passed (the presenter's
// recorder sees a picture sent and input received, the viewer's the other way round).
class CountingRecorder : public NullSessionRecorder {
public:
    bool onControlData(const char* data, int length, uint16_t) override
    {
        long long none = 0;
        if (length >= 3 && (uint8_t)data[0] == 0x18 && (data[1] || data[2]))
            input.compare_exchange_strong(none, now());
        return true;
    }
    bool onScreenData(const char* data, int length, uint16_t) override
    {
        if (replay)
            replay->keep(data, length);
        const uint8_t type = length > 0 ? (uint8_t)data[0] : 0;
        if (type >= 0xEA && type <= 0xED) {
            boxBytes += length - 2;
            // Empty updates are a few bytes; a changed box is more.
            long long none = 0;
            if (length > 200)
                firstPart.compare_exchange_strong(none, now());
            if (type == 0xED || (type == 0xEB && length > 200))
                lastPart = now();
        }
        return true;
    }
    std::atomic<long long> boxBytes{0};
    std::atomic<long long> firstPart{0};
    std::atomic<long long> lastPart{0};
    std::atomic<long long> input{0};
    // The viewer's recorder alone keeps what it received.
    CodecReplay* replay = nullptr;
};

// The display and the application come before every other member: the presenter's click thread
// makes a pixmap as it is built, which Qt allows only once the application exists.
struct Screen {
    Screen()
    {
        name = server.start("1920x1080x24");
        if (name.empty())
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        else
            setenv("DISPLAY", name.c_str(), 1);
        static int argc = 1;
        static char arg0[] = "ViewerLatencyBench";
        static char* argv[] = {arg0, nullptr};
        app.reset(new QApplication(argc, argv));
    }
    XvfbServer server;
    std::string name;
    std::unique_ptr<QApplication> app;
};

struct World {
    World()
    {
        if (screen.name.empty())
            return;
        scene.reset(new XSession);
        if (!scene->open(screen.name))
            return;
        scene->show(0, 0, kWidth, kHeight, XSession::noise(kWidth, kHeight, 1));
        scene->show(0, 0, kWidth, 40, XSession::flat(kWidth, 40, 0x00303840u));
        scene->show(100, 80, 1000, 900, XSession::stripes(1000, 900, 0xFFFFFF, 0x202020, 2));
        small = scene->show(1150, 660, kSmallW, kSmallH, XSession::flat(kSmallW, kSmallH, 0x00E0E0E0u));
        scene->sync();

        layout.reset(new FixedScreenLayoutSource(oneScreen()));
        monitor.reset(new DesktopMonitor(layout.get()));
        fixture.reset();
        fixture.set("account:" + std::string(toHexUnicode(QString::fromUtf8("ada")).c_str()),
                    "0CC175B9C0F1B6A831C399E269772661");
        session.setCallbackListener(&sessionListener);
        session.applicationId = "orvane-bench";
        session.screenName = "Ada";
        session.screenSize = [](int& width, int& height) {
            width = kWidth;
            height = kHeight;
        };
        session.addServerUrl(("http://127.0.0.1:" + std::to_string(fixture.port("web")) + "/directory").c_str());
        session.start();
        session.createSession("ada", "0CC175B9C0F1B6A831C399E269772661", "", "", false);
        if (!sessionListener.waitFor("onSessionCreated"))
            return;
        for (const RecordingListener::Call& call : sessionListener.calls())
            if (call.name == "onSessionCreated")
                key = call.args[0];
        monitor->initialize(true);
        monitor->startCapturing();
        presenter.setScreenProducer(monitor.get());
        presenter.setEventListener(&presenterListener);
        presenter.controlChannel.start();
        presenter.screenChannel.start();
        session.recorder = &presenterRecorder;
        presenter.attachSession(&session);
        // Real time on the viewer too: its input batches pause as they would for a user.
        recorder.replay = &replay;
        viewer.reset(new RemoteViewer(fixture.port("web"), key, "Zoe", ViewerScreenChannel::NO_DATA_TIMEOUT_SECONDS, 1.0, &recorder));
        ready = viewer->joined() && until([&] { return viewer->view.pixel(1150 + kSmallW / 2, 660 + kSmallH / 2) == 0xE0E0E0; }, 20000);
        if (!ready)
            fprintf(stderr, "not ready: joined %d pixel %06X\n", (int)viewer->joined(), viewer->view.pixel(1150 + kSmallW / 2, 660 + kSmallH / 2));
    }
    // Once: the presenter grants the viewer remote control, and the viewer knows it.
    bool grantInput()
    {
        if (!inputGranted) {
            presenter.controlChannel.startRemoteControl(viewer->viewer.ownParticipantId());
            inputGranted = until([&] { return viewer->viewer.isRemoteControlActive(); }, 20000);
        }
        return inputGranted;
    }
    ~World()
    {
        viewer.reset();
        presenter.detachSession();
        presenter.controlChannel.stop(true);
        presenter.screenChannel.stop(true);
        session.stop(true);
        if (monitor)
            monitor->stopCapturing();
    }
    static ScreenLayout oneScreen()
    {
        ScreenLayout l;
        l.primary = 0;
        l.screens.push_back(QRect(0, 0, kWidth, kHeight));
        return l;
    }
    // Turns the GUI thread's event loop (the captures wait on its timer) until the condition holds.
    // Between two looks the thread sleeps a fifth of a millisecond, a step far below the figures
    // measured: spinning would take a core from the threads measured, of two when pinned so.
    template <class Condition>
    bool until(Condition condition, int ms)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    Screen screen;
    std::unique_ptr<XSession> scene;
    unsigned long small = 0;
    ServiceFixture fixture;
    RecordingListener sessionListener;
    SessionCommunicator session;
    std::unique_ptr<FixedScreenLayoutSource> layout;
    std::unique_ptr<DesktopMonitor> monitor;
    ProviderCommunicatorNullEventListener presenterListener;
    ProviderCommunicator presenter;
    CodecReplay replay;
    CountingRecorder recorder;
    CountingRecorder presenterRecorder;
    std::unique_ptr<RemoteViewer> viewer;
    std::string key;
    bool ready = false;
    bool inputGranted = false;
};

World& world()
{
    static World w;
    return w;
}

// The world once it is up (and, for input, holds remote control); null with the benchmark
// skipped otherwise.
World* readyWorld(benchmark::State& state, bool input = false)
{
    World& w = world();
    if (w.ready && (!input || w.grantInput()))
        return &w;
    state.SkipWithError(input ? "the session or its remote control did not come up"
                              : "the presenter, fixture or viewer did not come up");
    return nullptr;
}

// The screen captured and coded as the peers see it: the first answer whole, then updates.
struct Updates {
    Updates()
    {
        capturer.initialize(true);
        first = encoder.encode(*capturer.capture(0, 0, kWidth, kHeight, 0, 0), true);
    }
    ScreenAnswer next() { return encoder.encode(*capturer.capture(0, 0, kWidth, kHeight, 0, 0), false); }
    ScreenCapturer capturer;
    AnswerEncoder encoder;
    ScreenAnswer first;
};

// The change of one iteration: the small window in a new flat colour, or the whole desktop as one
// of two desktop-like pictures. marks are the points whose colours show the change drawn on the
// viewer's side: the small window's centre, or for a full change one point in every 16x16 box
// where the two pictures differ, so that the clock stops once the last box has been drawn.
struct Change {
    bool full;
    std::vector<uint32_t> pictures[2];
    std::vector<PictureView::Point> boxMarks[2];
    explicit Change(bool whole) : full(whole)
    {
        if (!full)
            return;
        for (int i = 0; i < 2; ++i)
            pictures[i] = XSession::stripes(kWidth, kHeight, 0xF8F8F8 - i * 0x080808, 0x102030 + i * 0x200000, 5 + i);
        for (int by = 0; by < kHeight; by += 16)
            for (int bx = 0; bx < kWidth; bx += 16) {
                bool found = false;
                for (int y = by; y < std::min(by + 16, kHeight) && !found; ++y)
                    for (int x = bx; x < std::min(bx + 16, kWidth) && !found; ++x) {
                        const size_t at = (size_t)y * kWidth + x;
                        if ((pictures[0][at] & 0xFFFFFF) == (pictures[1][at] & 0xFFFFFF))
                            continue;
                        for (int k = 0; k < 2; ++k)
                            boxMarks[k].push_back({x, y, (int)(pictures[k][at] & 0xFFFFFF)});
                        found = true;
                    }
            }
    }
    void draw(World& w, std::vector<PictureView::Point>& marks)
    {
        // Counted across the benchmarks, so that no change repeats what the screen shows.
        static int round = 0;
        ++round;
        if (full) {
            static unsigned long window = 0;
            const std::vector<uint32_t>& picture = pictures[round % 2];
            if (!window)
                window = w.scene->show(0, 0, kWidth, kHeight, picture);
            else
                w.scene->paint(window, kWidth, kHeight, picture);
            marks = boxMarks[round % 2];
        } else {
            const int colour = 0x100000 + (round * 0x010307) % 0xEFFFFF;
            w.scene->paint(w.small, kSmallW, kSmallH, XSession::flat(kSmallW, kSmallH, (uint32_t)colour));
            marks = {{1150 + kSmallW / 2, 660 + kSmallH / 2, colour}};
        }
        w.scene->sync();
    }
};

// 0 to 29 ms, the same sequence in every run.
int pauseSpread()
{
    static unsigned int x = 1;
    x = x * 1103515245u + 12345u;
    return (int)((x >> 16) % 30);
}

void viewerLatency(benchmark::State& state)
{
    World* up = readyWorld(state);
    if (!up)
        return;
    World& w = *up;
    IterationTimes times;
    Change change(state.range(0) != 0);
    long long bytes = 0;
    double sent = 0, received = 0, sentLast = 0, receivedLast = 0;
    std::vector<PictureView::Point> marks;
    for (auto _ : state) {
        const long long before = w.recorder.boxBytes.load();
        w.recorder.firstPart = 0;
        w.presenterRecorder.firstPart = 0;
        change.draw(w, marks);
        auto start = std::chrono::steady_clock::now();
        // The marks are read again only after the viewer drew another box, and only from the
        // first one not shown yet: a box drawn anew stays so, and reading them all at every look
        // held the view's lock against the decoder and took a share of the two cores.
        int drawn = -1;
        size_t held = 0;
        auto shown = [&] {
            const int rects = w.viewer->view.read(&PictureView::rects);
            if (rects == drawn)
                return false;
            drawn = rects;
            held = w.viewer->view.heldFrom(marks, held);
            return held == marks.size();
        };
        if (!w.until(shown, 10000)) {
            state.SkipWithError("the viewer never showed the change");
            return;
        }
        times.add(state, start);
        const long long from = start.time_since_epoch().count();
        sent += (w.presenterRecorder.firstPart.load() - from) / 1e6;
        received += (w.recorder.firstPart.load() - from) / 1e6;
        if (change.full) {
            sentLast += (w.presenterRecorder.lastPart.load() - from) / 1e6;
            receivedLast += (w.recorder.lastPart.load() - from) / 1e6;
        }
        // Let the update's last parts land before counting. The pause is spread over one
        // capture tick: a fixed pause tied the next drawing's phase against the 30 ms tick to
        // the latency just measured, so a run's changes waited either almost no tick or almost a
        // whole one, where a user's changes come at any moment of it.
        w.until([] { return false; }, 40 + pauseSpread());
        bytes += w.recorder.boxBytes.load() - before;
        // The viewer may still be decoding the last pieces its session received.
        std::string difference;
        if (!w.until([&] { return (difference = w.replay.differenceFrom(w.viewer->view)).empty(); }, 10000)) {
            state.SkipWithError(("the viewer's picture is not the codec's of the same answers: " + difference).c_str());
            return;
        }
    }
    state.counters["box_bytes_per_update"] = (double)bytes / state.iterations();
    // Where the time goes: until the presenter sent its first changed part, until the viewer's
    // session received it (the rest is the viewer decoding to the marker).
    state.counters["presenter_sent_ms"] = sent / state.iterations();
    state.counters["viewer_received_ms"] = received / state.iterations();
    if (change.full) {
        // The same for the last piece: the rest after it is the viewer decoding that piece.
        state.counters["presenter_sent_last_ms"] = sentLast / state.iterations();
        state.counters["viewer_received_last_ms"] = receivedLast / state.iterations();
    }
    times.report(state);
}

void peerInOneThread(benchmark::State& state)
{
    World* up = readyWorld(state);
    if (!up)
        return;
    World& w = *up;
    IterationTimes times;
    Change change(state.range(0) != 0);
    Updates updates;
    PictureView view;
    GridDecoder decoder;
    decoder.listener = &view;
    const ScreenAnswer& first = updates.first;
    decoder.setScreenInfo((const unsigned char*)first.records[0].second.data());
    for (size_t i = 1; i < first.records.size(); ++i)
        decoder.decode((const unsigned char*)first.records[i].second.data(), (int)first.records[i].second.size());
    long long bytes = 0;
    std::vector<PictureView::Point> marks;
    for (auto _ : state) {
        change.draw(w, marks);
        auto start = std::chrono::steady_clock::now();
        ScreenAnswer update = updates.next();
        for (const auto& record : update.records) {
            decoder.decode((const unsigned char*)record.second.data(), (int)record.second.size());
            bytes += (long long)record.second.size();
        }
        times.add(state, start);
        if (!view.holds(marks)) {
            state.SkipWithError("the peer's picture missed the change");
            return;
        }
    }
    state.counters["box_bytes_per_update"] = (double)bytes / state.iterations();
    times.report(state);
}

// The input of one iteration and how the X server shows it played: a pointer move to one of two
// places, or a press of the A key (released untimed after the iteration).
struct Input {
    bool key;
    explicit Input(bool isKey) : key(isKey) {}
    ControlEvent next(QPoint& at)
    {
        // Counted across the benchmarks, so that no move starts where the last one ended.
        static int round = 0;
        ++round;
        at = QPoint(round % 2 ? 700 : 1300, round % 2 ? 300 : 800);
        if (key)
            return ControlEvent(ControlEvent::KEY_DOWN, 0, ControlEvent::virtualKeyFromKeysym(XK_a));
        return ControlEvent(ControlEvent::MOUSE_MOVE, (uint32_t)at.y() << 16 | (uint32_t)at.x(), 0);
    }
    bool played(XSession& scene, const QPoint& at) { return key ? scene.isDown(XK_a) : scene.pointer() == at; }
    ControlEvent release() { return ControlEvent(ControlEvent::KEY_UP, 0, ControlEvent::virtualKeyFromKeysym(XK_a)); }
};

// With range(1) set, input meets a picture on its way: a full change is drawn before each input,
// which follows once the presenter has sent the change's first piece.
struct PictureLoad {
    explicit PictureLoad(benchmark::State& state) : on(state.range(1) != 0), change(on) {}
    void start(World& w)
    {
        if (!on)
            return;
        std::vector<PictureView::Point> marks;
        w.presenterRecorder.firstPart = 0;
        change.draw(w, marks);
        w.until([&] { return w.presenterRecorder.firstPart.load() != 0; }, 10000);
    }
    bool on;
    Change change;
};

void viewerInput(benchmark::State& state)
{
    World* up = readyWorld(state, true);
    if (!up)
        return;
    World& w = *up;
    IterationTimes times;
    Input input(state.range(0) != 0);
    PictureLoad load(state);
    double sent = 0, received = 0;
    for (auto _ : state) {
        QPoint at;
        const ControlEvent event = input.next(at);
        w.recorder.input = 0;
        w.presenterRecorder.input = 0;
        load.start(w);
        auto start = std::chrono::steady_clock::now();
        w.viewer->viewer.queueInputEvent(event);
        if (!w.until([&] { return input.played(*w.scene, at); }, 10000)) {
            state.SkipWithError("the presenter never played the input");
            return;
        }
        times.add(state, start);
        const long long from = start.time_since_epoch().count();
        sent += (w.recorder.input.load() - from) / 1e6;
        received += (w.presenterRecorder.input.load() - from) / 1e6;
        if (input.key) {
            w.viewer->viewer.queueInputEvent(input.release());
            w.until([&] { return !w.scene->isDown(XK_a); }, 10000);
        }
    }
    // Until the viewer's batch left its control channel, until the presenter's session read it
    // (the rest is the presenter's control channel and XTest).
    state.counters["viewer_sent_ms"] = sent / state.iterations();
    state.counters["presenter_received_ms"] = received / state.iterations();
    times.report(state);
}

int connectTo(int port)
{
    int fd = SocketSystem::createSocket(true);
    SocketSystem::connect(fd, SocketAddress("127.0.0.1", port), 2000);
    return fd;
}

// Two session channels keyed alike and joined through the fixture's bare relay, which copies
// bytes without re-framing them: packets are framed and filtered (zlib, AES) as the session does
// it, and a thread of the far end hands every packet it reads to the handler.
class BarePair {
public:
    BarePair(int relayPort, std::function<void(QueuedPacket&)> handler) : m_handler(std::move(handler))
    {
        ByteArray key;
        key.append("0123456789abcdef", 16);
        m_near.attachSocket(connectTo(relayPort), key, false);
        m_far.attachSocket(connectTo(relayPort), key, false);
        m_reader = std::thread([this] { read(); });
    }
    ~BarePair()
    {
        m_done = true;
        m_reader.join();
        m_near.close();
        m_far.close();
    }
    void send(const std::string& packet)
    {
        m_near.enqueue(new QueuedPacket(packet.data(), (int)packet.size()));
        while (m_near.flush())
            SocketSystem::waitWritable(m_near.socket.getDescriptor(), 100);
    }

private:
    void read()
    {
        while (!m_done) {
            if (!SocketSystem::waitReadable(m_far.socket.getDescriptor(), 20))
                continue;
            try {
                for (std::unique_ptr<QueuedPacket> packet; packet.reset(m_far.readPacket()), packet;)
                    m_handler(*packet);
            } catch (Exception&) {
                return;
            }
        }
    }
    std::function<void(QueuedPacket&)> m_handler;
    SessionChannel m_near;
    SessionChannel m_far;
    std::atomic<bool> m_done{false};
    std::thread m_reader;
};

// The same batch through the bare relay, played by a player of its own.
void bareRelayInput(benchmark::State& state)
{
    World* up = readyWorld(state);
    if (!up)
        return;
    World& w = *up;
    IterationTimes times;
    Input input(state.range(0) != 0);
    PictureLoad load(state);
    RemoteControlPlayer player;
    std::atomic<long long> read{0};
    BarePair pair(w.fixture.port("relay"), [&](QueuedPacket& packet) {
        read = now();
        player.playBatch((const unsigned char*)packet.data.data(), packet.data.size(), 100);
    });
    auto send = [&](const ControlEvent& event) {
        unsigned char batch[3 + ControlEvent::WIRE_SIZE] = {0x18, 0, 1};
        event.write(batch + 3);
        pair.send(std::string((const char*)batch, sizeof batch));
    };
    double received = 0;
    for (auto _ : state) {
        QPoint at;
        const ControlEvent event = input.next(at);
        load.start(w);
        auto start = std::chrono::steady_clock::now();
        send(event);
        if (!w.until([&] { return input.played(*w.scene, at); }, 10000)) {
            state.SkipWithError("the bare relay's player never played the input");
            return;
        }
        times.add(state, start);
        received += (read.load() - start.time_since_epoch().count()) / 1e6;
        if (input.key) {
            send(input.release());
            w.until([&] { return !w.scene->isDown(XK_a); }, 10000);
        }
    }
    // Until the far channel had read the batch (the rest is XTest).
    state.counters["presenter_received_ms"] = received / state.iterations();
    times.report(state);
}

// The pieces of the same update (coded beforehand) through the bare relay: the wire's own cost
// of a picture without the fixture's re-framing. Manual time: from queuing the first piece to the
// far channel holding the last; the counter: until it held the first.
void bareRelayPicture(benchmark::State& state)
{
    World* up = readyWorld(state);
    if (!up)
        return;
    World& w = *up;
    IterationTimes times;
    Change change(state.range(0) != 0);
    Updates updates;
    std::atomic<int> pieces{0};
    std::atomic<long long> first{0};
    BarePair pair(w.fixture.port("relay"), [&](QueuedPacket&) {
        long long none = 0;
        first.compare_exchange_strong(none, now());
        ++pieces;
    });
    double toFirst = 0;
    long long bytes = 0;
    std::vector<PictureView::Point> marks;
    for (auto _ : state) {
        change.draw(w, marks);
        ScreenAnswer update = updates.next();
        pieces = 0;
        first = 0;
        auto start = std::chrono::steady_clock::now();
        for (const auto& record : update.records) {
            pair.send(std::string(1, (char)record.first) + '\x01' + record.second);
            bytes += (long long)record.second.size();
        }
        if (!waitUntil([&] { return pieces.load() == (int)update.records.size(); }, 10000)) {
            state.SkipWithError("the far channel missed pieces");
            return;
        }
        times.add(state, start);
        toFirst += (first.load() - start.time_since_epoch().count()) / 1e6;
    }
    state.counters["box_bytes_per_update"] = (double)bytes / state.iterations();
    state.counters["first_piece_ms"] = toFirst / state.iterations();
    times.report(state);
}

} // namespace

BENCHMARK(viewerLatency)->Name("latency/viewer_5pct")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(peerInOneThread)->Name("latency/peer_5pct")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bareRelayPicture)->Name("latency/bare_relay_5pct")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(viewerLatency)->Name("latency/viewer_full")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(peerInOneThread)->Name("latency/peer_full")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bareRelayPicture)->Name("latency/bare_relay_full")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(viewerInput)->Name("latency/input_viewer_move")->Args({0, 0})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bareRelayInput)->Name("latency/input_bare_relay_move")->Args({0, 0})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(viewerInput)->Name("latency/input_viewer_key")->Args({1, 0})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bareRelayInput)->Name("latency/input_bare_relay_key")->Args({1, 0})->UseManualTime()->Unit(benchmark::kMillisecond);
// The same while a full change streams from the presenter to the viewer.
BENCHMARK(viewerInput)->Name("latency/input_viewer_key_amid_full")->Args({1, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bareRelayInput)->Name("latency/input_bare_relay_key_amid_full")->Args({1, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
