#include "controller/ViewerEventListener.h"

namespace {

// Sub-types 2 and 3: the presenter asks this viewer to watch, or to watch and control.
constexpr int WATCH = 2;
constexpr int WATCH_AND_CONTROL = 3;
constexpr int PRESENTER_INTRODUCTION = 1;
constexpr int SETTINGS_ON_JOIN = 21;
constexpr int SETTINGS_CHANGED = 22;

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
    if (!ListenerPosts::admit(m_log.load(), "Viewer", roles(), senderId, subType, data, length))
        return;
    switch (subType) {
    case PRESENTER_INTRODUCTION:
        ListenerPosts::post(EVENT_PRESENTER_INFO, 1, senderId);
        return;
    case WATCH:
    case WATCH_AND_CONTROL:
        ListenerPosts::post(EVENT_WATCH_OR_WATCH_CONTROL, subType, senderId);
        return;
    case SETTINGS_ON_JOIN:
    case SETTINGS_CHANGED:
        ListenerPosts::postSessionSettings(session(), senderId, subType, data, length);
        return;
    default:
        ListenerPosts::relay(senderId, subType, data, length,
                             {60, 61, 62, 63, 65, 66, 67, 68, 69, 70, 71, 72, 74, 75, 76, 77, 78, 79});
    }
}
