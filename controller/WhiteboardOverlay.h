// The whiteboard drawing that the presenter's screen thread paints into every captured frame. The
// GUI thread sets it (Dlv::setWhiteboardOverlay); any thread copies it. The mutex guards the image
// and nothing else; a null image means no drawing.
#pragma once

#include <QImage>

#include <mutex>

class WhiteboardOverlay {
public:
    // Keeps a deep copy, made before the lock is taken: the caller goes on painting on its image.
    void set(const QImage& image);
    // A shallow copy; the stored pixels are never written again, only replaced.
    QImage copy() const;

private:
    mutable std::mutex m_mutex;
    QImage m_image;
};
