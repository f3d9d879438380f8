// The viewer's CONTROL thread: polls the presenter's pointer for the view, carries the viewer's
// input in batches while remote control is granted, follows the presenter's remote-control
// decisions, answers the server's flush on SCREEN and sends the viewer's click marks.
//
// Threads: run() on this thread only; startRelay and stopRelay on the caller's; sendViewerClick
// from the GUI thread and stopRemoteControl from the tray, which only build and queue a packet.
// The state is atomic. Control packets come from other participants and the server: every read
// stays inside the packet and a packet too short for its layout is dropped.
#pragma once

#include "screenshare/ControlEvent.h"
#include "screenshare/RelayChannelThread.h"
#include "screenshare/ScreenSharingMessages.h"

#include "base/Array.h"

#include <QPoint>

#include <atomic>
#include <cstdint>

class ViewerCommunicator;

class ViewerControlChannel : public RelayChannelThread, public ScreenControlMessages {
public:
    void stopRelay(bool wait) { RelayChannelThread::stopRelay(wait, false); }

    static constexpr int MAX_BATCH_EVENTS = 1500;
    static constexpr int MOUSE_INFO_LENGTH = 10;

    explicit ViewerControlChannel(ViewerCommunicator* communicator);
    ~ViewerControlChannel() override;

    void sendShortControl(uint8_t type);
    void stopRemoteControl();
    // participantId -1: the viewer's own id. Only while working and the picture is not paused.
    void sendViewerClick(const QPoint& point, int participantId);
    // Sends the next batch of queued input (possibly empty); the number of events sent.
    int sendInputBatch();

private:
    friend class ViewerPacketProbe; // the fuzz targets hand packets in without the threads
    // doWorking, with what escapes it logged; other than an Exception it becomes one.
    void doRelay() override;
    void doWorking();
    int takePacket(ByteArray& out) override;
    void onPacket(const unsigned char*, int) override {}
    int scaled(int ms) const override;
    void logLine(const char* format, va_list args) override;
    void handlePacket(int length);
    void onMouseInfo(int length);
    // Whether a grant or denial names this viewer.
    bool namesThisViewer(int length);
    ByteArray m_packet;
    ViewerCommunicator* m_communicator;
    Array<ControlEvent*> m_batch;
    ByteArray m_batchBytes;
    int m_lastX;
    int m_lastY;
    uint32_t m_lastCursorId;
};
