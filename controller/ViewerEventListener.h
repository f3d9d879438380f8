// The controller's side of the viewer communicator: turns every callback into a controller event
// for the GUI thread and judges received module messages by their sender's role.
//
// Threads: the session slots and onModuleMessage run on the session communicator's thread,
// onScreenReceived on the viewer screen channel's thread, the remote-control notices on the
// viewer control channel's thread. Nothing here touches a widget, the tray or the controller's
// session state; texts and records travel as heap copies that the events own.
// Set-up (GUI thread): ViewerCommunicator::setEventListener fills `communicator`; setLog.
#pragma once

#include "controller/ListenerPosts.h"

#include "screenshare/ViewerCommunicator.h"

#include <atomic>

class Log;

class ViewerEventListener : public ListenerPosts::CommonSessionPosts<ViewerCommunicator::IEventListener> {
public:
    // Where no viewer communicator is set (tests attach the listener straight to a session
    // communicator): the roles as that session announced them, with no control holder.
    void setSession(SessionCommunicator* session) { m_session = session; }
    void setLog(Log* log) { m_log = log; }

    void onSessionJoined() override { ListenerPosts::post(EVENT_VIEWER_JOIN_SUCCESS); }
    void onJoinFailed(int code, const char* text) override
    {
        ListenerPosts::postNumberAndText(EVENT_VIEWER_JOIN_FAILED, code, text);
    }
    void onCreateFailed() override {}
    void onJoinError() override { ListenerPosts::post(EVENT_JOIN_COMMUNICATION_FAILED); }
    void onSessionPasswordRequired() override { ListenerPosts::post(EVENT_VIEWER_ASK_PASSWORD); }
    void onSessionReserved(const char* sessionXml) override
    {
        ListenerPosts::postTextFirst(EVENT_WAITING_FOR_PRESENTER, sessionXml);
    }
    void onConnectionLost() override { ListenerPosts::post(EVENT_CONNECTION_LOST_VIEWER); }
    void onModuleMessage(int senderId, int subType, const char* data, int length) override;
    // A participant's connection is lost (the same event as the presenter's).
    void onParticipantChanged(const QString&, int id, bool flag) override
    {
        ListenerPosts::post(EVENT_PARTICIPANT_INACTIVE, flag ? 1 : 0, id);
    }
    void onBecomePresenterRequest(int senderId, const QString&, bool remoteControl) override
    {
        ListenerPosts::post(EVENT_REQUEST_SWITCH_PROVIDER, senderId, remoteControl ? 1 : 0);
    }
    void onBecomePresenterCancelled() override { ListenerPosts::post(EVENT_REQUEST_CANCEL_SWITCH_PROVIDER); }
    void onReleasePresenter() override {}
    void onSetPresenter() override { ListenerPosts::post(EVENT_BECOME_PRESENTER); }

    void onScreenReceived(bool first) override
    {
        if (first)
            ListenerPosts::post(EVENT_VIEWING_STARTED);
    }
    void onCloseRequested() override { ListenerPosts::post(EVENT_QUIT_REQUESTED); }
    void onRemoteControlGranted() override { ListenerPosts::post(EVENT_REMOTE_CONTROL_GIVEN); }
    void onRemoteControlDisabled() override { ListenerPosts::post(EVENT_REMOTE_CONTROL_TAKEN); }
    void onRemoteControlDenied() override { ListenerPosts::post(EVENT_REMOTE_CONTROL_REFUSED); }
    // The viewer window's drop, on the GUI thread: the files go to the file-transfer panel.
    void onFilesDropped(const Array<QString>& paths) override;

private:
    const SessionCommunicator* session() const;
    ModuleSenderRule::Roles roles() const;

    std::atomic<SessionCommunicator*> m_session{nullptr};
    std::atomic<Log*> m_log{nullptr};
};
