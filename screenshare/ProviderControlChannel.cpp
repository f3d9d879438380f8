/*
 * Answers the CONTROL messages of a presenting session on a thread of its own. Each round,
 * takePacket serves a pending hotkey request and then waits on the session; onPacket chooses the
 * handler by the first byte. Replies leave through the owner's sendControl, except the flush
 * answer, which joins the screen queue. remoteControlParticipant, zero while nobody holds control,
 * decides whether input batches are played, and wherever it is cleared the player's keys are
 * released too. The GUI thread changes the holder directly but leaves hotkey work in an atomic for
 * this thread.
 */
#include "screenshare/ProviderControlChannel.h"

#include "screenshare/DesktopMonitor.h"
#include "screenshare/HotkeyHandler.h"
#include "screenshare/PresenterMessages.h"
#include "screenshare/ProviderCommunicator.h"

#include "base/String.h"
#include "base/System.h"
#include "session/SessionCommunicator.h"

#include <QByteArray>



ProviderControlChannel::ProviderControlChannel(ProviderCommunicator* owner)
    : RelayChannelThread(IDLE_MILLIS), hotkeyRequest(HOTKEYS_NONE), pausePointerX(0), pausePointerY(0),
      remoteControlParticipant(0), m_owner(owner)
{
    m_mouseInfoBuffer.setGrowBy(1000);
    clicks.setOwner(owner);
    player.setListener(this);
}

ProviderControlChannel::~ProviderControlChannel()
{
    // run starts the clicks thread once and doStopping leaves it running, so it spans sessions and
    // ends only here.
    clicks.stop(true);
    CursorCapturer::clearCache();
}

void ProviderControlChannel::logLine(const char* format, va_list args)
{
    m_owner->logPrefixed("PRESENTER CONTROL: ", format, args);
}

int ProviderControlChannel::scaled(int ms) const
{
    return m_owner->scaled(ms);
}

void ProviderControlChannel::run()
{
    m_cursor.reset(new DlvCursor);
    clicks.start();
    RelayChannelThread::run();
    // Destroyed on the thread that made it, before that thread ends.
    m_cursor.reset();
}

// Runs at both ends of a session, so a holder, held keys or clicks from one session cannot reach
// the next.
void ProviderControlChannel::reset()
{
    pausePointerX = 0;
    pausePointerY = 0;
    remoteControlParticipant = 0;
    // Keys a viewer still holds down must not outlive its control.
    player.releaseKeys();
    player.reset();
    clicks.removeAll();
}

void ProviderControlChannel::doStarting()
{
    log("doStarting");
    reset();
    moveOn(STARTING, WORKING);
}

void ProviderControlChannel::doStopping()
{
    log("doStopping");
    reset();
    m_owner->hotkeyHandler.stopHandling();
    // Cleared after the handler has stopped: a start request still unserved would otherwise switch
    // hotkeys on later, with no viewer in control.
    hotkeyRequest = HOTKEYS_NONE;
    moveOn(STOPPING, IDLE);
}

// The exchange reads and clears in one step, so a request stored meanwhile is kept for the next
// round. There is a single slot: a start overwritten by a stop before this runs is never carried
// out.
void ProviderControlChannel::serveHotkeyRequest()
{
    switch (hotkeyRequest.exchange(HOTKEYS_NONE)) {
    case HOTKEYS_START:
        // Set before handling starts, so that the first combination already finds its listener.
        HotkeyHandler::m_eventListener = m_owner;
        m_owner->hotkeyHandler.startHandling();
        break;
    case HOTKEYS_STOP:
        m_owner->hotkeyHandler.stopHandling();
        break;
    default:
        break;
    }
}

int ProviderControlChannel::takePacket(ByteArray& out)
{
    serveHotkeyRequest();
    SessionCommunicator* session = m_owner->sessionCommunicator();
    if (session)
        return session->receiveControlPacket(out);
    // Without a session nothing blocks, so this sleep keeps the thread from spinning.
    Thread::sleep((uint64_t)scaled(IDLE_MILLIS));
    return 0;
}

// Expects at least one byte, because the type is read before a reader checks the length. Malformed
// messages are logged and dropped, and the channel goes on.
void ProviderControlChannel::onPacket(const unsigned char* packet, int length)
{
    // A fault in one handler must not end the channel.
    try {
        switch (packet[0]) {
        case REQ_MOUSE_INFO:
            onMouseInfoRequest();
            break;
        case REMOTE_INPUT_BATCH:
            onInputBatch(packet, length);
            break;
        case REMOTE_CONTROL_REQUEST: {
            int id = 0;
            if (!PresenterMessages::readParticipantId(packet, length, id)) {
                log("REMOTE_CONTROL_REQUEST without an id dropped");
                break;
            }
            m_owner->eventListener()->onRemoteControlRequested(id);
            break;
        }
        // The viewer gave control up itself, so no revocation is sent, unlike in
        // stopRemoteControl. The hotkeys end on the next pass through takePacket.
        case REMOTE_CONTROL_RELEASE:
            remoteControlParticipant = 0;
            player.releaseKeys();
            // Nobody is in control: other programs get their combinations back.
            hotkeyRequest = HOTKEYS_STOP;
            m_owner->eventListener()->onRemoteControlStopped();
            break;
        case VIEWER_CLICK:
            onViewerClick(packet, length);
            break;
        case REQ_FLUSH: {
            uint8_t id = 0;
            if (!PresenterMessages::readFlushRequest(packet, length, id)) {
                log("REQ_FLUSH without its id dropped");
                break;
            }
            log("REQ_FLUSH Received. Send RESP_FLUSH through SCREEN channel.");
            const char answer[2] = {(char)RESP_FLUSH, (char)id};
            sendOnScreenChannel(answer, 2);
            break;
        }
        default:
            break;
        }
    } catch (...) {
        log("onPacket(0x%02X) : Exception caught", packet[0]);
    }
}

void ProviderControlChannel::onMouseInfoRequest()
{
    // Read once, so that the delay and the choice of position below agree even if the pause
    // changes meanwhile. The sleep holds up this whole thread: other control packets wait behind
    // it.
    const bool paused = m_owner->isPaused();
    if (paused)
        Thread::sleep((uint64_t)scaled(PAUSED_MOUSE_MILLIS));
    int x = 0, y = 0;
    m_cursor->capturer.pointerPosition(x, y);
    const uint32_t id = m_cursor->capturer.currentCursorId();
    // While paused only the position is frozen; the cursor id sent is still the current one.
    if (paused) {
        x = pausePointerX;
        y = pausePointerY;
    }
    DesktopMonitor::desktopToCaptured(x, y);
    const int zoom = m_owner->getZoomPercent();
    if (zoom != 100) {
        // The multiplication is done in 64 bits so that it cannot overflow: x 1000 at 50 percent
        // gives 500, sent below as the bytes 01 F4.
        x = (int)((long long)x * zoom / 100);
        y = (int)((long long)y * zoom / 100);
    }
    const bool active = player.lastInputDeadline() > (uint64_t)System::currentTimeMillis();
    m_mouseInfoBuffer.setSize(MOUSE_INFO_SIZE);
    char* b = m_mouseInfoBuffer.data();
    b[0] = (char)RESP_MOUSE_INFO;
    b[1] = (char)(x >> 8);
    b[2] = (char)x;
    b[3] = (char)(y >> 8);
    b[4] = (char)y;
    b[5] = (char)(id >> 24);
    b[6] = (char)(id >> 16);
    b[7] = (char)(id >> 8);
    b[8] = (char)id;
    b[9] = active ? 1 : 0;
    sendControl(b, MOUSE_INFO_SIZE);
}

void ProviderControlChannel::onInputBatch(const unsigned char* packet, int length)
{
    if (!m_owner->isPaused() && remoteControlParticipant != 0)
        player.playBatch(packet, length, m_owner->getZoomPercent(), m_owner->inputWindow());
    static const char ack[2] = {(char)REMOTE_INPUT_ACK, 0x01};
    sendControl(ack, 2);
}

void ProviderControlChannel::onViewerClick(const unsigned char* packet, int length)
{
    if (!m_owner->viewerPointerAllowed)
        return;
    // On the heap because it outlives this call: onGuiEvent takes ownership, and only a record
    // that could not be read is deleted here.
    ProviderCommunicator::ViewerClick* click = new ProviderCommunicator::ViewerClick;
    if (!PresenterMessages::readViewerClick(packet, length, m_owner->getZoomPercent(), *click)) {
        delete click;
        log("VIEWER_CLICK without its fields dropped");
        return;
    }
    m_owner->eventListener()->onGuiEvent(ProviderCommunicator::GUI_VIEWER_CLICK, click);
}

void ProviderControlChannel::onExtendedMessage(int sender, int subType, const char* data, int length)
{
    uint32_t id = 0;
    if (subType != CURSOR_REQUEST || !PresenterMessages::readCursorRequest(data, length, id))
        return;
    // A local cursor, since this runs on the session thread and m_cursor belongs to the channel
    // thread. An id missing from the cache gets no answer.
    DlvCursor cursor;
    if (!cursor.loadFromCache(id))
        return;
    QByteArray image;
    cursor.serialize(image);
    // The first four bytes of the request are the id; they are echoed so the asker can match the
    // image to it.
    QByteArray payload(data, 4);
    payload.append(image);
    m_owner->sendExtendedControl(CURSOR_IMAGE, sender, payload.constData(), (int)payload.size());
}

bool ProviderControlChannel::onInputEvent(int x, int y)
{
    return m_owner->eventListener()->onRemoteInputEvent(x, y);
}

void ProviderControlChannel::sendWithId(uint8_t type, int participantId)
{
    String payload;
    payload.append((char)type);
    payload.append(String::fromInt(participantId));
    // The extra byte is the closing NUL: a grant for participant 12 goes out as 16 31 32 00.
    sendControl(payload.c_str(), payload.length() + 1);
}

// The old holder is revoked first, so its revocation is queued ahead of the new grant. This
// happens even when the new id is then refused, which leaves nobody in control.
void ProviderControlChannel::startRemoteControl(int participantId)
{
    stopRemoteControl();
    if (participantId <= 0) {
        log("startRemoteControl(%d) refused: no such participant", participantId);
        return;
    }
    remoteControlParticipant = participantId;
    sendWithId(REMOTE_CONTROL_GRANTED, participantId);
}

void ProviderControlChannel::stopRemoteControl()
{
    // The exchange lets just one caller see the old holder. If the viewer's release came first, or
    // nobody held control, no revocation is sent.
    if (remoteControlParticipant.exchange(0) == 0)
        return;
    player.releaseKeys();
    const char revoked = (char)REMOTE_CONTROL_REVOKED;
    sendControl(&revoked, 1);
}

void ProviderControlChannel::denyRemoteControl(int participantId)
{
    sendWithId(REMOTE_CONTROL_DENIED, participantId);
}

void ProviderControlChannel::sendControl(const char* payload, int length)
{
    m_owner->sendControl(payload, length);
}

void ProviderControlChannel::sendOnScreenChannel(const char* payload, int length)
{
    SessionCommunicator* session = m_owner->sessionCommunicator();
    if (!session)
        return;
    session->recorder.load()->onScreenData(payload, length, 0);
    session->screenChannel.enqueue(new QueuedPacket(payload, length));
}
