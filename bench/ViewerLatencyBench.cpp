// Latency from a change drawn on the presenter's desktop to the viewer's picture holding it: a
// 1920x1080 desktop-like screen on a private Xvfb, the presenter capturing it (30 ms capture
// tick), the session through the service fixture on loopback, the viewer decoding into its
// picture. Manual time: from the drawing's XSync to the viewer's picture showing its marker.
// Peer in the same run: the same update through our capturer, GridEncoder and GridDecoder in one
// thread. Counters: box-stream bytes per update as the viewer received them.
#include "PairedRun.h"

#include "screenshare/DesktopMonitor.h"
#include "screenshare/ProviderCommunicator.h"
#include "screenshare/ScreenCapturer.h"
#include "screenshare/ScreenLayout.h"
#include "tests/codec/XvfbServer.h"
#include "tests/screenshare/ViewerTools.h"
#include "tests/session/RecordingListener.h"
#include "tests/session/ServiceFixture.h"

#include <QApplication>

#include <atomic>
#include <cstdlib>
#include <memory>

// Xlib's macros break the benchmark headers: Xlib comes last.
#include "tests/harness/XSession.h"
#include <X11/Xlib.h>

namespace {

const int kWidth = 1920;
const int kHeight = 1080;
// About 5% of the screen.
const int kSmallW = 432;
const int kSmallH = 240;

// Counts the box-stream bytes offered to a session's recorder and notes when the first sizeable
// part of an update passed (the presenter's recorder sees it sent, the viewer's received).
class CountingRecorder : public NullSessionRecorder {
public:
    bool onScreenData(const char* data, int length, uint16_t) override
    {
        const uint8_t type = length > 0 ? (uint8_t)data[0] : 0;
        if (type >= 0xEA && type <= 0xED) {
            boxBytes += length - 2;
            // Empty updates are a few bytes; a changed box is more.
            long long none = 0;
            if (length > 200)
                firstPart.compare_exchange_strong(none, std::chrono::steady_clock::now().time_since_epoch().count());
        }
        return true;
    }
    std::atomic<long long> boxBytes{0};
    std::atomic<long long> firstPart{0};
};

struct World {
    World()
    {
        const std::string name = server.start("1920x1080x24");
        if (name.empty())
            return;
        setenv("DISPLAY", name.c_str(), 1);
        static int argc = 1;
        static char arg0[] = "ViewerLatencyBench";
        static char* argv[] = {arg0, nullptr};
        app.reset(new QApplication(argc, argv));
        scene.reset(new XSession);
        if (!scene->open(name))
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
        viewer.reset(new RemoteViewer(fixture.port("web"), key, "Zoe"));
        viewer->comm.recorder = &recorder;
        ready = viewer->joined() && until([&] { return viewer->view.pixel(1150 + kSmallW / 2, 660 + kSmallH / 2) == 0xE0E0E0; }, 20000);
        if (!ready)
            fprintf(stderr, "not ready: joined %d pixel %06X\n", (int)viewer->joined(), viewer->view.pixel(1150 + kSmallW / 2, 660 + kSmallH / 2));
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
    template <class Condition>
    bool until(Condition condition, int ms)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return true;
    }

    XvfbServer server;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<XSession> scene;
    unsigned long small = 0;
    ServiceFixture fixture;
    RecordingListener sessionListener;
    SessionCommunicator session;
    std::unique_ptr<FixedScreenLayoutSource> layout;
    std::unique_ptr<DesktopMonitor> monitor;
    ProviderCommunicatorNullEventListener presenterListener;
    ProviderCommunicator presenter;
    CountingRecorder recorder;
    CountingRecorder presenterRecorder;
    std::unique_ptr<RemoteViewer> viewer;
    std::string key;
    bool ready = false;
};

World& world()
{
    static World w;
    return w;
}

// The change of one iteration: the small window in a new flat colour, or the whole desktop as one
// of two desktop-like pictures; marker is where the viewer's picture shows it, and its colour.
struct Change {
    bool full;
    int round = 0;
    std::vector<uint32_t> pictures[2];
    explicit Change(bool whole) : full(whole)
    {
        if (full)
            for (int i = 0; i < 2; ++i)
                pictures[i] = XSession::stripes(kWidth, kHeight, 0xF8F8F8 - i * 0x080808, 0x102030 + i * 0x200000, 5 + i);
    }
    void draw(World& w, int& x, int& y, int& colour)
    {
        ++round;
        if (full) {
            static unsigned long window = 0;
            const std::vector<uint32_t>& picture = pictures[round % 2];
            if (!window)
                window = w.scene->show(0, 0, kWidth, kHeight, picture);
            else
                w.scene->paint(window, kWidth, kHeight, picture);
            x = 960;
            y = 540;
            colour = (int)(picture[(size_t)y * kWidth + x] & 0xFFFFFF);
            // Both pictures differ there; otherwise the marker would hold before the update.
        } else {
            colour = 0x100000 + (round * 0x010307) % 0xEFFFFF;
            w.scene->paint(w.small, kSmallW, kSmallH, XSession::flat(kSmallW, kSmallH, (uint32_t)colour));
            x = 1150 + kSmallW / 2;
            y = 660 + kSmallH / 2;
        }
        w.scene->sync();
    }
};

void viewerLatency(benchmark::State& state)
{
    World& w = world();
    if (!w.ready) {
        state.SkipWithError("the presenter, fixture or viewer did not come up");
        return;
    }
    Change change(state.range(0) != 0);
    long long bytes = 0;
    double sent = 0, received = 0;
    for (auto _ : state) {
        int x, y, colour;
        const long long before = w.recorder.boxBytes.load();
        w.recorder.firstPart = 0;
        w.presenterRecorder.firstPart = 0;
        change.draw(w, x, y, colour);
        auto start = std::chrono::steady_clock::now();
        if (!w.until([&] { return w.viewer->view.pixel(x, y) == colour; }, 10000)) {
            state.SkipWithError("the viewer never showed the change");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const long long from = start.time_since_epoch().count();
        sent += (w.presenterRecorder.firstPart.load() - from) / 1e6;
        received += (w.recorder.firstPart.load() - from) / 1e6;
        // Let the update's last parts land before counting.
        w.until([] { return false; }, 40);
        bytes += w.recorder.boxBytes.load() - before;
    }
    state.counters["box_bytes_per_update"] = (double)bytes / state.iterations();
    // Where the time goes: until the presenter sent its first changed part, until the viewer's
    // session received it (the rest is the viewer decoding to the marker).
    state.counters["presenter_sent_ms"] = sent / state.iterations();
    state.counters["viewer_received_ms"] = received / state.iterations();
}

void peerInOneThread(benchmark::State& state)
{
    World& w = world();
    if (!w.ready) {
        state.SkipWithError("no display");
        return;
    }
    Change change(state.range(0) != 0);
    ScreenCapturer capturer;
    capturer.initialize(true);
    AnswerEncoder encoder;
    PictureView view;
    GridDecoder decoder;
    decoder.listener = &view;
    VideoFrame* frame = capturer.capture(0, 0, kWidth, kHeight, 0, 0);
    ScreenAnswer first = encoder.encode(*frame, true);
    decoder.setScreenInfo((const unsigned char*)first.records[0].second.data());
    for (size_t i = 1; i < first.records.size(); ++i)
        decoder.decode((const unsigned char*)first.records[i].second.data(), (int)first.records[i].second.size());
    long long bytes = 0;
    for (auto _ : state) {
        int x, y, colour;
        change.draw(w, x, y, colour);
        auto start = std::chrono::steady_clock::now();
        frame = capturer.capture(0, 0, kWidth, kHeight, 0, 0);
        ScreenAnswer update = encoder.encode(*frame, false);
        for (const auto& record : update.records) {
            decoder.decode((const unsigned char*)record.second.data(), (int)record.second.size());
            bytes += (long long)record.second.size();
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (view.pixel(x, y) != colour) {
            state.SkipWithError("the peer's picture missed the change");
            return;
        }
    }
    state.counters["box_bytes_per_update"] = (double)bytes / state.iterations();
}

} // namespace

BENCHMARK(viewerLatency)->Name("latency/viewer_5pct")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(peerInOneThread)->Name("latency/peer_5pct")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(viewerLatency)->Name("latency/viewer_full")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(peerInOneThread)->Name("latency/peer_full")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
