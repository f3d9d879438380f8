/*
 * Takes one control packet at a time and dispatches it on its first byte. Two exchanges keep
 * themselves going: a pointer answer leads to the next pointer request, and an acknowledged input
 * batch to the next batch, so doWorking and the grant each make a first send. Waits inside the
 * handlers set the pace and end early when input is queued. The packet and batch buffers are
 * reused without a lock and belong to the relay thread.
 */
#include "screenshare/ViewerControlChannel.h"

#include "screenshare/ViewerCommunicator.h"

#include "base/Exception.h"
#include "base/String.h"
#include "codec/IViewerView.h"


namespace {

// The zero-terminated field at at, within length; false when its zero byte is missing.
bool readField(const char* data, int length, int& at, String& out)
{
    // On failure at and out are unchanged; on success at stands behind the zero byte, so calls can
    // be chained. With a type byte, "12", 0, "5", 0, a start at 1 yields "12" and at 4, then "5"
    // and at 6.
    int end = at;
    while (end < length && data[end] != 0)
        ++end;
    if (end >= length)
        return false;
    out = String(data + at, end - at);
    at = end + 1;
    return true;
}

uint32_t bigEndian32(const unsigned char* p)
{
    // The casts precede the shifts because a byte is otherwise promoted to signed int, too small
    // for 128 or more shifted by 24.
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

} // namespace

// Positions on the wire are 0 to 65535, so starting at -1 makes the first pointer answer count as
// a change.
ViewerControlChannel::ViewerControlChannel(ViewerCommunicator* communicator)
    : RelayChannelThread(250), m_communicator(communicator), m_lastX(-1), m_lastY(-1), m_lastCursorId(0)
{
    m_packet.setGrowBy(1000);
    m_packet.reserve(4000);
    m_batch.setGrowBy(100);
    m_batch.reserve(200);
}

ViewerControlChannel::~ViewerControlChannel()
{
    // Stopped here, not in the base destructor, because the thread uses this class's overrides and
    // buffers, which are gone by then.
    stop(true);
}

int ViewerControlChannel::scaled(int ms) const
{
    return m_communicator->scaled(ms);
}

void ViewerControlChannel::logLine(const char* format, va_list args)
{
    m_communicator->logPrefixed("VIEWER CONTROL: ", format, args);
}

int ViewerControlChannel::takePacket(ByteArray& out)
{
    SessionCommunicator* session = m_communicator->session();
    if (session)
        return session->receiveControlPacket(out);
    // Without this pause doWorking would spin while there is no session.
    sleepTurn();
    return 0;
}

void ViewerControlChannel::doRelay()
{
    try {
        doWorking();
    } catch (ThreadStopException&) {
        log("ViewerControlChannel::run(): ThreadStopException");
        throw;
    } catch (Exception&) {
        log("ViewerControlChannel::run(): Exception");
        throw;
    } catch (...) {
        log("ViewerControlChannel::run(): Unknown C Exception");
        throw Exception();
    }
}

void ViewerControlChannel::sendShortControl(uint8_t type)
{
    m_communicator->sendShortControl(type);
}

void ViewerControlChannel::stopRemoteControl()
{
    // Ending control first empties the queue and refuses new input, so no event is left waiting
    // behind the release.
    m_communicator->setRemoteControlActive(false);
    sendShortControl(REMOTE_CONTROL_RELEASE);
}

void ViewerControlChannel::doWorking()
{
    log("doWorking()");
    m_communicator->setScreenPaused(false);
    sendShortControl(REQ_MOUSE_INFO);
    while (m_state.load() == WORKING) {
        if (isStopRequested())
            throw ThreadStopException();
        // handlePacket reads the type byte unchecked, so it needs a packet of at least one byte.
        if (takePacket(m_packet) > 0)
            handlePacket(m_packet.size());
    }
}

bool ViewerControlChannel::namesThisViewer(int length)
{
    int at = 1;
    String id;
    return readField(m_packet.data(), length, at, id) && id.toInt() == m_communicator->ownParticipantId();
}

void ViewerControlChannel::handlePacket(int length)
{
    ViewerCommunicator::IEventListener* listener = m_communicator->listener();
    const char* data = m_packet.data();
    int at = 1;
    String first;
    String second;
    switch ((uint8_t)data[0]) {
    case RESP_MOUSE_INFO:
        if (length < MOUSE_INFO_LENGTH)
            return;
        onMouseInfo(length);
        // Sent after onMouseInfo so that its wait paces the polling: an unchanged pointer is asked
        // for again after up to 30 scaled ms, a changed one at once.
        sendShortControl(REQ_MOUSE_INFO);
        break;
    case REMOTE_CONTROL_GRANTED:
        // The server may pass a grant for another viewer through to all of us.
        if (!namesThisViewer(length))
            return;
        m_communicator->setRemoteControlActive(true);
        listener->onRemoteControlGranted();
        // Sent even when empty, since later batches only follow an acknowledgement.
        sendInputBatch();
        break;
    case REMOTE_CONTROL_REVOKED:
        // Input is refused before the listener hears of it.
        m_communicator->setRemoteControlActive(false);
        listener->onRemoteControlDisabled();
        break;
    case REMOTE_INPUT_ACK:
        if (sendInputBatch() == 0)
            m_communicator->waitForInput(m_communicator->scaled(20));
        break;
    case REMOTE_CONTROL_DENIED:
        if (!namesThisViewer(length))
            return;
        m_communicator->setRemoteControlActive(false);
        listener->onRemoteControlDenied();
        break;
    case CONTROL_MESSAGE_51:
        if (readField(data, length, at, first) && readField(data, length, at, second))
            listener->onControlMessage51(first.toInt(), second.toInt());
        break;
    case CONTROL_MESSAGE_52: {
        // The raw byte has no terminator, so it needs its own bounds check. After the type byte,
        // "7", 0, 3, "ab", 0 moves at from 1 to 3, 4 and 7 and reports 7, 3 and "ab"; an empty
        // text is reported as null.
        if (!readField(data, length, at, first) || at >= length)
            return;
        const uint8_t byte = (uint8_t)data[at++];
        if (readField(data, length, at, second))
            listener->onControlMessage52(first.toInt(), byte, second.isEmpty() ? nullptr : second.c_str());
        break;
    }
    case CONTROL_MESSAGE_54:
        if (readField(data, length, at, first))
            listener->onControlMessage54(first.toInt());
        break;
    case NEW_ORGANIZER:
        listener->onBecomeOrganizer();
        break;
    case REQ_FLUSH: {
        if (length < 2)
            return;
        log("REQ_FLUSH Received. Send RESP_FLUSH through SCREEN channel.");
        const char answer[2] = {(char)RESP_FLUSH, data[1]};
        m_communicator->sendScreenPacket(answer, 2);
        break;
    }
    case CHANNEL_RECONNECTED:
        log("Control Channel reconnected. Force new REQ_MOUSE_INFO");
        // Requests otherwise follow answers, so polling would not resume by itself if one was lost
        // with the connection.
        sendShortControl(REQ_MOUSE_INFO);
        break;
    default:
        break;
    }
}

void ViewerControlChannel::onMouseInfo(int)
{
    // The caller has checked the length: x is in bytes 1-2, y in 3-4, the cursor id in 5-8, the
    // flag in 9. Unsigned reads keep bytes above 127 positive; 1 and 44 give 300.
    const unsigned char* p = (const unsigned char*)m_packet.data();
    const int x = p[1] << 8 | p[2];
    const int y = p[3] << 8 | p[4];
    const uint32_t cursorId = bigEndian32(p + 5);
    // The input-active flag alone is no news: the view only follows position and shape.
    if (x == m_lastX && y == m_lastY && cursorId == m_lastCursorId) {
        // Queued input must not wait here for the acknowledgement behind this answer.
        m_communicator->waitForInput(m_communicator->scaled(30));
        return;
    }
    m_lastX = x;
    m_lastY = y;
    m_lastCursorId = cursorId;
    if (IViewerView* view = m_communicator->view())
        view->moveCursor(x, y, (int)cursorId, p[9] != 0);
}

int ViewerControlChannel::sendInputBatch()
{
    // The batch limit keeps the count within its two bytes, high byte first: 1500 is written as 5,
    // 220.
    const int count = m_communicator->takeInputEvents(m_batch, MAX_BATCH_EVENTS);
    m_batchBytes.setSize(3 + count * ControlEvent::WIRE_SIZE);
    unsigned char* out = (unsigned char*)m_batchBytes.data();
    out[0] = REMOTE_INPUT_BATCH;
    out[1] = (unsigned char)(count >> 8);
    out[2] = (unsigned char)count;
    for (int i = 0; i < count; ++i) {
        m_batch[i]->write(out + 3 + i * ControlEvent::WIRE_SIZE);
        // The events taken from the queue are owned here, so each is freed once written.
        delete m_batch[i];
    }
    m_batch.setSize(0);
    m_communicator->sendControlPacket(m_batchBytes.data(), m_batchBytes.size());
    return count;
}

void ViewerControlChannel::sendViewerClick(const QPoint& point, int participantId)
{
    if (m_state.load() != WORKING || m_communicator->isScreenPaused())
        return;
    if (participantId == -1)
        participantId = m_communicator->ownParticipantId();
    // A local buffer, because the GUI thread calls this while the relay thread may be filling
    // m_batchBytes.
    String packet;
    packet.append((char)VIEWER_CLICK);
    packet.append(String::fromInt(point.x()));
    packet.append('\0');
    packet.append(String::fromInt(point.y()));
    packet.append('\0');
    packet.append(String::fromInt(participantId));
    packet.append('\0');
    packet.append(toHexUnicode(m_communicator->displayName()));
    packet.append('\0');
    // The length goes along because the packet holds zero bytes between its fields.
    m_communicator->sendControlPacket(packet.c_str(), packet.length());
}
