// What both session listeners do with a callback: post the controller event, with heap copies of
// texts and participant records that the event then owns, and judge and relay module messages.
// Called on the session layer's worker threads; touches nothing but the controller's queue
// (Dlv::postEvent, Dlv::relayModuleMessage) and its credentials hand-over. Without a controller
// nothing is posted or copied.
#pragma once

#include "controller/ControllerEvent.h"
#include "controller/ModuleSenderRule.h"

#include <cstdint>
#include <initializer_list>

class Log;
class QString;
class SessionCommunicator;

namespace ListenerPosts {

void post(int32_t type, int64_t argument1 = 0, int64_t argument2 = 0);
// The text copied (null reads as empty) into argument 1 (before the number) or argument 2.
void postTextFirst(int32_t type, const char* text);
void postNumberAndText(int32_t type, int64_t number, const char* text);
// A heap ParticipantInfo from the callback's name, id and rights, in argument 2; the flag in 1.
void postParticipant(int32_t type, const QString& name, int id, bool flag, const char* rights, bool rejoined);
// Event 4 with the session left (the controller's communicator's carriedSession) in argument 1.
void postSessionLeft();

// The start of both sides' module-message switch: logs "onModuleMessage SIDE: sender: S,
// command: C", then whether the sender's role allows the sub-type (ModuleSenderRule); a message
// that is not allowed is logged as dropped and false is returned.
bool admit(Log* log, const char* side, const ModuleSenderRule::Roles& roles, int senderId, int subType,
           const char* data, int length);
// Relays the message when its sub-type is one of those this side relays (Dlv::relayModuleMessage
// copies exactly length bytes); false when it is not, or the relay refused it.
bool relay(int senderId, int subType, const char* data, int length, std::initializer_list<int> relayed);

// A clipboard payload (sub-type 20) for the application, when this side may take it now; a
// negative length means a zero-terminated payload.
void passClipboard(bool mayTake, const char* data, int length);

// The controller's picture quality, set by a queued call on the GUI thread (ahead of any event
// posted after it).
void setPictureQuality(int quality);

// Session settings (21, 22) as event 29: the payload copied to exactly length bytes, the sender,
// and the roles the session has announced now (its own id, presenter, organizer; all 0 without a
// session), which the GUI thread's receiving step judges the message by.
void postSessionSettings(const SessionCommunicator* session, int senderId, int subType, const char* data,
                         int length);

// A proxy's credentials question: asks the user through the controller (blocks until answered,
// cancelled or the program exits); without a controller it is declined (an empty user name). A
// null domain asks for none.
void askCredentials(const char* host, int port, int type, char* user, int userCapacity, char* password,
                    int passwordCapacity, char* domain = nullptr, int domainCapacity = 0);

// The session slots that both listeners turn into the same events; each side adds its own.
template <typename Interface> class CommonSessionPosts : public Interface {
public:
    void onSessionCreated(const char* sessionKey, int, int) override
    {
        postTextFirst(EVENT_SESSION_CREATED, sessionKey);
    }
    void onSessionNotCreated(int code, const char* text) override
    {
        postNumberAndText(EVENT_SESSION_NOT_CREATED, code, text);
    }
    void onConnectCancelled() override { post(EVENT_JOIN_CANCELLED); }
    void onTestingConnection(int attempt) override { post(EVENT_TESTING_CONNECTION, attempt); }
    void onTestingConnectionCompleted() override { post(EVENT_TESTING_CONNECTION_COMPLETED); }
    void onTestingConnectionFailed() override { post(EVENT_TESTING_CONNECTION_FAILED); }
    void onStartError(int code) override { post(EVENT_START_ERROR, code); }
    void onProxyAuthenticationRequired(const char* host, int port, int type, char* user, int userCapacity,
                                       char* password, int passwordCapacity) override
    {
        askCredentials(host, port, type, user, userCapacity, password, passwordCapacity);
    }
    void onProxyNtlmAuthenticationRequired(const char* host, int port, int type, char* user, int userCapacity,
                                           char* password, int passwordCapacity, char* domain,
                                           int domainCapacity) override
    {
        askCredentials(host, port, type, user, userCapacity, password, passwordCapacity, domain, domainCapacity);
    }
    void onProxyUnknownAuthentication(const char*, int, int) override {}
    void onSessionReconnected() override { post(EVENT_SESSION_RECONNECTED); }
    void onReconnectFailed(int code, const char* text) override
    {
        postNumberAndText(EVENT_SESSION_RECONNECT_FAILED, code, text);
    }
    void onDisconnectRequested() override { post(EVENT_DISCONNECTED_BY_PRESENTER); }
    void onSessionLeft() override { postSessionLeft(); }
    void onSessionEnded() override { post(EVENT_SESSION_ENDED); }
    void onExtendedMessage(int, int, const char*, int) override {}
    void onParticipantJoined(const QString& name, int id, bool flag, const char* rights) override
    {
        postParticipant(EVENT_VIEWER_JOINED, name, id, flag, rights, true);
    }
    void onParticipantLeft(const QString&, int id, bool flag) override { post(EVENT_VIEWER_LEFT, flag ? 1 : 0, id); }
    void onParticipantInfo(const QString& name, int id, bool flag, const char* rights) override
    {
        postParticipant(EVENT_PARTICIPANT_ACTIVE, name, id, flag, rights, false);
    }
    void onOrganizerInfo(int id, bool flag) override { post(EVENT_ORGANIZER_INFO, flag ? 1 : 0, id); }
    void onPresenterInfo(int id, bool flag) override { post(EVENT_PRESENTER_INFO, flag ? 1 : 0, id); }
    void onTimeLimit(int kind, int seconds) override { post(EVENT_SESSION_TIME_LIMIT, kind, seconds); }
    void onBecomeOrganizer() override { post(EVENT_BECOME_ORGANIZER); }
    void onBecomePresenterAccepted() override { post(EVENT_BECOME_PRESENTER_ACCEPTED); }
    void onBecomePresenterDeclined(int, const char*) override { post(EVENT_BECOME_PRESENTER_DECLINED); }
    void onPresenterReleased() override { post(EVENT_SWITCH_ROLE_RELEASED); }
    void onPresenterStarted() override { post(EVENT_SWITCH_COMPLETED); }
    void onPresenterSwitchAborted() override { post(EVENT_SWITCH_ABORTED); }
};

} // namespace ListenerPosts
