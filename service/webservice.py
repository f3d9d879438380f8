"""The web service: the encrypted exchange of the service's web front end, the session-server
directory, the accounts' reservations and profiles, and the update manifest.

A key request is a GET with the query fields cmd=GET_RANDOM_KEY and uid (hex-Unicode of the
account name, empty for a join). It is answered with the Base64 text of 32 fresh random bytes R and
a cookie under which R and the uid are kept for one POST (KEY_SECONDS at most, KEY_STORE of them
at once); the uid never comes again, so the cookie is the only link to the POST that follows.

The POST finds R by its cookie and the key text by the uid: the account's password digest from the
settings file (settings.py), the empty text for the empty uid. K = MD5(R[0:16] ":" key text) +
MD5(R[16:32] ":" key text) keys AES-256 in ECB. Request and reply bodies are
    4 bytes   the plain length, unsigned big-endian
    n bytes   the plain bytes in AES blocks, the last one filled with zero bytes
A body that does not open as XML under the account's key was sealed with another password: it is
answered err_code 6 "authentication failed", sealed under the account's key. A name the service
does not know is answered the same way, under a key made from a digest of the service's own that
stands for that name, so that the replies tell no known name from an unknown one.

Commands, by the child "cmd" of the request element:
    CREATE_SESSION, JOIN_SESSION, GET_ANOTHER_SERVER, CLEAR_SESSION   the session-server directory
              (see WebService.directory): a session belongs to the account whose key request
              created it; only that account re-creates or clears it, and not while somebody is
              in it; joins need no account
    reservations  kept per account (uid) between requests, starting with one listed reservation:
                  rcmd list, new, update and delete (see WebService.reservation)
    PROFILES      kept per account, starting with the standard profile (id 7): pcmd load, save,
                  delete (see WebService.profile)
Reservations and profiles are those of the account whose key opened the request; under the empty
uid there are none (err_code 6). The plain GET /4_5/version_linux.xml is the update manifest.

Log lines (one per request): "web: GET query=... cookies=... via=...", "web: key uid=U bytes=N",
"web: POST query=... content_type=... body_length=N", "web: plain_length=N", "web: xml=COMPACT"
(passwords masked), "web: refused ...", "web: CMD session_key=K session_id=N".
"""

import collections
import hashlib
import hmac
import http.server
import json
import os
import secrets
import struct
import threading
import time
import urllib.parse

import crypto
import xmlitem

from hexunicode import from_hex_unicode, to_hex_unicode

COOKIE = "WSKEY"
# The file in the state folder that holds every account's reservations and profiles.
STORE_FILE = "web-store.json"
# Request children whose text the log never shows.
SECRET_CHILDREN = ("session_password", "pass", "password")
AUTHENTICATION_FAILED = b"<xml><err_code>6</err_code><reason>authentication failed</reason></xml>"
# A random key waits this long for its POST, and at most this many wait at once (the oldest goes).
KEY_SECONDS = 120
KEY_STORE = 4096
# No request of the client comes near this; a larger body is refused unread.
MAX_BODY = 1024 * 1024
# A connection that sends nothing of its request for this long is closed.
REQUEST_SECONDS = 30
MANIFEST_PATH = "/4_5/version_linux.xml"


def derive_key(random_key, key_text):
    """K1 + K2 for a 32-byte random key; key_text is bytes."""
    return crypto.md5(random_key[:16] + b":" + key_text) + crypto.md5(random_key[16:32] + b":" + key_text)


def seal(key, plain):
    cipher, _ = crypto.aes_encrypt(key, plain) if plain else (b"", 0)
    return struct.pack(">I", len(plain)) + cipher


def open_body(key, body):
    """The plain bytes of a request body; ValueError when its layout is wrong."""
    if len(body) < 4:
        raise ValueError("body of %d bytes has no length word" % len(body))
    length = struct.unpack(">I", body[:4])[0]
    cipher = body[4:]
    if len(cipher) % crypto.BLOCK:
        raise ValueError("cipher text of %d bytes is not whole blocks" % len(cipher))
    if len(cipher) != (length + crypto.BLOCK - 1) // crypto.BLOCK * crypto.BLOCK:
        raise ValueError("length word %d does not fit %d cipher bytes" % (length, len(cipher)))
    plain = crypto.aes_decrypt(key, cipher) if cipher else b""
    if plain[length:].strip(b"\0"):
        raise ValueError("padding is not zero bytes")
    return plain[:length]


def is_xml(plain):
    try:
        xmlitem.parse(plain)
        return True
    except ValueError:
        return False


# The request fields in their order; a retry renames cmd and adds RETRY_FIELDS.
DIRECTORY_FIELDS = {
    "CREATE_SESSION": ["cmd", "protocol_version", "application_id", "username", "session_key",
                       "session_password", "strict_key", "show_participants", "screen_name", "group",
                       "screen_width", "screen_height"],
    "JOIN_SESSION": ["cmd", "protocol_version", "application_id", "session_key"],
    "CLEAR_SESSION": ["cmd", "protocol_version", "application_id", "session_id"],
}
RETRY_FIELDS = ["retry_number", "failed_server", "proxy_info", "proxy_authentication"]
LIMITS = [("max_session_time", "3600"), ("max_session_idle_time", "900"), ("max_reconnect_time", "120"),
          ("session_establishment_timeout", "40")]


def new_session_key(taken):
    """A fresh nine-digit key that no session holds."""
    while True:
        key = "%09d" % (secrets.randbelow(900000000) + 100000000)
        if key not in taken:
            return key


def occupied(session, but=None):
    """Somebody (other than the participant but) is in the session: connected, or lost and still
    within its reconnect window."""
    return any(party != but for party in session.get("participants") or ())


class WebService:
    """One service for both sites, so that a key fetched on one is known on the other. The
    methods a test harness overrides are the seams: account_digest, features, directory, answer,
    reply_element, manifest and plain_get."""

    def __init__(self, state):
        self.state = state
        self.lock = threading.Lock()
        # cookie value -> (random key, uid, when it was made), oldest first
        self.keys = collections.OrderedDict()
        # Stands for the digest of a name nobody registered, made anew at every start.
        self.unknown_secret = secrets.token_bytes(32)
        # uid -> the account's reservations, each a dict of the list reply's children
        self.reservations = {}
        # uid -> the account's profiles, each a dict of id, name (hex-Unicode), standard, options
        self.profiles = {}
        self.next_profile_id = 100
        self.load_store()

    # -- the store --

    def store_path(self):
        """Where reservations and profiles outlive the process (state.keep, --keep); None: nowhere."""
        return os.path.join(self.state.keep, STORE_FILE) if self.state.keep else None

    def load_store(self):
        path = self.store_path()
        if not path or not os.path.exists(path):
            return
        try:
            with open(path, encoding="utf-8") as f:
                kept = json.load(f)
            self.reservations = kept["reservations"]
            self.profiles = kept["profiles"]
            self.next_profile_id = int(kept["next_profile_id"])
        except (OSError, ValueError, KeyError, TypeError) as error:
            # Set aside, not overwritten: what it held may still be read by hand.
            os.replace(path, path + ".broken")
            self.state.log("web: store %s unreadable (%s), set aside as %s.broken" % (path, error, STORE_FILE))

    def save_store(self):
        """Under self.lock: written whole to a new file that then replaces the old one."""
        path = self.store_path()
        if not path:
            return
        text = json.dumps({"reservations": self.reservations, "profiles": self.profiles,
                           "next_profile_id": self.next_profile_id})
        fd = os.open(path + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(path + ".new", path)

    # -- accounts and keys --

    def account_digest(self, uid):
        """The password digest of the account named by uid (hex-Unicode), "" for the empty uid,
        None for a name the service does not know."""
        if uid == "":
            return ""
        return self.state.settings.accounts.get(from_hex_unicode(uid))

    def key_text(self, uid):
        """What keys the POST of uid: its account's digest, or for an unknown name a digest of the
        service's own, the same for the same name, in the form of a real one."""
        digest = self.account_digest(uid)
        if digest is None:
            digest = hmac.new(self.unknown_secret, uid.encode("utf-8"), hashlib.md5).hexdigest().upper()
        return digest.encode("latin-1")

    def new_key(self, uid, count=32):
        """(cookie, random key) for a key request; expired and surplus keys go first."""
        random_key = os.urandom(count)
        cookie = secrets.token_hex(12)
        now = time.monotonic()
        with self.lock:
            while self.keys:
                oldest = next(iter(self.keys.values()))
                if now - oldest[2] <= KEY_SECONDS and len(self.keys) < KEY_STORE:
                    break
                self.keys.popitem(last=False)
            self.keys[cookie] = (random_key, uid, now)
        return cookie, random_key

    def take_key(self, cookie):
        """(random key, uid) of a cookie, used once; None for an unknown or expired one."""
        with self.lock:
            found = self.keys.pop(cookie, None)
        if found is None or time.monotonic() - found[2] > KEY_SECONDS:
            return None
        return found[0], found[1]

    def features(self, uid):
        """The profile list's "features" of that account: (name, data) pairs."""
        return list(self.state.settings.features)

    def loggable(self, request):
        """The compact text of a request with its session passwords masked."""
        return xmlitem.to_compact(masked(request))

    # -- the directory --

    def directory(self, request, account):
        """The directory's reply element for a CREATE_SESSION, JOIN_SESSION, a retry of either
        (GET_ANOTHER_SERVER, a create when it carries username) or CLEAR_SESSION, from the
        account whose key opened it ("" for none)."""
        state = self.state
        command = request.get("cmd")
        retry = command == "GET_ANOTHER_SERVER"
        if retry:
            command = "CREATE_SESSION" if request.find("username") is not None else "JOIN_SESSION"
            state.log("web: retry " + " ".join("%s=%s" % (name, request.get(name)) for name in RETRY_FIELDS))
        expected = DIRECTORY_FIELDS[command] + (RETRY_FIELDS if retry else [])
        reply = xmlitem.Item()

        def error(code, reason):
            state.log("web: directory error %d %s" % (code, reason))
            reply.add("err_code", str(code))
            reply.add("reason", reason)
            return reply

        if request.names() != expected:
            return error(8, "fields %s" % ",".join(request.names()))
        if request.get("protocol_version") != "4.0":
            return error(9, "protocol_version %s" % request.get("protocol_version"))
        if command in ("CREATE_SESSION", "CLEAR_SESSION") and not account:
            # A session belongs to an account: without one nobody may make or clear it.
            return error(6, "authentication failed")
        if command == "CLEAR_SESSION":
            return self.clear_session(request, account, reply, error)
        key = from_hex_unicode(request.get("session_key"))
        with state.lock:
            session = state.sessions.get(key)
            if command == "CREATE_SESSION":
                if session is not None and session.get("owner") not in (None, account):
                    session = "taken"
                elif session is not None and occupied(session) and not retry:
                    session = "running"
                elif session is None or not occupied(session):
                    if not key:
                        key = self.fresh_key(state.sessions)
                    session = self.make_session(key, request, account, session)
                    state.sessions[key] = session
        if session == "taken":
            # Another account's key stays its own, running or not.
            return error(9, "session key of another account")
        if session == "running":
            # Somebody already holds the session open under that key.
            return error(14, "session running")
        if session is None:
            # The code the client's start-error table reads as an incorrect session ID.
            return error(3, "unknown session")
        return self.server_reply(command, key, session, reply)

    def fresh_key(self, sessions):
        return new_session_key(sessions)

    def make_session(self, key, request, account, previous):
        """A session the account starts under key: new, or its own idle one started anew."""
        session = previous if previous is not None else {
            "locked": False, "id": int.from_bytes(os.urandom(3), "big") + 1, "routed": True}
        session["password"] = from_hex_unicode(request.get("session_password"))
        session["owner"] = account
        return session

    def clear_session(self, request, account, reply, error):
        number = int(request.get("session_id") or "0")
        with self.state.lock:
            found = [(key, s) for key, s in self.state.sessions.items() if s["id"] == number]
            verdict = None
            for key, session in found:
                if session.get("owner") not in (None, account):
                    verdict = "not yours"
                elif occupied(session, but=session.get("creator")):
                    # The creator's own connections are the cancelled create's, which its client
                    # is closing as it clears.
                    verdict = "running"
                else:
                    del self.state.sessions[key]
        if verdict == "not yours":
            return error(6, "authentication failed")
        if verdict == "running":
            return error(14, "session running")
        self.state.log("web: clear session_id=%d" % number)
        reply.add("err_code", "-1")
        return reply

    def limits(self):
        """The directory reply's limits: (name, value) in their order."""
        return list(LIMITS)

    def server_reply(self, command, key, session, reply):
        state = self.state
        state.log("web: %s session_key=%s session_id=%d" % (command, key, session["id"]))
        reply.add("err_code", "-1")
        reply.add("reason", "")
        reply.add("session_id", str(session["id"]))
        if command == "CREATE_SESSION":
            reply.add("session_key", key)
        for name, value in self.limits():
            reply.add(name, value)
        info = reply.add("server_info")
        info.add("host", state.address)
        info.add("port", str(state.ports.get("session", 0)))
        info.add("tcp_http_url", "")
        if command == "JOIN_SESSION":
            reply.add("password_protected", "yes" if session["password"] else "no")
        return reply

    # -- reservations and profiles --

    def operation_code(self, operation):
        """An err_code that replaces the operation's own (None: its own), for a harness."""
        return None

    def initial_profiles(self):
        """What an account's profiles start with: its standard profile (id 7, name "P1")."""
        return [{"id": 7, "name": "00500031", "standard": "1", "options": ""}]

    def kept_profiles(self, uid):
        """The account's profiles, under self.lock; the first use starts them."""
        if uid not in self.profiles:
            self.profiles[uid] = self.initial_profiles()
        return self.profiles[uid]

    def profile(self, operation, request, uid):
        """The err_code (text) and the reply's children for the account uid; the kept profiles
        change only on -1. save with id 0 adds the profile under a fresh id, with another id
        replaces that one; delete removes it; an id not kept answers 3."""
        forced = self.operation_code(operation)
        code = forced or "-1"
        extra = []
        with self.lock:
            kept = self.kept_profiles(uid)
            wanted = int(request.get("id") or "0") if operation != "load" else 0
            found = [p for p in kept if p["id"] == wanted]
            if operation == "load":
                listed = [("profile", [("id", str(p["id"])), ("name", escape(p["name"])),
                                       ("standard", escape(p["standard"]))]
                           + ([("options", escape(p["options"]))] if p["options"] else []))
                          for p in kept]
                features = [("feature", [("name", escape(name)), ("data", escape(data))])
                            for name, data in self.features(uid)]
                extra = [("features", features), ("profiles_list", listed)]
            elif operation == "save":
                if wanted != 0 and not found and not forced:
                    code = "3"
                if code == "-1":
                    entry = {"id": wanted, "name": request.get("name") or "",
                             "standard": request.get("standard") or "", "options": request.get("options") or ""}
                    if wanted == 0:
                        self.next_profile_id += 1
                        entry["id"] = self.next_profile_id
                        kept.append(entry)
                    else:
                        kept[kept.index(found[0])] = entry
                    wanted = entry["id"]
                extra = [("profile", [("id", str(wanted))])]
            else:
                if not found and not forced:
                    code = "3"
                if code == "-1":
                    kept.remove(found[0])
        self.state.log("web: profile %s uid=%s id=%d code=%s" % (operation, uid, wanted, code))
        return code, extra

    def reply_element(self, operation, children, code="-1"):
        """The reply text: err_code then the children, as (name, text|list)."""
        parts = [("err_code", code)] + list(children)
        return "<xml>%s</xml>" % "".join(write_child(name, value) for name, value in parts)

    def kept(self, uid):
        """The account's reservations, under self.lock; the first use starts them with one."""
        if uid not in self.reservations:
            self.reservations[uid] = [dict(RESERVATION)]
        return self.reservations[uid]

    def is_active(self, entry):
        with self.state.lock:
            running = entry["key"] in self.state.sessions
        return running or entry.get("active") == "1"

    def reservation(self, operation, request, uid):
        """The err_code (text) and the reply's children for the account uid; the store changes
        only on code -1."""
        forced = self.operation_code(operation)
        with self.lock:
            kept = self.kept(uid)
            if operation == "list":
                listed = []
                for entry in kept:
                    children = dict(entry)
                    children["active"] = "1" if self.is_active(entry) else "0"
                    listed.append(("reservation", [(name, children[name]) for name, _ in RESERVATION]))
                return "-1", [("list", listed)]
            if operation == "new":
                key = self.new_reservation_key([e["key"] for e in kept])
                code = forced or "-1"
                if code == "-1":
                    kept[:] = [e for e in kept if e["key"] != key]
                    kept.append(self.entry_of(request, key))
                self.state.log("web: reservation new key=%s code=%s" % (key, code))
                return code, [("session", [("key", key)])]
            key = request.get("session_key") or ""
            found = [e for e in kept if e["key"] == key]
            code = "3" if not found else ("14" if self.is_active(found[0]) else "-1")
            code = forced or code
            if code == "-1" and found:
                if operation == "update":
                    kept[kept.index(found[0])] = self.entry_of(request, key)
                else:
                    kept.remove(found[0])
            self.state.log("web: reservation %s key=%s code=%s" % (operation, key, code))
            return code, []

    def new_reservation_key(self, taken):
        return new_session_key(taken)

    @staticmethod
    def entry_of(request, key):
        entry = {name: request.get(REQUEST_CHILD.get(name, name)) or "" for name, _ in RESERVATION}
        entry["key"] = key
        entry["active"] = "0"
        return entry

    def answer(self, plain_request, account):
        """(HTTP status, reply body) of a request that opened under the key of account (the uid
        of its key request): reservations and profiles are that account's, whatever uid the
        body names, and the empty uid, whose key anybody can make, has none."""
        try:
            request = xmlitem.parse(plain_request)
        except ValueError:
            self.state.log("web: refused a body that is not XML")
            return 400, b""
        # One log line per request: line breaks inside texts are written as \n.
        self.state.log("web: xml=" + self.loggable(request).replace("\n", "\\n"))
        return self.command(request, account)

    def command(self, request, account):
        command = request.get("cmd")
        if command in ("reservations", "PROFILES"):
            if account == "":
                self.state.log("web: refused %s under the empty uid" % command)
                return 200, AUTHENTICATION_FAILED
            if (request.get("uid") or "") != account:
                self.state.log("web: %s for uid %s taken as the key's uid %s" % (command, request.get("uid"), account))
        if command in DIRECTORY_FIELDS or command == "GET_ANOTHER_SERVER":
            return 200, xmlitem.to_compact(self.directory(request, account)).encode("latin-1")
        if command == "reservations":
            operation = request.get("rcmd")
            if operation not in ("list", "new", "update", "delete"):
                self.state.log("web: refused unknown rcmd %r" % operation)
                return 400, b""
            code, extra = self.reservation(operation, request, account)
            if operation != "list" and code == "-1":
                with self.lock:
                    self.save_store()
            answer = self.reply_element(operation, extra, code).encode("latin-1")
            self.replied(operation)
            return 200, answer
        if command == "PROFILES":
            operation = request.get("pcmd")
            if operation not in ("load", "save", "delete"):
                self.state.log("web: refused unknown pcmd %r" % operation)
                return 400, b""
            code, extra = self.profile(operation, request, account)
            if operation != "load" and code == "-1":
                with self.lock:
                    self.save_store()
            return 200, self.reply_element(operation, extra, code).encode("latin-1")
        self.state.log("web: refused unknown command %r" % command)
        return 400, b""

    def replied(self, operation):
        """Called with a reservation reply made and not yet sent (a harness holds some back)."""

    def manifest(self):
        """The update manifest: version (the settings' manifest version), mandatory, url, web
        and local_file."""
        children = [("mandatory", "0"), ("version", self.state.settings.manifest_version), ("url", ""),
                    ("web", ""), ("local_file", "")]
        return ("<xml>%s</xml>" % "".join("<%s>%s</%s>" % (n, escape(v), n) for n, v in children)).encode("utf-8")

    def plain_get(self, handler, path, query):
        """Answers a GET of a path that is not the encrypted exchange; False when path is none."""
        if path != MANIFEST_PATH:
            return False
        handler.reply(200, self.manifest())
        return True

    def is_plain(self, path):
        return path == MANIFEST_PATH


def masked(item):
    """A copy of the tree with the text of every password child replaced by "***"."""
    text = "***" if item.name in SECRET_CHILDREN and item.text else item.text
    return xmlitem.Item(item.name, text, [masked(child) for child in item.children])


# One reservation of a list reply, in the children the client's reader knows.
RESERVATION = [("active", "1"), ("key", "123456789"), ("pass", "00700077"),
               ("start_local_time", "20270102130500 (UTC002)"), ("topic", "00540031"),
               ("organizer", "004F"), ("duration", "45"), ("recurrence", "0"), ("profile", "7"),
               ("include_call_info", "0"), ("use_external_call_info", "0"), ("call_info", ""),
               ("remind_me", "1"), ("remind_email", "a@b.example")]

# The request children that carry a reservation's key and password.
REQUEST_CHILD = {"key": "session_key", "pass": "session_password"}


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write_child(name, value):
    if isinstance(value, list):
        return "<%s>%s</%s>" % (name, "".join(write_child(n, v) for n, v in value), name)
    return "<%s>%s</%s>" % (name, value, name)


class Handler(http.server.BaseHTTPRequestHandler):
    """One site's HTTP side; service and site are set by make_handler. A harness subclasses it
    (faults before the product's answer)."""
    protocol_version = "HTTP/1.1"
    timeout = REQUEST_SECONDS
    service = None
    site = "main"

    def log_message(self, *args):
        pass

    @property
    def state(self):
        return self.service.state

    def describe(self, query):
        return "query=%s cookies=%s via=%s site=%s" % (query, self.headers.get("Cookie", ""),
                                                       self.headers.get("Via", ""), self.site)

    def reply(self, status, body=b"", cookie=None):
        self.send_response(status)
        if cookie:
            self.send_header("Set-Cookie", "%s=%s; Path=/" % (COOKIE, cookie))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def cookie(self):
        for part in self.headers.get("Cookie", "").split(";"):
            name, _, value = part.strip().partition("=")
            if name == COOKIE:
                return value
        return None

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        if self.service.is_plain(parts.path):
            # A plain GET may carry secrets in its query (a registration): only the path is logged.
            self.state.log("web: GET path=%s via=%s site=%s" % (parts.path, self.headers.get("Via", ""), self.site))
            if not self.service.plain_get(self, parts.path, parts.query):
                self.reply(404)
            return
        self.state.log("web: GET " + self.describe(parts.query))
        self.key_request(dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True)))

    def key_request(self, fields, count=32):
        if fields.get("cmd") != "GET_RANDOM_KEY":
            self.state.log("web: refused GET without cmd=GET_RANDOM_KEY")
            return self.reply(400)
        # Any name gets a key: a name nobody registered is refused at its POST as a wrong password is.
        uid = fields.get("uid", "")
        cookie, random_key = self.service.new_key(uid, count)
        self.state.log("web: key uid=%s bytes=%d" % (uid, count))
        self.reply(200, crypto.b64encode(random_key).encode("ascii"), cookie)

    def read_body(self):
        """The request body; None (answered 413) for one larger than MAX_BODY."""
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if length < 0 or length > MAX_BODY:
            self.state.log("web: refused a body of %s bytes" % self.headers.get("Content-Length"))
            self.close_connection = True
            self.reply(413)
            return None
        return self.rfile.read(length)

    def do_POST(self):
        query = urllib.parse.urlsplit(self.path).query
        body = self.read_body()
        if body is None:
            return
        self.state.log("web: POST %s content_type=%s body_length=%d"
                       % (self.describe(query), self.headers.get("Content-Type", ""), len(body)))
        self.post(body)

    def post(self, body):
        found = self.service.take_key(self.cookie())
        if found is None:
            self.state.log("web: refused POST without a known cookie")
            return self.reply(403)
        random_key, uid = found
        if not random_key:
            status, answer = self.service.answer(body, uid)
            return self.reply(status, answer)
        key = derive_key(random_key, self.service.key_text(uid))
        try:
            plain = open_body(key, body)
        except ValueError as error:
            if uid:
                return self.refuse_digest(key, uid)
            self.state.log("web: refused body: %s" % error)
            return self.reply(400)
        if uid and not self.opened_by_account(uid, plain):
            return self.refuse_digest(key, uid)
        self.state.log("web: plain_length=%d" % len(plain))
        status, answer = self.service.answer(plain, uid)
        if status != 200:
            return self.reply(status)
        self.reply(200, self.sealed(key, answer))

    def opened_by_account(self, uid, plain):
        """Whether a body that opened under uid's key text was sealed with that account's digest:
        another digest gives bytes that are no XML, and a name nobody registered has none."""
        return self.service.account_digest(uid) is not None and is_xml(plain)

    def sealed(self, key, answer):
        return seal(key, answer)

    def refuse_digest(self, key, uid):
        """A body that does not open under the account's digest was sealed with another one, and
        a name the service does not know has none: authentication failed, answered alike."""
        self.state.log("web: refused digest uid=%s" % uid)
        self.reply(200, seal(key, AUTHENTICATION_FAILED))


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def make_handler(service, site, base=Handler):
    return type("Handler_" + site, (base,), {"service": service, "site": site})


# One service object for both sites of a state, so that a key from one site is known on the other.
_services = {}


def service_of(state, factory=WebService):
    return _services.setdefault(id(state), factory(state))


def start_site(state, site, service=None, handler=Handler):
    service = service or service_of(state)
    server = _Server((state.address, 0), make_handler(service, site, handler))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def start(state):
    return start_site(state, "main")


def start_mirror(state):
    return start_site(state, "mirror")
