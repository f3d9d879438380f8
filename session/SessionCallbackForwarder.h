// A session callback listener that hands every callback unchanged to another listener. The
// presenter and viewer communicators derive from it and override only the callbacks they act on
// themselves before passing them on.
//
// Callbacks arrive on the session communicator's thread; forwardTarget is called there for each
// one and must never answer null.
#pragma once

#include "session/SessionCommunicator.h"

// Each callback asks forwardTarget for the receiver and calls the same method on it with the same
// arguments, on the same thread and before returning. Nothing is stored, queued or checked here,
// so a slow receiver holds up the caller and an exception passes through. A derived class that
// overrides a callback passes it on by calling this class's version. A callback added to the
// listener interface needs its forward here too; with a default body there, it would otherwise
// stop at this class unnoticed.
class SessionCallbackForwarder : public SessionCommunicator::CallbackListener {
public:
    // The text pointers go on as they came, null included, and are not kept here, so they need to
    // be valid only until the call returns.
    void onSessionCreated(const char* sessionKey, int maxSessionTime, int maxIdleTime) override
    {
        forwardTarget()->onSessionCreated(sessionKey, maxSessionTime, maxIdleTime);
    }
    void onSessionNotCreated(int code, const char* text) override { forwardTarget()->onSessionNotCreated(code, text); }
    void onSessionJoined() override { forwardTarget()->onSessionJoined(); }
    void onJoinFailed(int code, const char* text) override { forwardTarget()->onJoinFailed(code, text); }
    void onConnectCancelled() override { forwardTarget()->onConnectCancelled(); }
    void onCreateFailed() override { forwardTarget()->onCreateFailed(); }
    void onJoinError() override { forwardTarget()->onJoinError(); }
    void onTestingConnection(int attempt) override { forwardTarget()->onTestingConnection(attempt); }
    void onTestingConnectionCompleted() override { forwardTarget()->onTestingConnectionCompleted(); }
    void onTestingConnectionFailed() override { forwardTarget()->onTestingConnectionFailed(); }
    void onStartError(int code) override { forwardTarget()->onStartError(code); }
    // user and password are the caller's own writable buffers, passed with their capacities.
    // Whatever the receiver writes goes straight to the caller, so an override must pass on these
    // pointers, not local copies, or the answer is lost.
    void onProxyAuthenticationRequired(const char* host, int port, int type, char* user, int userCapacity,
                                       char* password, int passwordCapacity) override
    {
        forwardTarget()->onProxyAuthenticationRequired(host, port, type, user, userCapacity, password, passwordCapacity);
    }
    // As above, with the domain as a third buffer; each capacity belongs to the buffer just before
    // it and must stay paired with it.
    void onProxyNtlmAuthenticationRequired(const char* host, int port, int type, char* user, int userCapacity,
                                           char* password, int passwordCapacity, char* domain,
                                           int domainCapacity) override
    {
        forwardTarget()->onProxyNtlmAuthenticationRequired(host, port, type, user, userCapacity, password,
                                                           passwordCapacity, domain, domainCapacity);
    }
    void onProxyUnknownAuthentication(const char* host, int port, int type) override
    {
        forwardTarget()->onProxyUnknownAuthentication(host, port, type);
    }
    void onSessionPasswordRequired() override { forwardTarget()->onSessionPasswordRequired(); }
    void onSessionReserved(const char* sessionXml) override { forwardTarget()->onSessionReserved(sessionXml); }
    void onConnectionLost() override { forwardTarget()->onConnectionLost(); }
    void onSessionReconnected() override { forwardTarget()->onSessionReconnected(); }
    void onReconnectFailed(int code, const char* text) override { forwardTarget()->onReconnectFailed(code, text); }
    void onDisconnectRequested() override { forwardTarget()->onDisconnectRequested(); }
    void onSessionLeft() override { forwardTarget()->onSessionLeft(); }
    void onSessionEnded() override { forwardTarget()->onSessionEnded(); }
    // The length travels with the data, so zero bytes inside a message survive; no step here
    // treats data as a text that ends at the first zero.
    void onExtendedMessage(int senderId, int subType, const char* data, int length) override
    {
        forwardTarget()->onExtendedMessage(senderId, subType, data, length);
    }
    void onModuleMessage(int senderId, int subType, const char* data, int length) override
    {
        forwardTarget()->onModuleMessage(senderId, subType, data, length);
    }
    void onParticipantJoined(const QString& name, int id, bool flag, const char* rights) override
    {
        forwardTarget()->onParticipantJoined(name, id, flag, rights);
    }
    void onParticipantLeft(const QString& name, int id, bool flag) override
    {
        forwardTarget()->onParticipantLeft(name, id, flag);
    }
    void onParticipantChanged(const QString& name, int id, bool flag) override
    {
        forwardTarget()->onParticipantChanged(name, id, flag);
    }
    void onParticipantInfo(const QString& name, int id, bool flag, const char* rights) override
    {
        forwardTarget()->onParticipantInfo(name, id, flag, rights);
    }
    void onOrganizerInfo(int id, bool flag) override { forwardTarget()->onOrganizerInfo(id, flag); }
    void onPresenterInfo(int id, bool flag) override { forwardTarget()->onPresenterInfo(id, flag); }
    void onTimeLimit(int kind, int seconds) override { forwardTarget()->onTimeLimit(kind, seconds); }
    void onBecomeOrganizer() override { forwardTarget()->onBecomeOrganizer(); }
    // The call returns nothing, so an override that answers the request itself and does not call
    // this version leaves the receiver unaware of it.
    void onBecomePresenterRequest(int senderId, const QString& name, bool remoteControl) override
    {
        forwardTarget()->onBecomePresenterRequest(senderId, name, remoteControl);
    }
    void onBecomePresenterCancelled() override { forwardTarget()->onBecomePresenterCancelled(); }
    void onBecomePresenterAccepted() override { forwardTarget()->onBecomePresenterAccepted(); }
    void onBecomePresenterDeclined(int code, const char* description) override
    {
        forwardTarget()->onBecomePresenterDeclined(code, description);
    }
    void onReleasePresenter() override { forwardTarget()->onReleasePresenter(); }
    void onSetPresenter() override { forwardTarget()->onSetPresenter(); }
    void onPresenterReleased() override { forwardTarget()->onPresenterReleased(); }
    void onPresenterStarted() override { forwardTarget()->onPresenterStarted(); }
    void onPresenterSwitchAborted() override { forwardTarget()->onPresenterSwitchAborted(); }

protected:
    // Asked again for every callback and not cached, so a derived class may change the receiver
    // between two callbacks. It must not return this object, as the forward would then call itself
    // without end. Callbacks must have stopped before the derived part is destroyed, because its
    // version of this method is gone from then on.
    virtual SessionCommunicator::CallbackListener* forwardTarget() const = 0;
};
