#include "screenshare/ViewerCommunicator.h"

#include "base/MonotonicClock.h"

#include "base/String.h"
#include "codec/IViewerView.h"

#include <chrono>
#include <cstdarg>

namespace {

uint32_t bigEndian32(const char* data)
{
    const unsigned char* p = (const unsigned char*)data;
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

} // namespace


ViewerCommunicator::IEventListener& ViewerCommunicator::nullListener()
{
    static NullEventListener instance;
    return instance;
}

ViewerCommunicator::ViewerCommunicator()
    : log(nullptr),
      m_session(nullptr),
      m_screenChannel(this),
      m_controlChannel(this),
      m_screenPaused(false),
      m_view(nullptr),
      m_leftSession(false),
      m_listener(&nullListener()),
      m_ownParticipantId(0),
      m_remoteControlActive(false),
      m_presenterId(0),
      m_threadsStarted(false)
{
}

ViewerCommunicator::~ViewerCommunicator()
{
    stopThreads(true);
    clearInputQueue();
}

void ViewerCommunicator::logPrefixed(const char* prefix, const char* format, va_list args)
{
    if (!log || !log->isEnabled())
        return;
    log->writePrefixed(prefix, format, args);
}

void ViewerCommunicator::logLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logPrefixed("VIEWER: ", format, args);
    va_end(args);
}

int ViewerCommunicator::scaled(int ms) const
{
    SessionCommunicator* session = m_session.load();
    return MonotonicClock::scaled(ms, session ? session->timeScale.load() : 1.0);
}

void ViewerCommunicator::setEventListener(IEventListener* listener)
{
    m_listener = listener ? listener : &nullListener();
    m_listener->communicator = this;
}

void ViewerCommunicator::setViewerView(IViewerView* view)
{
    IViewerView* old = m_view.load();
    if (old == view)
        return;
    if (m_screenChannel.state() != RelayChannelThread::IDLE || m_controlChannel.state() != RelayChannelThread::IDLE) {
        logLine("view changed during a relay, relays stopped");
        m_controlChannel.stopRelay(true);
        m_screenChannel.stopRelay();
    }
    {
        std::lock_guard<std::mutex> hold(m_viewLock);
        m_view.store(view);
        m_screenChannel.decoder.listener = view;
    }
    if (old && old->communicator == this)
        old->linkCommunicator(nullptr);
    if (view)
        view->linkCommunicator(this);
}

void ViewerCommunicator::startThreads()
{
    m_controlChannel.initialize();
    m_screenChannel.initialize();
    m_controlChannel.start();
    m_screenChannel.start();
    m_threadsStarted = true;
}

void ViewerCommunicator::stopThreads(bool wait)
{
    if (!m_threadsStarted)
        return;
    m_controlChannel.stop(wait);
    m_screenChannel.stop(wait);
    m_leftSession.store(true);
}

void ViewerCommunicator::copySessionIdentity()
{
    SessionCommunicator* session = m_session.load();
    if (!session)
        return;
    setScreenName(session->screenName);
    m_ownParticipantId.store(session->partyId.load());
}

void ViewerCommunicator::attachSession(SessionCommunicator* session)
{
    logLine("attachSession");
    if (IViewerView* view = m_view.load())
        view->resetView();
    m_session.store(session);
    session->setCallbackListener(this);
    copySessionIdentity();
    // Viewing from inside a session (a presenter that handed the role on, or that the server
    // replaced): the presenter may have been named while another listener was attached.
    if (session->state() == CS_RELAY)
        m_presenterId.store(session->presenterId.load());
    setRemoteControlActive(false);
    std::lock_guard<std::mutex> hold(m_attachLock);
    // Attached before a create or join (the session idle), the relays are that session's.
    m_attachedSession = session->state() == CS_IDLE ? session->requestedSessions() + 1 : session->requestedSessions();
    m_leftSession.store(false);
    m_controlChannel.startRelay();
    m_screenChannel.startRelay();
}

void ViewerCommunicator::detachSession()
{
    logLine("detachSession");
    m_controlChannel.stopRelay(true);
    m_screenChannel.stopRelay();
    setRemoteControlActive(false);
    m_leftSession.store(true);
    // The next viewing learns its presenter afresh; its first poll is the channel's own.
    m_presenterId.store(0);
}

void ViewerCommunicator::sendLeaveSession()
{
    logLine("sendLeaveSession");
    m_remoteControlActive.store(false);
    sendShortControl(SessionCommunicator::LEAVE);
}

void ViewerCommunicator::stopRemoteControl()
{
    m_controlChannel.stopRemoteControl();
}

void ViewerCommunicator::sendExtendedControl(int subType, int receiverId, const char* data, int length)
{
    SessionCommunicator* session = m_session.load();
    if (!session)
        return;
    if (subType == CURSOR_REQUEST && data && length >= 4) {
        std::lock_guard<std::mutex> hold(m_cursorLock);
        if ((int)m_cursorRequests.size() >= MAX_CURSOR_REQUESTS)
            m_cursorRequests.pop_front();
        m_cursorRequests.push_back(bigEndian32(data));
    }
    session->sendExtendedControl(subType, receiverId, data, length);
}

bool ViewerCommunicator::takeCursorRequest(uint32_t cursorId)
{
    std::lock_guard<std::mutex> hold(m_cursorLock);
    for (auto it = m_cursorRequests.begin(); it != m_cursorRequests.end(); ++it)
        if (*it == cursorId) {
            m_cursorRequests.erase(it);
            return true;
        }
    return false;
}

void ViewerCommunicator::setScreenName(const QString& name)
{
    std::lock_guard<std::mutex> hold(m_nameLock);
    m_displayName = name;
}

QString ViewerCommunicator::displayName() const
{
    std::lock_guard<std::mutex> hold(m_nameLock);
    return m_displayName;
}

bool ViewerCommunicator::isInSession() const
{
    SessionCommunicator* session = m_session.load();
    if (!session)
        return false;
    const int state = session->state();
    return state == CS_RELAY || state == CS_LEAVING_SESSION;
}

void ViewerCommunicator::forceFullScreen()
{
    m_screenChannel.setFullPending();
}

bool ViewerCommunicator::screenChannelStopping() const
{
    // A start asked while the relay runs ends its stream too, and its caller waits for this thread.
    return m_screenChannel.state() != RelayChannelThread::WORKING;
}

void ViewerCommunicator::sendViewerClick(int x, int y)
{
    m_controlChannel.sendViewerClick(QPoint(x, y), -1);
}

void ViewerCommunicator::onCloseRequest()
{
    m_listener->onCloseRequested();
}

void ViewerCommunicator::onFilesDropped(const QStringList& paths)
{
    Array<QString> files;
    for (const QString& path : paths)
        files.add(path);
    m_listener->onFilesDropped(files);
}

void ViewerCommunicator::queueInputEvent(const ControlEvent& event)
{
    if (m_screenPaused.load())
        return;
    {
        // The flag is read under the lock that ending control takes, so no event queued while
        // control ends outlives it.
        std::lock_guard<std::mutex> hold(m_inputLock);
        if (!m_remoteControlActive.load() || (int)m_inputQueue.size() >= MAX_QUEUED_EVENTS)
            return;
        m_inputQueue.push_back(new ControlEvent(event));
    }
    m_inputQueued.notify_all();
}

void ViewerCommunicator::waitForInput(int ms)
{
    std::unique_lock<std::mutex> hold(m_inputLock);
    m_inputQueued.wait_for(hold, std::chrono::milliseconds(ms), [&] { return !m_inputQueue.empty(); });
}

int ViewerCommunicator::takeInputEvents(Array<ControlEvent*>& out, int maximum)
{
    std::lock_guard<std::mutex> hold(m_inputLock);
    out.setSize(0);
    while (out.size() < maximum && !m_inputQueue.empty()) {
        ControlEvent* event = m_inputQueue.front();
        m_inputQueue.pop_front();
        if (event)
            out.add(event);
    }
    return out.size();
}

void ViewerCommunicator::clearInputQueue()
{
    std::lock_guard<std::mutex> hold(m_inputLock);
    deleteQueuedInput();
}

void ViewerCommunicator::deleteQueuedInput()
{
    for (ControlEvent* event : m_inputQueue)
        delete event;
    m_inputQueue.clear();
}

void ViewerCommunicator::setRemoteControlActive(bool active)
{
    std::lock_guard<std::mutex> hold(m_inputLock);
    m_remoteControlActive.store(active);
    deleteQueuedInput();
}

int ViewerCommunicator::queuedInputEvents()
{
    std::lock_guard<std::mutex> hold(m_inputLock);
    return (int)m_inputQueue.size();
}

void ViewerCommunicator::sendShortControl(uint8_t type)
{
    const char packet[2] = {(char)type, 0x01};
    sendControlPacket(packet, 2);
}

void ViewerCommunicator::sendControlPacket(const char* data, int length)
{
    SessionCommunicator* session = m_session.load();
    if (!session)
        return;
    session->recorder.load()->onControlData(data, length, 0);
    session->controlChannel.enqueue(new QueuedPacket(data, length));
}

void ViewerCommunicator::sendScreenPacket(const char* data, int length)
{
    SessionCommunicator* session = m_session.load();
    if (!session)
        return;
    session->recorder.load()->onScreenData(data, length, 0);
    session->screenChannel.enqueue(new QueuedPacket(data, length));
}

// ---- Session callbacks ----

// A creator who views is attached before the server gives its id; without the copy here a
// grant naming it would not be taken.
void ViewerCommunicator::onSessionCreated(const char* sessionKey, int maxSessionTime, int maxIdleTime)
{
    copySessionIdentity();
    m_listener->onSessionCreated(sessionKey, maxSessionTime, maxIdleTime);
}
void ViewerCommunicator::onSessionJoined()
{
    copySessionIdentity();
    m_listener->onSessionJoined();
}
void ViewerCommunicator::onSessionLeft()
{
    {
        std::lock_guard<std::mutex> hold(m_attachLock);
        SessionCommunicator* session = m_session.load();
        // The session left (none when no session was carried: the report is the attached one's).
        const int left = session ? session->carriedSession() : 0;
        if (left > 0 && m_attachedSession > left) {
            // A create or join asked for after the session was closed has attached already: the
            // relays are the new session's.
            logLine("onSessionLeft: the relays stay, they are the next session's");
        } else {
            m_controlChannel.stopRelay(false);
            m_screenChannel.stopRelay();
            m_leftSession.store(true);
        }
    }
    m_listener->onSessionLeft();
}
void ViewerCommunicator::onSessionEnded()
{
    m_leftSession.store(true);
    m_listener->onSessionEnded();
}
void ViewerCommunicator::onExtendedMessage(int senderId, int subType, const char* data, int length)
{
    // A cursor image is taken from the presenter only, as the answer to one of our requests, so
    // that nobody can fill the view's cursor store with images it never asked for.
    if (subType == CURSOR_IMAGE && senderId == m_presenterId.load() && data && length > 4) {
        const uint32_t cursorId = bigEndian32(data);
        std::lock_guard<std::mutex> hold(m_viewLock);
        IViewerView* view = m_view.load();
        if (view && takeCursorRequest(cursorId))
            view->setCursorImage((int)cursorId, data + 4, length - 4);
    }
    m_listener->onExtendedMessage(senderId, subType, data, length);
}
void ViewerCommunicator::onPresenterInfo(int id, bool flag)
{
    m_presenterId.store(id);
    if (flag)
        setRemoteControlActive(false);
    m_listener->onPresenterInfo(id, flag);
    std::lock_guard<std::mutex> hold(m_viewLock);
    if (IViewerView* view = m_view.load())
        view->setPresenterId(id, flag);
}
void ViewerCommunicator::onPresenterStarted()
{
    // The pointer is polled one request at a time, and the request out at a hand-over reached a
    // client that was not presenting yet (the server names the new presenter before it has
    // started), so nobody answers it. Its start is the first moment a request is answered.
    if (m_controlChannel.state() == RelayChannelThread::WORKING) {
        logLine("Presenter started. Force new REQ_MOUSE_INFO");
        sendShortControl(ScreenControlMessages::REQ_MOUSE_INFO);
    }
    m_listener->onPresenterStarted();
}
void ViewerCommunicator::onReleasePresenter()
{
    sendShortControl(SessionCommunicator::PRESENTER_RELEASED);
    m_listener->onReleasePresenter();
}
