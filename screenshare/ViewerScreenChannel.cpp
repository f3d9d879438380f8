/*
 * Runs one relay of the screen stream as a loop of request and answer. relay() resets the decoder,
 * asks for a full picture, then takes one packet at a time into m_packet and passes it to
 * handlePacket(), which switches on its first byte. A picture's last packet, a status or an
 * expired deadline leads to the next request, so the stream keeps itself going. The deadline,
 * request id and packet buffer have no lock and belong to the relay's thread, while m_fullPending
 * is atomic because others may set it.
 */
#include "screenshare/ViewerScreenChannel.h"

#include "screenshare/ViewerCommunicator.h"

#include "base/Exception.h"
#include "base/String.h"
#include "codec/IViewerView.h"

#include <chrono>

namespace {

// The steady clock keeps a change of the system time from moving a deadline.
int64_t nowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ViewerScreenChannel::ViewerScreenChannel(ViewerCommunicator* communicator)
    : RelayChannelThread(250),
      noDataTimeout(NO_DATA_TIMEOUT_SECONDS),
      m_fullPending(false),
      m_repaintAfterPause(false),
      m_deadlineMs(0),
      m_lastRequestId(0),
      m_communicator(communicator)
{
    m_packet.setGrowBy(1000);
    m_packet.reserve(40000);
}

ViewerScreenChannel::~ViewerScreenChannel()
{
    // Stopped here because a base destructor would run after the decoder, the packet buffer and
    // this class's overrides are gone.
    stop(true);
}

void ViewerScreenChannel::restartDeadline()
{
    m_deadlineMs = nowMillis() + m_communicator->scaled(noDataTimeout * 1000);
}

bool ViewerScreenChannel::pastDeadline() const
{
    return nowMillis() > m_deadlineMs;
}

// A requestId of 0 sends unconditionally; any other must equal the last id sent. With 7
// outstanding, an answer to 7 sends request 8, while a late answer to 6 sends nothing.
void ViewerScreenChannel::sendScreenRequest(uint8_t type, uint8_t requestId)
{
    if (requestId != 0 && requestId != m_lastRequestId) {
        log("sendScreenUpdateRequest() DROPPED: (rid) %d != %d (last rid )", requestId, m_lastRequestId);
        return;
    }
    // A pending full picture turns the next update into a full request, and a full request of
    // either origin settles the flag.
    if (type == REQ_FULL_SCREEN || (m_fullPending.load() && type == REQ_SCREEN_UPDATE)) {
        m_fullPending.store(false);
        type = REQ_FULL_SCREEN;
    }
    // Ids run from 1 to 255 and then return to 1, skipping 0, which means "no answer" to the check
    // above.
    m_lastRequestId = m_lastRequestId == 255 ? 1 : m_lastRequestId + 1;
    const char packet[2] = {(char)type, (char)m_lastRequestId};
    m_communicator->sendScreenPacket(packet, 2);
}

int ViewerScreenChannel::scaled(int ms) const
{
    return m_communicator->scaled(ms);
}

void ViewerScreenChannel::logLine(const char* format, va_list args)
{
    m_communicator->logPrefixed("VIEWER SCREEN:  ", format, args);
}

int ViewerScreenChannel::takePacket(ByteArray& out)
{
    SessionCommunicator* session = m_communicator->session();
    if (session)
        return session->receiveScreenPacket(out);
    // Without a session the turn is slept away, so relay() still checks for a stop and its
    // deadline but does not spin.
    sleepTurn();
    return 0;
}

void ViewerScreenChannel::doRelay()
{
    try {
        relay();
    } catch (Exception&) {
        // Rethrown as it is, which keeps the derived type for the caller.
        throw;
    } catch (...) {
        throw Exception();
    }
}

void ViewerScreenChannel::relay()
{
    IViewerView* view = m_communicator->view();
    if (view)
        view->restartView();
    decoder.reset();
    log("doRelay()");
    if (view)
        view->clearCursors();
    m_fullPending.store(true);
    // From 0, the first request of a relay carries id 1.
    m_lastRequestId = 0;
    sendScreenRequest(REQ_FULL_SCREEN, 0);
    restartDeadline();
    decoder.refreshFlag = true;
    bool headerSeen = false;
    bool pictureShown = false;

    while (m_state.load() == WORKING) {
        if (isStopRequested())
            throw ThreadStopException();
        if (pastDeadline()) {
            log("Screen Channel not received any data for %d seconds. Force new REQ_FULL_SCREEN", noDataTimeout);
            sendScreenRequest(REQ_FULL_SCREEN, 0);
            // Restarted with the request, otherwise each further turn of the loop would send
            // another one.
            restartDeadline();
        }
        if (takePacket(m_packet) <= 0)
            continue;
        const int length = m_packet.size();
        // Tested before the packet is handled, so the repaint comes one packet after the pause
        // ends: a screen header clears the paused state, and the chunk behind it triggers
        // updateView().
        if (!m_communicator->isScreenPaused() && m_repaintAfterPause) {
            if (view)
                view->updateView();
            m_repaintAfterPause = false;
        }
        // Only the presenter's answers count as data: the keep-alive's pongs, which reach this
        // queue too, would otherwise hide a lost answer for as long as the connection lives.
        const uint8_t type = (uint8_t)m_packet[0];
        if (type >= RESP_SCREEN_INFO && type <= RESP_SCREEN_STATUS)
            restartDeadline();
        if (!handlePacket(length, headerSeen, pictureShown))
            return;
    }
}

bool ViewerScreenChannel::handlePacket(int length, bool& headerSeen, bool& pictureShown)
{
    IViewerView* view = m_communicator->view();
    ViewerCommunicator::IEventListener* listener = m_communicator->listener();
    const uint8_t type = (uint8_t)m_packet[0];
    const uint8_t requestId = length > 1 ? (uint8_t)m_packet[1] : 0;
    const bool chunk = type >= RESP_SCREEN_FIRST_PART && type <= RESP_SCREEN_LAST_PART;
    // Without an accepted header the decoder has no screen size for the chunk. No request follows
    // a skipped chunk.
    if (chunk && !headerSeen)
        return true;
    switch (type) {
    case CHANNEL_RECONNECTED:
        log("Screen Channel reconnected. Force new REQ_FULL_SCREEN");
        sendScreenRequest(REQ_FULL_SCREEN, 0);
        restartDeadline();
        break;
    case REQ_FULL_SCREEN:
    case REQ_SCREEN_UPDATE: {
        // A request that reached a viewer: we have no picture to give.
        const char status[4] = {(char)RESP_SCREEN_STATUS, (char)requestId, '0', 0};
        // Echoes the id; the '0' is the flag handleStatus() compares with '1', and the zero byte
        // ends an empty name.
        m_communicator->sendScreenPacket(status, 4);
        break;
    }
    case RESP_SCREEN_INFO:
        m_communicator->setScreenPaused(false);
        // A refused header clears headerSeen even after a good one.
        headerSeen = acceptHeader(length);
        break;
    case RESP_SCREEN_FIRST_PART:
        if (view)
            view->beginFrame();
        decodeChunk(length);
        // True only for the first chunk handled in this relay.
        listener->onScreenReceived(!pictureShown);
        pictureShown = true;
        break;
    case RESP_SCREEN_DATA:
    case RESP_SCREEN_LAST_PART:
        // The next request leaves before this chunk is decoded, so the presenter encodes while we decode.
        sendScreenRequest(REQ_SCREEN_UPDATE, requestId);
        if (type == RESP_SCREEN_DATA && view)
            view->beginFrame();
        // Decoded even when its id was stale and the request above was dropped.
        decodeChunk(length);
        if (view)
            view->refresh();
        listener->onScreenReceived(!pictureShown);
        decoder.refreshFlag = false;
        pictureShown = true;
        break;
    // A middle part neither requests nor refreshes; both wait for the last part.
    case RESP_SCREEN_NEXT_PART:
        decodeChunk(length);
        break;
    case RESP_SCREEN_STATUS:
        // Without a header, update chunks would be skipped, so the poll below must become a full
        // request.
        m_fullPending.store(!headerSeen);
        handleStatus(length);
        Thread::sleep(m_communicator->scaled(PAUSE_POLL_MILLIS));
        sendScreenRequest(REQ_SCREEN_UPDATE, requestId);
        // Set after the sleep, so the silence is measured from the new request.
        restartDeadline();
        m_repaintAfterPause = true;
        // The relay may have been stopped during the sleep.
        if (m_state.load() != WORKING)
            return false;
        break;
    default:
        break;
    }
    return true;
}

bool ViewerScreenChannel::acceptHeader(int length)
{
    // [type][rid] and the 6-byte header.
    if (length < 8) {
        log("Screen header of %d bytes refused", length);
        return false;
    }
    const unsigned char* header = (const unsigned char*)m_packet.data() + 2;
    // Both sides are 16 bits, high byte first: 0x07 0x80 gives 7 * 256 + 128 = 1920. The header's
    // last two bytes go to the decoder unread.
    const int width = header[0] << 8 | header[1];
    const int height = header[2] << 8 | header[3];
    if (width == 0 || height == 0 || width > MAX_SCREEN_SIDE || height > MAX_SCREEN_SIDE) {
        log("Screen header %dx%d refused", width, height);
        return false;
    }
    decoder.setScreenInfo(header);
    return true;
}

void ViewerScreenChannel::decodeChunk(int length)
{
    restartDeadline();
    m_communicator->setScreenPaused(false);
    if (length > 2)
        decoder.decode((const unsigned char*)m_packet.data() + 2, length - 2);
}

// Layout is type, id, flag, name. In an 8-byte packet with its zero at index 7, end is 7 and the
// name is the 4 bytes from index 3. With end at 2 there is no flag, which counts as paused rather
// than unavailable.
void ViewerScreenChannel::handleStatus(int length)
{
    // The text runs to its zero byte or the packet's end; an empty one is a pause without a name.
    int end = 2;
    while (end < length && m_packet[end] != 0)
        ++end;
    const bool unavailable = end > 2 && m_packet[2] == '1';
    String name;
    if (end > 3)
        name.append(m_packet.data() + 3, end - 3);
    IViewerView* view = m_communicator->view();
    if (view) {
        view->setPausedText(fromHexUnicode(name));
        view->showPaused(unavailable);
    }
    m_communicator->setScreenPaused(true);
}
