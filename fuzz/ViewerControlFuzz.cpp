// CONTROL packets as a viewer reads them, from the presenter and the server: pointer answers,
// remote-control decisions, acknowledgements, the server's numbered messages and flushes; a
// packet starting 0xE1 goes in as the presenter's cursor record instead (extended sub-type 0xE1),
// which the view parses with the cursor engine. Checked: pointer positions stay 16-bit, a cursor
// the engine took has a sane size, the input queue stays bounded.
#include "FuzzCheck.h"
#include "ViewerPacketProbe.h"

#include "codec/CursorsEngine.h"
#include "codec/IViewerView.h"

#include <QByteArray>

namespace {

class Pointer : public IViewerView {
public:
    void onFrameSizeChanged(int, int) override {}
    void onRectDecoded(const VideoFrame&, int, int, int, int) override {}
    void onFrameDecoded() override {}
    void refresh() override {}
    void resetView() override {}
    void updateView() override {}
    void showPaused(bool) override {}
    void moveCursor(int x, int y, int, int) override { FUZZ_CHECK(x >= 0 && x <= 65535 && y >= 0 && y <= 65535); }
    void setCursorImage(int cursorId, const char* bytes, int length) override
    {
        FUZZ_CHECK(length >= 1);
        cursors.addCursor((uint32_t)cursorId, QByteArray(bytes, length), true);
    }

    CursorsEngine cursors;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Pointer pointer;
    static ViewerPacketProbe probe(&pointer);
    // Granted, so that acknowledgements carry queued input.
    probe.viewer.setRemoteControlActive(true);
    for (int i = 0; i < 20; ++i)
        probe.viewer.queueInputEvent(ControlEvent(ControlEvent::MOUSE_MOVE, (uint32_t)i, 0));
    forEachPacket(data, size, [](const uint8_t* packet, int length) {
        if (packet[0] == 0xE1) {
            // As the answer to our request for its id, when it has one.
            if (length >= 5)
                probe.viewer.sendExtendedControl(0xE0, 5, (const char*)packet + 1, 4);
            probe.viewer.onExtendedMessage(5, 0xE1, (const char*)packet + 1, length - 1);
        }
        else
            probe.control(packet, length);
    });
    probe.clear();
    pointer.cursors.clear();
    return 0;
}
