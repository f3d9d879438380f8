#include "screenshare/ScreenCapturer.h"

#include "screenshare/XErrorRecorder.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

std::atomic<bool> sharedMemoryAllowed(true);
std::atomic<bool> damageAllowed(true);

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
    // Damage of the root window, reported once whenever it turns non-empty; the region receives it.
    Damage damage = 0;
    XserverRegion region = 0;
    int damageEventBase = 0;
    // A report came that the damage has not been taken since.
    bool damageReported = false;
    // Takes since the damage was last asked for without a report: now and then it is asked for
    // anyway, which tells whether the server still keeps it.
    int quietTakes = 0;
    static constexpr int ASK_EVERY = 64;

    void createDamage()
    {
        int errorBase;
        if (!damageAllowed || !XDamageQueryExtension(display, &damageEventBase, &errorBase))
            return;
        int major = 1, minor = 1;
        XDamageQueryVersion(display, &major, &minor);
        XErrorRecorder::clear(display);
        damage = XDamageCreate(display, root, XDamageReportNonEmpty);
        region = XFixesCreateRegion(display, nullptr, 0);
        XSync(display, False);
        if (XErrorRecorder::last(display).code != 0) {
            damage = 0;
            region = 0;
        }
        damageReported = false;
    }

    // Reads the reports that arrived without waiting for any; true when one came.
    void readReports()
    {
        while (XEventsQueued(display, QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == damageEventBase + XDamageNotify)
                damageReported = true;
        }
    }

    // Forgets what was drawn so far: the next whole read covers it.
    void clearDamage()
    {
        if (!damage)
            return;
        XDamageSubtract(display, damage, 0, 0);
        readReports();
        damageReported = false;
    }

    // What was drawn since the last take, in root coordinates; false when the server failed the
    // requests (the damage is then lost and no longer used).
    bool takeDamage(std::vector<XRectangle>& out)
    {
        out.clear();
        readReports();
        if (!damageReported && ++quietTakes < ASK_EVERY)
            return true;
        quietTakes = 0;
        damageReported = false;
        XErrorRecorder::clear(display);
        XDamageSubtract(display, damage, 0, region);
        int count = 0;
        XRectangle* rectangles = XFixesFetchRegion(display, region, &count);
        const bool failed = XErrorRecorder::last(display).code != 0 || (!rectangles && count != 0);
        if (rectangles) {
            if (!failed)
                out.assign(rectangles, rectangles + count);
            XFree(rectangles);
        }
        if (failed) {
            damage = 0;
            region = 0;
        }
        return !failed;
    }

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
    : m_width(0), m_height(0), d(new ScreenCapturerPrivate), m_failureLogged(false), m_areaX(0), m_areaY(0),
      m_damageValid(false)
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

void ScreenCapturer::setDamageAllowed(bool allowed)
{
    damageAllowed = allowed;
}

bool ScreenCapturer::usesDamage() const
{
    return d->damage != 0;
}

unsigned long ScreenCapturer::damageResource() const
{
    return d->damage;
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
    d->createDamage();
    m_damageValid = false;
    return true;
}

void ScreenCapturer::release()
{
    if (!d->display)
        return;
    d->dropImages();
    // Closing the display frees the damage and its region on the server.
    d->damage = 0;
    d->region = 0;
    m_damageValid = false;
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
    // Before the read: whatever is drawn from now on is reported for the next capture.
    d->clearDamage();
    m_damageValid = false;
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
    m_areaX = x;
    m_areaY = y;
    m_damageValid = d->damage != 0;
    return &m_frame;
}

VideoFrame* ScreenCapturer::captureChanged(int x, int y, int w, int h, Array<GridEncoder::ChangedRegion>& changed,
                                           bool& whole)
{
    changed.setSize(0);
    whole = true;
    if (!m_damageValid || !d->display || !d->damage || w != m_width || h != m_height || x != m_areaX ||
        y != m_areaY)
        return capture(x, y, w, h, 0, 0);
    std::vector<XRectangle> drawn;
    if (!d->takeDamage(drawn)) {
        // The server lost the damage: a new one, and the whole area read after it.
        d->createDamage();
        return capture(x, y, w, h, 0, 0);
    }
    // Clipped to the area, in its coordinates; many small pieces are read as their bounding box.
    std::vector<GridEncoder::ChangedRegion> parts;
    long long area = 0;
    int left = w, top = h, right = 0, bottom = 0;
    for (const XRectangle& r : drawn) {
        const int x0 = std::max((int)r.x - x, 0), y0 = std::max((int)r.y - y, 0);
        const int x1 = std::min((int)r.x + (int)r.width - x, w), y1 = std::min((int)r.y + (int)r.height - y, h);
        if (x1 <= x0 || y1 <= y0)
            continue;
        parts.push_back({x0, y0, x1 - x0, y1 - y0});
        area += (long long)(x1 - x0) * (y1 - y0);
        left = std::min(left, x0);
        top = std::min(top, y0);
        right = std::max(right, x1);
        bottom = std::max(bottom, y1);
    }
    if (parts.size() > (size_t)MAX_DAMAGE_RECTANGLES) {
        parts.assign(1, {left, top, right - left, bottom - top});
        area = (long long)(right - left) * (bottom - top);
    }
    // Half the area or more costs less in one read of the whole.
    if (area * 2 >= (long long)w * h)
        return capture(x, y, w, h, 0, 0);
    for (const GridEncoder::ChangedRegion& part : parts) {
        if (!grabPart(x, y, part.x, part.y, part.width, part.height))
            return capture(x, y, w, h, 0, 0);
        changed.add(part);
    }
    whole = false;
    return &m_frame;
}

bool ScreenCapturer::grabPart(int x, int y, int rx, int ry, int rw, int rh)
{
    const char* data;
    int stride;
    if (d->shmImage) {
        // The segment's start holds the part, rows packed at its own width.
        XImage part = *d->shmImage;
        part.width = rw;
        part.height = rh;
        part.bytes_per_line = rw * 4;
        if (!XShmGetImage(d->display, d->root, &part, x + rx, y + ry, AllPlanes))
            return false;
        data = d->shmImage->data;
        stride = rw * 4;
    } else if (d->image) {
        if (!XGetSubImage(d->display, d->root, x + rx, y + ry, rw, rh, AllPlanes, ZPixmap, d->image, rx, ry))
            return false;
        data = d->image->data + (long)ry * d->image->bytes_per_line + (long)rx * 4;
        stride = d->image->bytes_per_line;
    } else {
        return false;
    }
    int* to = m_frame.pixels.data() + (long)ry * m_width + rx;
    for (int row = 0; row < rh; ++row)
        copyRow(to + (long)row * m_width, reinterpret_cast<const uint32_t*>(data + (long)row * stride), rw);
    return true;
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
