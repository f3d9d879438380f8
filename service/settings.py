"""The service's settings: the accounts, the features every account is granted and the version
the update manifest names, read from "settings.json" in the state folder (--keep).

The file holds password digests, so it must be the user's own and readable by nobody else (mode
0600); any other file is refused with a clear error rather than read. Its form:

    {"accounts": {"NAME": "DIGEST", ...},     the upper-case MD5 hex digest of each password
     "features": [["NAME", "DATA"], ...],     the account features of the profile-list reply
     "manifest_version": "4.5"}               the version text of the update manifest

Every key may be left out: no accounts (only joins work), no features, and the client's own
version in the manifest (so that no update is offered).
"""

import json
import os
import stat

FILE = "settings.json"
# The client's own version: a manifest naming it offers no update.
MANIFEST_VERSION = "4.5"


class SettingsError(Exception):
    pass


class Settings:
    def __init__(self, accounts=None, features=None, manifest_version=MANIFEST_VERSION):
        # Account name -> the upper-case MD5 hex digest of its password.
        self.accounts = dict(accounts or {})
        # (name, data) pairs, in the order the profile-list reply carries them.
        self.features = [tuple(item) for item in features or []]
        self.manifest_version = manifest_version


def load(folder):
    """The settings of the state folder; defaults when it holds no settings file."""
    if not folder:
        return Settings()
    path = os.path.join(folder, FILE)
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
    except FileNotFoundError:
        return Settings()
    except OSError as error:
        raise SettingsError("%s: %s" % (path, error.strerror))
    with os.fdopen(fd, encoding="utf-8") as f:
        info = os.fstat(f.fileno())
        if not stat.S_ISREG(info.st_mode) or info.st_uid != os.geteuid() or info.st_mode & 0o077:
            raise SettingsError("%s must be a file of this user that nobody else may read or write (mode 0600)"
                                % path)
        try:
            kept = json.load(f)
        except ValueError as error:
            raise SettingsError("%s is not JSON: %s" % (path, error))
    try:
        accounts = {str(name): str(digest).upper() for name, digest in kept.get("accounts", {}).items()}
        features = [(str(name), str(data)) for name, data in kept.get("features", [])]
        version = str(kept.get("manifest_version", MANIFEST_VERSION))
    except (AttributeError, TypeError, ValueError) as error:
        raise SettingsError("%s: %s" % (path, error))
    return Settings(accounts, features, version)


def write(folder, settings):
    """Writes the settings file (0600) whole, replacing the old one; run_client.py's side."""
    path = os.path.join(folder, FILE)
    text = json.dumps({"accounts": settings.accounts, "features": [list(f) for f in settings.features],
                       "manifest_version": settings.manifest_version})
    fd = os.open(path + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".new", path)
