// The viewer's side of a session: attached to the program's SessionCommunicator as its callback
// listener, it passes every session callback on to the application's IEventListener and owns the
// two viewer threads, ViewerScreenChannel and ViewerControlChannel.
//
// Threads: the controller sets it up, attaches and detaches on the GUI thread; the viewer window
// queues input and sends leaves and clicks there. Session callbacks arrive on the session
// communicator's thread, and listener slots 33 and 43-50 on the channel threads, so listeners
// hand GUI work on themselves. The view is called on the screen thread (pictures, overlays), the
// control thread (moveCursor) and the session thread (setPresenterId, setCursorImage), and by
// attachSession on the GUI thread (resetView). The input queue is only touched under the input lock; the paused
// and remote-control flags and the session pointer are atomics. Nothing reports an error: input
// that cannot be queued is dropped, and sends before the first attach send nothing.
#pragma once

#include "screenshare/ControlEvent.h"
#include "screenshare/IFullScreenSource.h"
#include "screenshare/IViewerCommunicator.h"
#include "screenshare/ViewerControlChannel.h"
#include "screenshare/ViewerScreenChannel.h"

#include "base/Array.h"
#include "base/Log.h"
#include "session/SessionCallbackForwarder.h"
#include "session/SessionCommunicator.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

class IViewerView;

class ViewerCommunicator : public SessionCallbackForwarder,
                           public IViewerCommunicator,
                           public IFullScreenSource {
public:
    // The session callbacks (slots 2-42) and the viewer's own slots. Slots 43-47 must be
    // implemented; 48-51 default to nothing.
    class IEventListener : public SessionCommunicator::CallbackListener {
    public:
        IEventListener() : communicator(nullptr) {}
        // first: the first picture since the screen channel started working.
        virtual void onScreenReceived(bool first) = 0;
        virtual void onCloseRequested() = 0;
        virtual void onRemoteControlGranted() = 0;
        virtual void onRemoteControlDisabled() = 0;
        virtual void onRemoteControlDenied() = 0;
        virtual void onControlMessage51(int, int) {}
        virtual void onControlMessage52(int, uint8_t, const char*) {}
        virtual void onControlMessage54(int) {}
        virtual void onFilesDropped(const Array<QString>& /*paths*/) {}

        // Filled by setEventListener.
        ViewerCommunicator* communicator;
    };

    class NullEventListener;
    static IEventListener& nullListener();

    static constexpr int MAX_QUEUED_EVENTS = 10000;
    static constexpr int MAX_CURSOR_REQUESTS = 64;
    static constexpr uint8_t CURSOR_REQUEST = 0xE0;
    static constexpr uint8_t CURSOR_IMAGE = 0xE1;

    ViewerCommunicator();
    ~ViewerCommunicator() override;

    // Set-up, GUI thread, in this order: the log, setEventListener, setViewerView, startThreads.
    Log* log;
    void setEventListener(IEventListener* listener);
    // Links view and communicator both ways (IViewerView::linkCommunicator) and unlinks the view
    // before. A view changed while a relay runs stops both relays first, since their threads call
    // it; session-thread calls are made under the view lock, so once this returns the old view is
    // called no more and may go. The window calls it with null from its destructor.
    void setViewerView(IViewerView* view);
    void startThreads();
    void stopThreads(bool wait);

    void attachSession(SessionCommunicator* session);
    void detachSession();
    void sendLeaveSession() override;
    void stopRemoteControl();
    void sendExtendedControl(int subType, int receiverId, const char* data, int length) override;
    void setScreenName(const QString& name);
    QString displayName() const;
    int ownParticipantId() const { return m_ownParticipantId.load(); }
    bool isInSession() const override;
    bool isScreenPaused() const override { return m_screenPaused.load(); }
    void setScreenPaused(bool paused) { m_screenPaused.store(paused); }
    bool isRemoteControlActive() const override { return m_remoteControlActive.load(); }
    // Starting or ending control empties the input queue in the same step.
    void setRemoteControlActive(bool active);
    // Any thread: the screen channel's next request asks for a full screen.
    void forceFullScreen() override;

    // IViewerCommunicator, for the window. Stopping: whenever the screen channel is not relaying
    // (stopped, stopping, or asked to start a new relay).
    // Left: after the session left or ended, a detach, or the threads were stopped.
    bool screenChannelStopping() const override;
    bool hasLeftSession() const override { return m_leftSession.load(); }
    void sendViewerClick(int x, int y) override;
    void onCloseRequest() override;
    void onFilesDropped(const QStringList& paths) override;

    // GUI thread: a copy of the event is queued while remote control is active, the picture is
    // not paused and fewer than MAX_QUEUED_EVENTS wait; otherwise it is dropped.
    void queueInputEvent(const ControlEvent& event) override;
    // Moves up to maximum events, oldest first, into out (emptied first); the caller owns them.
    int takeInputEvents(Array<ControlEvent*>& out, int maximum);
    void clearInputQueue();
    int queuedInputEvents();
    // The control thread's pauses: at most ms, over as soon as input is queued, so that input
    // never waits out a pause meant for idle polling.
    void waitForInput(int ms);

    // [type][0x01], recorded and queued on CONTROL; the two packet paths record, then queue.
    void sendShortControl(uint8_t type);
    void sendControlPacket(const char* data, int length);
    void sendScreenPacket(const char* data, int length);

    // "VIEWER: " lines (the channels pass their own prefixes); nothing is formatted without a
    // log that is on.
    void logLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void logPrefixed(const char* prefix, const char* format, va_list args);
    // Real-time waits scaled by the attached session's timeScale test hook.
    int scaled(int ms) const;

    SessionCommunicator* session() const { return m_session.load(); }
    IViewerView* view() const { return m_view.load(); }
    IEventListener* listener() const { return m_listener; }
    ViewerScreenChannel& screenChannel() { return m_screenChannel; }
    ViewerControlChannel& controlChannel() { return m_controlChannel; }

    // The session callbacks it acts on before forwarding them to the listener; the rest go straight
    // through.
    void onSessionCreated(const char* sessionKey, int maxSessionTime, int maxIdleTime) override;
    void onSessionJoined() override;
    void onSessionLeft() override;
    void onSessionEnded() override;
    void onExtendedMessage(int senderId, int subType, const char* data, int length) override;
    void onPresenterInfo(int id, bool flag) override;
    void onPresenterStarted() override;
    void onReleasePresenter() override;

protected:
    SessionCommunicator::CallbackListener* forwardTarget() const override { return m_listener; }

private:
    friend class ViewerPacketProbe; // the fuzz targets hand packets in without the threads
    ViewerCommunicator(const ViewerCommunicator&) = delete;
    ViewerCommunicator& operator=(const ViewerCommunicator&) = delete;

    void copySessionIdentity();
    // Whether an image for the id was asked for; the request is then answered.
    bool takeCursorRequest(uint32_t cursorId);
    // With m_inputLock held.
    void deleteQueuedInput();

    std::atomic<SessionCommunicator*> m_session;
    ViewerScreenChannel m_screenChannel;
    ViewerControlChannel m_controlChannel;
    std::atomic<bool> m_screenPaused;
    std::atomic<IViewerView*> m_view;
    // Held by the session thread's view calls and by setViewerView.
    std::mutex m_viewLock;
    std::atomic<bool> m_leftSession;
    // Held by attachSession while it starts the relays and by onSessionLeft while it decides
    // whether to stop them, so that a leave reported late never stops the relays of a newer
    // session: m_attachedSession is the session (SessionCommunicator::requestedSessions) the
    // relays were started for.
    std::mutex m_attachLock;
    int m_attachedSession = 0;
    IEventListener* m_listener;
    mutable std::mutex m_nameLock;
    QString m_displayName;
    std::atomic<int> m_ownParticipantId;
    std::mutex m_inputLock;
    std::condition_variable m_inputQueued;
    std::deque<ControlEvent*> m_inputQueue;
    std::atomic<bool> m_remoteControlActive;
    // The id of the presenter last announced; cursor images are taken from it only, and only
    // for ids asked of it (sub-type 0xE0) and not yet answered, at most MAX_CURSOR_REQUESTS.
    std::atomic<int> m_presenterId;
    std::mutex m_cursorLock;
    std::deque<uint32_t> m_cursorRequests;
    bool m_threadsStarted;
};

// Does nothing in every slot; the listener until the application sets its own. Tests derive
// from it to record the few slots they watch.
class ViewerCommunicator::NullEventListener : public ViewerCommunicator::IEventListener {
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
    void onProxyAuthenticationRequired(const char*, int, int, char* user, int, char*, int) override
    {
        if (user)
            user[0] = 0;
    }
    void onProxyNtlmAuthenticationRequired(const char*, int, int, char* user, int, char*, int, char*, int) override
    {
        if (user)
            user[0] = 0;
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
    void onScreenReceived(bool) override {}
    void onCloseRequested() override {}
    void onRemoteControlGranted() override {}
    void onRemoteControlDisabled() override {}
    void onRemoteControlDenied() override {}
};
