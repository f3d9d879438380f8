// The presenter's source of screen pictures. The presenter screen channel's thread calls every
// operation but initialize and release; implementations say which thread does what.
#pragma once

#include "base/Array.h"
#include "codec/GridEncoder.h"

#include <functional>

class VideoFrame;

class IScreenProducer {
public:
    virtual ~IScreenProducer() {}
    virtual bool initialize(bool initializeCapture) = 0;
    virtual void release() = 0;
    // True when the shared area changed size since the last frame; the next frame is then taken.
    virtual bool resolutionChanged() = 0;
    // Whether the program's own windows may be shown to viewers.
    virtual void setCaptureOption(bool showOwnWindows) = 0;
    // The colour (0xRRGGBB, -1 for the default, black) painted over what is hidden.
    virtual void setCurtainColor(int /*rgb*/) {}
    virtual int width() = 0;
    virtual int height() = 0;
    // A fresh picture of the shared area, or null when there is none to give. Without a region
    // list the whole area is taken afresh; with one the producer may take only what changed
    // (copyChanges tells what); zoom is the viewers' percent.
    virtual VideoFrame* captureScreen(Array<GridEncoder::ChangedRegion>* regions, int zoom) = 0;
    // Any thread, as a request arrives that will capture: asks for the capture now, so that the
    // requester's thread is woken once (served, on the producer's thread) when it is there, and
    // the next captureScreen (whole when asked for whole) takes it without waiting again. False
    // when the producer cannot (served is then never called). dropAhead forgets one not taken.
    virtual bool captureAhead(bool /*whole*/, const std::function<void()>& /*served*/) { return false; }
    virtual void dropAhead() {}
    virtual VideoFrame* lastFrame() = 0;
    // Copies a frame that captureScreen returned into out, under the lock that captures of other
    // threads write it under, so the copy is never torn; false for a null frame.
    virtual bool copyFrame(const VideoFrame* frame, VideoFrame& out);
    // Brings out, a copy of the frames captureScreen returned, up to date under the same lock:
    // copies only what the captures changed since the last call and gives those rectangles in
    // changed, or copies the whole frame with whole true (always when out's size differs, and
    // from producers that do not track changes). False for a null frame.
    virtual bool copyChanges(const VideoFrame* frame, VideoFrame& out, Array<GridEncoder::ChangedRegion>& changed,
                             bool& whole);
    // Blackens the last frame, under the same lock.
    virtual void clearLastFrame();
    // True when the producer has no picture to show (viewers get the no-picture status).
    virtual bool hasNoPicture() { return false; }
    virtual bool isSpare() { return false; }
};
