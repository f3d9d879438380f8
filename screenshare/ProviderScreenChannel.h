// The presenter's screen thread: answers the viewers' requests of the SCREEN channel with a
// header and the encoded picture, or with a status.
//
// Screen messages (first byte the type, then the viewer's request id, multi-byte numbers big-endian):
//   0xE2 full screen request      [0xE2][rid]
//   0xE3 update request           [0xE3][rid]
//   0xE9 screen information       [0xE9][rid][width 2][height 2][JPEG scale 1][zoom percent 1]
//   0xEA first piece, 0xEC next piece, 0xED last piece, 0xEB whole picture: [type][rid][box stream]
//   0xEE status                   [0xEE][rid]["0" hex-Unicode pause text NUL] or [0xEE][rid]["1" NUL]
// Other types are ignored.
//
// The thread runs for the life of the program and idles until startRelay. startRelay and stopRelay
// run on the GUI thread or the session communicator's; everything else on this thread. Captures
// wait for the GUI thread's capture timer, which is why stopRelay turns the caller's event loop.
// The producer's frame is shared with GUI-thread captures: the channel works on a copy taken under
// the producer's capture lock. fullScreenNeeded and progressive are set from other threads.
// While working, the channel sees each request as the session thread queues it and has the
// producer count its capture then (IScreenProducer::captureAhead): the tick that captures wakes
// this thread, which answers at once, instead of a wake for the request and another for the
// capture.
#pragma once

#include "base/Array.h"
#include "codec/GridEncoder.h"
#include "codec/IEncoder.h"
#include "codec/VideoFrame.h"
#include "screenshare/RelayChannelThread.h"
#include "screenshare/ScreenSharingMessages.h"

#include <QRect>

#include <atomic>
#include <cstdint>
#include <functional>

class IScreenProducer;
class ProviderCommunicator;
class SessionChannel;
struct QueuedPacket;

class ProviderScreenChannel : public RelayChannelThread, public IEncoder::IEventListener, public ScreenMessages {
public:
    static constexpr int HEADER_SIZE = 6;
    static constexpr int IDLE_MILLIS = 300;
    // The box picture that no captured pixel (0x00RRGGBB) matches, so every box goes again.
    static constexpr int NEVER_MATCHES = (int)0xFF000000u;

    explicit ProviderScreenChannel(ProviderCommunicator* owner);
    ~ProviderScreenChannel() override;

    void run() override;
    // Keeps the caller's event loop turning: a pending capture waits on the GUI timer.
    void stopRelay() { RelayChannelThread::stopRelay(true, true); }

    void onEncodeStart() override;
    void onEncodePartial(const unsigned char* data, int length) override;
    void onEncodeFinished(const unsigned char* data, int length) override;

    IScreenProducer* producer;
    Array<GridEncoder::ChangedRegion> changedRegions;
    GridEncoder encoder;
    std::atomic<bool> fullScreenNeeded;
    // The viewer shows a picture as its pieces arrive (the instant screen build-up option).
    // Pictures leave in pieces either way, each as soon as the encoder has cut it.
    std::atomic<bool> progressive;

protected:
    void doStarting() override;
    void doStopping() override;
    int takePacket(ByteArray& out) override;
    void onPacket(const unsigned char* packet, int length) override;
    void onStepException() override;
    int scaled(int ms) const override;
    void logLine(const char* format, va_list args) override;

private:
    void onGetScreen();
    void onGetUpdates();
    // A fresh capture in m_frame, filtered and zoomed, with changedRegions set for the encoder;
    // null when there is no picture. Without regions the whole screen is taken afresh.
    VideoFrame* takePicture(Array<GridEncoder::ChangedRegion>* regions, const char* caller);
    // The listener's frame filter over m_frame, within areas (null: all of it).
    void filter(const Array<QRect>* areas, const char* caller);
    void sendData(uint8_t type, const void* payload, int length);
    void sendStatus(bool pausedStatus);
    void encodeAndSendScreen(const VideoFrame& picture);
    // On the session thread, as a request joins the SCREEN queue: asks the producer for its
    // capture at once, so that this thread is woken once, when the capture is there.
    bool onRequestArrived(const QueuedPacket& packet);
    void unhook();

    ByteArray m_headerBuffer;
    bool m_partSent;
    int m_requestId;
    ProviderCommunicator* m_owner;
    Array<QRect> m_filterRects;
    // The parts of m_frame that hold fresh captured pixels.
    Array<QRect> m_paintAreas;
    // The outgoing picture before zoom; it keeps what earlier pictures filled in.
    VideoFrame m_frame;
    VideoFrame m_zoomed;
    // The queue whose pushes onRequestArrived sees while working; this thread's alone.
    SessionChannel* m_hooked = nullptr;
    std::function<void()> m_wakeHooked;
};
