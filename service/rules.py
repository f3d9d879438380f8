"""The session server's rules, by the table of routing.py: which participant may send what, the
extended messages' receivers, and who may take a participant's place on a connection.

Roles: the presenter, the organizer, the creator (the first participant, who may say it is the
organizer again with 0x03), the holder of remote control (named by the presenter's 0x16; a new
presenter's 0x4C, 0x17 and the holder's 0x1C end it). 0x42 (viewer click) passes only while the
session's settings allow viewer pointers (the presenter's or organizer's last session settings,
extended 21 or 22, ViewerFeatures/Pointer; on until one says "no"); the clipboard (extended 20)
only between the presenter and the holder.
Reconnect claims: refused while the participant's connection on that channel is up (heard from
within the give-up time; a silent one is closed when a claim takes its place); accepted only from
the address the participant joined from and, once the connection was seen lost, within the
reconnect window counted from that moment. A participant whose connection stays lost for the
window is dropped as if it had left (0x3D to the others).
Log lines: "session: 0xTT from PARTY, REASON, dropped", "session: extended 0xSS from PARTY,
REASON, dropped", "session: reconnect window of PARTY passed, dropped".
"""

import select
import socket
import struct
import threading
import time

import routing
import xmlitem

# The directory's max_reconnect_time, and a little more: the client counts its window from the
# start of its reconnect loop, which begins when it gives up, at about the moment the server does.
DEFAULT_RECONNECT_SECONDS = 120
GRACE_SECONDS = 10

_REASONS = {
    routing.SERVER: "made by the server only",
    routing.VIEWER: "from the presenter",
    routing.PRESENTER: "not the presenter",
    routing.LEADER: "neither presenter nor organizer",
    routing.ORGANIZER: "not the organizer",
    routing.CREATOR: "not the session's creator",
    routing.HOLDER: "without control",
}


def joined(state, session, party, address):
    """A new participant: the first one created the session; the address is its own."""
    with state.lock:
        session.setdefault("creator", party)
        who = session["participants"][party]
        who["address"] = address
        who["joined_at"] = time.monotonic()


def connected(who, channel, previous):
    """Called under the state lock when a connection becomes the participant's channel in place
    of previous (None, or one that went silent): that one is closed."""
    who[channel + "_seen"] = True
    who.pop(channel + "_lost", None)
    heard(who[channel])
    if previous is not None and previous is not who[channel] and hasattr(previous, "close"):
        previous.close()


def heard(connection):
    connection.heard_at = time.monotonic()
    connection.pinged = False


def is_sender(session, party, sender):
    """Whether party holds the role the table names as a message's sender."""
    presenter, organizer = session.get("presenter"), session.get("organizer")
    if sender == routing.ANY:
        return True
    if sender == routing.VIEWER:
        return party != presenter
    if sender == routing.PRESENTER:
        return party == presenter
    if sender == routing.LEADER:
        return party in (presenter, organizer)
    if sender == routing.ORGANIZER:
        return party == organizer
    if sender == routing.CREATOR:
        return party in (session.get("creator"), organizer)
    if sender == routing.HOLDER:
        return session.get("holder") is not None and party == session.get("holder")
    return False


def drop(state, party, kind, reason):
    state.log("session: 0x%02X from %d, %s, dropped" % (kind, party, reason))
    return False


def _id_field(payload, index):
    fields = payload[1:].split(b"\0")
    text = fields[index] if len(fields) > index else b""
    return int(text) if text.isdigit() and len(text) < 10 else 0


def permits(state, session, party, channel, kind, payload):
    """False (logged) for a CONTROL or SCREEN packet the table does not let party send."""
    row = routing.row(channel, kind)
    if row is None:
        return drop(state, party, kind, "not in the %s table" % channel)
    sender, _ = row
    if not is_sender(session, party, sender):
        return drop(state, party, kind, _REASONS.get(sender, "not allowed"))
    if channel == "control" and kind == 0x42 and not session.get("pointers", True):
        return drop(state, party, kind, "while viewer pointers are off")
    if (channel, kind) in routing.OWN_ID:
        claimed = _id_field(payload, 2 if kind == 0x42 else 0)
        if claimed != party:
            return drop(state, party, kind, "names participant %d, not itself" % claimed)
    return True


def _own_id(sub_type, body):
    """The participant id an extended message speaks for (79: u32 big-endian; 0xE2: sender/id)."""
    if sub_type == 79:
        return struct.unpack(">I", body[:4])[0] if len(body) >= 4 else -1
    try:
        text = xmlitem.parse(body.rstrip(b"\0")).find("sender")
    except ValueError:
        return -1
    value = text.get("id") if text is not None else ""
    return int(value) if value.isdigit() and len(value) < 10 else -1


def extended_targets(state, session, party, sub_type, receivers, body):
    """The participants an extended message goes to, by its row; None (logged) drops it."""
    def refuse(reason):
        state.log("session: extended 0x%02X from %d, %s, dropped" % (sub_type, party, reason))
        return None

    row = routing.EXTENDED.get(sub_type)
    if row is None:
        return refuse("not in the extended table")
    presenter, organizer, holder = session.get("presenter"), session.get("organizer"), session.get("holder")
    if sub_type == 20:
        # Between the presenter and the holder of control only, each to the other.
        peer = {presenter: holder, holder: presenter}.get(party) if holder is not None else None
        if peer is None or receivers != [peer]:
            return refuse("outside the presenter and the control holder")
        return [peer]
    sender, where = row
    if not is_sender(session, party, sender):
        return refuse(_REASONS.get(sender, "not allowed"))
    if ("extended", sub_type) in routing.OWN_ID and _own_id(sub_type, body) != party:
        return refuse("speaks for another participant")
    if sub_type in (21, 22):
        _note_settings(session, body)
    if where in (routing.PRESENTER, routing.ORGANIZER):
        wanted = presenter if where == routing.PRESENTER else organizer
        if receivers and receivers != [wanted]:
            return refuse("addressed to others than the %s" % where)
        return [wanted]
    with state.lock:
        everybody = [other for other in session["participants"] if other != party]
    return receivers if receivers else everybody


def _note_settings(session, body):
    try:
        settings = xmlitem.parse(body.rstrip(b"\0"))
    except ValueError:
        return
    viewers = settings.find("ViewerFeatures")
    pointer = viewers.get("Pointer").strip().lower() if viewers is not None else ""
    if pointer in ("yes", "true", "1"):
        session["pointers"] = True
    elif pointer in ("no", "false", "0"):
        session["pointers"] = False


def _is_up(state, connection):
    if connection is None or getattr(connection, "closed", False):
        return False
    sock = getattr(connection, "sock", None)
    if sock is None:
        return True  # an in-process participant
    if time.monotonic() - connection.heard_at > state.hooks.give_up():
        return False
    try:
        readable, _, _ = select.select([sock], [], [], 0)
        if readable and sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b"":
            return False
    except (OSError, ValueError):
        return False
    return True


def claim_refusal(state, session, party, channel, reconnecting, address):
    """Why a connection may not become party's channel (None: it may). channel is "control" or
    "screen"; a SCREEN with reconnecting "no" is the second connection of a new join."""
    with state.lock:
        who = session["participants"].get(party)
        if who is None:
            return "party_id %d is not in this session" % party
        current = who.get(channel)
        owner, since = who.get("address"), who.get(channel + "_lost")
        seen = who.get(channel + "_seen", False)
    if _is_up(state, current):
        return "party_id %d is connected on %s" % (party, channel)
    if owner is not None and address != owner:
        return "party_id %d joined from another address" % party
    if not reconnecting and seen:
        return "party_id %d has had its %s" % (party, channel)
    window = state.hooks.reconnect_window()
    if reconnecting and window > 0 and since is not None and time.monotonic() - since > window:
        return "reconnect window of party_id %d passed" % party
    return None


def lost(state, session, party, channel, leave):
    """A connection of party ended without a leave: once the window passes with that channel
    still lost, the participant goes (leave(state, session, party))."""
    with state.lock:
        who = session["participants"].get(party)
        if who is None or who.get(channel) is not None:
            return
        mark = who[channel + "_lost"] = time.monotonic()
    window = state.hooks.reconnect_window()
    if window <= 0:
        return

    def expire():
        with state.lock:
            still = session["participants"].get(party) is who and who.get(channel + "_lost") == mark
        if still:
            state.log("session: reconnect window of %d passed, dropped" % party)
            leave(state, session, party)

    timer = threading.Timer(window, expire)
    timer.daemon = True
    timer.start()
