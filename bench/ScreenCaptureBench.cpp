// Capture of a 1920x1080 desktop-like screen from a private Xvfb that the program starts itself.
// Peers in the same run: XShmGetImage plus one copy into a plain buffer (the floor for a capturer
// that hands out its own frame), and plain XGetImage.
#include "PairedRun.h"
#include "screenshare/ScreenCapturer.h"
#include "tests/codec/XvfbServer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>

// Xlib's macros break the benchmark headers: Xlib comes last.
#include "tests/harness/XSession.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

// Times ScreenCapturer against bare Xlib capture calls on one unchanging screen, then checks that
// the pixels agree. Each benchmark first touches desktop(), which starts the server and points
// DISPLAY at it, so that connections opened later with a null name reach that server. runPaired
// gets our capture and the peer's as two callables, and afterwards our last frame is compared with
// the peer's pixels; a mismatch turns the result into an error. The shared-memory permission is
// static state of ScreenCapturer, so both benchmarks set it before they construct one.
const int kWidth = 1920;
const int kHeight = 1080;

// The server and a desktop of windows: noise wallpaper, text-like documents, flat panels.
struct Desktop {
    Desktop()
    {
        const std::string name = server.start("1920x1080x24");
        if (name.empty())
            return;
        // XOpenDisplay(nullptr) reads DISPLAY, so it must be set before a peer connects; the 1
        // replaces a value inherited from the user's own session.
        setenv("DISPLAY", name.c_str(), 1);
        scene.reset(new XSession);
        if (!scene->open(name)) {
            // A null scene is the failure sign the benchmarks test; an empty server name leaves it
            // null too.
            scene.reset();
            return;
        }
        scene->show(0, 0, kWidth, kHeight, XSession::noise(kWidth, kHeight, 1));
        scene->show(0, 0, kWidth, 40, XSession::flat(kWidth, 40, 0x00303840u));
        scene->show(100, 80, 1000, 900, XSession::stripes(1000, 900, 0xFFFFFF, 0x202020, 2));
        scene->show(1150, 120, 700, 500, XSession::stripes(700, 500, 0xF4F4F0, 0x0000A0, 3));
        scene->show(1150, 660, 700, 380, XSession::flat(700, 380, 0x00E0E0E0u));
    }
    XvfbServer server;
    // Declared after server, so it is destroyed first, while the server object still exists.
    std::unique_ptr<XSession> scene;
};

Desktop& desktop()
{
    // Built on the first call and kept until the process exits, so all runs share one server. A
    // failed start is kept as well and not tried again.
    static Desktop d;
    return d;
}

// The peer: its own display, one shared segment, one copy out.
struct ShmPeer {
    ShmPeer() : display(XOpenDisplay(nullptr)), image(nullptr), buffer((size_t)kWidth * kHeight)
    {
        const int screen = DefaultScreen(display);
        image = XShmCreateImage(display, DefaultVisual(display, screen),
                                DefaultDepth(display, screen), ZPixmap, nullptr, &info, kWidth,
                                kHeight);
        // The row length comes from the image, since Xlib chooses it from the visual. With packed
        // 4-byte pixels this is 7680 * 1080 = 8,294,400 bytes.
        info.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * kHeight, IPC_CREAT | 0600);
        info.shmaddr = image->data = (char*)shmat(info.shmid, nullptr, 0);
        info.readOnly = False;
        XShmAttach(display, &info);
        // XShmAttach only queues a request. The sync waits until the server has handled it, so
        // both sides are attached before the segment is marked for removal.
        XSync(display, False);
        // The kernel frees a marked segment at its last detach, so it does not outlive the program
        // even after a crash.
        shmctl(info.shmid, IPC_RMID, nullptr);
    }
    ~ShmPeer()
    {
        XShmDetach(display, &info);
        // For a shared-memory image this frees the structure but not the pixels, which belong to
        // the segment and go with shmdt.
        XDestroyImage(image);
        shmdt(info.shmaddr);
        XCloseDisplay(display);
    }
    void capture()
    {
        XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes);
        // One block copy is right only while rows are packed at 4 bytes per pixel; padded rows
        // would need a copy per row.
        std::memcpy(buffer.data(), image->data, buffer.size() * 4);
        benchmark::DoNotOptimize(buffer.data());
    }
    Display* display;
    XImage* image;
    XShmSegmentInfo info;
    std::vector<uint32_t> buffer;
};

// Our last frame against the peer's pixels of the same screen, colour bytes only.
bool samePicture(const VideoFrame* ours, const uint32_t* theirs)
{
    if (!ours || ours->width != kWidth || ours->height != kHeight)
        return false;
    for (size_t i = 0; i < (size_t)kWidth * kHeight; ++i) {
        if (((uint32_t)ours->pixels[i] & 0xFFFFFFu) != (theirs[i] & 0xFFFFFFu))
            return false;
    }
    return true;
}

// Xlib allocates a new image per call and XDestroyImage frees it with its pixels, so the peer's
// time includes that allocation.
void captureGetImage(Display* display)
{
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    benchmark::DoNotOptimize(image->data);
    XDestroyImage(image);
}

void pairedAgainstShm(benchmark::State& state)
{
    if (!desktop().scene) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    ScreenCapturer::setSharedMemoryAllowed(true);
    ScreenCapturer ours;
    ours.initialize(true);
    ShmPeer peer;
    VideoFrame* frame = nullptr;
    runPaired(state, kWidth * kHeight * 4.0, [&] { frame = ours.capture(0, 0, kWidth, kHeight, 0, 0); },
              [&] { peer.capture(); });
    // Reports the path the capturer really used, as permission alone does not show it.
    state.counters["shared_memory"] = ours.usesSharedMemory();
    if (!samePicture(frame, peer.buffer.data()))
        state.SkipWithError("our capture differs from XShmGetImage's");
}

// With sharedMemory 0 ours is the fallback path (XGetImage once, XGetSubImage after).
void pairedAgainstGetImage(benchmark::State& state)
{
    if (!desktop().scene) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    ScreenCapturer::setSharedMemoryAllowed(state.range(0) != 0);
    ScreenCapturer ours;
    ours.initialize(true);
    Display* peer = XOpenDisplay(nullptr);
    VideoFrame* frame = nullptr;
    runPaired(state, kWidth * kHeight * 4.0, [&] { frame = ours.capture(0, 0, kWidth, kHeight, 0, 0); },
              [&] { captureGetImage(peer); });
    state.counters["shared_memory"] = ours.usesSharedMemory();
    XImage* image = XGetImage(peer, DefaultRootWindow(peer), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    std::vector<uint32_t> theirs((size_t)kWidth * kHeight);
    // Copies row by row because bytes_per_line may be larger than 7680. A null image skips the
    // loop and is reported below.
    for (int y = 0; image && y < kHeight; ++y)
        std::memcpy(&theirs[(size_t)y * kWidth], image->data + (size_t)y * image->bytes_per_line, kWidth * 4);
    if (!image || image->bits_per_pixel != 32 || !samePicture(frame, theirs.data()))
        state.SkipWithError("our capture differs from XGetImage's");
    if (image)
        XDestroyImage(image);
    XCloseDisplay(peer);
    // Puts the static permission back, so that the fallback run does not affect later users of the
    // class.
    ScreenCapturer::setSharedMemoryAllowed(true);
}

} // namespace

// Wall-clock time is used because the X server does part of the work in its own process, which
// this process's CPU time would miss.
BENCHMARK(pairedAgainstShm)
    ->Name("paired/capture1080p_vs_XShmGetImage_copy")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(pairedAgainstGetImage)
    ->Name("paired/capture1080p_vs_XGetImage")
    ->ArgName("sharedMemory")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
