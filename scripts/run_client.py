#!/usr/bin/python3
"""Starts the built client. When the settings name no service (the ".invalid" placeholders are in
force) it first starts the local service (service/ at the top of the tree), gives the client a data
directory of its own that points at it, and stops the service when the client ends.

  run_client.py [--program PATH] [--state DIR] [--listen ADDRESS] [--second] [CLIENT ARGUMENTS]

--program is the built client (build/controller/Orvane); --state the folder of the local
service's log, its settings (settings.json: the accounts and their features), its store of
reservations and profiles, and of the clients' data directories (build/local-service).

--second starts one more client, with its own data directory, against the local service that a
first run started; it ends when its client ends or when that service stops. --listen puts the
local service's session server and web sites on ADDRESS instead of 127.0.0.1 (see the README
before using it: the protocol has no TLS, and its AES-ECB bodies carry no MAC).
"""

import argparse
import ctypes
import hashlib
import json
import os
import secrets
import select
import signal
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVICE = os.path.join(ROOT, "service")
PYTHON = "/usr/bin/python3"
USER = "local"
# An account to log in with from the account panel: the scheduler and the profile manager are
# offered to a logged-in account only.
LOGIN = "user"
# Every item of the account's features that the client reads, each without a value.
FEATURES = ("pause", "whiteboard", "change_presenter", "remote_control", "chat", "status_signs", "send_url",
            "application_selection", "file_transfer", "record", "speed_control", "pointer", "custom_service",
            "allow_company_logo_customization", "allow_welcome_screen_customization",
            "allow_waiting_lounge_image", "initial_viewing_direction", "remote_keyboard_combinations", "lock",
            "scheduler", "hide_account_registration_window", "hide_share_button",
            "allow_session_login_url_customization", "integration_phone_service", "integrated_voip_service",
            "premium_support", "profile_manager")
# The client's own version: a manifest naming it offers no update.
MANIFEST_VERSION = "4.5"
# How long a child gets to end after SIGTERM before it is killed.
STOP_SECONDS = 15


def say(text):
    print("run: " + text, file=sys.stderr, flush=True)


def hex_unicode(text):
    units = text.encode("utf-16-be")
    return "".join("%02X%02X" % (units[i], units[i + 1]) for i in range(0, len(units), 2))


def die_with_parent():
    # A killed launcher leaves nothing running behind it.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def can_create_file_in(directory):
    try:
        fd, path = tempfile.mkstemp(prefix=".orvane-probe-", dir=directory)
    except OSError:
        return False
    os.close(fd)
    os.unlink(path)
    return True


def keeps_data_beside_it(directory):
    """The client's rule for its own folder: the user's, writable by nobody else, not where
    `cmake --install` put it (the desktop entry installed beside it), and a file can be made."""
    try:
        st = os.stat(directory)
    except OSError:
        return False
    if st.st_uid != os.geteuid() or st.st_mode & 0o022:
        return False
    if os.path.exists(os.path.join(directory, "..", "share", "applications", "orvane.desktop")):
        return False
    return can_create_file_in(directory)


def user_config(program):
    """The config.ini the client uses when started as it is (its data directory's rule)."""
    directory = os.path.dirname(program)
    if not keeps_data_beside_it(directory):
        xdg = os.environ.get("XDG_CONFIG_HOME", "")
        base = xdg if xdg.startswith("/") else os.path.join(os.path.expanduser("~"), ".config")
        directory = os.path.join(base, "Orvane")
    return os.path.join(directory, "config.ini")


def split_ini(text):
    """The lines of the [General] group (also those before any group) and the other lines."""
    general, rest, in_general = [], [], True
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            in_general = stripped == "[General]"
            if in_general:
                continue
        (general if in_general else rest).append(line)
    return general, rest


def general_value(lines, key):
    for line in lines:
        name, equals, value = line.partition("=")
        if equals and name.strip() == key:
            return value.strip().strip('"')
    return ""


def configured_service(program):
    """The service address the user's settings name, or "" when they leave the placeholder."""
    try:
        with open(user_config(program), encoding="utf-8", errors="replace") as f:
            general, _ = split_ini(f.read())
    except OSError:
        return ""
    address = general_value(general, "AddressOfWebDb")
    host = urllib.parse.urlsplit(address).hostname or ""
    return "" if not host or host.endswith(".invalid") else address


def write_private(path, text):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, 0o600)


def service_addresses(service):
    """The settings that point a client at the local service: (key, value) in config.ini's order."""
    web = "http://%s:%d" % (service["address"], service["ports"]["web"])
    web2 = "http://%s:%d" % (service["address"], service["ports"]["web2"])
    return [("AddressOfWebDb", web + "/getServer.aspx"), ("AddressOfWebDb2", web2 + "/getServer.aspx"),
            ("AddressOfUpdates", web), ("AddressOfRegistration", web)]


def prepare_data_directory(directory, program, service):
    """The client's own program directory: the program hard-linked (the client keeps its data
    beside it) and its config.ini pointed at the local service, keeping the rest of the file."""
    os.makedirs(directory, mode=0o700, exist_ok=True)
    # Writable by nobody else, or the client would not keep its data there.
    os.chmod(directory, 0o700)
    linked = os.path.join(directory, os.path.basename(program))
    if os.path.lexists(linked):
        os.unlink(linked)
    try:
        os.link(program, linked)
    except OSError:
        shutil.copy2(program, linked)
    config = os.path.join(directory, "config.ini")
    try:
        with open(config, encoding="utf-8", errors="replace") as f:
            general, rest = split_ini(f.read())
    except OSError:
        general, rest = [], []
    values = dict(service_addresses(service))
    values.update({"DefaultAccountUser": USER, "DefaultAccountPassword": service["password"]})
    general = [line for line in general if line.partition("=")[0].strip() not in values and line.strip()]
    general += ["%s=%s" % item for item in values.items()]
    write_private(config, "[General]\n" + "\n".join(general) + "\n" + "".join(line + "\n" for line in rest))
    return linked


def alive(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return SERVICE.encode() in f.read()
    except OSError:
        return False


def read_service(state):
    try:
        with open(os.path.join(state, "service.json"), encoding="utf-8") as f:
            service = json.load(f)
    except (OSError, ValueError):
        return None
    return service if alive(service.get("pid", 0)) else None


def login_password(state):
    """The log-in account's password, kept between runs, since the client may save the log-in."""
    path = os.path.join(state, "login")
    try:
        with open(path, encoding="utf-8") as f:
            kept = f.read().strip()
        if kept:
            return kept
    except OSError:
        pass
    password = secrets.token_urlsafe(9)
    write_private(path, password + "\n")
    return password


def service_settings(password, login):
    """settings.json of the state folder: the two accounts, every feature the client knows, and
    a manifest naming this very version, so that the update check finds nothing to offer."""
    accounts = {USER: hashlib.md5(password.encode()).hexdigest().upper(),
                LOGIN: hashlib.md5(login.encode()).hexdigest().upper()}
    return json.dumps({"accounts": accounts, "features": [[name, ""] for name in FEATURES],
                       "manifest_version": MANIFEST_VERSION})


def start_service(state, address):
    password, login = secrets.token_urlsafe(18), login_password(state)
    # The service reads its accounts from here at its start; the file holds password digests.
    write_private(os.path.join(state, "settings.json"), service_settings(password, login))
    # The log shows who joined which session: for this user's eyes only.
    path = os.path.join(state, "service.log")
    log = os.fdopen(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w")
    os.chmod(path, 0o600)
    # Reservations and profiles are kept in the state folder from one start to the next.
    process = subprocess.Popen([PYTHON, SERVICE, "--listen", address, "--keep", state], stdout=subprocess.PIPE,
                               stderr=log, stdin=subprocess.DEVNULL, start_new_session=True,
                               preexec_fn=die_with_parent)
    log.close()
    line = process.stdout.readline().decode()
    words = dict(word.partition("=")[::2] for word in line.split())
    ports = dict((name, int(port)) for name, port in words.items() if port.isdigit())
    if "web" not in ports or "web2" not in ports or "session" not in ports:
        stop(process)
        raise SystemExit("run: the local service did not start; see " + os.path.join(state, "service.log"))
    service = {"pid": process.pid, "address": address, "ports": ports, "password": password, "login": login}
    write_private(os.path.join(state, "service.json"), json.dumps(service))
    return process, service


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(STOP_SECONDS)
        except subprocess.TimeoutExpired:
            say("pid %d did not end on SIGTERM; killed" % process.pid)
            process.kill()
            process.wait()
    return process.returncode


def run_client(program, directory, service, arguments, watched_pid=None):
    linked = prepare_data_directory(directory, program, service)
    client = subprocess.Popen([linked] + arguments, cwd=directory, preexec_fn=die_with_parent)

    def on_signal(*_):
        if client.poll() is None:
            client.send_signal(signal.SIGTERM)

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)
    if watched_pid is None:
        client.wait()
    else:
        # The second client goes with the service it was pointed at.
        client_fd = os.pidfd_open(client.pid)
        service_gone = True
        try:
            service_fd = os.pidfd_open(watched_pid)
        except ProcessLookupError:
            pass
        else:
            ready, _, _ = select.select([client_fd, service_fd], [], [])
            service_gone = service_fd in ready
            os.close(service_fd)
        if service_gone and client.poll() is None:
            say("the local service has stopped; ending this client")
            stop(client)
        client.wait()
        os.close(client_fd)
    return client.returncode if client.returncode >= 0 else 128 - client.returncode


def main():
    parser = argparse.ArgumentParser(prog="run.sh", description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "controller", "Orvane"))
    parser.add_argument("--state")
    parser.add_argument("--listen", metavar="ADDRESS")
    parser.add_argument("--second", action="store_true")
    options, arguments = parser.parse_known_args()
    program = os.path.abspath(options.program)
    state = os.path.abspath(options.state or os.path.join(ROOT, "build", "local-service"))
    if not os.access(program, os.X_OK):
        raise SystemExit("run: %s is not built" % program)

    configured = configured_service(program)
    if configured:
        if options.second or options.listen:
            raise SystemExit("run: the settings name the service %s; --second and --listen are for the local "
                             "service" % configured)
        os.execv(program, [program] + arguments)

    os.makedirs(state, mode=0o700, exist_ok=True)
    running = read_service(state)
    if options.second:
        if running is None:
            raise SystemExit("run: no local service is running; start the first client with scripts/run.sh")
        return run_client(program, os.path.join(state, "second"), running, arguments, running["pid"])
    if running is not None:
        raise SystemExit("run: a local service runs already (pid %d); add a client with --second" % running["pid"])

    process, service = start_service(state, options.listen or "127.0.0.1")
    if options.listen:
        say("the local service listens on %s; open its ports %d (web service), %d (its mirror site) and %d "
            "(session server) to the other machine" % (options.listen, service["ports"]["web"],
                                                       service["ports"]["web2"], service["ports"]["session"]))
        say("the other machine's client: these lines in the [General] group of its config.ini (the ports "
            "change at every start)")
        for key, value in service_addresses(service) + [("DefaultAccountUser", USER),
                                                         ("DefaultAccountPassword", service["password"])]:
            say("    %s=%s" % (key, value))
        say("without TLS, and with AES-ECB bodies that carry no MAC: anyone on the network can read and change "
            "what passes (see the README)")
    else:
        say("local service on 127.0.0.1 (web %d, session %d); its log: %s"
            % (service["ports"]["web"], service["ports"]["session"], os.path.join(state, "service.log")))
    say("to log in from the account panel (the scheduler and the profile manager need it): name %s, "
        "password %s" % (LOGIN, service["login"]))
    try:
        status = run_client(program, os.path.join(state, "first"), service, arguments)
    finally:
        stop(process)
        try:
            os.unlink(os.path.join(state, "service.json"))
        except OSError:
            pass
    return status


if __name__ == "__main__":
    sys.exit(main())
