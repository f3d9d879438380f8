"""The session server: the join handshake on every connection, then the routing of its session.

Per connection: the byte '#'; the join request (type 5, compact XML, flags 0 or 0x20); the
challenge in clear (XML and a zero byte, no type byte, as every reply); the identification (type 1
as a clear prefix of 1, the rest AES under MD5(R ":" hex-Unicode password), per 16-byte half of a
32-byte R); the answer (AES under that key) with the party id and the session's own encryption key,
which overwrites the first bytes of the key for the rest of the connection. Every participant of a
session gets the same session key, made at random when the session first needs it, so that a
SCREEN frame goes on to the others as the very bytes it came in.

Refusals, with the codes the client's join-failure table gives them: an unknown session (3, as the
directory's), a locked one (106), a wrong password (107), an identification that breaks the rules
(4, "bad identification: ..."). Limits (limits.py) come first: caps on pending handshakes, the
handshake deadline, a few KB for the join request and the identification.

Routing (routing.py holds the table): a new CONTROL connection joins its participant; the first
participant of a session is its creator, organizer and presenter. On a join 0x3C goes to the others,
each existing participant as 0x3C with flags bit 7 clear to the newcomer, then 0x40 and 0x41. What a
participant sends is checked against the table (sender, then destination), acted on where the server
keeps state (organizer, presenter, lock, control holder, pointer setting, waiting requests) and
delivered. A connection silent for the client's ping lead is pinged (0x01 on CONTROL, 0xE0 on
SCREEN); one still silent at the client's give-up time is lost. A participant whose CONTROL is lost
is announced with 0x3E; a reconnect from its own address within the reconnect window takes the lost
connection's place (0x3F to the others when it is the CONTROL); past the window the participant is
dropped with 0x3D (rules.py).

Log lines: "session: join ...", "session: identification ...", "session: answer ...",
"session: refused CODE REASON", "session: CHANNEL 0xTT from PARTY length=N", "session: 0xTT from
PARTY, REASON, dropped", "session: extended 0xSS from PARTY to ID,ID length=N", "session: lost
CHANNEL of PARTY".
"""

import itertools
import os
import struct
import threading
import time

import crypto
import framing
import limits
import routing
import rules
import xmlitem
from hexunicode import to_hex_unicode

FEATURES = ["can_presenter", "can_organizer", "can_remote_control", "can_file_transfer", "can_chat",
            "can_multi_user_whiteboard", "can_url_push"]
IDENTIFICATION_CHILDREN = ["session_id", "reconnecting", "random_key", "screen_name", "application_id",
                           "invisible", "channel_type", "party_id", "proxy_type", "features"]
RIGHTS = "<rights>" + "".join("<%s>yes</%s>" % (name, name) for name in FEATURES) + "</rights>"
PRESENTER_BIT = 0x80
PINGS = {("control", 0x01): 0x02, ("screen", 0xE0): 0xE1}
PONGS = {("control", 0x02), ("screen", 0xE1)}
# The flush answer is the server's own: read whole, logged and kept.
FLUSH_ANSWER = ("screen", 0xF1)

_party_ids = itertools.count(101)
_parties = set()
_parties_lock = threading.Lock()


def handshake_key(random_key, password):
    secret = b":" + to_hex_unicode(password).encode("ascii")
    if len(random_key) == 32:
        return crypto.md5(random_key[:16] + secret) + crypto.md5(random_key[16:] + secret)
    return crypto.md5(random_key + secret)


class Refusal(Exception):
    def __init__(self, code, reason):
        Exception.__init__(self, reason)
        self.code = code
        self.reason = reason


class Hooks:
    """The server's seams, each with the server's own behaviour; a test harness overrides them to
    play a faulty or hostile server. Times are seconds."""

    def __init__(self, state):
        self.state = state

    # -- the handshake --
    def random_key_length(self):
        return 16

    def session_key(self, session):
        """The session's encryption key, handed to every participant; None sends none."""
        with self.state.lock:
            if "sek" not in session:
                session["sek"] = os.urandom(16)
            return session["sek"]

    def refusal(self, stage, request):
        """(code, reason) to refuse a handshake at stage "challenge" or "answer"; None goes on."""
        return None

    def refusal_code(self, name, code):
        """The reason_code of the refusal name ("locked", "password")."""
        return code

    def before_challenge(self, number):
        pass

    def terminator(self):
        return b"\0"

    def write(self, sock, frame):
        sock.sendall(frame)

    def answer_frame(self, answer, key):
        return framing.build_frame(answer, "aes", key)

    def after_answer(self, sock):
        pass

    def max_participants(self):
        return 0

    def unrouted(self, sock, session, key, party):
        """A session the directory did not make has nothing to route."""
        self.state.log("session: session of party %d is not routed, closed" % party)

    # -- times --
    def handshake_seconds(self):
        return limits.HANDSHAKE_SECONDS

    def ping_lead(self):
        return limits.PING_LEAD_SECONDS

    def give_up(self):
        return limits.GIVE_UP_SECONDS

    def read_timeout(self):
        return limits.READ_TIMEOUT_SECONDS

    def reconnect_window(self):
        return rules.DEFAULT_RECONNECT_SECONDS + rules.GRACE_SECONDS

    def pending_caps(self):
        """(per address, in all) for pending handshakes."""
        return limits.PENDING_PER_ADDRESS, limits.PENDING_TOTAL

    # -- participants --
    def flags(self, session, party, flags):
        """The flags byte a participant is announced with."""
        return flags

    def rights(self, session, party):
        return RIGHTS

    def silent(self, channel, reconnecting):
        """True: this connection sends nothing."""
        return False

    def on_frame(self, connection, channel, party):
        """Called with every frame read, before it is acted on."""

    def answers_pings(self):
        return True

    def on_join(self, session, party):
        """A participant has entered the session (not yet announced)."""

    def on_leave(self, session, party):
        pass

    # -- routing --
    def may_send(self, session, party, channel, kind, payload):
        """True when the table lets party send this (logged and dropped otherwise)."""
        return rules.permits(self.state, session, party, channel, kind, payload)

    def may_claim(self, session, party, channel, reconnecting, address):
        """None when a connection may take party's place on channel, else why not."""
        return rules.claim_refusal(self.state, session, party, channel, reconnecting, address)

    def grant_targets(self, session, party, target):
        """Who gets the presenter's 0x16 naming target."""
        return [target]

    def extended_targets(self, session, party, sub_type, receivers, body):
        """Who an extended frame goes to by its row; None drops it (logged)."""
        return rules.extended_targets(self.state, session, party, sub_type, receivers, body)

    def extended(self, session, party, sub_type, sender, body, payload):
        """The checks of an extended frame after its row's; False drops it (the hook logs why)."""
        if sender != str(party).encode():
            self.state.log("session: extended 0x%02X from %d claims sender %r, dropped" % (
                sub_type, party, sender.decode("latin-1")))
            return False
        return True


def _hooks(state):
    if state.hooks is None:
        state.hooks = Hooks(state)
    return state.hooks


def compact_xml(pairs, extra=None):
    """The compact text of an "xml" element with these (name, text) children, then extra items."""
    root = xmlitem.Item()
    for name, value in pairs:
        root.add(name, value)
    for item in extra or []:
        root.children.append(item)
    return xmlitem.to_compact(root).encode("latin-1")


def _xml(state, pairs, extra=None):
    """A reply's payload: the compact XML text and its terminating zero byte."""
    return compact_xml(pairs, extra) + _hooks(state).terminator()


def _refuse(state, sock, refusal):
    state.log("session: refused %d %s" % (refusal.code, refusal.reason))
    reply = _xml(state, [("status", 0), ("reason_code", refusal.code), ("reason", refusal.reason)])
    _hooks(state).write(sock, framing.build_frame(reply))


def _check_identification(item, sent_key_text, request):
    names = item.names()
    if names != IDENTIFICATION_CHILDREN:
        raise Refusal(4, "bad identification: children %s" % ",".join(names))
    if item.get("random_key") != sent_key_text:
        raise Refusal(4, "bad identification: random_key")
    if item.get("session_id") != request.get("session_id"):
        raise Refusal(4, "bad identification: session_id")
    if item.get("reconnecting") not in ("yes", "no") or item.get("invisible") not in ("yes", "no"):
        raise Refusal(4, "bad identification: flags")
    channel = item.get("channel_type")
    if channel not in ("0", "1"):
        raise Refusal(4, "bad identification: channel_type")
    if item.get("proxy_type") not in ("0", "1", "2", "3", "4", "5"):
        raise Refusal(4, "bad identification: proxy_type")
    features = item.find("features")
    if features is None or features.names() != FEATURES or any(f.text != "yes" for f in features.children):
        raise Refusal(4, "bad identification: features")
    text = item.get("party_id")
    party = int(text) if text.isdigit() and len(text) < 10 else -1
    new_control = channel == "0" and item.get("reconnecting") == "no"
    with _parties_lock:
        if new_control:
            if party != 0:
                raise Refusal(4, "bad identification: party_id %d for a new CONTROL" % party)
            party = next(_party_ids)
            _parties.add(party)
        elif party not in _parties:
            raise Refusal(4, "bad identification: unknown party_id %d" % party)
    return party


def _read_handshake_frame(sock, entry):
    sock.settimeout(entry.remaining())
    return framing.read_frame(sock, limits.HANDSHAKE_BYTES)


def serve(sock, state, entry):
    """One connection: the handshake (a pending entry of limits.Pending until it is answered),
    then the routing of its session."""
    hooks = _hooks(state)
    number = state.count("session") if hasattr(state, "count") else 0
    sock.settimeout(entry.remaining())
    if framing.recv_exact(sock, 1) != b"#":
        state.log("session: no '#' first")
        return
    entry.advance(limits.HASH)
    flags, prefix, body = _read_handshake_frame(sock, entry)
    if flags not in (0, framing.LZO_BIT):
        state.log("session: join request with flags 0x%02X" % flags)
        return
    try:
        payload = framing.unframe(flags, prefix, body, limit=limits.HANDSHAKE_BYTES)
    except framing.FrameError as error:
        state.log("session: join request refused: %s" % error)
        return
    if payload[:1] != b"\x05" or payload[-1:] != b"\0":
        state.log("session: join request without type 5 or terminator")
        return
    try:
        request = xmlitem.parse(payload[1:])
    except ValueError:
        state.log("session: join request not XML")
        return
    entry.advance(limits.JOIN)
    key_text = request.get("session_key")
    state.log("session: join flags=0x%02X children=%s session_key=%s session_id=%s reconnecting=%s" % (
        flags, ",".join(request.names()), key_text, request.get("session_id"), request.get("reconnecting")))
    with state.lock:
        session = state.sessions.get(key_text)
    try:
        if session is None:
            raise Refusal(3, "unknown session")
        if session["locked"]:
            raise Refusal(hooks.refusal_code("locked", 106), "session locked")
        refused = hooks.refusal("challenge", request)
        if refused:
            raise Refusal(*refused)
    except Refusal as refusal:
        return _refuse(state, sock, refusal)

    hooks.before_challenge(number)
    length = hooks.random_key_length()
    pairs = [("status", 1), ("reason_code", 0), ("reason", "")]
    random_key = b""
    if length is not None:
        random_key = os.urandom(length)
        pairs.append(("random_key", crypto.b64encode(random_key)))
    sent_key_text = crypto.b64encode(random_key) if length is not None else ""
    hooks.write(sock, framing.build_frame(_xml(state, pairs)))
    entry.advance(limits.CHALLENGED)

    key = handshake_key(random_key, session["password"])
    if len(key) not in (16, 32):
        return
    flags, prefix, body = _read_handshake_frame(sock, entry)
    reconnecting = False
    try:
        if prefix != 1 or body[:1] != b"\x01" or flags & 0xE0 != framing.AES_BIT:
            raise Refusal(4, "bad identification: flags 0x%02X prefix %d first byte %r" % (flags, prefix, body[:1]))
        try:
            plain = framing.unframe(flags, prefix, body, key, limits.HANDSHAKE_BYTES)
            if plain[-1:] != b"\0":
                raise ValueError("no terminator")
            item = xmlitem.parse(plain[1:])
        except (framing.FrameError, ValueError):
            raise Refusal(hooks.refusal_code("password", 107), "wrong password")
        party = _check_identification(item, sent_key_text, request)
        channel = _channel_name(item)
        joining = channel == "control" and item.get("reconnecting") == "no"
        reconnecting = item.get("reconnecting") == "yes"
        if session.get("routed"):
            _admit(state, session, party, item, joining, sock)
            if not joining:
                refused = hooks.may_claim(session, party, channel, reconnecting, sock.getpeername()[0])
                if refused:
                    raise Refusal(4, "bad identification: " + refused)
        state.log("session: identification channel_type=%s party_id=%s reconnecting=%s proxy_type=%s "
                  "invisible=%s screen_name=%s application_id=%s features=ok random_key=ok" % (
                      item.get("channel_type"), item.get("party_id"), item.get("reconnecting"),
                      item.get("proxy_type"), item.get("invisible"), item.get("screen_name"),
                      item.get("application_id")))
        refused = hooks.refusal("answer", request)
        if refused:
            raise Refusal(*refused)
    except Refusal as refusal:
        return _refuse(state, sock, refusal)

    sek = hooks.session_key(session)
    pairs = [("status", 1), ("reason_code", 0), ("reason", "")]
    extra = [xmlitem.Item("params", "", [xmlitem.Item("party_id", str(party))])]
    if sek is not None:
        extra.append(xmlitem.Item("session_encryption_key", crypto.b64encode(sek)))
    answer_frame = hooks.answer_frame(_xml(state, pairs, extra), key)
    channel_key = sek + key[len(sek):] if sek is not None and len(sek) <= len(key) else key
    connection = None
    back_again = False
    if session.get("routed"):
        connection = Connection(sock, state, channel_key, hooks.silent(channel, reconnecting))
        # Known as soon as it is answered, and nothing relayed goes out before the answer.
        connection.lock.acquire()
        back_again = _register(state, session, party, channel, connection)
        if back_again is None:
            connection.lock.release()
            return
    try:
        hooks.write(sock, answer_frame)
        entry.finish()
        state.log("session: answer party_id=%d sek=%d" % (party, len(sek) if sek else 0))
        hooks.after_answer(sock)
    finally:
        if connection is not None:
            connection.lock.release()
    if connection is None:
        entry.finish()
        return hooks.unrouted(sock, session, channel_key, party)
    if back_again:
        _announce_back(state, session, party)
    sock.settimeout(hooks.read_timeout())
    return route(sock, state, session, party, channel, joining, connection)


def _admit(state, session, party, item, joining, sock):
    """Under the handshake: a new CONTROL joins the participant (known before the answer, so the
    SCREEN connection that follows finds it); any other must name one of the session's."""
    limit = _hooks(state).max_participants()
    with state.lock:
        participants = session.setdefault("participants", {})
        if joining:
            if limit and len(participants) >= limit:
                raise Refusal(104, "session full")
            participants[party] = {"name": item.get("screen_name")}
            session.setdefault("organizer", party)
            session.setdefault("presenter", party)
            joined_here = True
        elif party not in participants:
            raise Refusal(4, "bad identification: party_id %d is not in this session" % party)
        else:
            joined_here = False
    if joined_here:
        rules.joined(state, session, party, sock.getpeername()[0])
        _hooks(state).on_join(session, party)


def _channel_name(item):
    return "control" if item.get("channel_type") == "0" else "screen"


def _register(state, session, party, channel, connection):
    """Makes the connection the participant's channel; None when the participant is gone, else
    True when it takes the place of a lost CONTROL (the others learn it is back)."""
    with state.lock:
        who = session["participants"].get(party)
        if who is None:
            return None
        previous = who.get(channel)
        who[channel] = connection
        back = channel == "control" and who.pop("inactive", False)
        rules.connected(who, channel, previous)
    if previous is not None and previous is not connection:
        # A reconnect that came before its old connection's end was read: that one ends here.
        state.log("session: lost %s of %d, taken by its reconnect" % (channel, party))
    return back


class Connection:
    """One routed connection; any thread may send on it. A payload read from another connection
    (framing.Relayed, framing.Passed) goes on as it came; one made here goes with zlib."""

    def __init__(self, sock, state, key, silent=False):
        self.sock = sock
        self.state = state
        self.key = key
        self.cipher = crypto.EcbCipher(key)
        self.silent = silent
        self.closed = False
        self.lock = threading.Lock()
        self.heard_at = time.monotonic()
        self.pinged = False

    def send(self, payload):
        if self.silent:
            return
        with self.lock:
            try:
                _hooks(self.state).write(self.sock, framing.build_relayed_frame(payload, self.cipher))
            except OSError:
                pass

    def relay(self, payload, sender):
        self.send(payload)

    def close(self):
        self.closed = True
        try:
            self.sock.shutdown(2)
        except OSError:
            pass


def _id_text(payload):
    """The id digits after the type byte, up to a zero byte or the end; 0 when none."""
    digits = payload[1:].split(b"\0", 1)[0]
    return int(digits) if digits.isdigit() and len(digits) < 10 else 0


def participant_message(kind, session, party, state, flags=None, who=None):
    """[flags][id\\0][hex-Unicode name], and for 0x3C and 0x3F [\\0 rights\\0]."""
    who = who if who is not None else session["participants"][party]
    if flags is None:
        flags = PRESENTER_BIT if session.get("presenter") == party else 0
    flags = _hooks(state).flags(session, party, flags)
    message = bytes((kind, flags)) + str(party).encode() + b"\0" + who["name"].encode("ascii", "replace")
    if kind in (0x3C, 0x3F):
        message += b"\0" + _hooks(state).rights(session, party).encode("utf-8") + b"\0"
    return message


def others(session, party, channel):
    return [who[channel] for other, who in list(session["participants"].items())
            if other != party and who.get(channel) is not None]


def announce(state, session, party):
    """A join: 0x3C to the others, then the newcomer's roster: each existing participant as 0x3C
    with bit 7 clear, 0x40, 0x41. 0x3F only marks a known participant active again, so it cannot
    tell a newcomer who is there."""
    with state.lock:
        existing = [other for other in session["participants"] if other != party]
        connection = session["participants"][party]["control"]
    joined = participant_message(0x3C, session, party, state)
    for other in others(session, party, "control"):
        other.send(joined)
    for other in existing:
        if other in session["participants"]:
            connection.send(participant_message(0x3C, session, other, state, flags=0))
    connection.send(b"\x40\x01" + str(session["organizer"]).encode())
    connection.send(b"\x41\x01" + str(session["presenter"]).encode())


def announce_lost(state, session, party):
    """The participant's CONTROL is lost: the others see it inactive (0x3E) until it is back."""
    with state.lock:
        who = session["participants"].get(party)
        if who is None or who.get("control") is not None or who.get("inactive"):
            return
        who["inactive"] = True
    message = participant_message(0x3E, session, party, state)
    for other in others(session, party, "control"):
        other.send(message)
    state.log("session: %d announced lost" % party)


def _announce_back(state, session, party):
    message = participant_message(0x3F, session, party, state)
    for other in others(session, party, "control"):
        other.send(message)
    state.log("session: %d announced back" % party)


def leave(state, session, party):
    with state.lock:
        who = session["participants"].pop(party, None)
        if who is not None and session.get("holder") == party:
            session.pop("holder", None)
    if who is None:
        return
    message = participant_message(0x3D, session, party, state, who=who)
    for connection in others(session, party, "control"):
        connection.send(message)
    for channel in ("control", "screen"):
        if who.get(channel) is not None:
            who[channel].close()


def route(sock, state, session, party, channel, joining, connection):
    """The session's traffic from one connection, checked against the table (dispatch)."""
    hooks = _hooks(state)
    if joining:
        announce(state, session, party)
    limit, payload_limit = ((limits.CONTROL_FRAME, limits.CONTROL_PAYLOAD) if channel == "control"
                            else (limits.SCREEN_FRAME, limits.SCREEN_PAYLOAD))
    who = None
    try:
        for kind, payload, length in _routed_frames(sock, state, channel, connection.cipher, limit, payload_limit):
            rules.heard(connection)
            state.log("session: %s 0x%02X from %d length=%s" % (
                channel, kind & 0xFF, party, "?" if length is None else length))
            hooks.on_frame(connection, channel, party)
            if connection.closed:
                break
            if _keep_alive(state, connection, channel, party, kind, payload):
                continue
            dispatch(state, session, party, channel, kind, payload)
    except framing.FrameError as error:
        state.log("session: %s of %d sent a bad frame (%s), closed" % (channel, party, error))
    except (OSError, EOFError):
        pass
    finally:
        with state.lock:
            who = session.get("participants", {}).get(party)
            if who is not None and who.get(channel) is connection:
                who[channel] = None
            else:
                who = None
        if who is not None:
            # Lost without a leave: the participant stays, so that it can reconnect within the window.
            state.log("session: lost %s of %d" % (channel, party))
            if channel == "control":
                announce_lost(state, session, party)
            rules.lost(state, session, party, channel, leave)


def _frames(sock, state, cipher, limit, payload_limit, passing=False):
    """(flags, payload) of every AES frame that arrives; clear frames are logged and skipped.
    passing: a frame whose type byte shows without unfiltering it comes as a framing.Passed."""
    while True:
        flags, prefix, body = framing.read_frame(sock, limit)
        if not flags & framing.AES_BIT:
            state.log("session: clear frame")
            continue
        passed = framing.pass_on(flags, prefix, body, cipher, payload_limit) if passing else None
        yield flags, passed if passed is not None else framing.unframe(flags, prefix, body, cipher, payload_limit)


def _routed_frames(sock, state, channel, cipher, limit, payload_limit):
    """(kind, payload, length) of every AES frame of a routed connection. A SCREEN frame other
    than a ping or a pong only goes on: it stays as it came (framing.Passed), neither inflated
    nor enciphered again for a receiver of the same key; length is None when only inflating
    would tell it."""
    for _, payload in _frames(sock, state, cipher, limit, payload_limit, passing=channel == "screen"):
        if isinstance(payload, framing.Passed):
            if (channel, payload.kind) not in PINGS and (channel, payload.kind) not in PONGS \
                    and (channel, payload.kind) != FLUSH_ANSWER:
                yield payload.kind, payload, payload.length()
                continue
            payload = payload.whole()
        yield (payload[0] if payload else -1), payload, len(payload)


def _keep_alive(state, connection, channel, party, kind, payload):
    """Answers a ping with the same bytes under the pong's type; logs a pong. False for others."""
    if (channel, kind) in PINGS:
        if not _hooks(state).answers_pings():
            state.log("session: ping %s from %d ignored" % (payload.hex(), party))
        else:
            connection.send(bytes((PINGS[(channel, kind)],)) + payload[1:])
            state.log("session: ping %s from %d answered" % (payload.hex(), party))
        return True
    if (channel, kind) in PONGS:
        state.log("session: pong %s from %d on %s" % (payload.hex(), party, channel))
        return True
    return False


def ping_payload(channel):
    """The server's own ping: its type, the local time as 14 digits and a zero byte."""
    kind = 0x01 if channel == "control" else 0xE0
    return bytes((kind,)) + time.strftime("%Y%m%d%H%M%S").encode("ascii") + b"\0"


def _watch(state):
    """Pings every connection silent for the ping lead, and closes (loses) one still silent at
    the give-up time; runs for the life of the process."""
    hooks = _hooks(state)
    while True:
        give_up, lead = hooks.give_up(), hooks.ping_lead()
        time.sleep(max(0.02, min(1.0, lead / 5)))
        now = time.monotonic()
        with state.lock:
            connections = [(party, channel, who[channel])
                           for session in state.sessions.values()
                           for party, who in session.get("participants", {}).items()
                           for channel in ("control", "screen")
                           if isinstance(who.get(channel), Connection)]
        for party, channel, connection in connections:
            silent = now - connection.heard_at
            if connection.closed:
                continue
            if silent >= give_up:
                state.log("session: %s of %d silent for %.1fs, lost" % (channel, party, silent))
                connection.close()
            elif silent >= lead and not connection.pinged:
                connection.pinged = True
                connection.send(ping_payload(channel))
                state.log("session: pinged %s of %d" % (channel, party))


def dispatch(state, session, party, channel, kind, payload):
    """One packet from party, by the table: the sender's right, the server's own part, delivery."""
    hooks = _hooks(state)
    if channel == "control" and kind == 0x28:
        return _extended(state, session, party, payload)
    if not hooks.may_send(session, party, channel, kind, payload):
        return
    _, where = routing.row(channel, kind)
    if channel == "control":
        kept = _act(state, session, party, kind, payload)
        if kept is False:
            return
    elif (channel, kind) == FLUSH_ANSWER:
        state.log("session: flush answer %s from %d" % (payload.hex(), party))
    deliver(state, session, party, channel, where, kind, payload)


def _act(state, session, party, kind, payload):
    """The server's part of a CONTROL message, before it is delivered; False: deliver nothing."""
    hooks = _hooks(state)
    if kind == 0x03:
        session["organizer"] = party
    elif kind == 0x06:
        hooks.on_leave(session, party)
        leave(state, session, party)
    elif kind == 0x08:
        for other in others(session, party, "control"):
            other.send(b"\x09")
    elif kind in (0x1E, 0x1F):
        session["locked"] = kind == 0x1E
    elif kind == 0x0A:
        with state.lock:
            session.setdefault("mouse_fifo", []).append(party)
    elif kind == 0x18:
        with state.lock:
            session.setdefault("batch_fifo", []).append(party)
    elif kind == 0x1C:
        session.pop("holder", None)
    elif kind in (0x16, 0x1B):
        target = _id_text(payload)
        state.log("session: 0x%02X from %d names %d" % (kind, party, target))
        if kind == 0x16:
            session["holder"] = target
            for receiver in hooks.grant_targets(session, party, target):
                _send_control(session, receiver, payload)
            return False
    elif kind == 0x17:
        holder = session.pop("holder", None)
        state.log("session: 0x17 from %d to %s" % (party, holder))
        if holder is not None:
            _send_control(session, holder, payload)
        return False
    elif kind == 0x43:
        target = _id_text(payload)
        session["organizer"] = target
        _send_control(session, target, payload)
        # Everybody learns the new organizer, the one who handed the role over included.
        message = b"\x40\x01" + str(target).encode()
        for connection in others(session, -1, "control"):
            connection.send(message)
        return False
    elif kind == 0x4C:
        target = _id_text(payload)
        if target != session.get("presenter"):
            # Control was the old presenter's to give.
            session.pop("holder", None)
        session["presenter"] = target
        # What still waits for an answer was asked of the old presenter, which answers nothing now.
        with state.lock:
            waiting = len(session.get("mouse_fifo", [])) + len(session.get("batch_fifo", []))
            session["mouse_fifo"] = []
            session["batch_fifo"] = []
        if waiting:
            state.log("session: %d requests to the old presenter dropped" % waiting)
        # Announced first, so that everybody knows the new presenter before it can answer.
        message = b"\x41\x01" + str(target).encode()
        for connection in others(session, -1, "control"):
            connection.send(message)
    return True


def _send_control(session, target, message):
    who = session["participants"].get(target)
    if who is not None and who.get("control") is not None:
        who["control"].relay(message, None)


def deliver(state, session, party, channel, where, kind, payload):
    """payload from party to the participants where names, on channel."""
    presenter = session.get("presenter")
    participants = session["participants"]
    if where == routing.NOWHERE:
        return
    if where == routing.SENDER:
        targets = [party]
    elif where == routing.PRESENTER:
        targets = [presenter]
    elif where in (routing.VIEWERS, routing.OTHERS):
        targets = [other for other in list(participants) if other != party]
    elif where == routing.NAMED:
        targets = [_id_text(payload)]
    elif where == routing.HOLDER:
        targets = [session.get("holder")]
    elif where == routing.WAITING:
        with state.lock:
            fifo = session.get("mouse_fifo" if kind == 0x0B else "batch_fifo", [])
            target = fifo.pop(0) if fifo else None
        if target is None:
            state.log("session: 0x%02X with nobody waiting dropped" % kind)
            return
        targets = [target]
    else:
        return
    for target in targets:
        who = participants.get(target, {})
        connection = who.get(channel)
        if connection is not None:
            connection.relay(payload, party)


def parse_extended(payload):
    """(sub-type, sender text, [receiver texts], payload offset) of a 0x28 frame; None when the
    frame ends before its receiver list does."""
    if len(payload) < 2:
        return None
    fields = []
    at = 2
    while True:
        end = payload.find(b"\0", at)
        if end < 0:
            return None
        fields.append(payload[at:end])
        at = end + 1
        if len(fields) > 1 and not fields[-1]:
            return payload[1], fields[0], fields[1:-1], at


def build_extended(sub_type, sender, receivers, payload):
    """A 0x28 frame: sub-type, the sender text and each receiver text with a zero byte, the
    list's closing zero byte, then the payload."""
    head = bytes((0x28, sub_type & 0xFF)) + str(sender).encode("latin-1") + b"\0"
    return head + b"".join(str(r).encode("latin-1") + b"\0" for r in receivers) + b"\0" + payload


def _extended(state, session, party, payload):
    """0x28: the sender text must be the connection's own participant, the sub-type's row must let
    the sender send it, and the frame goes unchanged to the row's receivers."""
    hooks = _hooks(state)
    parsed = parse_extended(payload)
    if parsed is None:
        state.log("session: extended from %d ends inside its list, dropped" % party)
        return
    sub_type, sender, receivers, body = parsed
    if not hooks.extended(session, party, sub_type, sender, payload[body:], payload):
        return
    ids = [int(r) if r.isdigit() and len(r) < 10 else -1 for r in receivers]
    targets = hooks.extended_targets(session, party, sub_type, ids, payload[body:])
    if targets is None:
        return
    with state.lock:
        participants = session["participants"]
        connections = [(t, participants.get(t, {}).get("control")) for t in targets]
    state.log("session: extended 0x%02X from %d to %s length=%d" % (
        sub_type, party, ",".join(str(t) for t in targets), len(payload)))
    for target, connection in connections:
        if connection is None:
            state.log("session: extended receiver %d unknown" % target)
        else:
            connection.relay(payload, party)


def new_party():
    """A fresh party id, known to the handshake from now on."""
    with _parties_lock:
        party = next(_party_ids)
        _parties.add(party)
    return party


def start(state):
    hooks = _hooks(state)
    per_address, total = hooks.pending_caps()
    pending = limits.Pending(state.log, lambda: hooks.pending_caps()[0], lambda: hooks.pending_caps()[1],
                             hooks.handshake_seconds)
    state.pending = pending
    threading.Thread(target=_watch, args=(state,), daemon=True).start()
    return limits.serve_tcp("session", state, serve, state.address, pending)
