/*
 * Paints a centred picture and countdown dots over outgoing frames while the welcome screen is
 * active. start() activates it and loads the picture; processFrame() then starts the countdown,
 * draws, and finally deactivates it and frees the picture. File and duration should therefore be
 * set before start().
 */
#include "WelcomeInfo.h"

#include "base/FileSystem.h"
#include "codec/ImageOps.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <ctime>

WelcomeInfo::WelcomeInfo() : m_now([] { return (int64_t)time(nullptr); }) {}

WelcomeInfo::~WelcomeInfo()
{
    delete image;
}

void WelcomeInfo::setClock(std::function<int64_t()> now)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_now = std::move(now);
}

bool WelcomeInfo::isActive() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return active;
}

void WelcomeInfo::setImageFile(const QString& path)
{
    std::lock_guard<std::mutex> hold(m_lock);
    imageFile = path;
}

void WelcomeInfo::setDuration(int32_t seconds)
{
    std::lock_guard<std::mutex> hold(m_lock);
    duration = seconds;
}

void WelcomeInfo::start()
{
    std::lock_guard<std::mutex> hold(m_lock);
    active = true;
    // Zero means that the countdown has not begun; processFrame sets the end at the first frame
    // that allows it.
    endTime = 0;
    if (!image)
        loadImage();
}

// The caller must hold m_lock, which is not recursive. On failure image stays null.
void WelcomeInfo::loadImage()
{
    const QByteArray path = QFile::encodeName(imageFile);
    if (imageFile.isEmpty() || FileSystem::getFileType(path.constData()) == 0)
        return;
    QImageReader reader(imageFile);
    reader.setDecideFormatFromContent(true);
    QImage picture = reader.read();
    if (picture.isNull())
        return;
    // Transparent parts show the white background, and the result has no alpha byte.
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, picture);
    }
    const int w = flat.width(), h = flat.height();
    if (!image)
        image = new VideoFrame();
    if (image->width != w || image->height != h) {
        image->pixels.setSize(w * h);
        image->width = w;
        image->height = h;
    }
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(flat.constScanLine(y));
        int* out = image->pixels.data() + (size_t)y * w;
        // Format_RGB32 keeps 0xFF in the top byte, which the mask removes.
        for (int x = 0; x < w; ++x)
            out[x] = (int)(row[x] & 0x00FFFFFFu);
    }
}

void WelcomeInfo::processFrame(VideoFrame* frame, bool countdownMayRun)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!active)
        return;
    if (countdownMayRun) {
        const int64_t now = m_now();
        // Once set, the end time stands even if countdownMayRun turns false again; expiry is then
        // noticed at the next call that allows it.
        if (endTime == 0)
            endTime = now + duration;
        if (now >= endTime) {
            active = false;
            endTime = 0;
            // Freeing the picture makes the next start() read the file again. This frame is left
            // unpainted.
            delete image;
            image = nullptr;
            return;
        }
    }
    if (frame)
        draw(*frame);
}

void WelcomeInfo::draw(VideoFrame& frame)
{
    if (!image || image->pixels.size() == 0 || frame.pixels.size() == 0 || frame.width <= 0 || frame.height <= 0)
        return;
    frame.fill(BACKGROUND);
    int* pixels = frame.pixels.data();
    ImageOps::blit(pixels, frame.width, frame.height, image->pixels.data(), image->width, image->height,
                   (frame.width - image->width) / 2, (frame.height - image->height) / 2, image->width, image->height, 0,
                   0);
    if (endTime == 0)
        return;
    const int64_t remaining = endTime - m_now();
    // One dot for each second left. A negative remainder, possible while countdownMayRun is false,
    // draws none.
    const int count = (int)std::min<int64_t>(remaining, MAX_DOTS);
    for (int i = 0; i < count; ++i) {
        // Centres lie at x = 5, 11, 17 and so on; the hundredth is at 599.
        ImageOps::drawCircle(pixels, frame.width, frame.height, 5 + 6 * i, 5, 3, DOT_RIM, true);
        ImageOps::drawCircle(pixels, frame.width, frame.height, 5 + 6 * i, 5, 2, DOT, true);
    }
}
