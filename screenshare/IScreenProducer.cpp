#include "screenshare/IScreenProducer.h"

#include "codec/VideoFrame.h"

bool IScreenProducer::copyFrame(const VideoFrame* frame, VideoFrame& out)
{
    if (!frame)
        return false;
    out.setPixels(frame->pixels.data(), frame->width, frame->height);
    return true;
}

void IScreenProducer::clearLastFrame()
{
    if (VideoFrame* frame = lastFrame())
        frame->fill(0);
}
