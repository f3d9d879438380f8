// The controller's side of the presenter communicator: turns every callback into a controller
// event for the GUI thread and judges received module messages by their sender's role.
//
// Threads: the session slots and onModuleMessage run on the session communicator's thread, the
// presenter's own slots on its channel threads. Nothing here touches a widget, the tray or the
// controller's session state; texts and records travel as heap copies that the events own.
// Set-up (GUI thread, before the communicator is attached): setCommunicator, setLog.
#pragma once

#include "controller/ListenerPosts.h"

#include "screenshare/ProviderCommunicator.h"

#include <QImage>
#include <QRect>

#include <atomic>
#include <functional>

class CurtainManager;
class Log;
class WelcomeInfo;

class ProviderEventListener : public ListenerPosts::CommonSessionPosts<ProviderCommunicator::EventListener> {
public:
    // The communicator whose session's announced roles and control holder judge module senders.
    void setCommunicator(ProviderCommunicator* communicator) { m_communicator = communicator; }
    // Where no presenter communicator is set (tests attach the listener straight to a session
    // communicator): the roles as that session announced them, with no control holder. With
    // neither, only the sub-types open to every sender are taken.
    void setSession(SessionCommunicator* session) { m_session = session; }
    void setLog(Log* log) { m_log = log; }

    // What the frame filter paints with, all read on the screen channel thread. Each source must
    // be callable there: the controller's atomics, and its overlay copy made under its lock.
    struct FrameSources {
        CurtainManager* curtain = nullptr;
        WelcomeInfo* welcome = nullptr;
        std::function<bool()> presenterInSession;
        // A copy of the whiteboard drawing (null: none) and the part of it that covers the
        // captured picture, in the drawing's coordinates.
        std::function<QImage()> whiteboardOverlay;
        std::function<QRect()> overlayArea;
        // 0 grey, 1 9-bit, 2 12-bit, 3 15-bit, other full colour.
        std::function<int()> pictureQuality;
        // Whether the presenter's desktop is the one shared (whiteboard drawings cover it only then).
        std::function<bool()> sameDesktop;
    };
    // GUI thread, before the communicator is attached.
    void setFrameSources(const FrameSources& sources) { m_sources = sources; }

    void onSessionJoined() override {}
    void onJoinFailed(int, const char*) override {}
    void onCreateFailed() override { ListenerPosts::post(EVENT_SERVER_UNREACHABLE); }
    void onJoinError() override {}
    void onSessionPasswordRequired() override {}
    void onSessionReserved(const char*) override {}
    void onConnectionLost() override { ListenerPosts::post(EVENT_CONNECTION_LOST_PRESENTER); }
    void onModuleMessage(int senderId, int subType, const char* data, int length) override;
    // Paints the presenter's overlays into an outgoing picture: curtain state, welcome screen,
    // whiteboard drawing at 0.85, colour reduction by the picture quality, the curtain last; the
    // changed list then holds the whole picture (right and bottom inclusive) when the welcome
    // screen shows or just ended, the whiteboard drawing changed or the quality changed. A picture
    // without pixels passes unchanged.
    void onFilterScreen(VideoFrame* frame, Array<QRect>* changed) override { filter(frame, changed, true, nullptr); }
    // The same within areas of a frame that keeps the previous call's painting elsewhere: the
    // changed list then holds the whole picture whenever the painting differs from the previous
    // outgoing picture's (the welcome screen shows or just ended, the whiteboard drawing came,
    // went or changed, the quality changed).
    void onFilterScreenWithin(VideoFrame* frame, Array<QRect>* changed, const Array<QRect>* areas) override
    {
        filter(frame, changed, true, areas);
    }
    // The same for a picture of the curtain manager's timer (GUI thread), which applies the
    // curtain itself next; the quality change stays marked for the next outgoing picture.
    void filterTimerFrame(VideoFrame* frame, Array<QRect>* changed) { filter(frame, changed, false, nullptr); }
    // Remote input is always played; the curtain's main-window step follows on the GUI thread.
    bool onRemoteInputEvent(int x, int y) override;
    // The pause signs are repainted on the GUI thread.
    void onPausedScreenSent() override;
    void onParticipantChanged(const QString&, int id, bool flag) override
    {
        ListenerPosts::post(EVENT_PARTICIPANT_INACTIVE, flag ? 1 : 0, id);
    }
    void onReleasePresenter() override { ListenerPosts::post(EVENT_BECOME_VIEWER); }
    void onSetPresenter() override {}

    void onSpareNotice1() override { ListenerPosts::post(EVENT_PRESENTER_SPARE_NOTICE); }
    void onRemoteControlStopped() override { ListenerPosts::post(EVENT_REMOTE_CONTROL_STOPPED); }
    void onRemoteControlRequested(int participantId) override
    {
        ListenerPosts::post(EVENT_REMOTE_CONTROL_REQUEST, participantId);
    }
    void onSpareNotice2() override {}
    // The object goes to the GUI thread in event 105, whose handler owns it; freed here when no
    // controller exists.
    void onGuiEvent(int type, void* object) override;

private:
    void filter(VideoFrame* frame, Array<QRect>* changed, bool outgoing, const Array<QRect>* areas);
    const SessionCommunicator* session() const;
    ModuleSenderRule::Roles roles() const;

    std::atomic<ProviderCommunicator*> m_communicator{nullptr};
    std::atomic<SessionCommunicator*> m_session{nullptr};
    std::atomic<Log*> m_log{nullptr};
    FrameSources m_sources;
    // The quality the last filtered picture was reduced to; -1 before the first.
    std::atomic<int> m_appliedQuality{-1};
    // What the last outgoing picture showed (screen channel thread only).
    bool m_welcomeShown = false;
    QImage m_lastOverlay;
    QRect m_lastOverlayArea;
};
