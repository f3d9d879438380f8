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
// Threads: the channel thread handles the packets; startRemoteControl, stopRemoteControl and
// denyRemoteControl run on the GUI thread; onExtendedMessage on the session thread. The state,
// the hotkey request, the holder and the saved pause position are atomic.
#pragma once

#include "screenshare/RelayChannelThread.h"
#include "screenshare/ScreenSharingMessages.h"
#include "screenshare/RemoteControlPlayer.h"
#include "screenshare/ViewerClicksThread.h"

#include "codec/DlvCursor.h"

#include <atomic>
#include <cstdint>
#include <memory>

class ProviderCommunicator;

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

    std::atomic<int> hotkeyRequest;
    ViewerClicksThread clicks;
    // Desktop coordinates saved by the controller before it sets the paused flag.
    std::atomic<int> pausePointerX;
    std::atomic<int> pausePointerY;
    std::atomic<int> remoteControlParticipant;
    RemoteControlPlayer player;

protected:
    void doStarting() override;
    void doStopping() override;
    int takePacket(ByteArray& out) override;
    void onPacket(const unsigned char* packet, int length) override;
    int scaled(int ms) const override;
    void logLine(const char* format, va_list args) override;

private:
    void reset();
    void serveHotkeyRequest();
    void onMouseInfoRequest();
    void onInputBatch(const unsigned char* packet, int length);
    void onViewerClick(const unsigned char* packet, int length);
    void sendWithId(uint8_t type, int participantId);

    ByteArray m_mouseInfoBuffer;
    ProviderCommunicator* m_owner;
    // Made on this thread: its capturer's display connection is this thread's.
    std::unique_ptr<DlvCursor> m_cursor;
};
