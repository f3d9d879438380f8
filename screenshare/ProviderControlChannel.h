// The presenter's thread for the CONTROL messages about the shared screen: pointer information,
// remote control and its input batches, viewer clicks and the server's flush request.
//
// Messages (first byte the type; "dec" is ASCII digits ended by NUL; numbers big-endian):
//   0x0A mouse info request   [0x0A][0x01]                  viewer to presenter
//   0x0B mouse info           [0x0B][x 2][y 2][cursor id 4][input active 1]
//   0x16 control granted      [0x16][id dec]                presenter to viewer
//   0x17 control revoked      [0x17]
//   0x18 input batch          [0x18][count 2][count events of 16 bytes]
//   0x19 batch acknowledged   [0x19][0x01]
//   0x1A control request      [0x1A][id dec]                server to presenter
//   0x1B control denied       [0x1B][id dec]
//   0x1C control released     [0x1C][0x01]                  viewer to presenter
//   0x42 viewer click         [0x42][x dec][y dec][id dec][hex-Unicode name, NUL]
//   0x51 flush request        [0x51][id]; answered [0xF1][id] on SCREEN behind what waits there
// Extended sub-type 0xE0 asks for a cursor image by id (4 bytes); 0xE1 answers the asker alone
// with the id and the cursor's byte form. Other types are ignored.
//
// Neither batches nor clicks carry a sender the presenter could check: a batch is played only
// while a participant holds control and the presenter is not paused (who may send one rests on
// the server), and is acknowledged in every case. Every read stays within the packet.
//
// Held requests: a 0x0A is held until the pointer or its cursor changed or HOLD_MILLIS passed,
// when the server reports pointer motion (CursorCapturer::reportMotion). A request that arrives
// when the pointer or cursor differs from the last answer, or within GRACE_MILLIS of a change
// (a viewer whose answer left just before it may not have seen it), is answered at once; a
// change answers every held request, the bound the oldest, a pause all of them with the pause
// position, and so does the end of the relay. Every request gets exactly one answer, in the
// order they came (the server hands each answer to the oldest asker). While it holds requests
// the thread waits on its display connection as well as on its queue.
//
// Threads: the channel thread handles the packets; startRemoteControl, stopRemoteControl and
// denyRemoteControl run on the GUI thread; onExtendedMessage on the session thread. The state,
// the hotkey request, the holder and the saved pause position are atomic. The packet wait ends
// with a packet, wakeHeld, requestHotkeys or a stop.
#pragma once

#include "screenshare/RelayChannelThread.h"
#include "screenshare/ScreenSharingMessages.h"
#include "screenshare/RemoteControlPlayer.h"
#include "screenshare/ViewerClicksThread.h"

#include "base/SocketGroup.h"
#include "codec/DlvCursor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class ProviderCommunicator;
class SessionChannel;

class ProviderControlChannel : public RelayChannelThread,
                               public RemoteControlPlayer::EventListener,
                               public ScreenControlMessages {
public:
    enum HotkeyRequest { HOTKEYS_NONE = 0, HOTKEYS_START = 1, HOTKEYS_STOP = 2 };
    static constexpr int CURSOR_REQUEST = 0xE0;
    static constexpr int CURSOR_IMAGE = 0xE1;
    static constexpr int IDLE_MILLIS = 300;
    static constexpr int PAUSED_MOUSE_MILLIS = 300;
    static constexpr int MOUSE_INFO_SIZE = 10;
    // The longest a mouse information request waits for a change, and the time after a change
    // during which requests are answered at once (both scaled by the owner's time hook).
    static constexpr int HOLD_MILLIS = 1000;
    static constexpr int GRACE_MILLIS = 200;
    // Nothing held: the packet wait ends with a packet or a wake; this only bounds a lost wake.
    static constexpr int QUIET_WAIT_MILLIS = 5000;

    explicit ProviderControlChannel(ProviderCommunicator* owner);
    ~ProviderControlChannel() override;

    void run() override;
    void stopRelay(bool wait) { RelayChannelThread::stopRelay(wait, false); }

    void startRemoteControl(int participantId);
    void stopRemoteControl();
    void denyRemoteControl(int participantId);
    int remoteControlHolder() const { return remoteControlParticipant; }
    void sendControl(const char* payload, int length);
    void sendOnScreenChannel(const char* payload, int length);
    // Session thread: extended messages of sub-type 0xE0 and above.
    void onExtendedMessage(int sender, int subType, const char* data, int length);
    bool onInputEvent(int x, int y) override;
    // Any thread: a pause began; the held requests are answered now.
    void wakeHeld();
    // Any thread: the hotkey handling to start or stop on this thread.
    void requestHotkeys(HotkeyRequest request)
    {
        hotkeyRequest = request;
        wakeTake();
    }
    // Any thread: the mouse information requests held now.
    int heldRequests() const { return m_heldCount; }

    std::atomic<int> hotkeyRequest;
    ViewerClicksThread clicks;
    // Desktop coordinates saved by the controller before it sets the paused flag.
    std::atomic<int> pausePointerX;
    std::atomic<int> pausePointerY;
    std::atomic<int> remoteControlParticipant;
    // Test hooks: the bound of a held request (HOLD_MILLIS) and the time after a change when
    // requests go at once (GRACE_MILLIS), before the owner's time scale.
    std::atomic<int> holdMillis{HOLD_MILLIS};
    std::atomic<int> graceMillis{GRACE_MILLIS};
    RemoteControlPlayer player;

protected:
    void doStarting() override;
    void doStopping() override;
    int takePacket(ByteArray& out) override;
    void onPacket(const unsigned char* packet, int length) override;
    void onTurn() override;
    void wakeTake() override { m_wait.wake(); }
    int scaled(int ms) const override;
    void logLine(const char* format, va_list args) override;

private:
    void reset();
    void serveHotkeyRequest();
    // What a mouse information answer tells, as the viewer compares it.
    struct Pointer {
        int x = 0;
        int y = 0;
        uint32_t cursorId = 0;
        bool operator==(const Pointer& other) const
        {
            return x == other.x && y == other.y && cursorId == other.cursorId;
        }
    };
    void onMouseInfoRequest();
    // The pointer in the captured picture's coordinates (the pause position while paused).
    Pointer samplePointer();
    void sendMouseInfo(const Pointer& pointer);
    // Answers the oldest held request (all, or news: every one) with pointer.
    void answer(bool all, const Pointer& pointer);
    // Answers every held request when the pointer differs from the last answer's.
    void answerIfChanged();
    void unhook();
    void onInputBatch(const unsigned char* packet, int length);
    void onViewerClick(const unsigned char* packet, int length);
    void sendWithId(uint8_t type, int participantId);

    ByteArray m_mouseInfoBuffer;
    ProviderCommunicator* m_owner;
    // Made on this thread: its capturer's display connection is this thread's.
    std::unique_ptr<DlvCursor> m_cursor;
    // The packet wait: the display connection while requests are held, woken by pushes.
    SocketGroup m_wait;
    SessionChannel* m_hooked = nullptr;
    // This thread's: arrival times of the held requests, oldest first; the last answer; when the
    // pointer last differed from the answer before.
    std::vector<int64_t> m_held;
    std::atomic<int> m_heldCount{0};
    std::atomic<bool> m_heldWoken{false};
    Pointer m_sent;
    bool m_sentAny = false;
    int64_t m_changedAt = 0;
    bool m_motionReported = false;
};
