// A screen codec's encoding side. The owner sets the listener, calls setSize with the screen size
// before the first update and after every change (hasSize tells whether one is needed), then one
// encode per update.
//
// Per encode the listener sees onEncodeStart once (always), any number of onEncodePartial, then
// onEncodeFinished once with the rest of the box stream (not when the encoder has no size or the
// rectangle is empty). The pieces in order form one box stream; each is decodable by itself.
// The data pointer belongs to the encoder and is valid only during the call. All calls come on
// the owner's thread.
#pragma once

class VideoFrame;

enum EncoderType {
    ENCODER_TYPE_BASE = 0,
    ENCODER_TYPE_GRID = 3,
};

class IEncoder {
public:
    class IEventListener {
    public:
        virtual ~IEventListener() {}
        virtual void onEncodeStart() = 0;
        virtual void onEncodeFinished(const unsigned char* data, int length) = 0;
        virtual void onEncodePartial(const unsigned char* data, int length) = 0;
    };

    IEncoder() : listener(nullptr) {}
    virtual ~IEncoder() {}

    virtual int type() { return ENCODER_TYPE_BASE; }
    virtual void setListener(IEventListener* newListener) { listener = newListener; }
    virtual void setSize(int, int) {}
    virtual bool hasSize(int, int) { return true; }
    virtual int encode(const VideoFrame& picture, int x, int y, int width, int height) = 0;
    virtual bool isEmpty() { return true; }
    virtual void reset() {}

    // Not owned.
    IEventListener* listener;

private:
    IEncoder(const IEncoder&) = delete;
    IEncoder& operator=(const IEncoder&) = delete;
};
