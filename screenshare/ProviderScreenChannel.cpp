#include "screenshare/ProviderScreenChannel.h"

#include "screenshare/IScreenProducer.h"
#include "screenshare/PresenterMessages.h"
#include "screenshare/ProviderCommunicator.h"

#include "base/Exception.h"
#include "base/MonotonicClock.h"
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
    unhook();
}

void ProviderScreenChannel::unhook()
{
    if (m_hooked)
        m_hooked->setPushHook(nullptr);
    m_hooked = nullptr;
    m_waking = nullptr;
    if (producer) {
        producer->dropAhead();
        producer->unwatchChanges();
    }
    m_watching = false;
}

bool ProviderScreenChannel::onRequestArrived(const QueuedPacket& packet)
{
    if (packet.data.size() < 2 || !producer || m_owner->isPaused())
        return false;
    const uint8_t type = (uint8_t)packet.data[0];
    if (type != REQ_FULL_SCREEN && type != REQ_SCREEN_UPDATE)
        return false;
    // A request to be held needs no capture now: the thread is woken to hold it.
    if (type == REQ_SCREEN_UPDATE && mayHold())
        return false;
    return producer->captureAhead(type == REQ_FULL_SCREEN || fullScreenNeeded, m_wakeHooked);
}

void ProviderScreenChannel::wakeHeld()
{
    m_heldWoken = true;
    wakeTake();
}

void ProviderScreenChannel::wakeTake()
{
    if (SessionChannel* channel = m_waking.load())
        channel->wakeTaker();
}

bool ProviderScreenChannel::mayHold() const
{
    return producer && m_holdable && !fullScreenNeeded && !m_owner->isPaused();
}

bool ProviderScreenChannel::watch()
{
    if (!producer || !m_wakeHooked)
        return false;
    const std::function<void()> wake = m_wakeHooked;
    m_changeCaptured = false;
    m_watching = producer->watchChanges([this, wake] {
        m_changeCaptured = true;
        wake();
    });
    return m_watching;
}

int64_t ProviderScreenChannel::heldDeadline() const
{
    return m_held.front().since + scaled(holdMillis);
}

void ProviderScreenChannel::answerHeld(Answer answer)
{
    m_requestId = m_held.front().requestId;
    m_answer = answer;
    m_unsent = false;
    onGetUpdates();
    m_answer = Answer::CAPTURE;
    if (m_unsent)
        return;
    m_held.erase(m_held.begin());
    m_heldCount = (int)m_held.size();
}

void ProviderScreenChannel::onTurn()
{
    m_heldWoken = false;
    // The watch is over once served, held requests or not; its capture answers the next one.
    if (m_changeCaptured.exchange(false)) {
        m_watching = false;
        m_changePending = true;
    }
    if (m_held.empty())
        return;
    // A pause, a full screen due or painting of the presenter's own: what is held goes now, as
    // unheld requests go.
    while (!m_held.empty() && !mayHold())
        answerHeld(Answer::CAPTURE);
    if (m_repaint.exchange(false) && !m_held.empty())
        answerHeld(Answer::CAPTURE);
    if (m_changePending && !m_held.empty()) {
        m_changePending = false;
        answerHeld(Answer::CHANGED);
    }
    // The bound's capture also reads what X reported and no capture has seen yet.
    const int64_t now = MonotonicClock::millis();
    while (!m_held.empty() && heldDeadline() <= now)
        answerHeld(Answer::CAPTURE);
    // A producer that stopped watching (capturing ended) can no longer tell a change.
    if (!m_held.empty() && !m_watching && !watch())
        while (!m_held.empty())
            answerHeld(Answer::CAPTURE);
}

void ProviderScreenChannel::doStopping()
{
    // Every request gets its answer, the held ones as at their bound.
    while (!m_held.empty())
        answerHeld(Answer::CAPTURE);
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
    m_holdable = false;
    m_changePending = false;
    m_held.clear();
    m_heldCount = 0;
    if (SessionCommunicator* session = m_owner->sessionCommunicator()) {
        m_hooked = &session->screenChannel;
        SessionChannel* hooked = m_hooked;
        m_wakeHooked = [hooked] { hooked->wakeTaker(); };
        m_waking = hooked;
        m_hooked->setPushHook([this](const QueuedPacket& packet) { return onRequestArrived(packet); });
    }
    moveOn(STARTING, WORKING);
}

int ProviderScreenChannel::takePacket(ByteArray& out)
{
    SessionCommunicator* session = m_owner->sessionCommunicator();
    if (!session) {
        Thread::sleep((uint64_t)scaled(IDLE_MILLIS));
        return 0;
    }
    // Everything else that needs this thread (a captured change, a pause, a stop) ends the wait.
    int wait = QUIET_WAIT_MILLIS;
    if (!m_held.empty())
        wait = (int)std::max<int64_t>(1, std::min<int64_t>(wait, heldDeadline() - MonotonicClock::millis()));
    return session->receiveScreenPacket(out, wait);
}

void ProviderScreenChannel::onPacket(const unsigned char* packet, int length)
{
    uint8_t type = 0;
    if (!PresenterMessages::readScreenRequest(packet, length, type, m_requestId))
        return;
    if (type == REQ_SCREEN_UPDATE && mayHold() && (m_watching || watch())) {
        m_held.push_back(HeldRequest{m_requestId, MonotonicClock::millis()});
        m_heldCount = (int)m_held.size();
        return;
    }
    if (type == REQ_FULL_SCREEN)
        onGetScreen();
    else
        onGetUpdates();
    // A capture asked for this request and not taken (a pause came between) serves no other.
    if (producer)
        producer->dropAhead();
}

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
    session->recorder.load()->onScreenData(packet->data.data(), packet->data.size(), 0);
    session->screenChannel.enqueue(packet);
}

void ProviderScreenChannel::sendStatus(bool pausedStatus)
{
    m_holdable = false;
    String text(pausedStatus ? "0" : "1");
    if (pausedStatus)
        text.append(toHexUnicode(m_owner->pauseText()));
    // The text goes with its zero byte.
    sendData(RESP_SCREEN_STATUS, text.c_str(), text.length() + 1);
}

VideoFrame* ProviderScreenChannel::takePicture(Array<GridEncoder::ChangedRegion>* regions, const char* caller)
{
    if (!producer)
        return nullptr;
    VideoFrame* captured = nullptr;
    try {
        captured = m_answer != Answer::CAPTURE && regions
                       ? producer->watchedFrame()
                       : producer->captureScreen(regions, regions ? m_owner->getZoomPercent() : 0);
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
    if (!whole && m_filterRects.size() > 0) {
        // What the filter paints changed: the whole picture is taken afresh and painted again.
        producer->copyFrame(captured, m_frame);
        filter(nullptr, caller);
        whole = true;
    }
    m_painting = m_filterRects.size() > 0;
    const int zoom = m_owner->getZoomPercent();
    if (whole || zoom != 100) {
        // An empty list has the encoder examine every box.
        changedRegions.setSize(0);
    } else if (changedRegions.size() == 0) {
        // A list of one empty rectangle has it examine none: the answer is an empty update.
        changedRegions.add(GridEncoder::ChangedRegion{0, 0, 0, 0});
    }
    if (zoom != 100) {
        const int width = std::max(1, zoom * m_frame.width / 100);
        const int height = std::max(1, zoom * m_frame.height / 100);
        m_zoomed.setPixels(m_frame.pixels.data(), m_frame.width, m_frame.height);
        m_zoomed.resize(width, height);
        picture = &m_zoomed;
    }
    return picture;
}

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
    m_headerBuffer[4] = (char)(255 - quality * 255 / 100);
    m_headerBuffer[5] = (char)m_owner->getZoomPercent();
    fullScreenNeeded = false;
    try {
        sendData(RESP_SCREEN_INFO, m_headerBuffer.data(), HEADER_SIZE);
    } catch (...) {
        log("ProviderScreenChannel::onGetScreen() calling sendData() : C Exception caught");
    }
    encoder.boxGrid().fill(NEVER_MATCHES);
    try {
        encodeAndSendScreen(*picture);
    } catch (...) {
        log("ProviderScreenChannel::onGetScreen() calling encodeAndSendScreen() : C Exception caught");
    }
}

void ProviderScreenChannel::onGetUpdates()
{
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
    encoder.progressive = progressive;
    encoder.setChangedRegions(&changedRegions);
    encoder.encode(picture, 0, 0, picture.width, picture.height);
    m_holdable = !m_painting && !encoder.isEmpty();
}

void ProviderScreenChannel::onEncodeStart()
{
    m_partSent = false;
}

void ProviderScreenChannel::onEncodePartial(const unsigned char* data, int length)
{
    sendData(m_partSent ? RESP_SCREEN_NEXT_PART : RESP_SCREEN_FIRST_PART, data, length);
    m_partSent = true;
}

void ProviderScreenChannel::onEncodeFinished(const unsigned char* data, int length)
{
    if (m_answer == Answer::CHANGED && !m_partSent && encoder.changedBoxes() == 0) {
        m_unsent = true;
        return;
    }
    sendData(m_partSent ? RESP_SCREEN_LAST_PART : RESP_SCREEN_DATA, data, length);
    m_partSent = true;
}
