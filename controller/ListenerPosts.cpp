/*
 * Carries session callbacks over to the controller. Texts, participant records and settings are
 * copied to the heap and travel as a pointer inside an integer event argument; a smart pointer
 * holds each copy until postEvent has returned, and only then does the event own it. Clipboard
 * text goes straight to the application, the credentials question straight to the controller, and
 * the picture quality through a queued call. The controller is looked up afresh in each call that
 * needs it.
 */
#include "controller/ListenerPosts.h"

#include "base/QueuedCall.h"

#include "controller/Application.h"
#include "controller/ControllerEvent.h"
#include "controller/Dlv.h"
#include "controller/SessionSettingsMessage.h"
#include "ui/panels/ParticipantInfo.h"

#include "base/Log.h"
#include "session/SessionCommunicator.h"

#include <QMetaObject>
#include <QString>

#include <cstring>
#include <memory>

namespace ListenerPosts {

void post(int32_t type, int64_t argument1, int64_t argument2)
{
    if (Dlv* controller = Dlv::instance())
        controller->postEvent(type, argument1, argument2);
}

void postSessionLeft()
{
    // The session is read at posting time, so the event names the one carried now even if the
    // communicator has moved on before the event is handled.
    if (Dlv* controller = Dlv::instance())
        controller->postEvent(EVENT_SESSION_LEFT, controller->sessionCommunicator().carriedSession());
}

namespace {

// Posts an event that owns a heap text in one argument; the copy is freed when posting throws.
void postOwnedText(int32_t type, const char* text, bool second, int64_t number)
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    std::unique_ptr<char[]> copy(ControllerEvent::copyText(text));
    const int64_t pointer = ControllerEvent::fromPointer(copy.get());
    if (second)
        controller->postEvent(type, number, pointer);
    else
        controller->postEvent(type, pointer, number);
    // Letting go any earlier would leak the text if postEvent threw; not letting go would free it
    // under the queued event.
    copy.release();
}

} // namespace

void postTextFirst(int32_t type, const char* text)
{
    postOwnedText(type, text, false, 0);
}

void postNumberAndText(int32_t type, int64_t number, const char* text)
{
    postOwnedText(type, text, true, number);
}

void postParticipant(int32_t type, const QString& name, int id, bool flag, const char* rights, bool rejoined)
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    std::unique_ptr<ParticipantInfo> info(new ParticipantInfo(id, name));
    info->parseRights(QString::fromUtf8(rights ? rights : ""));
    info->rejoined = rejoined;
    controller->postEvent(type, flag ? 1 : 0, ControllerEvent::fromPointer(info.get()));
    info.release();
}

bool admit(Log* log, const char* side, const ModuleSenderRule::Roles& roles, int senderId, int subType,
           const char* data, int length)
{
    // Written before the judgement, so a refused message leaves two lines. A null log drops the
    // lines but not the judgement.
    if (log)
        log->write("onModuleMessage %s: sender: %d, command: %d", side, senderId, subType);
    if (ModuleSenderRule::allows(subType, senderId, roles, data, length))
        return true;
    if (log)
        log->write("onModuleMessage %s: sub-type %d from %d dropped: the sender's role does not allow it", side,
                   subType, senderId);
    return false;
}

bool relay(int senderId, int subType, const char* data, int length, std::initializer_list<int> relayed)
{
    Dlv* controller = Dlv::instance();
    // Returns at the first match, so a sub-type listed twice is still relayed once, and one not
    // listed never reaches the controller.
    for (int relayedType : relayed)
        if (relayedType == subType)
            return controller && controller->relayModuleMessage(subType, senderId, data, length);
    return false;
}

void passClipboard(bool mayTake, const char* data, int length)
{
    Application* application = Application::instance();
    if (!mayTake || !application || !data)
        return;
    // With the data "abc" and the length -1 this counts 3. The null test above must come first,
    // since strlen needs real data.
    if (length < 0)
        length = (int)strlen(data);
    application->receiveClipboardText(String(data, length));
}

void setPictureQuality(int quality)
{
    if (Dlv* controller = Dlv::instance())
        postQueuedCall(controller, [quality] {
            // Looked up again because this runs later, when the controller present at queueing may
            // be gone.
            if (Dlv* gui = Dlv::instance())
                gui->setPictureQuality(quality);
        });
}

void postSessionSettings(const SessionCommunicator* session, int senderId, int subType, const char* data,
                         int length)
{
    Dlv* controller = Dlv::instance();
    // Null data is accepted only with length 0. A negative length would become a huge size_t in
    // the assign below.
    if (!controller || length < 0 || (length > 0 && !data))
        return;
    std::unique_ptr<SessionSettingsMessage> message(new SessionSettingsMessage);
    message->subType = subType;
    message->senderId = senderId;
    if (session) {
        message->roles.ownId = session->partyId.load();
        message->roles.presenterId = session->presenterId.load();
        message->roles.organizerId = session->organizerId.load();
    }
    // Copying by length keeps zero bytes inside the payload.
    message->payload.assign(data ? data : "", (size_t)length);
    controller->postEvent(EVENT_SESSION_SETTINGS_CHANGED, ControllerEvent::fromPointer(message.get()), length);
    message.release();
}

void askCredentials(const char* host, int port, int type, char* user, int userCapacity, char* password,
                    int passwordCapacity, char* domain, int domainCapacity)
{
    if (Dlv* controller = Dlv::instance()) {
        controller->requestProxyCredentials(host, port, type, user, userCapacity, password, passwordCapacity, domain,
                                            domainCapacity);
        return;
    }
    // Nobody can be asked, so the buffers are filled from a null text rather than left as they
    // were.
    SessionCommunicator::CallbackListener::fillCredential(user, userCapacity, nullptr);
    SessionCommunicator::CallbackListener::fillCredential(password, passwordCapacity, nullptr);
    if (domain)
        SessionCommunicator::CallbackListener::fillCredential(domain, domainCapacity, nullptr);
}

} // namespace ListenerPosts
