// Whose module messages a client acts on. The session server routes any participant's module
// message to anyone it names, so the sub-types that steer another participant's client are
// taken only from a sender whose role, as the session server announced it, allows them:
//   21, 22 session settings, 68 remote-control notices, 77, 78 lock states: the presenter or
//   the organizer;
//   1 presenter introduction: the presenter;
//   71, 72, 74 drawing rights and pointer acknowledgements: the presenter, whose layer they
//   belong to;
//   65, 66 status and name: anyone about itself, the presenter or the organizer about others;
//   20 clipboard: the participant holding remote control, or the presenter;
//   60 URL pushes: the presenter;
//   79 colour requests: only about the sender itself.
// Every other sub-type passes. Watch requests (2, 3) pass too, since anyone may ask and gets its
// answer; what they steer (the picture quality, the viewer window) only directsWatch senders
// change. Pure functions; any thread.
#pragma once

class ProviderCommunicator;
class SessionCommunicator;
class ViewerCommunicator;

namespace ModuleSenderRule {

// The roles as announced; 0 where none is known.
struct Roles {
    int presenterId = 0;
    int organizerId = 0;
    int controlHolderId = 0;
    // The participant whose request to present this client accepted last.
    int switchRequesterId = 0;
};

// The announced roles of the session the communicator is attached to; all 0 without one.
Roles rolesOf(const SessionCommunicator* session, int controlHolderId);
// The presenter's side: the holder is the viewer its control channel plays input for.
Roles rolesOf(ProviderCommunicator& communicator);
// The viewer's side: the holder is this viewer while it has remote control.
Roles rolesOf(const ViewerCommunicator& communicator);

// Whether a module message of the sub-type from the sender may be acted on. The payload is read
// within its length (65 and 66 name their subject first, as UTF-16 little-endian digits).
bool allows(int subType, int senderId, const Roles& roles, const char* data, int length);

// Whether a watch request's sender may set this client's picture quality and bring its viewer
// window forward: the presenter, the organizer, or the participant it accepted to present for.
bool directsWatch(int senderId, const Roles& roles);

} // namespace ModuleSenderRule
