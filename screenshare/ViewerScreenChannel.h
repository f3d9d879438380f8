// The viewer's SCREEN thread: asks the presenter for pictures, decodes the answers into the view
// (the decoder's listener) and keeps one request outstanding; silence brings a new full-screen
// request, a paused presenter is polled.
//
// Threads: run() and everything it calls on this thread only; startRelay and stopRelay on the
// caller's thread, which only writes the atomic state and polls it. forceFullScreen may come from
// any thread. Screen packets come from other people's clients: every read stays inside the packet,
// and a header with a size of 0 or above MAX_SCREEN_SIDE is refused, with the chunks that follow,
// until a usable one comes.
#pragma once

#include "screenshare/RelayChannelThread.h"
#include "screenshare/ScreenSharingMessages.h"

#include "base/Array.h"
#include "codec/GridDecoder.h"

#include <atomic>
#include <cstdint>

class ViewerCommunicator;

class ViewerScreenChannel : public RelayChannelThread, public ScreenMessages {
public:
    enum : uint8_t { CHANNEL_RECONNECTED = 0xDF };
    static constexpr int MAX_SCREEN_SIDE = 16384;
    static constexpr int NO_DATA_TIMEOUT_SECONDS = 10;
    static constexpr int PAUSE_POLL_MILLIS = 300;

    explicit ViewerScreenChannel(ViewerCommunicator* communicator);
    ~ViewerScreenChannel() override;

    // Always waits until the thread has left the stream.
    void stopRelay() { RelayChannelThread::stopRelay(true, false); }
    void setFullPending() { m_fullPending.store(true); }
    bool isFullPending() const { return m_fullPending.load(); }
    uint8_t lastRequestId() const { return m_lastRequestId; }

    // Sends 0xE2 or 0xE3 with the next id, unless rid names an answer to an older request.
    void sendScreenRequest(uint8_t type, uint8_t requestId);

    // Seconds of silence before a new full-screen request; scaled by the session's time hook.
    int noDataTimeout;
    GridDecoder decoder;

private:
    friend class ViewerPacketProbe; // the fuzz targets hand packets in without the threads
    // The stream of one relay; whatever escapes it as other than an Exception becomes one, so
    // that no input can end the thread.
    void doRelay() override;
    void relay();
    int takePacket(ByteArray& out) override;
    void onPacket(const unsigned char*, int) override {}
    int scaled(int ms) const override;
    void logLine(const char* format, va_list args) override;
    // Returns false when the state left WORKING during the packet.
    bool handlePacket(int length, bool& headerSeen, bool& pictureShown);
    void decodeChunk(int length);
    void handleStatus(int length);
    bool acceptHeader(int length);
    void restartDeadline();
    bool pastDeadline() const;
    std::atomic<bool> m_fullPending;
    bool m_repaintAfterPause;
    int64_t m_deadlineMs;
    uint8_t m_lastRequestId;
    ByteArray m_packet;
    ViewerCommunicator* m_communicator;
};
