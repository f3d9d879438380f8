"""What a stranger meets before anything else: caps on connections that have not finished their
join handshake, a deadline on the handshake, bounds on what is read before and after it, and the
process's open-file limit.

Pending connections (accepted, handshake not answered) are capped per address and in all. When a
cap is hit the pending connection that has made the least progress goes, the oldest first, so that
a stranger's idle connections make room for a participant's fresh one, which sends its '#' and
its join request at once and then waits only for the server. A lone '#' counts as no progress.
Every pending connection is closed when the handshake deadline passes.
"""

import resource
import socket
import threading
import time

# The directory's session_establishment_timeout: a client gives up on its handshake after it.
HANDSHAKE_SECONDS = 40
# Pending connections at once from one address, and in all. A meeting whose participants join from
# one address (one machine, or behind one router) finishes each handshake in milliseconds, so it
# never comes near the first; a stranger's idle connections only push each other out.
PENDING_PER_ADDRESS = 64
PENDING_TOTAL = 512
# The join request and the identification: a few hundred bytes of XML.
HANDSHAKE_BYTES = 4096
# A CONTROL message inflates to no more than this (a company logo is its largest), a SCREEN frame
# (a picture's chunk of at most 20000 bytes) is no longer than this on the wire.
CONTROL_PAYLOAD = 1024 * 1024
CONTROL_FRAME = CONTROL_PAYLOAD + 64
SCREEN_FRAME = 64 * 1024
SCREEN_PAYLOAD = 256 * 1024
# The client pings after 10 s without a packet and gives up after 30 s; the server does the same
# with a connection it hears nothing from, and its read time-out is a little longer.
PING_LEAD_SECONDS = 10
GIVE_UP_SECONDS = 30
READ_TIMEOUT_SECONDS = 35

# Handshake progress: accepted (or only its '#'), join request read, challenge sent.
ACCEPTED, HASH, JOIN, CHALLENGED = 0, 1, 2, 3


def raise_open_files():
    """The soft limit of open files up to the hard one: every participant holds two."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return hard


class Entry:
    def __init__(self, registry, sock, address):
        self.registry = registry
        self.sock = sock
        self.address = address
        self.started = time.monotonic()
        self.stage = ACCEPTED
        self.gone = False

    def rank(self):
        """Who goes first when a cap is hit: the least progress, then the oldest."""
        return (0 if self.stage <= HASH else self.stage, self.started)

    def advance(self, stage):
        self.stage = stage

    def remaining(self):
        """Seconds left until the handshake deadline (never below a sliver, so a read fails fast)."""
        return max(0.001, self.started + self.registry.deadline() - time.monotonic())

    def finish(self):
        """The handshake was answered (or refused): no longer pending."""
        self.registry.remove(self)

    def evict(self, why):
        self.gone = True
        self.registry.log("session: pending connection from %s closed, %s" % (self.address, why))
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Pending:
    """The registry of pending connections; deadline() and the caps are read at every use, so a
    harness may scale them."""

    def __init__(self, log, per_address=PENDING_PER_ADDRESS, total=PENDING_TOTAL, deadline=HANDSHAKE_SECONDS):
        self.log = log
        self.per_address = per_address
        self.total = total
        self._deadline = deadline
        self.lock = threading.Lock()
        self.entries = []
        threading.Thread(target=self._reap, daemon=True).start()

    def deadline(self):
        return self._deadline() if callable(self._deadline) else self._deadline

    def admit(self, sock, address):
        """A new pending connection; makes room when a cap is hit."""
        entry = Entry(self, sock, address)
        evicted = []
        with self.lock:
            same = [e for e in self.entries if e.address == address]
            if len(same) >= self.per_address():
                evicted.append((min(same, key=Entry.rank), "cap of %d from one address" % self.per_address()))
            elif len(self.entries) >= self.total():
                evicted.append((min(self.entries, key=Entry.rank), "cap of %d in all" % self.total()))
            for victim, _ in evicted:
                self.entries.remove(victim)
            self.entries.append(entry)
        for victim, why in evicted:
            victim.evict(why)
        return entry

    def remove(self, entry):
        with self.lock:
            if entry in self.entries:
                self.entries.remove(entry)

    def count(self, address=None):
        with self.lock:
            return len([e for e in self.entries if address is None or e.address == address])

    def _reap(self):
        while True:
            limit = self.deadline()
            time.sleep(min(0.5, max(0.01, limit / 20)))
            now = time.monotonic()
            with self.lock:
                late = [e for e in self.entries if now - e.started > limit]
                for entry in late:
                    self.entries.remove(entry)
            for entry in late:
                entry.evict("handshake deadline of %gs passed" % limit)


def _value(setting):
    return setting if callable(setting) else (lambda: setting)


def serve_tcp(name, state, handler, address, pending):
    """Accepts on a free port of address; every connection is admitted to pending and served by
    handler(sock, state, entry) on a thread of its own. Returns the port."""
    pending.per_address = _value(pending.per_address)
    pending.total = _value(pending.total)
    listener = socket.socket(socket.AF_INET6 if ":" in address else socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, 0))
    listener.listen(1024)

    def run(sock, peer):
        entry = pending.admit(sock, peer)
        try:
            handler(sock, state, entry)
        except (socket.timeout, TimeoutError):
            if not entry.gone:
                state.log("%s: pending connection from %s closed, handshake deadline of %gs passed"
                          % (name, peer, pending.deadline()))
        except (EOFError, ConnectionError):
            if not entry.gone:
                state.log("%s: peer closed" % name)
        except OSError as error:
            if not entry.gone:
                state.log("%s: error %s: %s" % (name, type(error).__name__, error))
        except Exception as error:
            state.log("%s: error %s: %s" % (name, type(error).__name__, error))
        finally:
            entry.finish()
            try:
                sock.close()
            except OSError:
                pass

    def accept():
        while True:
            try:
                sock, peer = listener.accept()
            except OSError:
                time.sleep(0.05)
                continue
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=run, args=(sock, peer[0]), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]
