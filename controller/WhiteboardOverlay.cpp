/*
 * Hands a drawing between threads by exchanging whole images under a mutex.
 */
#include "controller/WhiteboardOverlay.h"

void WhiteboardOverlay::set(const QImage& image)
{
    QImage own = image.isNull() ? QImage() : image.copy();
    std::lock_guard<std::mutex> hold(m_mutex);
    // The former image moves into own, which outlives the lock, so it is released after unlocking.
    m_image.swap(own);
}

QImage WhiteboardOverlay::copy() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_image;
}
