/*
 * Sorts the module messages a viewer receives and hands them on through ListenerPosts. Each
 * message must first pass admit, judged by the sender's role in the current session; the sub-type
 * then picks the event, the clipboard path or the plain relay. The session and the roles come from
 * the communicator when there is one, otherwise from the session set by hand. Dropped files take
 * another way, straight to the Dlv instance.
 */
#include "controller/ViewerEventListener.h"

#include "controller/Application.h"
#include "controller/Dlv.h"

#include "base/Log.h"
#include "base/XMLItem.h"

#include <cerrno>
#include <cstdlib>

namespace {

// Sub-types 2 and 3: the presenter asks this viewer to watch, or to watch and control.
constexpr int WATCH = 2;
constexpr int WATCH_AND_CONTROL = 3;
constexpr int PRESENTER_INTRODUCTION = 1;
constexpr int SETTINGS_ON_JOIN = 21;
constexpr int SETTINGS_CHANGED = 22;

// The element itself or the first one below it so named (lower case).
const XMLItem* findElement(const XMLItem& item, const String& name)
{
    // Only the element's own name is lowered, so the name searched for must already be lower case.
    // The search goes depth first and skips null children.
    String candidate(item.name);
    candidate.toLower();
    if (candidate == name)
        return &item;
    for (int i = 0; i < item.children.size(); ++i)
        if (item.children[i])
            if (const XMLItem* found = findElement(*item.children[i], name))
                return found;
    return nullptr;
}

// A watch request may carry the picture quality the asking presenter wants of this viewer's
// pictures; a missing or unreadable one keeps the quality as it is.
bool readScreenColors(const char* data, int length, int& quality)
{
    if (!data || length <= 0)
        return false;
    XMLItem item;
    if (!item.parse(String(data, length).c_str()))
        return false;
    const XMLItem* element = findElement(item, String("screen_colors"));
    if (!element)
        return false;
    const char* text = element->text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success; an ERANGE left by an earlier
    // call would make a good number look bad.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // Refuses text without digits, anything after the number ("80x" stops at the x) and values
    // that do not fit an int; quality is then left untouched.
    if (end == text || *end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return false;
    quality = (int)value;
    return true;
}

} // namespace

const SessionCommunicator* ViewerEventListener::session() const
{
    return communicator ? communicator->session() : m_session.load();
}

ModuleSenderRule::Roles ViewerEventListener::roles() const
{
    if (communicator)
        return ModuleSenderRule::rolesOf(*communicator);
    return ModuleSenderRule::rolesOf(m_session.load(), 0);
}

void ViewerEventListener::onModuleMessage(int senderId, int subType, const char* data, int length)
{
    // Taken once, so that admit and the watch check below judge the message by the same roles.
    const ModuleSenderRule::Roles announced = roles();
    if (!ListenerPosts::admit(m_log.load(), "Viewer", announced, senderId, subType, data, length))
        return;
    switch (subType) {
    case PRESENTER_INTRODUCTION:
        ListenerPosts::post(EVENT_PRESENTER_INFO, 1, senderId);
        return;
    case WATCH:
    case WATCH_AND_CONTROL: {
        // Anyone is answered; only a sender who directs watching changes this client's pictures.
        const bool directs = ModuleSenderRule::directsWatch(senderId, announced);
        // Without an initial value: it may be read only after readScreenColors has returned true.
        int quality;
        if (!directs) {
            if (Log* log = m_log.load())
                log->write("onModuleMessage Viewer: watch request from %d only answered: neither presenter, "
                           "organizer nor the participant this client accepted to present for",
                           senderId);
        } else if (readScreenColors(data, length, quality)) {
            ListenerPosts::setPictureQuality(quality);
        }
        // Posted for either kind of sender; the second word tells the handler whether the sender
        // directs watching, so sub-type 3 from such a sender travels as the words 3 and 1.
        ListenerPosts::post(EVENT_WATCH_OR_WATCH_CONTROL, ControllerEvent::fromWords(subType, directs ? 1 : 0),
                            senderId);
        return;
    }
    case SETTINGS_ON_JOIN:
    case SETTINGS_CHANGED:
        ListenerPosts::postSessionSettings(session(), senderId, subType, data, length);
        return;
    case Application::CLIPBOARD_SUBTYPE:
        // Without a communicator, remote control counts as inactive.
        ListenerPosts::passClipboard(communicator && communicator->isRemoteControlActive(), data, length);
        return;
    default:
        ListenerPosts::relay(senderId, subType, data, length,
                             {60, 61, 62, 63, 65, 66, 67, 68, 69, 70, 71, 72, 74, 75, 76, 77, 78, 79});
    }
}

void ViewerEventListener::onFilesDropped(const Array<QString>& paths)
{
    QStringList files;
    for (int i = 0; i < paths.size(); ++i)
        files.append(paths[i]);
    if (Dlv* controller = Dlv::instance())
        controller->addFilesToSend(files);
}
