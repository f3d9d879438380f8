/*
 * Answers the viewers' screen requests on a thread of its own. A hook on the session's screen
 * channel can start a capture as soon as a request arrives; onPacket then runs onGetScreen or
 * onGetUpdates. Both get a private, filtered and scaled picture from takePicture and pass it to
 * the encoder, whose callbacks send the pieces through sendData under the current request id. The
 * frame copy, the region list and the encoder's stored boxes carry over between requests, so an
 * update builds on the one before, and doStarting resets this state for a new session.
 * fullScreenNeeded turns the next update into a full screen.
 */
#include "screenshare/ProviderScreenChannel.h"

#include "screenshare/IScreenProducer.h"
#include "screenshare/PresenterMessages.h"
#include "screenshare/ProviderCommunicator.h"

#include "base/Exception.h"
#include "base/String.h"
#include "session/SessionCommunicator.h"

#include <algorithm>
#include <cstring>

ProviderScreenChannel::ProviderScreenChannel(ProviderCommunicator* owner)
    : RelayChannelThread(IDLE_MILLIS), producer(nullptr), fullScreenNeeded(false), progressive(false), m_partSent(false),
      m_requestId(0), m_owner(owner)
{
    m_headerBuffer.setGrowBy(1000);
    encoder.setListener(this);
    encoder.cutPieces = true;
}

ProviderScreenChannel::~ProviderScreenChannel()
{
    // The hook captures this object, so it must be gone before the object is.
    unhook();
}

// The hook goes first, so that a request arriving now cannot ask for another capture after the
// drop. m_hooked points into the session, so this must run while the session still exists.
void ProviderScreenChannel::unhook()
{
    if (m_hooked)
        m_hooked->setPushHook(nullptr);
    m_hooked = nullptr;
    if (producer)
        producer->dropAhead();
}

// Only starts a capture early; the request itself is still answered by onPacket. The size test
// covers the read of the type byte, and while paused no capture is wanted because the answer will
// be a status.
bool ProviderScreenChannel::onRequestArrived(const QueuedPacket& packet)
{
    if (packet.data.size() < 2 || !producer || m_owner->isPaused())
        return false;
    const uint8_t type = (uint8_t)packet.data[0];
    if (type != REQ_FULL_SCREEN && type != REQ_SCREEN_UPDATE)
        return false;
    return producer->captureAhead(type == REQ_FULL_SCREEN || fullScreenNeeded, m_wakeHooked);
}

void ProviderScreenChannel::doStopping()
{
    unhook();
    RelayChannelThread::doStopping();
}

void ProviderScreenChannel::logLine(const char* format, va_list args)
{
    m_owner->logPrefixed("PRESENTER SCREEN:  ", format, args);
}

int ProviderScreenChannel::scaled(int ms) const
{
    return m_owner->scaled(ms);
}

void ProviderScreenChannel::run()
{
    // Taken here and not in the constructor, because the controller sets the log after
    // construction and before it starts the threads.
    encoder.log = m_owner->log();
    RelayChannelThread::run();
}

void ProviderScreenChannel::onStepException()
{
    log("ProviderScreenChannel::run() : Exception caught");
}

void ProviderScreenChannel::doStarting()
{
    log("doStarting");
    if (producer)
        producer->clearLastFrame();
    m_frame.width = m_frame.height = 0;
    encoder.reset();
    unhook();
    if (SessionCommunicator* session = m_owner->sessionCommunicator()) {
        m_hooked = &session->screenChannel;
        // The wake function keeps its own copy of the pointer, so it does not depend on m_hooked,
        // which unhook sets to null. It must be stored before the hook is installed, since
        // onRequestArrived passes it on.
        SessionChannel* hooked = m_hooked;
        m_wakeHooked = [hooked] { hooked->wakeTaker(); };
        m_hooked->setPushHook([this](const QueuedPacket& packet) { return onRequestArrived(packet); });
    }
    moveOn(STARTING, WORKING);
}

int ProviderScreenChannel::takePacket(ByteArray& out)
{
    SessionCommunicator* session = m_owner->sessionCommunicator();
    if (session)
        return session->receiveScreenPacket(out);
    Thread::sleep((uint64_t)scaled(IDLE_MILLIS));
    return 0;
}

void ProviderScreenChannel::onPacket(const unsigned char* packet, int length)
{
    uint8_t type = 0;
    if (!PresenterMessages::readScreenRequest(packet, length, type, m_requestId))
        return;
    if (type == REQ_FULL_SCREEN)
        onGetScreen();
    else
        onGetUpdates();
    // A capture asked for this request and not taken (a pause came between) serves no other.
    if (producer)
        producer->dropAhead();
}

// Puts the type and the low eight bits of the request id before the payload. Without a session the
// data is dropped.
void ProviderScreenChannel::sendData(uint8_t type, const void* payload, int length)
{
    SessionCommunicator* session = m_owner->sessionCommunicator();
    if (!session)
        return;
    QueuedPacket* packet = new QueuedPacket;
    packet->data.setSize(length + 2);
    packet->data[0] = (char)type;
    packet->data[1] = (char)(m_requestId & 0xFF);
    if (length > 0)
        memcpy(packet->data.data() + 2, payload, (size_t)length);
    // The recorder reads the packet before enqueue, which takes ownership; afterwards it must not
    // be touched here.
    session->recorder.load()->onScreenData(packet->data.data(), packet->data.size(), 0);
    session->screenChannel.enqueue(packet);
}

// The text starts with 0 for paused, followed by the pause text in hex, or is just 1 when no
// picture could be had. The latter makes a packet of four bytes: type, id, 31, 00.
void ProviderScreenChannel::sendStatus(bool pausedStatus)
{
    String text(pausedStatus ? "0" : "1");
    if (pausedStatus)
        text.append(toHexUnicode(m_owner->pauseText()));
    // The text goes with its zero byte.
    sendData(RESP_SCREEN_STATUS, text.c_str(), text.length() + 1);
}

// Null regions ask for a full screen; caller serves only the log. The result points to m_frame or
// m_zoomed and holds until the next call. Null means no picture, and the callers then send a
// status.
VideoFrame* ProviderScreenChannel::takePicture(Array<GridEncoder::ChangedRegion>* regions, const char* caller)
{
    if (!producer)
        return nullptr;
    VideoFrame* captured = nullptr;
    try {
        captured = producer->captureScreen(regions, regions ? m_owner->getZoomPercent() : 0);
    } catch (...) {
        log("ProviderScreenChannel::%s() calling captureScreen() : C Exception caught: %p %d", caller, (void*)nullptr,
            changedRegions.size());
        captured = nullptr;
    }
    // The copy is what the filter paints and the encoder reads; a GUI-thread capture may rewrite
    // the producer's frame at any time. It keeps what earlier pictures filled in, so only what the
    // captures changed since is taken afresh.
    bool whole = true;
    if (!captured || producer->hasNoPicture() || !producer->copyChanges(captured, m_frame, changedRegions, whole) ||
        m_frame.width <= 0 || m_frame.height <= 0)
        return nullptr;
    VideoFrame* picture = &m_frame;
    if (!whole) {
        m_paintAreas.setSize(0);
        for (int i = 0; i < changedRegions.size(); ++i) {
            const GridEncoder::ChangedRegion& r = changedRegions[i];
            m_paintAreas.add(QRect(r.x, r.y, r.width, r.height));
        }
    }
    filter(whole ? nullptr : &m_paintAreas, caller);
    // A frame that was taken whole has already been painted all over, so it needs no second round.
    if (!whole && m_filterRects.size() > 0) {
        // What the filter paints changed: the whole picture is taken afresh and painted again.
        producer->copyFrame(captured, m_frame);
        filter(nullptr, caller);
        whole = true;
    }
    const int zoom = m_owner->getZoomPercent();
    // The regions are in unscaled pixels and would not fit a zoomed picture, so with a zoom the
    // list is emptied as well.
    if (whole || zoom != 100) {
        // An empty list has the encoder examine every box.
        changedRegions.setSize(0);
    } else if (changedRegions.size() == 0) {
        // A list of one empty rectangle has it examine none: the answer is an empty update.
        changedRegions.add(GridEncoder::ChangedRegion{0, 0, 0, 0});
    }
    if (zoom != 100) {
        // Rounds down but never to zero: 1367 wide at 50 percent gives 683, while 80 wide at 1
        // percent would give 0 and becomes 1.
        const int width = std::max(1, zoom * m_frame.width / 100);
        const int height = std::max(1, zoom * m_frame.height / 100);
        m_zoomed.setPixels(m_frame.pixels.data(), m_frame.width, m_frame.height);
        m_zoomed.resize(width, height);
        picture = &m_zoomed;
    }
    return picture;
}

// An exception from the listener is only logged: the picture still goes out with whatever was
// painted until then. The list is emptied first, so takePicture judges by this call alone.
void ProviderScreenChannel::filter(const Array<QRect>* areas, const char* caller)
{
    try {
        m_filterRects.setSize(0);
        m_owner->eventListener()->onFilterScreenWithin(&m_frame, &m_filterRects, areas);
    } catch (Exception&) {
        log("ProviderScreenChannel::%s() calling onFilterScreen() : Exception caught", caller);
    } catch (...) {
        log("ProviderScreenChannel::%s() calling onFilterScreen() : C Exception caught", caller);
    }
}

void ProviderScreenChannel::onGetScreen()
{
    if (m_owner->isPaused()) {
        sendStatus(true);
        m_owner->eventListener()->onPausedScreenSent();
        // Stays set until a picture is ready, so the next update request tries a full screen
        // again.
        fullScreenNeeded = true;
        return;
    }
    VideoFrame* picture = takePicture(nullptr, "onGetScreen");
    if (!picture) {
        sendStatus(false);
        fullScreenNeeded = true;
        return;
    }
    const int width = picture->width, height = picture->height;
    if (encoder.isEmpty() || !encoder.hasSize(width, height)) {
        log("Encoder screen dimension set: %dx%d.", width, height);
        encoder.setSize(width, height);
    }
    const int quality = encoder.quality < 0 ? 0 : encoder.quality > 100 ? 100 : encoder.quality;
    m_headerBuffer.setSize(HEADER_SIZE);
    m_headerBuffer[0] = (char)(width >> 8);
    m_headerBuffer[1] = (char)width;
    m_headerBuffer[2] = (char)(height >> 8);
    m_headerBuffer[3] = (char)height;
    // Quality is sent inverted on a scale of 255: 100 gives 0, 0 gives 255, and 75 gives 255 - 191
    // = 64.
    m_headerBuffer[4] = (char)(255 - quality * 255 / 100);
    m_headerBuffer[5] = (char)m_owner->getZoomPercent();
    // Cleared before encoding, so that a full screen requested while this one is being encoded and
    // sent is kept for the next update.
    fullScreenNeeded = false;
    try {
        sendData(RESP_SCREEN_INFO, m_headerBuffer.data(), HEADER_SIZE);
    } catch (...) {
        log("ProviderScreenChannel::onGetScreen() calling sendData() : C Exception caught");
    }
    // Overwrites the stored boxes, so that a box compared with them counts as changed even if its
    // pixels are the same as last time.
    encoder.boxGrid().fill(NEVER_MATCHES);
    try {
        encodeAndSendScreen(*picture);
    } catch (...) {
        log("ProviderScreenChannel::onGetScreen() calling encodeAndSendScreen() : C Exception caught");
    }
}

void ProviderScreenChannel::onGetUpdates()
{
    // A new resolution needs the full path, because only onGetScreen sends the header with the
    // dimensions. This and the flag are tested before the pause, which onGetScreen checks itself.
    if (producer && producer->resolutionChanged()) {
        fullScreenNeeded = true;
        log("ProviderScreenChannel> Screen resolution has been changed. Send full screen update.");
    }
    if (fullScreenNeeded) {
        log("ProviderScreenChannel:onGetUpdates() -> onGetScreen()");
        onGetScreen();
        return;
    }
    if (m_owner->isPaused()) {
        sendStatus(true);
        m_owner->eventListener()->onPausedScreenSent();
        return;
    }
    VideoFrame* picture = takePicture(&changedRegions, "onGetUpdates");
    if (!picture) {
        sendStatus(false);
        return;
    }
    if (!encoder.hasSize(picture->width, picture->height)) {
        log("Encoder screen dimension set: %dx%d", picture->width, picture->height);
        encoder.setSize(picture->width, picture->height);
        // The stored boxes are gone: every box is compared again.
        changedRegions.setSize(0);
    }
    try {
        encodeAndSendScreen(*picture);
    } catch (...) {
        log("ProviderScreenChannel::onGetUpdates() calling encodeAndSendScreen() : C Exception caught");
    }
}

void ProviderScreenChannel::encodeAndSendScreen(const VideoFrame& picture)
{
    // Copied once per picture, so a setting changed during encoding applies from the next one.
    encoder.progressive = progressive;
    encoder.setChangedRegions(&changedRegions);
    encoder.encode(picture, 0, 0, picture.width, picture.height);
}

void ProviderScreenChannel::onEncodeStart()
{
    m_partSent = false;
}

// The type tells the viewer where a piece belongs: two partial calls and a finish go out as first,
// next and last part, while a finish alone goes as plain screen data.
void ProviderScreenChannel::onEncodePartial(const unsigned char* data, int length)
{
    sendData(m_partSent ? RESP_SCREEN_NEXT_PART : RESP_SCREEN_FIRST_PART, data, length);
    m_partSent = true;
}

void ProviderScreenChannel::onEncodeFinished(const unsigned char* data, int length)
{
    sendData(m_partSent ? RESP_SCREEN_LAST_PART : RESP_SCREEN_DATA, data, length);
    // Stays set until the next onEncodeStart, so a further piece before then is not sent as a
    // first part.
    m_partSent = true;
}
