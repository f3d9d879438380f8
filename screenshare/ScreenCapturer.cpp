#include "screenshare/ScreenCapturer.h"

#include "screenshare/XErrorRecorder.h"

#include <QtGlobal>

#include <atomic>
#include <cstring>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

std::atomic<bool> sharedMemoryAllowed(true);

// Copies a row of server pixels, clearing the top byte (padding or alpha) so the frame holds
// 0x00RRGGBB whatever the visual.
void copyRowPlain(int* __restrict to, const uint32_t* __restrict from, int count)
{
    int i = 0;
#ifdef __SSE2__
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 4 <= count; i += 4) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_and_si128(a, mask));
    }
#endif
    for (; i < count; ++i)
        to[i] = (int)(from[i] & 0x00FFFFFFu);
}

#if defined(__x86_64__) || defined(__i386__)
// The copy runs once per frame over the whole picture: wide loads keep it at memcpy's speed.
__attribute__((target("avx2"))) void copyRowAvx2(int* __restrict to,
                                                 const uint32_t* __restrict from, int count)
{
    int i = 0;
    const __m256i mask = _mm256_set1_epi32(0x00FFFFFF);
    for (; i + 32 <= count; i += 32) {
        const __m256i* in = reinterpret_cast<const __m256i*>(from + i);
        __m256i* out = reinterpret_cast<__m256i*>(to + i);
        __m256i a = _mm256_loadu_si256(in), b = _mm256_loadu_si256(in + 1);
        __m256i c = _mm256_loadu_si256(in + 2), e = _mm256_loadu_si256(in + 3);
        _mm256_storeu_si256(out, _mm256_and_si256(a, mask));
        _mm256_storeu_si256(out + 1, _mm256_and_si256(b, mask));
        _mm256_storeu_si256(out + 2, _mm256_and_si256(c, mask));
        _mm256_storeu_si256(out + 3, _mm256_and_si256(e, mask));
    }
    copyRowPlain(to + i, from + i, count - i);
}
#endif

typedef void (*CopyRow)(int*, const uint32_t*, int);

CopyRow pickCopyRow()
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2"))
        return copyRowAvx2;
#endif
    return copyRowPlain;
}

const CopyRow copyRow = pickCopyRow();

} // namespace

class ScreenCapturerPrivate {
public:
    Display* display = nullptr;
    Window root = 0;
    int screenNumber = -1;
    XWindowAttributes attributes = {};
    // The image of the XGetImage path, reused by XGetSubImage.
    XImage* image = nullptr;
    XImage* shmImage = nullptr;
    XShmSegmentInfo shm = {};
    bool shmAttached = false;

    void dropImages()
    {
        if (image) {
            XDestroyImage(image);
            image = nullptr;
        }
        if (shmImage) {
            if (shmAttached)
                XShmDetach(display, &shm);
            XDestroyImage(shmImage);
            shmImage = nullptr;
        }
        if (shm.shmaddr && shm.shmaddr != (char*)-1)
            shmdt(shm.shmaddr);
        shm = XShmSegmentInfo();
        shmAttached = false;
    }

    // Sets up the shared segment for w x h; false (and nothing kept) when the server refuses.
    bool attachSharedMemory(int w, int h)
    {
        int major, minor;
        Bool pixmaps;
        if (!XShmQueryVersion(display, &major, &minor, &pixmaps))
            return false;
        shmImage = XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, nullptr,
                                   &shm, w, h);
        if (!shmImage || shmImage->bits_per_pixel != 32) {
            dropImages();
            return false;
        }
        shm.shmid = shmget(IPC_PRIVATE, (size_t)shmImage->bytes_per_line * h, IPC_CREAT | 0600);
        if (shm.shmid < 0) {
            dropImages();
            return false;
        }
        shm.shmaddr = shmImage->data = (char*)shmat(shm.shmid, nullptr, 0);
        shm.readOnly = False;
        bool attached = shm.shmaddr != (char*)-1;
        if (attached) {
            XErrorRecorder::clear(display);
            attached = XShmAttach(display, &shm);
            XSync(display, False);
            attached = attached && XErrorRecorder::last(display).code == 0;
        }
        // Marked for removal now: the segment goes when the last side detaches, even on a crash.
        shmctl(shm.shmid, IPC_RMID, nullptr);
        shmAttached = attached;
        if (!attached) {
            if (shm.shmaddr == (char*)-1)
                shmImage->data = nullptr;
            dropImages();
        }
        return attached;
    }
};

ScreenCapturer* ScreenCapturer::s_screenCapturer = nullptr;
int ScreenCapturer::s_instancesCount = 0;

ScreenCapturer::ScreenCapturer()
    : m_width(0), m_height(0), d(new ScreenCapturerPrivate), m_failureLogged(false)
{
}

ScreenCapturer::~ScreenCapturer()
{
    release();
    delete d;
}

ScreenCapturer* ScreenCapturer::instance(bool initialize)
{
    if (!s_screenCapturer) {
        s_screenCapturer = new ScreenCapturer;
        if (initialize)
            s_screenCapturer->initialize(true);
    }
    ++s_instancesCount;
    return s_screenCapturer;
}

void ScreenCapturer::releaseInstance()
{
    if (s_instancesCount > 0 && --s_instancesCount == 0) {
        delete s_screenCapturer;
        s_screenCapturer = nullptr;
    }
}

void ScreenCapturer::setSharedMemoryAllowed(bool allowed)
{
    sharedMemoryAllowed = allowed;
}

bool ScreenCapturer::hasDisplay() const
{
    return d->display != nullptr;
}

bool ScreenCapturer::usesSharedMemory() const
{
    return d->shmImage != nullptr;
}

bool ScreenCapturer::initialize(bool sharedMemory)
{
    release();
    XErrorRecorder::install();
    d->display = XOpenDisplay(nullptr);
    if (!d->display)
        return false;
    d->screenNumber = DefaultScreen(d->display);
    d->root = RootWindow(d->display, d->screenNumber);
    if (!XGetWindowAttributes(d->display, d->root, &d->attributes)) {
        qWarning("ScreenCapturerPrivate::initialize(): XGetWindowAttributes failed!\n");
        d->attributes = XWindowAttributes();
        d->attributes.depth = DefaultDepth(d->display, d->screenNumber);
        d->attributes.visual = DefaultVisual(d->display, d->screenNumber);
    }
    if (d->attributes.depth < 24) {
        qWarning("Display depth below 24 is not supported!\n");
        release();
        return false;
    }
    if (m_width <= 0 || m_height <= 0) {
        m_width = d->attributes.width;
        m_height = d->attributes.height;
        m_frame.pixels.setSize(m_width * m_height);
        m_frame.width = m_width;
        m_frame.height = m_height;
    }
    if (sharedMemory && sharedMemoryAllowed && m_width > 0 && m_height > 0 &&
        XShmQueryExtension(d->display))
        d->attachSharedMemory(m_width, m_height);
    return true;
}

void ScreenCapturer::release()
{
    if (!d->display)
        return;
    d->dropImages();
    d->attributes = XWindowAttributes();
    d->screenNumber = -1;
    XErrorRecorder::forget(d->display);
    XCloseDisplay(d->display);
    d->display = nullptr;
    d->root = 0;
}

VideoFrame* ScreenCapturer::capture(int x, int y, int w, int h, int, int)
{
    if (w != m_width || h != m_height) {
        m_width = w;
        m_height = h;
        m_frame.pixels.setSize(w > 0 && h > 0 ? w * h : 0);
        m_frame.fill(0);
        m_frame.width = w;
        m_frame.height = h;
        initialize(true);
    }
    if (!d->display || w <= 0 || h <= 0)
        return &m_frame;
    if (!grab(x, y, w, h)) {
        // The root may have changed under an old connection: rebuild and try once more.
        initialize(true);
        if (!d->display || !grab(x, y, w, h)) {
            if (!m_failureLogged)
                qWarning("ScreenCapturer::capture(): the X server refused the capture of %dx%d at "
                         "(%d, %d)",
                         w, h, x, y);
            m_failureLogged = true;
            return nullptr;
        }
    }
    m_failureLogged = false;
    return &m_frame;
}

bool ScreenCapturer::grab(int x, int y, int w, int h)
{
    XImage* source = nullptr;
    if (d->shmImage) {
        // A reply-bearing request: a refusal shows as False and reaches the recorder.
        if (!XShmGetImage(d->display, d->root, d->shmImage, x, y, AllPlanes))
            return false;
        source = d->shmImage;
    } else if (d->image) {
        if (!XGetSubImage(d->display, d->root, x, y, w, h, AllPlanes, ZPixmap, d->image, 0, 0))
            return false;
        source = d->image;
    } else {
        d->image = XGetImage(d->display, d->root, x, y, w, h, AllPlanes, ZPixmap);
        if (!d->image)
            return false;
        if (d->image->bits_per_pixel != 32) {
            XDestroyImage(d->image);
            d->image = nullptr;
            return false;
        }
        source = d->image;
    }
    int* to = m_frame.pixels.data();
    for (int row = 0; row < h; ++row) {
        const char* line = source->data + (long)row * source->bytes_per_line;
        copyRow(to + (long)row * w, reinterpret_cast<const uint32_t*>(line), w);
    }
    return true;
}
