// The session communicator: its thread carries the one meeting session of the client. It asks the
// session-server directory where the session lives, connects CONTROL and SCREEN through the
// connector, then relays: every arriving packet passes the session handlers and goes on to the
// channel's incoming queue; the outgoing queues are written to the sockets.
//
// Threads: the controller (GUI thread) calls createSession, joinSession, leaveSession and the send
// operations; any thread may send; the channel threads take packets with receiveControlPacket and
// receiveScreenPacket. Only the communicator thread touches the sockets and makes callbacks. The
// state is one atomic word written by both sides: every move of the thread away from a state the
// controller also writes is a compare-and-exchange, so a leave is never overwritten. The texts of
// a create or join are written before the state that publishes them.
//
// Failures: every path that takes the thread from a connecting state (2 to 5) back to idle makes
// exactly one callback; no password or key text is ever logged.
#pragma once

#include "ISessionRecorder.h"
#include "NullSessionRecorder.h"
#include "ProxyInfo.h"
#include "ServerConnector.h"
#include "SessionChannel.h"
#include "TestConnection.h"

#include "base/Array.h"
#include "base/Exception.h"
#include "base/Log.h"
#include "base/String.h"
#include "base/Thread.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class XMLItem;

enum CommunicatorState {
    CS_IDLE = 0,
    CS_RELAY = 1,
    CS_CREATING = 2,
    CS_JOINING = 3,
    CS_RECONNECTING = 4,
    CS_CLOSING = 5,
    CS_LEAVING_SESSION = 6,
};

class SessionCommunicator : public Thread {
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

    // The connect process is abandoned (a leave, no URL, bad server information).
    class CancelConnectProcessException : public Exception {};
    // The session is reserved and its presenter has not started it: the join waits and asks again.
    class CancelJoinException : public Exception {};
    // The directory answered an error; it has been reported through onStartError.
    class DistributedServersException : public Exception {};
    // Every directory URL failed.
    class DirectoryExhaustedException : public Exception {};

    // Session-level CONTROL message types.
    enum ControlType : uint8_t {
        REQ_CONTROL_PING = 0x01,
        RESP_CONTROL_PONG = 0x02,
        ORGANIZER_HELLO = 0x03,
        LEAVE = 0x06,
        YOU_HAVE_LEFT = 0x07,
        END_SESSION = 0x08,
        SESSION_ENDED = 0x09,
        LOCK_SESSION = 0x1E,
        UNLOCK_SESSION = 0x1F,
        DISCONNECT_VIEWER = 0x20,
        PARTICIPANT_JOINED = 0x3C,
        PARTICIPANT_LEFT = 0x3D,
        PARTICIPANT_CHANGED = 0x3E,
        PARTICIPANT_INFO = 0x3F,
        ORGANIZER_IS = 0x40,
        PRESENTER_IS = 0x41,
        ORGANIZER_ROLE = 0x43,
        TIME_LIMIT = 0x44,
        RELEASE_PRESENTER = 0x4A,
        PRESENTER_RELEASED = 0x4B,
        SET_PRESENTER = 0x4C,
        PRESENTER_STARTED = 0x4D,
        PRESENTER_SWITCH_ABORTED = 0x4E,
    };

    static constexpr int MAX_CREATE_TRIES = 4;
    static constexpr int RESERVED_WAIT_MILLIS = 10000;
    static constexpr int TURN_MILLIS = 300;
    static constexpr int RELAY_WAIT_MILLIS = 30;

    SessionCommunicator();
    ~SessionCommunicator() override;

    void run() override;
    bool deleteWhenDone() override { return false; }

    // Controller (GUI thread), in state 0. The key loses the blanks around it and every '-'.
    void createSession(const QString& user, const QString& passwordDigest, const QString& key,
                       const QString& password, bool strictKey);
    void joinSession(const QString& key, const QString& password, const QString& name);
    // In 2, 3 or 4: queues the leave and abandons the connect (state 5); in 1: sendLeaveSession.
    void leaveSession();
    void setCallbackListener(CallbackListener* listener) { m_listener = listener; }
    void clearServerUrls();
    void addServerUrl(const char* url);
    void nextServerUrl();
    int state() const { return m_state.load(); }

    // Send operations (any thread): each records the payload, then queues it on CONTROL.
    // sendLeaveSession moves a relaying session (1) to leaving (6), and one whose channel was lost
    // meanwhile (4) to closing (5); other states stay.
    void sendLeaveSession();
    void closeSession();
    void disconnectViewer(int viewerId);
    void sendLockSession();
    void sendUnlockSession();
    void sendOrganizerHello();
    void sendSetOrganizer(int participantId);
    void sendSetPresenter(int participantId);
    void sendReleasePresenter();
    void sendPresenterReleased();
    void sendPresenterStarted();

    // Channel threads: the oldest incoming packet's payload in out, waiting at most 100 ms; 0 when
    // nothing came (an empty packet is taken and also gives 0).
    int receiveControlPacket(ByteArray& out);
    int receiveScreenPacket(ByteArray& out);

    // The directory query (communicator thread): returns with a usable host and port, else throws.
    void prepareServerAddress(int retry);

    // "name ..." lines to the connection log, when set and on.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Set by the controller before a session starts.
    String applicationId;
    QString screenName;
    bool showParticipants;
    String tunnelUrl;
    ProxyInfo currentConfiguration;
    ProxyInfo baseConfiguration;
    Log* logger;
    ISessionRecorder* recorder;
    // The primary screen's width and height, sent with a create; the controller hands in the
    // screen's geometry, tests a fixed size.
    std::function<void(int& width, int& height)> screenSize;
    // Test hook: every real-time wait (the 300 ms turns, the 10 s reserved wait) is multiplied by it.
    double timeScale;

    ServerConnector connector;
    SessionChannel controlChannel;
    SessionChannel screenChannel;
    TestConnection connectionTest;

    // Written by the communicator thread (and the lock operations), read by the controller.
    std::atomic<bool> sessionLocked;
    std::atomic<bool> organizer;
    std::atomic<int> partyId;
    std::atomic<int> presenterId;
    std::atomic<int> organizerId;
    std::atomic<bool> passwordSupplied;

    // From the directory reply.
    int sessionId;
    QString sessionKey;
    int maxSessionTime;
    int maxIdleTime;
    int maxReconnectTime;
    int establishmentTimeout;
    String serverHost;
    int serverPort;
    String currentServerUrl;

private:
    SessionCommunicator(const SessionCommunicator&) = delete;
    SessionCommunicator& operator=(const SessionCommunicator&) = delete;

    void reset();
    void onCreateSession();
    void onJoinSession();
    void connectToServer(bool reconnecting);
    void doRelay();
    void checkCancelConnect();
    void clearCreatedSession();
    void closeChannels();
    void onControlData(QueuedPacket* packet);
    void onParticipantMessage(const char* data, int length);
    void onRoleMessage(const char* data, int length);
    void sendControl(const char* payload, int length);
    void sendControlId(uint8_t type, int id);
    void fillRequest(XMLItem& request, int retry);
    void readReply(const XMLItem& reply);
    // Sleeps ms (scaled) in turns, while keep holds and no stop is asked; whether keep still holds.
    bool waitWhile(int ms, const std::function<bool()>& keep);
    int scaled(int ms) const;
    int receive(SessionChannel& channel, ByteArray& out);
    void proxyLog(const char* url);

    std::atomic<int> m_state;
    CallbackListener* m_listener;
    NullSessionRecorder m_nullRecorder;
    QString m_user;
    QString m_passwordDigest;
    QString m_sessionPassword;
    QString m_group;
    bool m_strictKey;
    Array<String> m_serverUrls;
    int m_serverUrlIndex;
};
