#include "controller/ModuleSenderRule.h"

#include "screenshare/ProviderCommunicator.h"
#include "screenshare/ViewerCommunicator.h"
#include "session/SessionCommunicator.h"

namespace ModuleSenderRule {

namespace {

// The leading decimal digits of a UTF-16 little-endian text; -1 when it starts with none.
long long subjectOf(const char* data, int length)
{
    long long value = -1;
    for (int at = 0; data && at + 1 < length; at += 2) {
        const unsigned unit = (unsigned char)data[at] | (unsigned)(unsigned char)data[at + 1] << 8;
        if (unit < '0' || unit > '9')
            break;
        value = (value < 0 ? 0 : value) * 10 + (unit - '0');
        if (value > 0x7fffffff)
            return -1;
    }
    return value;
}

bool isLeader(int senderId, const Roles& roles)
{
    return senderId > 0 && (senderId == roles.presenterId || senderId == roles.organizerId);
}

} // namespace

Roles rolesOf(const SessionCommunicator* session, int controlHolderId)
{
    Roles roles;
    if (session) {
        roles.presenterId = session->presenterId.load();
        roles.organizerId = session->organizerId.load();
        roles.switchRequesterId = session->acceptedSwitchRequester.load();
    }
    roles.controlHolderId = controlHolderId;
    return roles;
}

Roles rolesOf(ProviderCommunicator& communicator)
{
    return rolesOf(communicator.sessionCommunicator(), communicator.controlChannel.remoteControlHolder());
}

Roles rolesOf(const ViewerCommunicator& communicator)
{
    return rolesOf(communicator.session(),
                   communicator.isRemoteControlActive() ? communicator.ownParticipantId() : 0);
}

bool allows(int subType, int senderId, const Roles& roles, const char* data, int length)
{
    switch (subType) {
    case 21:
        // A newcomer may hear the organizer's settings before it hears who the organizer is: the
        // controller holds them until that notice and judges them by it.
        return isLeader(senderId, roles) || (senderId > 0 && roles.organizerId == 0);
    case 22: case 62: case 63: case 68: case 77: case 78:
        return isLeader(senderId, roles);
    case 1:
        // The presenter's introduction: taken from anyone else, it would make the sender the
        // presenter in this client's eyes. (Watch requests, 2 and 3, come from others.)
    case 71: case 72: case 74:
        return senderId > 0 && senderId == roles.presenterId;
    case 65: case 66:
        return (senderId > 0 && subjectOf(data, length) == senderId) || isLeader(senderId, roles);
    case 60:
        // A pushed address asks the receiver to open it: the presenter's alone.
        return senderId > 0 && senderId == roles.presenterId;
    case 79:
        // A colour request names the participant to recolour: only the sender itself.
        return senderId > 0 && length >= 4 && data
               && ((unsigned)(unsigned char)data[0] << 24 | (unsigned)(unsigned char)data[1] << 16
                   | (unsigned)(unsigned char)data[2] << 8 | (unsigned)(unsigned char)data[3])
                      == (unsigned)senderId;
    case 20:
        return senderId > 0 && (senderId == roles.controlHolderId || senderId == roles.presenterId);
    default:
        return true;
    }
}

bool directsWatch(int senderId, const Roles& roles)
{
    return isLeader(senderId, roles) || (senderId > 0 && senderId == roles.switchRequesterId);
}

} // namespace ModuleSenderRule
