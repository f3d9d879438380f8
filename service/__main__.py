"""The local service: the web service (a main and a mirror site), the session-server directory and
the session server, in one process.

Run as python3 service [--listen ADDRESS] [--keep STATE] from the top of the tree. The first line of
standard output names every service and its port, "NAME=PORT" separated by blanks:
"session=P web=P web2=P". --listen puts all three on ADDRESS (the directory then names it as the
session server's host; default 127.0.0.1); --keep is the state folder: its settings.json (0600,
settings.py) gives the accounts, their features and the manifest version, and its web-store.json
keeps the accounts' reservations and profiles from one start to the next. The log goes to
standard error.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import launch  # noqa: E402
import session_server  # noqa: E402
import webservice  # noqa: E402
from state import State  # noqa: E402

SERVICES = [
    ("session", session_server.start),
    ("web", webservice.start),
    ("web2", webservice.start_mirror),
]

if __name__ == "__main__":
    launch.run(SERVICES, State)
