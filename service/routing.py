"""Who may send what, and where it goes: the session server's allow-list.

Every CONTROL type, SCREEN type and extended sub-type (CONTROL 0x28) the server knows has one row
(sender, destination). Anything without a row is dropped and logged with its sender; so is a
message from a participant the row does not name as a sender.

Senders:
    SERVER      nobody: the server makes it (a participant's copy is dropped, the presenter's too)
    ANY         any participant
    VIEWER      any participant but the presenter
    PRESENTER   the presenter
    LEADER      the presenter or the organizer
    ORGANIZER   the organizer
    CREATOR     the participant that created the session, or the organizer
    HOLDER      the participant the presenter gave remote control to
Destinations:
    PRESENTER   the presenter
    VIEWERS     every participant but the presenter (the sender is the presenter)
    OTHERS      every participant but the sender
    NAMED       the participant the message names: the id text after a CONTROL type, the
                receiver list of an extended message (an empty list: every other participant)
    WAITING     the participant whose request the answer answers (0x0B, 0x19: the oldest waiting)
    HOLDER      the participant holding remote control
    SENDER      back to the sender
    ORGANIZER   the organizer
    NOWHERE     the server acts on it itself and sends it to nobody

OWN_ID marks the messages that carry a participant id speaking for their sender: the id must be the
sender's own, else the message is dropped.
"""

SERVER, ANY, VIEWER, PRESENTER, LEADER, ORGANIZER, CREATOR, HOLDER = (
    "server", "any", "viewer", "presenter", "leader", "organizer", "creator", "holder")
VIEWERS, OTHERS, NAMED, WAITING, SENDER, NOWHERE = "viewers", "others", "named", "waiting", "sender", "nowhere"

# CONTROL types: type -> (sender, destination).
CONTROL = {
    0x01: (ANY, SENDER),            # ping, answered with its pong (0x02)
    0x02: (ANY, NOWHERE),           # pong to the server's ping
    0x03: (CREATOR, NOWHERE),       # organizer hello: the creator is organizer again
    0x06: (ANY, NOWHERE),           # leave: 0x3D to the others
    0x07: (SERVER, NOWHERE),        # you have left
    0x08: (LEADER, NOWHERE),        # end the session for all: 0x09 to the others
    0x09: (SERVER, NOWHERE),        # session ended
    0x0A: (VIEWER, PRESENTER),      # mouse information request
    0x0B: (PRESENTER, WAITING),     # mouse information, to the oldest waiting 0x0A
    0x16: (PRESENTER, NAMED),       # remote control granted: the named one holds it
    0x17: (PRESENTER, HOLDER),      # remote control revoked
    0x18: (HOLDER, PRESENTER),      # remote input batch
    0x19: (PRESENTER, WAITING),     # batch acknowledged, to the sender of the oldest batch
    0x1A: (VIEWER, PRESENTER),      # remote control request, for the sender itself (OWN_ID)
    0x1B: (PRESENTER, NAMED),       # remote control denied
    0x1C: (HOLDER, PRESENTER),      # remote control released
    0x1E: (LEADER, NOWHERE),        # lock the session
    0x1F: (LEADER, NOWHERE),        # unlock it
    0x20: (LEADER, NAMED),          # disconnect a viewer
    0x28: (ANY, NAMED),             # extended message: by its sub-type (EXTENDED)
    0x33: (SERVER, NOWHERE),
    0x34: (SERVER, NOWHERE),
    0x36: (SERVER, NOWHERE),
    0x3C: (SERVER, NOWHERE),        # participant joined
    0x3D: (SERVER, NOWHERE),        # participant left
    0x3E: (SERVER, NOWHERE),        # participant changed: lost
    0x3F: (SERVER, NOWHERE),        # participant information: back again
    0x40: (SERVER, NOWHERE),        # organizer is
    0x41: (SERVER, NOWHERE),        # presenter is
    0x42: (VIEWER, PRESENTER),      # viewer click, for the sender itself (OWN_ID)
    0x43: (LEADER, NAMED),          # organizer role: the named one; 0x40 to all
    0x44: (SERVER, NOWHERE),        # time limit
    0x4A: (PRESENTER, SENDER),      # release the presenter role
    0x4B: (PRESENTER, SENDER),      # presenter role released
    0x4C: (LEADER, NAMED),          # set the presenter: 0x41 to all, then to the named one
    0x4D: (PRESENTER, OTHERS),      # presenting started (by the one 0x4C made presenter)
    0x4E: (SERVER, NOWHERE),        # presenter switch aborted
    0x51: (SERVER, NOWHERE),        # flush request
}

# SCREEN types.
SCREEN = {
    0xE0: (ANY, SENDER),            # ping, answered with its pong (0xE1)
    0xE1: (ANY, NOWHERE),           # pong
    0xE2: (VIEWER, PRESENTER),      # full screen request
    0xE3: (VIEWER, PRESENTER),      # update request
    0xE9: (PRESENTER, VIEWERS),     # screen information
    0xEA: (PRESENTER, VIEWERS),     # first part of a picture
    0xEB: (PRESENTER, VIEWERS),     # a whole picture
    0xEC: (PRESENTER, VIEWERS),     # next part
    0xED: (PRESENTER, VIEWERS),     # last part
    0xEE: (PRESENTER, VIEWERS),     # status: paused or no picture
    0xF1: (ANY, NOWHERE),           # flush answer, the server's
}

# Extended sub-types (module messages below 0xE0, the communicator's own from 0xE0 on).
EXTENDED = {
    1: (PRESENTER, NAMED),          # the presenter introduces itself
    2: (LEADER, NAMED),             # watch request
    3: (LEADER, NAMED),             # watch and control request
    4: (ANY, NAMED),                # watch request accepted
    5: (VIEWER, PRESENTER),         # refused to become presenter
    6: (VIEWER, PRESENTER),         # refused to give remote control
    7: (ANY, NAMED),                # watch request already confirmed
    20: (PRESENTER, HOLDER),        # clipboard: presenter to the holder (and back: HOLDER_CLIPBOARD)
    21: (ORGANIZER, NAMED),         # session settings for a viewer that joined
    22: (PRESENTER, NAMED),         # session settings changed
    60: (PRESENTER, NAMED),         # URL push
    61: (ANY, NAMED),               # chat line
    62: (LEADER, NAMED),            # group chat allowed
    63: (LEADER, NAMED),            # group chat not allowed
    64: (ANY, PRESENTER),           # group chat query
    65: (ANY, NAMED),               # status
    66: (ANY, NAMED),               # participant name
    67: (VIEWER, PRESENTER),        # remote control request
    68: (PRESENTER, NAMED),         # remote control notice
    69: (ANY, NAMED),               # call-in text
    70: (HOLDER, PRESENTER),        # remote key combination
    71: (PRESENTER, NAMED),         # drawing allowed
    72: (PRESENTER, NAMED),         # drawing revoked
    73: (VIEWER, PRESENTER),        # whiteboard object
    74: (PRESENTER, NAMED),         # laser pointer acknowledged
    75: (ORGANIZER, NAMED),         # participant colour
    76: (ORGANIZER, NAMED),         # company logo
    77: (PRESENTER, NAMED),         # session locked, to the new presenter
    78: (PRESENTER, NAMED),         # session unlocked, to the new presenter
    79: (ANY, ORGANIZER),           # colour request, for the sender itself (OWN_ID)
    0xE0: (VIEWER, PRESENTER),      # cursor image request
    0xE1: (PRESENTER, NAMED),       # cursor image
    0xE2: (LEADER, NAMED),          # become-presenter request, for the sender itself (OWN_ID)
    0xE3: (LEADER, NAMED),          # request cancelled
    0xE4: (ANY, NAMED),             # request accepted
    0xE5: (ANY, NAMED),             # request declined
}
# File transfer, between two participants.
for _sub in range(230, 240):
    EXTENDED[_sub] = (ANY, NAMED)
# The clipboard also goes back from the holder to the presenter.
HOLDER_CLIPBOARD = (HOLDER, PRESENTER)

# (channel, type) or ("extended", sub-type) whose participant id must be the sender's own.
OWN_ID = {("control", 0x1A), ("control", 0x42), ("extended", 79), ("extended", 0xE2)}


def row(channel, kind):
    """(sender, destination) of a CONTROL or SCREEN type; None when the server does not know it."""
    return (CONTROL if channel == "control" else SCREEN).get(kind)
