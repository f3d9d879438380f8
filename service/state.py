"""What the service's parts share: the sessions, where they listen, the settings and the log."""

import sys
import threading

import settings as settings_module


class State:
    def __init__(self, settings=None):
        self.lock = threading.Lock()
        # Session key -> the session (a dict the directory and the session server share).
        self.sessions = {}
        # Where the session server and the web service listen, and the host the directory names.
        self.address = "127.0.0.1"
        # Ports of the services started so far, by name.
        self.ports = {}
        # The state folder (--keep): the settings file and the web service's store.
        self.keep = None
        self.settings = settings or settings_module.Settings()
        # The session server's seams (session_server.Hooks); set when it starts.
        self.hooks = None

    def log(self, text):
        print(text, file=sys.stderr, flush=True)
