// The session communicator: its thread carries one meeting session. So far this header holds the
// interface through which it reports; the communicator itself comes with its own change.
#pragma once

#include <QString>

class SessionCommunicator {
public:
    // The session callbacks. Every call runs on the session communicator thread; implementations
    // forward them (presenter and viewer communicators, then the controller's listeners) and do
    // no GUI work there. The slot order is fixed: later listener interfaces add theirs after
    // onPresenterSwitchAborted. The four presenter-request callbacks have empty defaults; all
    // others must be implemented.
    //
    // Texts are null-terminated and belong to the caller for the call only; a null text means
    // the message carried none. Names are decoded from the wire's hex-Unicode.
    class CallbackListener {
    public:
        // The capacity passed with each proxy-credential buffer. The callee writes at most that
        // many bytes and a terminating zero, so every buffer holds CREDENTIAL_BUFFER_SIZE bytes.
        static constexpr int CREDENTIAL_CAPACITY = 512;
        static constexpr int CREDENTIAL_BUFFER_SIZE = CREDENTIAL_CAPACITY + 1;

        // The answering side's copy: text cut to capacity bytes, then a zero; null reads as empty.
        static void fillCredential(char* buffer, int capacity, const char* text);

        virtual ~CallbackListener() {}

        virtual void onSessionCreated(const char* sessionKey, int maxSessionTime, int maxIdleTime) = 0;
        virtual void onSessionNotCreated(int code, const char* text) = 0;
        virtual void onSessionJoined() = 0;
        virtual void onJoinFailed(int code, const char* text) = 0;
        virtual void onConnectCancelled() = 0;
        virtual void onCreateFailed() = 0;
        virtual void onJoinError() = 0;
        virtual void onTestingConnection(int attempt) = 0;
        virtual void onTestingConnectionCompleted() = 0;
        virtual void onTestingConnectionFailed() = 0;
        virtual void onStartError(int code) = 0;
        // Answered in place before returning: an empty user name means the user declined.
        virtual void onProxyAuthenticationRequired(const char* host, int port, int type, char* user, int userCapacity,
                                                   char* password, int passwordCapacity) = 0;
        virtual void onProxyNtlmAuthenticationRequired(const char* host, int port, int type, char* user,
                                                       int userCapacity, char* password, int passwordCapacity,
                                                       char* domain, int domainCapacity) = 0;
        virtual void onProxyUnknownAuthentication(const char* host, int port, int type) = 0;
        virtual void onSessionPasswordRequired() = 0;
        virtual void onSessionReserved(const char* sessionXml) = 0;
        virtual void onConnectionLost() = 0;
        virtual void onSessionReconnected() = 0;
        virtual void onReconnectFailed(int code, const char* text) = 0;
        virtual void onDisconnectRequested() = 0;
        virtual void onSessionLeft() = 0;
        virtual void onSessionEnded() = 0;
        // Extended messages: sub-types 0xE0 and above here, those below as module messages.
        virtual void onExtendedMessage(int senderId, int subType, const char* data, int length) = 0;
        virtual void onModuleMessage(int senderId, int subType, const char* data, int length) = 0;
        // flag: bit 7 of the message's flags byte; rights: the rights XML text, null when empty.
        virtual void onParticipantJoined(const QString& name, int id, bool flag, const char* rights) = 0;
        virtual void onParticipantLeft(const QString& name, int id, bool flag) = 0;
        virtual void onParticipantChanged(const QString& name, int id, bool flag) = 0;
        virtual void onParticipantInfo(const QString& name, int id, bool flag, const char* rights) = 0;
        virtual void onOrganizerInfo(int id, bool flag) = 0;
        virtual void onPresenterInfo(int id, bool flag) = 0;
        // kind 0, 1 or 2; seconds left.
        virtual void onTimeLimit(int kind, int seconds) = 0;
        virtual void onBecomeOrganizer() = 0;
        virtual void onBecomePresenterRequest(int /*senderId*/, const QString& /*name*/, bool /*remoteControl*/) {}
        virtual void onBecomePresenterCancelled() {}
        virtual void onBecomePresenterAccepted() {}
        virtual void onBecomePresenterDeclined(int /*code*/, const char* /*description*/) {}
        virtual void onReleasePresenter() = 0;
        virtual void onSetPresenter() = 0;
        virtual void onPresenterReleased() = 0;
        virtual void onPresenterStarted() = 0;
        virtual void onPresenterSwitchAborted() = 0;
    };
};
