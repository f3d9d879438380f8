"""Start-up shared by the service and the test harness over it: the command line, the settings,
the open-file limit, the services in order and the first line that names their ports."""

import argparse
import signal

import limits
import settings


def run(services, make_state, extra_words=lambda state: []):
    """Parses --listen ADDRESS and --keep STATE, starts each (name, start(state) -> port) in turn,
    prints "NAME=PORT ..." (and extra_words) on one line and waits for SIGTERM or SIGINT."""
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    parser = argparse.ArgumentParser(prog="service")
    parser.add_argument("--listen", default="127.0.0.1", metavar="ADDRESS")
    parser.add_argument("--keep", metavar="STATE")
    options = parser.parse_args()
    try:
        loaded = settings.load(options.keep)
    except settings.SettingsError as error:
        raise SystemExit("service: %s" % error)
    limits.raise_open_files()
    state = make_state(loaded)
    state.address = options.listen
    state.keep = options.keep
    for name, start in services:
        state.ports[name] = start(state)
    words = ["%s=%d" % (name, state.ports[name]) for name, _ in services] + extra_words(state)
    print(" ".join(words), flush=True)
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
