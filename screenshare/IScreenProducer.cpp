/*
 * Default copying without a lock or change tracking: copyChanges reports a whole frame and goes
 * through the virtual copyFrame, so a producer that overrides only copyFrame has its version used
 * for both.
 */
#include "screenshare/IScreenProducer.h"

#include "codec/VideoFrame.h"

bool IScreenProducer::copyFrame(const VideoFrame* frame, VideoFrame& out)
{
    if (!frame)
        return false;
    out.setPixels(frame->pixels.data(), frame->width, frame->height);
    return true;
}

bool IScreenProducer::copyChanges(const VideoFrame* frame, VideoFrame& out, Array<GridEncoder::ChangedRegion>& changed,
                                  bool& whole)
{
    changed.setSize(0);
    whole = true;
    return copyFrame(frame, out);
}

void IScreenProducer::clearLastFrame()
{
    if (VideoFrame* frame = lastFrame())
        frame->fill(0);
}
