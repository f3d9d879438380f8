// Plays a viewer's remote-control input batches on the presenter's display.
//
// playBatch runs on the presenter control channel's thread; releaseKeys may also run on the GUI
// thread and on the session communicator's thread; every injection runs under the player's
// lock. The listener (the control channel) may refuse every event but pointer moves.
//
// Batch layout (the payload of REMOTE_INPUT_BATCH):
//   type    1  the message type
//   count   2  big-endian number of events
//   events  16 each, ControlEvent's wire form
#pragma once

#include "base/Lock.h"
#include "screenshare/RemoteControlInputEvent.h"

#include <atomic>
#include <cstdint>

class RemoteControlPlayer {
public:
    class EventListener {
    public:
        virtual ~EventListener() {}
        // False drops the event at (x, y), desktop coordinates.
        virtual bool onInputEvent(int x, int y) = 0;
    };

    RemoteControlPlayer() : m_lastInputDeadline(0), m_listener(nullptr) {}
    virtual ~RemoteControlPlayer() {}

    // How long after a played batch mouse information reports input as active.
    static constexpr int INPUT_WINDOW_MILLIS = 600;

    // Plays the whole events the packet holds, at most its count. Positions arrive in shared-
    // picture pixels scaled by zoom percent; they are mapped to the desktop and kept on it.
    // A batch that plays something moves the deadline to now + windowMillis.
    void playBatch(const unsigned char* packet, int length, int zoomPercent,
                   int windowMillis = INPUT_WINDOW_MILLIS);
    // Releases every key and button the player pressed and has not released.
    void releaseKeys();
    void reset() { m_lastInputDeadline = 0; }
    // Milliseconds since the epoch: the last played batch's time + its window; 0 after reset.
    uint64_t lastInputDeadline() const { return m_lastInputDeadline; }
    void setListener(EventListener* listener) { m_listener = listener; }
    RemoteControlInputEvent& input() { return m_input; }

private:
    void play(uint32_t message, int x, int y, uint32_t value);

    RemoteControlInputEvent m_input;
    std::atomic<uint64_t> m_lastInputDeadline;
    std::atomic<EventListener*> m_listener;
    Lock m_lock;
};
