"""The session server against participants that speak its wire: the table's senders and
destinations, the messages only the server makes, ids that speak for their sender, outages seen
and announced, and the limits a stranger meets, with a participant still served."""

import os
import socket
import struct
import sys
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import crypto  # noqa: E402
import framing  # noqa: E402
import limits  # noqa: E402
import session_server  # noqa: E402
import xmlitem  # noqa: E402
from hexunicode import to_hex_unicode  # noqa: E402
from state import State  # noqa: E402

PASSWORD = "pw"
KEY = "123456789"


class FastHooks(session_server.Hooks):
    """The server's own rules with its times scaled down, so that no test waits for long. Only
    the outage tests lose a connection: elsewhere a peer starved by a loaded machine keeps its
    place however late its pongs come."""
    give_up_seconds = 30.0
    window_seconds = 3.0
    handshake = 40.0
    caps = (limits.PENDING_PER_ADDRESS, limits.PENDING_TOTAL)

    def give_up(self):
        return self.give_up_seconds

    def ping_lead(self):
        return self.give_up_seconds / 3

    def read_timeout(self):
        return self.give_up_seconds + 5

    def reconnect_window(self):
        return self.window_seconds

    def handshake_seconds(self):
        return self.handshake

    def pending_caps(self):
        return self.caps


class Logged(State):
    def __init__(self):
        State.__init__(self)
        self.lines = []

    def log(self, text):
        self.lines.append(text)

    def text(self):
        return "\n".join(self.lines)


class Peer:
    """A participant's connection: the handshake, then frames both ways; what arrives is kept."""

    def __init__(self, port, party=0, channel=0, reconnecting=False, password=PASSWORD, name="P",
                 session_id="9", source=None):
        self.sock = socket.create_connection(("127.0.0.1", port), 5, (source, 0) if source else None)
        self.sock.sendall(b"#")
        request = (b"\x05" + session_server.compact_xml(
            [("session_key", KEY), ("session_id", session_id), ("reconnecting", "yes" if reconnecting else "no")])
            + b"\0")
        self.sock.sendall(framing.build_frame(request))
        challenge = self.read_xml()
        self.refusal = None
        if challenge.get("status") != "1":
            self.refusal = (challenge.get("reason_code"), challenge.get("reason"))
            return
        text = challenge.get("random_key")
        key = session_server.handshake_key(crypto.b64decode(text), password)
        features = xmlitem.Item("features", "", [xmlitem.Item(n, "yes") for n in session_server.FEATURES])
        identification = b"\x01" + session_server.compact_xml([
            ("session_id", session_id), ("reconnecting", "yes" if reconnecting else "no"), ("random_key", text),
            ("screen_name", to_hex_unicode(name)), ("application_id", "test"), ("invisible", "no"),
            ("channel_type", str(channel)), ("party_id", str(party)), ("proxy_type", "0")], [features]) + b"\0"
        self.sock.sendall(framing.build_frame(identification, "aes", key, prefix=1))
        answer = self.read_xml(key)
        if answer.get("status") != "1":
            self.refusal = (answer.get("reason_code"), answer.get("reason"))
            return
        self.party = int(answer.find("params").get("party_id"))
        sek = crypto.b64decode(answer.get("session_encryption_key"))
        self.key = sek + key[len(sek):]
        self.packets = []
        self.changed = threading.Condition()
        self.answer_pings = True
        threading.Thread(target=self._read, daemon=True).start()

    def read_xml(self, key=None):
        flags, prefix, body = framing.read_frame(self.sock)
        return xmlitem.parse(framing.unframe(flags, prefix, body, key))

    def _read(self):
        try:
            while True:
                flags, prefix, body = framing.read_frame(self.sock)
                payload = bytes(framing.unframe(flags, prefix, body, self.key))
                if payload[:1] in (b"\x01", b"\xe0") and self.answer_pings:
                    self.send(bytes((payload[0] + 1,)) + payload[1:])
                with self.changed:
                    self.packets.append(payload)
                    self.changed.notify_all()
        except (OSError, EOFError, framing.FrameError):
            with self.changed:
                self.packets.append(None)
                self.changed.notify_all()

    def send(self, payload, kind="aes+zlib"):
        self.sock.sendall(framing.build_frame(payload, kind, self.key))

    def take(self, first, ms=3000):
        """The first kept packet whose start is first (bytes), waited for; None when none came."""
        until = time.monotonic() + ms / 1000
        with self.changed:
            while True:
                for packet in self.packets:
                    if packet is not None and packet.startswith(first):
                        self.packets.remove(packet)
                        return packet
                left = until - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)

    def closed(self, ms=3000):
        until = time.monotonic() + ms / 1000
        with self.changed:
            while None not in self.packets:
                left = until - time.monotonic()
                if left <= 0:
                    return False
                self.changed.wait(left)
            return True

    def drain(self):
        """Forgets what came so far (a join's announcements)."""
        with self.changed:
            self.packets = [p for p in self.packets if p is None]

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def id_text(party):
    return str(party).encode() + b"\0"


class ServerTest(unittest.TestCase):
    hooks = FastHooks

    def setUp(self):
        self.state = Logged()
        self.state.hooks = self.hooks(self.state)
        self.port = session_server.start(self.state)
        self.state.ports["session"] = self.port
        self.session = {"password": PASSWORD, "locked": False, "id": 9, "routed": True, "owner": "0061"}
        self.state.sessions[KEY] = self.session
        self.peers = []

    def tearDown(self):
        for peer in self.peers:
            peer.close()

    def join(self, name="P", **options):
        peer = Peer(self.port, name=name, **options)
        self.assertIsNone(peer.refusal)
        self.peers.append(peer)
        # The roster ends with the presenter notice: from then on the newcomer hears of others.
        self.assertIsNotNone(peer.take(b"\x41"))
        return peer

    def meeting(self):
        """A presenter, a viewer and a second viewer, each with its SCREEN connection too."""
        presenter, viewer, other = self.join("Pia"), self.join("Vic"), self.join("Ola")
        screens = []
        for peer in (presenter, viewer, other):
            screen = Peer(self.port, party=peer.party, channel=1)
            self.assertIsNone(screen.refusal)
            self.peers.append(screen)
            screens.append(screen)
        # What the later joins announce is no part of what a test sends.
        for peer, later in ((presenter, (viewer, other)), (viewer, (other,))):
            for newcomer in later:
                self.assertIsNotNone(peer.take(b"\x3c\x00" + id_text(newcomer.party)))
        for peer in self.peers:
            peer.drain()
        return (presenter, viewer, other), screens

    def wait_log(self, text, seconds=5):
        until = time.monotonic() + seconds
        while text not in self.state.text() and time.monotonic() < until:
            time.sleep(0.01)
        self.assertIn(text, self.state.text())


class TableTest(ServerTest):
    def test_what_the_server_makes_is_never_taken_from_a_participant(self):
        (presenter, viewer, other), _ = self.meeting()
        made = [b"\x07", b"\x09", b"\x3c\x80" + id_text(viewer.party) + b"0041\0\0", b"\x3d\x00" + id_text(other.party),
                b"\x3e\x00" + id_text(other.party), b"\x3f\x00" + id_text(other.party), b"\x40\x01" + id_text(viewer.party),
                b"\x41\x01" + id_text(viewer.party), b"\x44\x01" + b"60", b"\x4e", b"\x51\x07"]
        for sender in (viewer, presenter):
            for payload in made:
                with self.subTest(sender=sender.party, kind=payload[0]):
                    sender.send(payload)
                    self.wait_log("session: 0x%02X from %d, made by the server only, dropped" % (payload[0], sender.party))
        for receiver in (presenter, viewer, other):
            for payload in made:
                self.assertIsNone(receiver.take(payload[:1], 0), "%d got 0x%02X" % (receiver.party, payload[0]))
        self.assertEqual((self.session["presenter"], self.session["organizer"]), (presenter.party, presenter.party))

    def test_unknown_types_and_sub_types_are_dropped_and_logged(self):
        (presenter, viewer, _), (_, viewer_screen, _) = self.meeting()
        viewer.send(b"\x77hello")
        self.wait_log("session: 0x77 from %d, not in the control table, dropped" % viewer.party)
        viewer_screen.send(b"\xf7\x01")
        self.wait_log("session: 0xF7 from %d, not in the screen table, dropped" % viewer.party)
        viewer.send(session_server.build_extended(0x50, viewer.party, [presenter.party], b"x"))
        self.wait_log("session: extended 0x50 from %d, not in the extended table, dropped" % viewer.party)
        self.assertIsNone(presenter.take(b"\x77", 100))
        self.assertIsNone(presenter.take(b"\x28\x50", 0))

    def test_each_row_lets_only_its_sender_through_to_its_destination(self):
        (presenter, viewer, other), (presenter_screen, viewer_screen, other_screen) = self.meeting()
        cases = [
            # (sender, payload, receiver that gets it, receiver that must not)
            (viewer, b"\x0a\x01", presenter, other),
            (presenter, b"\x0b" + bytes(9), viewer, other),
            (viewer, b"\x1a" + id_text(viewer.party), presenter, other),
            (presenter, b"\x1b" + id_text(other.party), other, viewer),
            (presenter, b"\x20" + id_text(other.party), other, viewer),
            (viewer, session_server.build_extended(61, viewer.party, [other.party], b"h\0\0\0"), other, presenter),
            (viewer, session_server.build_extended(73, viewer.party, [presenter.party], bytes(4)), presenter, other),
            (presenter, session_server.build_extended(71, presenter.party, [viewer.party], b""), viewer, other),
        ]
        for sender, payload, receiver, bystander in cases:
            with self.subTest(kind=payload[:2].hex()):
                sender.send(payload)
                self.assertEqual(receiver.take(payload[:1]), payload)
                self.assertIsNone(bystander.take(payload[:1], 100))
        refused = [
            (viewer, b"\x0b" + bytes(9), "not the presenter"),
            (presenter, b"\x0a\x01", "from the presenter"),
            (viewer, b"\x20" + id_text(other.party), "neither presenter nor organizer"),
            (viewer, b"\x4c" + id_text(viewer.party), "neither presenter nor organizer"),
            (viewer, b"\x18\x00\x00", "without control"),
            (viewer, b"\x08", "neither presenter nor organizer"),
        ]
        for sender, payload, reason in refused:
            with self.subTest(refused=payload[:1].hex()):
                sender.send(payload)
                self.wait_log("session: 0x%02X from %d, %s, dropped" % (payload[0], sender.party, reason))
        viewer.send(session_server.build_extended(71, viewer.party, [other.party], b""))
        self.wait_log("session: extended 0x47 from %d, not the presenter, dropped" % viewer.party)
        viewer.send(session_server.build_extended(73, viewer.party, [other.party], bytes(4)))
        self.wait_log("session: extended 0x49 from %d, addressed to others than the presenter, dropped" % viewer.party)
        self.assertIsNone(other.take(b"\x28", 100))
        # SCREEN: requests go to the presenter, answers to every viewer, nothing the other way.
        viewer_screen.send(b"\xe3\x05")
        self.assertEqual(presenter_screen.take(b"\xe3"), b"\xe3\x05")
        presenter_screen.send(b"\xeb\x05" + b"box")
        self.assertEqual(viewer_screen.take(b"\xeb"), b"\xeb\x05box")
        self.assertEqual(other_screen.take(b"\xeb"), b"\xeb\x05box")
        viewer_screen.send(b"\xeb\x06forged")
        self.wait_log("session: 0xEB from %d, not the presenter, dropped" % viewer.party)
        self.assertIsNone(other_screen.take(b"\xeb", 100))
        # The flush answer is the server's own: kept, whoever sends it.
        presenter_screen.send(b"\xf1\x09")
        self.wait_log("session: flush answer f109 from %d" % presenter.party)
        self.assertIsNone(viewer_screen.take(b"\xf1", 100))
        self.assertEqual(self.session["presenter"], presenter.party)

    def test_ids_that_speak_for_their_sender_must_be_its_own(self):
        (presenter, viewer, other), _ = self.meeting()
        viewer.send(b"\x1a" + id_text(other.party))
        self.wait_log("session: 0x1A from %d, names participant %d, not itself, dropped" % (viewer.party, other.party))
        viewer.send(b"\x42" + b"1\0" + b"2\0" + id_text(other.party) + b"\0")
        self.wait_log("session: 0x42 from %d, names participant %d, not itself, dropped" % (viewer.party, other.party))
        viewer.send(session_server.build_extended(79, viewer.party, [], struct.pack(">I", other.party) + b"\1\2\3"))
        self.wait_log("session: extended 0x4F from %d, speaks for another participant, dropped" % viewer.party)
        self.assertIsNone(presenter.take(b"\x1a", 100))
        self.assertIsNone(presenter.take(b"\x42", 0))
        self.assertIsNone(presenter.take(b"\x28", 0))
        own = b"\x42" + b"1\0" + b"2\0" + id_text(viewer.party) + b"0056\0"
        viewer.send(own)
        self.assertEqual(presenter.take(b"\x42"), own)

    def test_a_viewer_cannot_end_or_leave_the_presenter_s_meeting(self):
        (presenter, viewer, other), _ = self.meeting()
        for payload in (b"\x09", b"\x07", b"\x40\x01" + id_text(viewer.party), b"\x41\x00" + id_text(presenter.party),
                        b"\x3d\x00" + id_text(presenter.party), b"\x44\x01" + b"5"):
            viewer.send(payload)
        viewer.send(b"\x03")
        self.wait_log("session: 0x03 from %d, not the session's creator, dropped" % viewer.party)
        for kind in (b"\x09", b"\x07", b"\x40", b"\x41", b"\x3d", b"\x44"):
            self.assertIsNone(presenter.take(kind, 50), kind)
        # The presenter is still served.
        other.send(b"\x0a\x01")
        self.assertEqual(presenter.take(b"\x0a"), b"\x0a\x01")


class OutageHooks(FastHooks):
    give_up_seconds = 1.5


class OutageTest(ServerTest):
    hooks = OutageHooks

    def test_a_silent_connection_is_pinged_then_lost_announced_and_its_place_taken_back(self):
        watcher = self.join("Wes")
        viewer = self.join("Vic")
        viewer.answer_pings = False
        # The server asks after the ping lead and, with no answer by the give-up time, loses it.
        self.assertIsNotNone(viewer.take(b"\x01", 10000))
        lost = watcher.take(b"\x3e", 10000)
        self.assertEqual(lost, b"\x3e\x00" + id_text(viewer.party) + to_hex_unicode("Vic").encode())
        self.wait_log("session: lost control of %d" % viewer.party)
        # A reconnect from the participant's own address within the window takes its place.
        back = Peer(self.port, party=viewer.party, reconnecting=True, name="Vic")
        self.peers.append(back)
        self.assertIsNone(back.refusal)
        again = watcher.take(b"\x3f", 10000)
        self.assertTrue(again.startswith(b"\x3f\x00" + id_text(viewer.party) + to_hex_unicode("Vic").encode() + b"\0<rights>"),
                        again)
        self.assertIn(viewer.party, self.session["participants"])

    def test_the_window_counts_from_the_loss_however_long_the_meeting_ran(self):
        watcher = self.join("Wes")
        viewer = self.join("Vic")
        # Longer than the window, talking all along: the window has not begun.
        until = time.monotonic() + self.state.hooks.window_seconds * 1.5
        while time.monotonic() < until:
            viewer.send(b"\x02" + b"20260101000000\0")
            time.sleep(0.1)
        viewer.answer_pings = False
        self.assertIsNotNone(watcher.take(b"\x3e", 10000))
        back = Peer(self.port, party=viewer.party, reconnecting=True)
        self.peers.append(back)
        self.assertIsNone(back.refusal)

    def test_past_the_window_the_lost_participant_is_dropped_and_refused(self):
        watcher = self.join("Wes")
        viewer = self.join("Vic")
        viewer.answer_pings = False
        self.assertIsNotNone(watcher.take(b"\x3e", 10000))
        left = watcher.take(b"\x3d", 15000)
        self.assertEqual(left, b"\x3d\x00" + id_text(viewer.party) + to_hex_unicode("Vic").encode())
        late = Peer(self.port, party=viewer.party, reconnecting=True)
        self.assertEqual(late.refusal, ("4", "bad identification: party_id %d is not in this session" % viewer.party))

    def test_a_claim_from_another_address_is_refused(self):
        viewer = self.join("Vic")
        viewer.close()
        self.wait_log("session: lost control of %d" % viewer.party)
        stranger = Peer(self.port, party=viewer.party, reconnecting=True, source="127.0.0.2")
        self.assertEqual(stranger.refusal, ("4", "bad identification: party_id %d joined from another address" % viewer.party))


class LimitHooks(FastHooks):
    handshake = 1.0
    caps = (8, 12)


class LimitTest(ServerTest):
    hooks = LimitHooks

    def strangers(self, count, first=b"#", source=None):
        held = []
        for _ in range(count):
            sock = socket.create_connection(("127.0.0.1", self.port), 5, (source, 0) if source else None)
            if first:
                sock.sendall(first)
            held.append(sock)
        return held

    def assert_served(self, started):
        peer = self.join("Pat")
        self.assertLess(time.monotonic() - started, 3)
        return peer

    def test_idle_strangers_on_the_participant_s_address_leave_room_for_its_join(self):
        held = self.strangers(40)
        started = time.monotonic()
        self.assert_served(started)
        self.wait_log("cap of 8 from one address")
        self.assertLessEqual(self.state.pending.count("127.0.0.1"), 8)
        for sock in held:
            sock.close()

    def test_strangers_from_many_addresses_meet_the_cap_in_all(self):
        held = []
        for n in range(2, 6):
            held += self.strangers(4, source="127.0.0.%d" % n)
        started = time.monotonic()
        self.assert_served(started)
        self.wait_log("cap of 12 in all")
        for sock in held:
            sock.close()

    def test_a_handshake_that_does_not_finish_is_closed_at_the_deadline(self):
        (sock,) = self.strangers(1)
        sock.settimeout(5)
        started = time.monotonic()
        self.assertEqual(sock.recv(1), b"")
        self.assertLess(time.monotonic() - started, 3)
        self.wait_log("handshake deadline of 1s passed")
        self.assert_served(time.monotonic())

    def test_a_join_request_or_identification_longer_than_a_few_kb_is_refused_unread(self):
        sock = socket.create_connection(("127.0.0.1", self.port), 5)
        sock.sendall(b"#" + framing.header(64 * 1024 * 1024, 0, 0))
        sock.settimeout(5)
        self.assertEqual(sock.recv(1), b"")
        self.wait_log("length 67108864 above %d" % limits.HANDSHAKE_BYTES)
        # Small on the wire, large once inflated: refused while it inflates.
        bomb = b"\x05<xml session_key=\"" + b"1" * 100000 + b"\"/>\0"
        sock = socket.create_connection(("127.0.0.1", self.port), 5)
        sock.sendall(b"#" + framing.build_frame(bomb, "lzo"))
        sock.settimeout(5)
        self.assertEqual(sock.recv(1), b"")
        self.wait_log("join request refused")
        self.assert_served(time.monotonic())

    def test_a_control_message_is_bounded_while_it_inflates(self):
        presenter, viewer = self.join("Pia"), self.join("Vic")
        flags, body = framing.filter_encode("aes+zlib", b"\x61" + bytes(8 * limits.CONTROL_PAYLOAD), viewer.key)
        self.assertLess(len(body), 100000)
        viewer.sock.sendall(framing.header(len(body), flags, 0) + body)
        self.assertTrue(viewer.closed())
        self.wait_log("inflates past %d bytes" % limits.CONTROL_PAYLOAD)
        other = self.join("Ola")
        other.send(b"\x0a\x01")
        self.assertEqual(presenter.take(b"\x0a"), b"\x0a\x01")


if __name__ == "__main__":
    unittest.main()
