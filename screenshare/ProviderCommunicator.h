// The presenter side of a session: while the local user presents it is the session
// communicator's callback listener. It reacts to a few callbacks itself (stopping its channels,
// releasing keys, refusing a request to become presenter, answering cursor-image requests) and
// forwards every callback, slot for slot, to its EventListener, which adds the presenter's own
// notifications.
//
// One instance, made on the GUI thread at program start. The controller sets the producer, the
// listener and the log, starts both channel threads once (they idle), then calls attachSession
// and detachSession on the GUI thread. Callbacks arrive on the session communicator's thread.
// paused, viewerPointerAllowed and zoomPercent are written on the GUI thread and read by the
// channel threads: atomics. The pause text is guarded by its own mutex.
#pragma once

#include "screenshare/HotkeyHandler.h"
#include "screenshare/IFullScreenSource.h"
#include "screenshare/PresenterMessages.h"
#include "screenshare/ProviderControlChannel.h"
#include "screenshare/ProviderScreenChannel.h"

#include "base/Array.h"
#include "session/SessionCallbackForwarder.h"
#include "session/SessionCommunicator.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>
#include <cstdarg>
#include <mutex>

class IScreenProducer;
class Log;
class VideoFrame;

class ProviderCommunicator : public HotkeyHandler::HotkeyListener,
                             public SessionCallbackForwarder,
                             public IFullScreenSource {
public:
    // The controller's side. Slots 2 to 42 are the session callbacks; the presenter's own follow.
    class EventListener : public SessionCommunicator::CallbackListener {
    public:
        // Screen channel thread, before encoding: may paint into the frame (a private copy) and
        // report the rectangles it changed.
        virtual void onFilterScreen(VideoFrame* /*frame*/, Array<QRect>* /*changed*/) {}
        // The same for a frame that keeps what the previous call painted outside areas (null: the
        // whole frame holds fresh pixels): paints only within areas, and reports in changed where
        // its painting differs from the previous outgoing picture, which the channel then takes
        // afresh and has painted again. The default paints all over.
        virtual void onFilterScreenWithin(VideoFrame* frame, Array<QRect>* changed, const Array<QRect>* /*areas*/)
        {
            onFilterScreen(frame, changed);
        }
        // Control channel thread, before every played event but pointer moves: false drops it.
        virtual bool onRemoteInputEvent(int /*x*/, int /*y*/) { return true; }
        virtual void onOwnWindowAdded(unsigned long /*window*/) {}
        virtual void onOwnWindowRemoved(unsigned long /*window*/) {}
        // Screen channel thread, after a paused status went out.
        virtual void onPausedScreenSent() {}
        virtual void onSpareNotice1() = 0;
        virtual void onRemoteControlStopped() = 0;
        virtual void onRemoteControlRequested(int participantId) = 0;
        virtual void onSpareNotice2() = 0;
        // Work for the GUI thread; ownership of object passes. The default frees what it knows.
        virtual void onGuiEvent(int type, void* object);
    };

    // GUI hand-over types of onGuiEvent / handleGuiEvent.
    enum GuiEventType { GUI_VIEWER_CLICK = 1, GUI_DELETE_POINTER = 2 };

    // The record of GUI_VIEWER_CLICK: captured-picture position, participant and name.
    using ViewerClick = PresenterMessages::ViewerClick;

    static constexpr int MIN_ZOOM = 1;
    static constexpr int MAX_ZOOM = 255;

    ProviderCommunicator();
    ~ProviderCommunicator() override;

    // GUI thread. An attach or detach that arrives while another one waits (stopRelay turns the
    // event loop) is logged and ignored.
    void attachSession(SessionCommunicator* session);
    void detachSession();

    void setScreenProducer(IScreenProducer* producer) { screenChannel.producer = producer; }
    // Null restores the null listener.
    void setEventListener(EventListener* listener);
    EventListener* eventListener() const { return m_listener; }
    void setLog(Log* log) { m_log = log; }
    Log* log() const { return m_log; }
    void setViewerPointerAllowed(bool allowed) { viewerPointerAllowed = allowed; }
    void setPaused(bool on) { paused = on; }
    bool isPaused() const { return paused; }
    // The cursor position when the pause began. Stored before the flag is set, so that a channel
    // thread that sees the flag reads this pause's position, not the last one's.
    void setPausePosition(const QPoint& position)
    {
        m_pausePosition = (int64_t)(((uint64_t)(uint32_t)position.y() << 32) | (uint32_t)position.x());
    }
    QPoint pausePosition() const
    {
        const uint64_t packed = (uint64_t)m_pausePosition.load();
        return QPoint((int)(int32_t)(uint32_t)(packed & 0xffffffffu), (int)(int32_t)(uint32_t)(packed >> 32));
    }
    void setPauseText(const QString& text);
    QString pauseText();
    // Values outside 1 to 255 are refused (false); a new value makes the next update a full screen.
    bool setZoomPercent(int percent);
    int getZoomPercent() const { return zoomPercent; }
    // Any thread; the session recorder asks through it while it waits for a header.
    void forceFullScreen() override { screenChannel.fullScreenNeeded = true; }
    void setInstantScreenBuildup(bool on) { screenChannel.progressive = on; }
    SessionCommunicator* sessionCommunicator() const { return session; }

    // Test hook: every real-time wait of the channels is multiplied by it.
    std::atomic<double> timeScale;
    int scaled(int ms) const;
    // Test hook: the input-active window of mouse information is multiplied by it. Apart from
    // timeScale, which shortens waits: a test wants this window long enough that no loaded
    // machine misses it, or short to see it close.
    std::atomic<double> inputWindowScale;
    // Milliseconds, at least 1.
    int inputWindow() const;

    // "PRESENTER: " lines, and the channels' own prefixes.
    void logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void logPrefixed(const char* prefix, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

    // Queues a CONTROL payload after offering it to the recorder; nothing without a session.
    void sendControl(const char* payload, int length);
    // An extended message (0x28) to one participant.
    void sendExtendedControl(int subType, int receiver, const char* data, int length);

    // GUI thread. Granting also starts hotkey handling (on the control thread), stopping ends it.
    void grantRemoteControl(int participantId);
    void stopRemoteControl();
    void denyRemoteControl(int participantId);
    // GUI thread: the work onGuiEvent handed over. The object is always consumed for types 1 and
    // 2, other types leave it alone.
    void handleGuiEvent(int type, void* object);

    // Ctrl+Escape, Ctrl+F12 and Alt+F10 take control back from a viewer; anything else is ignored.
    void onHotkeyPressed(quint32 modifiers, quint32 key) override;

    // The session callbacks it acts on before forwarding them; the rest go straight through.
    void onConnectionLost() override;
    void onSessionLeft() override;
    void onSessionEnded() override;
    void onExtendedMessage(int senderId, int subType, const char* data, int length) override;
    void onParticipantLeft(const QString& name, int id, bool flag) override;
    void onBecomePresenterRequest(int senderId, const QString& name, bool remoteControl) override;
    void onSetPresenter() override;

    std::atomic<bool> viewerPointerAllowed;
    std::atomic<bool> paused;

protected:
    SessionCommunicator::CallbackListener* forwardTarget() const override { return m_listener.load(); }

private:
    ProviderCommunicator(const ProviderCommunicator&) = delete;
    ProviderCommunicator& operator=(const ProviderCommunicator&) = delete;

    Log* m_log;
    std::atomic<EventListener*> m_listener;
    SessionCommunicator* session;

public:
    ProviderControlChannel controlChannel;
    ProviderScreenChannel screenChannel;

private:
    std::atomic<int> zoomPercent;

public:
    HotkeyHandler hotkeyHandler;

private:
    std::atomic<int64_t> m_pausePosition{0};
    std::mutex m_pauseTextLock;
    QString m_pauseText;
    // GUI thread: an attach or detach is waiting for its channels.
    bool m_switching;
};

// Does nothing; slot 44 answers true and slot 52 frees the object.
class ProviderCommunicatorNullEventListener : public ProviderCommunicator::EventListener {
public:
    void onSessionCreated(const char*, int, int) override {}
    void onSessionNotCreated(int, const char*) override {}
    void onSessionJoined() override {}
    void onJoinFailed(int, const char*) override {}
    void onConnectCancelled() override {}
    void onCreateFailed() override {}
    void onJoinError() override {}
    void onTestingConnection(int) override {}
    void onTestingConnectionCompleted() override {}
    void onTestingConnectionFailed() override {}
    void onStartError(int) override {}
    void onProxyAuthenticationRequired(const char*, int, int, char* user, int userCapacity, char* password,
                                       int passwordCapacity) override
    {
        fillCredential(user, userCapacity, nullptr);
        fillCredential(password, passwordCapacity, nullptr);
    }
    void onProxyNtlmAuthenticationRequired(const char*, int, int, char* user, int userCapacity, char* password,
                                           int passwordCapacity, char* domain, int domainCapacity) override
    {
        fillCredential(user, userCapacity, nullptr);
        fillCredential(password, passwordCapacity, nullptr);
        fillCredential(domain, domainCapacity, nullptr);
    }
    void onProxyUnknownAuthentication(const char*, int, int) override {}
    void onSessionPasswordRequired() override {}
    void onSessionReserved(const char*) override {}
    void onConnectionLost() override {}
    void onSessionReconnected() override {}
    void onReconnectFailed(int, const char*) override {}
    void onDisconnectRequested() override {}
    void onSessionLeft() override {}
    void onSessionEnded() override {}
    void onExtendedMessage(int, int, const char*, int) override {}
    void onModuleMessage(int, int, const char*, int) override {}
    void onParticipantJoined(const QString&, int, bool, const char*) override {}
    void onParticipantLeft(const QString&, int, bool) override {}
    void onParticipantChanged(const QString&, int, bool) override {}
    void onParticipantInfo(const QString&, int, bool, const char*) override {}
    void onOrganizerInfo(int, bool) override {}
    void onPresenterInfo(int, bool) override {}
    void onTimeLimit(int, int) override {}
    void onBecomeOrganizer() override {}
    void onReleasePresenter() override {}
    void onSetPresenter() override {}
    void onPresenterReleased() override {}
    void onPresenterStarted() override {}
    void onPresenterSwitchAborted() override {}
    void onSpareNotice1() override {}
    void onRemoteControlStopped() override {}
    void onRemoteControlRequested(int) override {}
    void onSpareNotice2() override {}
};

extern ProviderCommunicatorNullEventListener g_nullProviderEventListener;
