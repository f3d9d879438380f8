// The viewer messages the presenter reads from its SCREEN and CONTROL queues: screen requests,
// viewer clicks, remote-control requests, flush requests, cursor-image requests and input
// batches. The first byte picks the zoom (1 to 255), the rest is one packet. Checked: every reader
// stays within the packet (ASan), refuses what lacks its fields, and keeps what it gives within its
// bounds; a batch plays no more events than it wholly holds. Batches play without a display, so
// nothing reaches a real desktop.
#include "FuzzCheck.h"

#include "screenshare/ControlEvent.h"
#include "screenshare/PresenterMessages.h"
#include "screenshare/RemoteControlPlayer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Counts what the player would inject; only moves pass without asking.
class CountingListener : public RemoteControlPlayer::EventListener {
public:
    bool onInputEvent(int x, int y) override
    {
        ++asked;
        FUZZ_CHECK(x >= 0 && y >= 0);
        return true;
    }
    int asked = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    unsetenv("DISPLAY");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int zoom = 1 + data[0] % 255;
    // A copy of exactly the packet's size, so any read past it shows.
    const int length = (int)size - 1;
    uint8_t* packet = new uint8_t[length > 0 ? length : 1];
    memcpy(packet, data + 1, (size_t)length);

    uint8_t type = 0;
    int requestId = -1;
    if (PresenterMessages::readScreenRequest(packet, length, type, requestId)) {
        FUZZ_CHECK(type == 0xE2 || type == 0xE3);
        FUZZ_CHECK(requestId >= 0 && requestId <= 255);
    }

    PresenterMessages::ViewerClick click{0, 0, 0, QString()};
    if (PresenterMessages::readViewerClick(packet, length, zoom, click)) {
        int zeros = 0;
        for (int i = 1; i < length; ++i)
            zeros += packet[i] == 0;
        FUZZ_CHECK(zeros >= 3);
        FUZZ_CHECK(click.name.size() <= PresenterMessages::MAX_NAME_LENGTH);
    }

    int id = -1;
    if (PresenterMessages::readParticipantId(packet, length, id))
        FUZZ_CHECK(id >= 0);

    uint8_t flushId = 0;
    if (PresenterMessages::readFlushRequest(packet, length, flushId))
        FUZZ_CHECK(length >= 2 && flushId == packet[1]);

    uint32_t cursorId = 0;
    FUZZ_CHECK(PresenterMessages::readCursorRequest((const char*)packet, length, cursorId) == (length >= 4));

    static RemoteControlPlayer player;
    CountingListener listener;
    player.setListener(&listener);
    player.reset();
    player.playBatch(packet, length, zoom, 600);
    const int whole = length >= 3 ? (length - 3) / ControlEvent::WIRE_SIZE : 0;
    const int count = length >= 3 ? (packet[1] << 8 | packet[2]) : 0;
    FUZZ_CHECK(listener.asked <= (count < whole ? count : whole));
    FUZZ_CHECK((player.lastInputDeadline() != 0) == (count > 0 && whole > 0));
    player.setListener(nullptr);

    delete[] packet;
    return 0;
}
