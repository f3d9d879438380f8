/*
 * Joins a session to the presenter's control and screen channels. attachSession registers this
 * object for the session's callbacks and starts both relays; the callbacks then update the
 * channels where needed and are passed on to the event listener. Control packets go the other way,
 * through sendControl to the recorder and the session's queue. Granting and stopping remote
 * control also set a hotkey request on the control channel, and a take-back hotkey comes back
 * through onHotkeyPressed to end the control.
 */
#include "screenshare/ProviderCommunicator.h"

#include "base/MonotonicClock.h"

#include "screenshare/ViewerClickPointer.h"

#include "base/Log.h"

#include <QtGlobal>

#include <cstring>

// Stands in whenever no listener is set, so m_listener is never null and callbacks are forwarded
// without a test.
ProviderCommunicatorNullEventListener g_nullProviderEventListener;

// The event's object is owned by whoever receives it. This default shows nothing and only disposes
// of it, so an override must free it or pass it to handleGuiEvent, never both that and this
// default.
void ProviderCommunicator::EventListener::onGuiEvent(int type, void* object)
{
    if (type == GUI_VIEWER_CLICK)
        delete static_cast<ViewerClick*>(object);
    else if (type == GUI_DELETE_POINTER)
        // Possibly not the GUI thread: the window goes there to be deleted.
        static_cast<ViewerClickPointer*>(object)->deleteLater();
}

ProviderCommunicator::ProviderCommunicator()
    : timeScale(1.0), inputWindowScale(1.0), viewerPointerAllowed(true), paused(false), m_log(nullptr),
      m_listener(&g_nullProviderEventListener), session(nullptr), controlChannel(this), screenChannel(this),
      zoomPercent(100), m_switching(false)
{
    // Keep these three in step with onHotkeyPressed: a combination missing here is not grabbed,
    // and one missing there is ignored.
    hotkeyHandler.addShortcut(Qt::ControlModifier, Qt::Key_Escape);
    hotkeyHandler.addShortcut(Qt::ControlModifier, Qt::Key_F12);
    hotkeyHandler.addShortcut(Qt::AltModifier, Qt::Key_F10);
}

ProviderCommunicator::~ProviderCommunicator()
{
    hotkeyHandler.stopHandling();
    // Clears the static listener only while it is still this object; one registered since by
    // another communicator stays.
    HotkeyHandler::HotkeyListener* self = this;
    HotkeyHandler::m_eventListener.compare_exchange_strong(self, nullptr);
}

int ProviderCommunicator::scaled(int ms) const
{
    return MonotonicClock::scaled(ms, timeScale.load());
}

int ProviderCommunicator::inputWindow() const
{
    return MonotonicClock::scaled(RemoteControlPlayer::INPUT_WINDOW_MILLIS, inputWindowScale.load());
}

void ProviderCommunicator::logPrefixed(const char* prefix, const char* format, va_list args)
{
    if (m_log && m_log->isEnabled())
        m_log->writePrefixed(prefix, format, args);
}

void ProviderCommunicator::logf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logPrefixed("PRESENTER: ", format, args);
    va_end(args);
}

void ProviderCommunicator::setEventListener(EventListener* listener)
{
    m_listener = listener ? listener : &g_nullProviderEventListener;
}

void ProviderCommunicator::setPauseText(const QString& text)
{
    // A QString object may not be read while another thread assigns it, so both sides take the
    // lock and the getter returns a copy.
    std::lock_guard<std::mutex> hold(m_pauseTextLock);
    m_pauseText = text;
}

QString ProviderCommunicator::pauseText()
{
    std::lock_guard<std::mutex> hold(m_pauseTextLock);
    return m_pauseText;
}

bool ProviderCommunicator::setZoomPercent(int percent)
{
    // 0 would divide by zero when clicks are mapped back; the header carries one byte.
    if (percent < MIN_ZOOM || percent > MAX_ZOOM) {
        logf("setZoomPercent(%d) refused: outside %d to %d", percent, MIN_ZOOM, MAX_ZOOM);
        return false;
    }
    // exchange gives the old value, so only a real change costs a full screen: 100 to 50 asks for
    // one, 100 to 100 does not.
    if (zoomPercent.exchange(percent) != percent)
        screenChannel.fullScreenNeeded = true;
    return true;
}

void ProviderCommunicator::attachSession(SessionCommunicator* communicator)
{
    // A call that arrives while another attach or detach is under way is dropped, not postponed;
    // the caller gets no result and must repeat it later.
    if (m_switching) {
        logf("attachSession ignored: an attach or detach is still waiting for its channels");
        return;
    }
    m_switching = true;
    logf("attachSession");
    // Set before the callbacks and relays start, since sendControl and several callbacks read it.
    session = communicator;
    communicator->setCallbackListener(this);
    controlChannel.startRelay();
    screenChannel.startRelay();
    m_switching = false;
}

void ProviderCommunicator::detachSession()
{
    if (m_switching) {
        logf("detachSession ignored: an attach or detach is still waiting for its channels");
        return;
    }
    m_switching = true;
    logf("detachSession");
    controlChannel.stopRelay(true);
    screenChannel.stopRelay();
    m_switching = false;
}

void ProviderCommunicator::sendControl(const char* payload, int length)
{
    // Read once, so that the test and both uses see the same session. Without one the packet is
    // silently dropped.
    SessionCommunicator* s = session;
    if (!s)
        return;
    s->recorder.load()->onControlData(payload, length, 0);
    s->controlChannel.enqueue(new QueuedPacket(payload, length));
}

void ProviderCommunicator::sendExtendedControl(int subType, int receiver, const char* data, int length)
{
    if (SessionCommunicator* s = session)
        s->sendExtendedControl(subType, receiver, data, length);
}

void ProviderCommunicator::grantRemoteControl(int participantId)
{
    controlChannel.startRemoteControl(participantId);
    // Asks for the hotkeys only if somebody holds control after the call, so a grant that did not
    // take effect leaves the keyboard alone.
    if (controlChannel.remoteControlHolder() != 0)
        controlChannel.hotkeyRequest = ProviderControlChannel::HOTKEYS_START;
}

void ProviderCommunicator::stopRemoteControl()
{
    controlChannel.stopRemoteControl();
    controlChannel.hotkeyRequest = ProviderControlChannel::HOTKEYS_STOP;
}

void ProviderCommunicator::denyRemoteControl(int participantId)
{
    controlChannel.denyRemoteControl(participantId);
}

// Acts on the event and frees its object, so call it once per event. It must run on the GUI
// thread, because it hides and deletes the pointer window directly instead of through deleteLater.
void ProviderCommunicator::handleGuiEvent(int type, void* object)
{
    if (type == GUI_VIEWER_CLICK) {
        ViewerClick* click = static_cast<ViewerClick*>(object);
        controlChannel.clicks.showClick(click->x, click->y, click->participantId, click->name);
        delete click;
    } else if (type == GUI_DELETE_POINTER) {
        ViewerClickPointer* pointer = static_cast<ViewerClickPointer*>(object);
        pointer->hide();
        delete pointer;
    }
}

void ProviderCommunicator::onHotkeyPressed(quint32 modifiers, quint32 key)
{
    // The hotkey filter reports other key presses too, so the combination is checked again.
    // Modifiers must match exactly: Control+Shift+F12 does nothing.
    const bool takeBack = (modifiers == Qt::ControlModifier && (key == Qt::Key_Escape || key == Qt::Key_F12))
                          || (modifiers == Qt::AltModifier && key == Qt::Key_F10);
    if (!takeBack || controlChannel.remoteControlHolder() == 0)
        return;
    // Control is ended before the listener hears of it. With no holder the method has already
    // returned, so no notice is sent for nothing.
    stopRemoteControl();
    m_listener.load()->onRemoteControlStopped();
}

void ProviderCommunicator::onConnectionLost()
{
    m_listener.load()->onConnectionLost();
    // Asks for a full screen, so that later pictures need not build on ones lost with the
    // connection.
    screenChannel.fullScreenNeeded = true;
}

void ProviderCommunicator::onSessionLeft()
{
    // Both relays are told to stop before the listener is notified. Unlike detachSession, this
    // does not look at m_switching.
    controlChannel.stopRelay(false);
    screenChannel.stopRelay();
    m_listener.load()->onSessionLeft();
}

void ProviderCommunicator::onSessionEnded()
{
    controlChannel.player.releaseKeys();
    m_listener.load()->onSessionEnded();
}

void ProviderCommunicator::onExtendedMessage(int senderId, int subType, const char* data, int length)
{
    // Subtypes from 0xE0 up go to the control channel as well as the listener; 0xDF and below
    // reach the listener alone.
    if (subType >= 0xE0)
        controlChannel.onExtendedMessage(senderId, subType, data, length);
    m_listener.load()->onExtendedMessage(senderId, subType, data, length);
}

void ProviderCommunicator::onParticipantLeft(const QString& name, int id, bool flag)
{
    // The participant's clicks are removed first, while id and name are at hand; the listener is
    // told afterwards.
    controlChannel.clicks.removeParticipant(id, name);
    m_listener.load()->onParticipantLeft(name, id, flag);
}

void ProviderCommunicator::onBecomePresenterRequest(int senderId, const QString& name, bool remoteControl)
{
    // Only one presenter: the request is always declined, code 1.
    if (SessionCommunicator* s = session)
        s->sendBecomePresenterDenied(1, "Already presenter");
    // The listener is told even though the request has been declined, and also when there is no
    // session to answer through.
    m_listener.load()->onBecomePresenterRequest(senderId, name, remoteControl);
}

void ProviderCommunicator::onSetPresenter()
{
    static const char presentingStarted[2] = {0x4D, 0x01};
    // Queued before the listener is told, so anything the listener sends in response through
    // sendControl comes after it.
    sendControl(presentingStarted, 2);
    m_listener.load()->onSetPresenter();
}

