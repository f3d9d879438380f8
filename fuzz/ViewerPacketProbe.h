// Hands packets to the viewer's channel handlers on the calling thread, as the channel threads
// would after taking them from the session: one viewer with a session that is never connected,
// whose real-time waits are cut to a millisecond. What the viewer sends piles up in the session's
// queues; clear() drops it between inputs.
#pragma once

#include "screenshare/ViewerCommunicator.h"

#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

class ViewerPacketProbe {
public:
    explicit ViewerPacketProbe(IViewerView* view)
    {
        session.timeScale = 0.0001;
        session.partyId = 7;
        viewer.setViewerView(view);
        viewer.m_session.store(&session);
        viewer.m_ownParticipantId.store(7);
        viewer.m_presenterId.store(5);
    }
    ~ViewerPacketProbe() { clear(); }

    void startStream()
    {
        m_headerSeen = false;
        m_pictureShown = false;
        viewer.m_screenChannel.decoder.reset();
        // As a relay begins: the first request, a full-screen one with id 1.
        viewer.m_screenChannel.m_lastRequestId = 0;
        viewer.m_screenChannel.sendScreenRequest(ViewerScreenChannel::REQ_FULL_SCREEN, 0);
    }
    void screen(const uint8_t* data, int length)
    {
        ByteArray& packet = viewer.m_screenChannel.m_packet;
        packet.setSize(0);
        packet.append((const char*)data, length);
        viewer.m_screenChannel.m_state.store(RelayChannelThread::WORKING);
        viewer.m_screenChannel.handlePacket(length, m_headerSeen, m_pictureShown);
        // Ids run 1 to 255: none is 0 once the first request left.
        FUZZ_CHECK(viewer.m_screenChannel.m_lastRequestId != 0);
    }
    void control(const uint8_t* data, int length)
    {
        ByteArray& packet = viewer.m_controlChannel.m_packet;
        packet.setSize(0);
        packet.append((const char*)data, length);
        viewer.m_controlChannel.handlePacket(length);
        FUZZ_CHECK(viewer.queuedInputEvents() <= ViewerCommunicator::MAX_QUEUED_EVENTS);
    }
    void clear()
    {
        session.controlChannel.clearOutgoing();
        session.screenChannel.clearOutgoing();
        viewer.clearInputQueue();
    }

    SessionCommunicator session;
    ViewerCommunicator viewer;

private:
    bool m_headerSeen = false;
    bool m_pictureShown = false;
};

// The input as packets: a 2-byte big-endian length, then that many bytes (cut at the end).
template <class Handle>
void forEachPacket(const uint8_t* data, size_t size, Handle handle)
{
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = (size_t)data[at] << 8 | data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        if (length > 0)
            handle(data + at, (int)length);
        at += length;
    }
}
