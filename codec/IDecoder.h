// A screen codec's decoding side and the listener that receives its pictures.
//
// The owner assigns listener, calls setScreenInfo with each 6-byte screen header and decode with
// each piece of a box stream in order, and calls the listener's refresh itself after the last
// piece of an update. The decoder calls the listener on the owner's thread, from inside those
// calls; a box picture handed to onRectDecoded belongs to the decoder and may change at the next
// decode call, so the listener copies its pixels. Positions past the screen's last box are
// passed on as computed: listeners clip to their own picture.
#pragma once

class VideoFrame;

class IDecoderListener {
public:
    // The screen size differs from the previous header's (or this is the first header).
    virtual void onFrameSizeChanged(int width, int height) = 0;
    // The top-left width x height pixels of the 16 x 16 box belong at screen position (x, y).
    virtual void onRectDecoded(const VideoFrame& box, int x, int y, int width, int height) = 0;
    // A piece has been drawn while the stream's refresh flag is set.
    virtual void onFrameDecoded() = 0;
    // Called by the decoder's owner once an update is complete.
    virtual void refresh() = 0;

protected:
    // Listeners are never deleted through this interface.
    ~IDecoderListener() {}
};

class IDecoder {
public:
    IDecoder() : listener(nullptr) {}
    virtual ~IDecoder() {}

    virtual void setScreenInfo(const unsigned char* header) = 0;
    virtual void decode(const unsigned char* data, int length) = 0;

    // Not owned; assigned directly by the owner.
    IDecoderListener* listener;

private:
    IDecoder(const IDecoder&) = delete;
    IDecoder& operator=(const IDecoder&) = delete;
};
