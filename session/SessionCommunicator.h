// The session communicator: its thread carries the one meeting session of the client. It asks the
// session-server directory where the session lives, connects CONTROL and SCREEN through the
// connector, then relays: every arriving packet passes the session handlers and goes on to the
// channel's incoming queue; the outgoing queues are written to the sockets.
//
// Threads: the controller (GUI thread) calls createSession, joinSession, leaveSession and the send
// operations; any thread may send; the channel threads take packets with receiveControlPacket and
// receiveScreenPacket. Only the communicator thread reads the sockets and makes callbacks; while it
// relays, a thread that queues a packet writes it to the socket itself (SessionChannel). The
// state is one atomic word written by both sides: every move of the thread away from a state the
// controller also writes is a compare-and-exchange, so a leave is never overwritten. The texts of
// a create or join are written before the state that publishes them.
//
// Failures: every path that takes the thread from a connecting state (2 to 5) back to idle makes
// exactly one callback; no password or key text is ever logged.
#pragma once

#include "FileReceiveManager.h"
#include "FileSendManager.h"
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

class SecureWebClient;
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

class SessionCommunicator : public Thread, public IFileMessageSender {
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
        EXTENDED_CONTROL = 0x28,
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
    // Test hook: the pause before a reserved session is asked for again (RESERVED_WAIT_MILLIS).
    static void setReservedWaitForTests(int ms) { s_reservedWaitMillis = ms; }
    static constexpr int TURN_MILLIS = 300;
    static constexpr int RELAY_WAIT_MILLIS = 30;
    // Test hook: the relay's wait for input while nothing is queued (RELAY_WAIT_MILLIS).
    int relayWaitMillis = RELAY_WAIT_MILLIS;

    SessionCommunicator();
    ~SessionCommunicator() override;

    void run() override;
    bool deleteWhenDone() override { return false; }

    // Controller (GUI thread), in state 0. The key loses the blanks around it and every '-'.
    void createSession(const QString& user, const QString& passwordDigest, const QString& key,
                       const QString& password, bool strictKey);
    void joinSession(const QString& key, const QString& password, const QString& name);
    // In 2, 3 or 4: queues the leave and abandons the connect (state 5); in 1: sendLeaveSession.
    // Returns the state the leave acted on (read in the same step as its move), so that the caller
    // knows whether it cancelled a connect even when the connection was lost just before.
    int leaveSession();
    // The sessions asked for so far (each createSession and joinSession counts one), and the one
    // of them the thread carries or carried last (0 before the first): a report of the thread is
    // about that one, even when a newer one has been asked for meanwhile.
    int requestedSessions() const { return m_requestedSessions.load(); }
    int carriedSession() const { return m_carriedSession.load(); }
    // Test hook: called on the thread after a left session is closed (the state is idle) and
    // before the left session is reported. Set while the thread does not run it.
    std::function<void()> beforeLeftReportForTests;
    void setCallbackListener(CallbackListener* listener) { m_listener = listener; }
    void clearServerUrls();
    void addServerUrl(const char* url);
    void nextServerUrl();
    int state() const { return m_state.load(); }

    // Send operations (any thread): each records the payload, then queues it on CONTROL.
    // sendLeaveSession moves a relaying session (1) to leaving (6), and one whose channel was lost
    // meanwhile (4) to closing (5); other states stay. Returns the state it acted on.
    int sendLeaveSession();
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

    // ---- Extended messages and presenter switching ----
    // Extended frame (a CONTROL payload):
    //   type       1 byte  EXTENDED_CONTROL
    //   sub-type   1 byte  0-255: below FIRST_OWN_SUBTYPE a module's, from it on the communicator's
    //   sender     text    the own party id in decimal, then a zero byte (the server vouches for it)
    //   receivers  text    per receiver its party id in decimal, then a zero byte
    //   end        1 byte  zero; an empty list reaches every other participant
    //   payload    rest    the sub-type owner's bytes
    enum ExtendedSubtype : uint8_t {
        FIRST_OWN_SUBTYPE = 0xE0,
        CURSOR_IMAGE = 0xE1,
        BECOME_PRESENTER_REQUEST = 0xE2,
        BECOME_PRESENTER_CANCELLED = 0xE3,
        BECOME_PRESENTER_ACCEPTED = 0xE4,
        BECOME_PRESENTER_DECLINED = 0xE5,
        FIRST_FILE_TRANSFER = 0xE6,
        LAST_FILE_TRANSFER = 0xEF,
    };
    // Any thread: the frame from the own party id, recorded, then queued on CONTROL. data may be
    // null when length is 0.
    void sendExtendedControl(int subType, int receiverId, const char* data, int length);
    void sendExtendedControlToMany(int subType, const Array<int>& receiverIds, const char* data, int length);
    // Presenter switching (any thread). A request names its target; the answer and a cancel count
    // only from the participant they belong to. While one request waits for this side's answer, a
    // request from anybody else is declined at once (DECLINED_PENDING), so no requester is left
    // without an answer.
    static constexpr int DECLINED_PENDING = 2;
    void sendBecomePresenterRequest(int participantId, bool remoteControl);
    void cancelBecomePresenterRequest();
    void sendBecomePresenterOK();
    void sendBecomePresenterDenied(int code, const char* description);
    // The participant this side asked, and the one that asked this side; 0 for none.
    std::atomic<int> pendingSwitchTarget{0};
    std::atomic<int> pendingSwitchRequester{0};
    // The last requester this side accepted (sendBecomePresenterOK); kept for the session, 0 for none.
    std::atomic<int> acceptedSwitchRequester{0};

    // ---- Keep-alive, idle expiry and reconnection (communicator thread) ----
    // Each channel keeps its own timers, restarted by every packet that arrives on it: silent for
    // pingLead seconds it is pinged (0x01 on CONTROL, 0xE0 on SCREEN: the type, the local time as
    // 14 digits, a zero byte), silent for idleTimeout seconds it is closed and reconnected alone.
    // A lost CONTROL keeps its outgoing queue for the reconnect; a leave or an end clears both.
    // The reconnect window of maxReconnectTime seconds (0 or less: no end) runs from the start
    // of the reconnect loop; when it is over, onReconnectFailed(151, "Max reconnects reached").
    // A leave during the reconnect gives onSessionLeft, then onConnectCancelled.
    class IdleException : public Exception {};
    enum KeepAliveType : uint8_t {
        REQ_SCREEN_PING = 0xE0,
        RESP_SCREEN_PONG = 0xE1,
    };
    static constexpr int RECONNECT_FAILED = 151;
    // Milliseconds between reconnect attempts for a window of maxSeconds.
    static int reconnectInterval(int maxSeconds);
    // Seconds; 0 or less switches the timers off. Scaled by timeScale like every real-time wait.
    static constexpr int IDLE_TIMEOUT_SECONDS = 30;
    static constexpr int PING_LEAD_SECONDS = 10;
    int idleTimeout = IDLE_TIMEOUT_SECONDS;
    int pingLead = PING_LEAD_SECONDS;

    // Channel threads: the oldest incoming packet's payload in out, waiting at most 100 ms; 0 when
    // nothing came (an empty packet is taken and also gives 0).
    int receiveControlPacket(ByteArray& out);
    int receiveScreenPacket(ByteArray& out);

    // The directory query (communicator thread): returns with a usable host and port, else throws.
    // It blocks on the web exchanges (each bounded by webTimeout), on the credential callbacks and,
    // for a protected join without a password, until supplySessionPassword or a leave.
    void prepareServerAddress(int retry);
    // The query's next route (communicator thread): the connection test's next configuration, else
    // the next server URL from the base configuration; CancelConnectProcessException when none is left.
    void testWebConnection();
    // Controller (GUI thread), only after onSessionPasswordRequired: stores the password, then
    // raises the flag that the waiting join polls; the thread reads the password after the flag.
    void supplySessionPassword(const QString& password);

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
    // Set on the GUI thread while the relay and channel threads record through it.
    std::atomic<ISessionRecorder*> recorder;
    // The primary screen's width and height, sent with a create; the controller hands in the
    // screen's geometry, tests a fixed size.
    std::function<void(int& width, int& height)> screenSize;
    // Test hook: every real-time wait (the 300 ms turns, the 10 s reserved wait) is multiplied by it.
    // A test may change it while the channel threads of an attached viewer read it.
    std::atomic<double> timeScale;
    // Seconds each directory exchange may take, so a service that never answers cannot hold a
    // create or join (or a leave during one) for longer.
    int webTimeout = 60;

    ServerConnector connector;
    SessionChannel controlChannel;
    SessionChannel screenChannel;
    TestConnection connectionTest;

    // ---- File transfer ----
    // The managers send through sendFileMessage; the sender's thread starts with the communicator.
    FileSendManager fileSendManager;
    FileReceiveManager fileReceiveManager;

    // GUI thread, while a session runs.
    void setFileSendListener(IFileSend* listener) { fileSendManager.setListener(listener); }
    void setFileReceiveListener(IFileReceive* listener) { fileReceiveManager.setListener(listener); }
    void offerFilesToPresenter(int participantId, const Array<QString>& paths);
    void offerFiles(const Array<int>& participantIds, const Array<QString>& paths);
    // One 231 or 232 per offered file, in offer order. Only the name's last component is used; an
    // empty, ".", ".." or over-long name, one with control characters, or a negative size is
    // refused with 232 and nothing is queued for it. A name already taken by a file queued here
    // (this offer or any other participant's) is saved as "name (2).ext", "name (3).ext", ...
    // replace: the user agreed that the files replace those of their names in the folder; without
    // it a file there keeps its name and the one received takes the next free "name (n).ext".
    void acceptFileRequest(int participantId, const QString& screenName, const QString& folder,
                           const Array<FileRequestInfo>& files, bool accept, bool replace = false);
    // The sender's side first, so a participant with files queued here hears 237 "RECEIVING".
    // failure: why, for the reports and the 237 (a FileTransferFailure).
    void cancelTransfers(int participantId, int failure = FILE_CANCELLED);
    void cancelAllTransfers();

    // Communicator thread: a file-transfer message (sub-types 230 to 239) from senderId; others
    // are ignored.
    void onFileTransferMessage(int senderId, int subType, const char* data, int length);
    void onFileOffer(int senderId, const char* data, int length);
    void onFileAccept(int senderId, const char* data, int length);
    void onFileRefuse(int senderId, const char* data, int length);
    void onFileAbort(int senderId, const char* data, int length);

    // Every file-transfer message leaves here: one extended message to that participant, or to
    // fileMessageRoute when a test set one.
    // On the communicator's own thread they leave at once, ahead of whatever the handler that
    // sent them does next (a chunk's disk write, the preparing of the next chunk, callbacks).
    void sendFileMessage(int participantId, int subType, const char* data, int length) override;
    // Framed for CONTROL (compressed and encrypted) on the calling thread.
    PreparedFileMessage* prepareFileMessage(int participantId, int subType, const char* data, int length,
                                            bool incompressibleSoFar) override;
    void sendPrepared(PreparedFileMessage* message) override;
    std::atomic<IFileMessageSender*> fileMessageRoute;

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

    // One relay turn's writing, on the communicator thread: CONTROL as far as its socket takes it,
    // then one SCREEN packet, whose framing compresses a picture piece, so that input and its
    // acknowledgements never wait behind a whole picture's. blamed: the channel being written.
    // True while output is pending.
    bool flushTurn(SessionChannel*& blamed);

private:
    // Decimal digits; 0 when none.
    static int numberOrZero(const String& text);
    // The fuzz targets hand packets and replies to the handlers below on their own thread.
    friend struct SessionCommunicatorFuzzAccess;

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
    // The left session's report, on the thread, once its channels are closed.
    void reportLeft();
    void onControlData(QueuedPacket* packet);
    void onParticipantMessage(const char* data, int length);
    void onRoleMessage(const char* data, int length);
    void onExtendedControlData(const char* data, int length);
    void onPresenterSwitchMessage(int sender, int subType, const char* payload, int length);
    // Keep-alive: channel 0 is CONTROL, 1 SCREEN.
    void restartIdleTimers();
    void restartIdleTimer(int channel);
    // Pings the channels that are due; throws IdleException with expired set to the silent one.
    void checkExpireTime(SessionChannel*& expired);
    void onScreenData(QueuedPacket* packet);
    void onReconnectSession();
    void sendPing(int channel);
    void sendControl(const char* payload, int length);
    void sendControl(QueuedPacket* packet);
    // The 0x28 frame from this participant to the receivers.
    QueuedPacket* extendedPacket(int subType, const Array<int>& receiverIds, const char* data, int length);
    // Writes CONTROL's queue now when called on the relay thread; a failure shows in the relay's
    // own flush.
    void flushControlHere();
    void sendControlId(uint8_t type, int id);
    void fillRequest(XMLItem& request, int retry);
    void readReply(const XMLItem& reply);
    // Sleeps ms (scaled) in turns, while keep holds and no stop is asked; whether keep still holds.
    bool waitWhile(int ms, const std::function<bool()>& keep);
    static inline std::atomic<int> s_reservedWaitMillis{RESERVED_WAIT_MILLIS};
    int scaled(int ms) const;
    int receive(SessionChannel& channel, ByteArray& out);
    void proxyLog(const char* url);
    // Steps and state of the running directory query.
    void aimWebClient(SecureWebClient& client);
    void askProxyCredentials(bool ntlm);
    void tryAnotherConfiguration();
    void tryNextServerUrl(const char* failure);
    void waitForSessionPassword();
    int m_configurationAttempts = 0;
    String m_proxyAuthentication;

    std::atomic<int> m_state;
    // Swapped on the GUI thread (a communicator attaching) while the relay thread calls it.
    std::atomic<CallbackListener*> m_listener;
    NullSessionRecorder m_nullRecorder;
    QString m_user;
    QString m_passwordDigest;
    QString m_sessionPassword;
    QString m_group;
    bool m_strictKey;
    Array<String> m_serverUrls;
    int m_serverUrlIndex;
    // Monotonic milliseconds per channel; 0 for none.
    int64_t m_idleDeadline[2] = {0, 0};
    int64_t m_pingDeadline[2] = {0, 0};
    // Set when the relay lost a channel, until the reconnect ends or a leave has reported it.
    std::atomic<bool> m_lostInRelay{false};
    std::atomic<int> m_requestedSessions{0};
    std::atomic<int> m_carriedSession{0};
    // Both channels wake it when a packet is queued.
    SocketGroup m_relayGroup;
};
