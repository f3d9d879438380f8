"""The web service against clients that speak the encrypted exchange: sessions owned by the
account that made them, a name the service does not know answered as a wrong password is, keys
that expire, and the settings file."""

import hashlib
import http.client
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import crypto  # noqa: E402
import settings  # noqa: E402
import webservice  # noqa: E402
import xmlitem  # noqa: E402
from hexunicode import to_hex_unicode  # noqa: E402
from state import State  # noqa: E402

ALICE, BOB = to_hex_unicode("alice"), to_hex_unicode("bob")


def digest(password):
    return hashlib.md5(password.encode()).hexdigest().upper()


class Quiet(State):
    def log(self, text):
        pass


class WebTest(unittest.TestCase):
    def setUp(self):
        self.state = Quiet(settings.Settings({"alice": digest("a-pw"), "bob": digest("b-pw")}, [("chat", "")], "4.5"))
        self.service = webservice.WebService(self.state)
        self.port = webservice.start_site(self.state, "main", self.service)

    def exchange(self, uid, key_text, plain):
        """(key reply, HTTP status, raw reply body) of one key request and its POST."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("GET", "/getServer.aspx?cmd=GET_RANDOM_KEY&uid=" + uid)
        reply = connection.getresponse()
        random_key = crypto.b64decode(reply.read())
        cookie = reply.getheader("Set-Cookie", "").split(";")[0]
        key = webservice.derive_key(random_key, key_text.encode())
        connection.request("POST", "/getServer.aspx", webservice.seal(key, plain.encode()),
                           {"Cookie": cookie, "Content-Type": "application/octet-stream"})
        reply = connection.getresponse()
        body = reply.read()
        connection.close()
        return key, reply.status, body

    def ask(self, uid, password, fields):
        root = xmlitem.Item()
        for name, value in fields:
            root.add(name, value)
        key, status, body = self.exchange(uid, digest(password) if password else "", xmlitem.to_compact(root))
        self.assertEqual(status, 200)
        return xmlitem.parse(webservice.open_body(key, body))

    def create(self, uid, password, key_text="", session_password="s"):
        return self.ask(uid, password, [
            ("cmd", "CREATE_SESSION"), ("protocol_version", "4.0"), ("application_id", "t"), ("username", uid),
            ("session_key", to_hex_unicode(key_text)), ("session_password", to_hex_unicode(session_password)),
            ("strict_key", "no"), ("show_participants", "1"), ("screen_name", "0041"), ("group", ""),
            ("screen_width", "1"), ("screen_height", "1")])

    def clear(self, uid, password, number):
        return self.ask(uid, password, [("cmd", "CLEAR_SESSION"), ("protocol_version", "4.0"),
                                        ("application_id", "t"), ("session_id", str(number))])

    def join(self, key_text):
        return self.ask("", "", [("cmd", "JOIN_SESSION"), ("protocol_version", "4.0"), ("application_id", "t"),
                                 ("session_key", to_hex_unicode(key_text))])

    def test_a_session_is_cleared_and_re_created_only_by_its_account_and_not_while_in_use(self):
        made = self.create(ALICE, "a-pw")
        key, number = made.get("session_key"), made.get("session_id")
        self.assertEqual(made.get("err_code"), "-1")
        # A stranger with the key from an invitation: the join's session id, but no hold on it.
        self.assertEqual(self.join(key).get("session_id"), number)
        for uid, password in (("", ""), (BOB, "b-pw")):
            with self.subTest(uid=uid):
                self.assertEqual(self.clear(uid, password, number).get("err_code"), "6")
                self.assertNotEqual(self.create(uid, password, key, "mine").get("err_code"), "-1")
        self.assertEqual(self.state.sessions[key]["password"], "s")
        # While somebody is in it, not even its own account clears it or starts it anew.
        self.state.sessions[key]["creator"] = 101
        self.state.sessions[key]["participants"] = {101: {"name": "0041"}, 102: {"name": "0042"}}
        self.assertEqual(self.clear(ALICE, "a-pw", number).get("err_code"), "14")
        self.assertEqual(self.create(ALICE, "a-pw", key).get("err_code"), "14")
        # A cancelled create clears the session while the creator's own connections close.
        del self.state.sessions[key]["participants"][102]
        self.assertEqual(self.create(ALICE, "a-pw", key).get("err_code"), "14")
        self.assertEqual(self.clear(ALICE, "a-pw", number).get("err_code"), "-1")
        self.assertNotIn(key, self.state.sessions)
        # Idle, its own account starts it anew under another password.
        number = self.create(ALICE, "a-pw", key, "s").get("session_id")
        self.assertEqual(self.create(ALICE, "a-pw", key, "new").get("err_code"), "-1")
        self.assertEqual(self.state.sessions[key]["password"], "new")
        self.assertEqual(self.clear(ALICE, "a-pw", number).get("err_code"), "-1")
        self.assertNotIn(key, self.state.sessions)

    def test_an_unknown_name_is_answered_as_a_wrong_password_is(self):
        request = "<xml><cmd>PROFILES</cmd><pcmd>load</pcmd><uid>%s</uid></xml>"
        answers = []
        for uid in (ALICE, to_hex_unicode("mallory")):
            key, status, body = self.exchange(uid, digest("guess"), request % uid)
            answers.append((status, len(body)))
            self.assertEqual(status, 200)
            # Sealed under a key the asker cannot make: to it, the reply reads as nothing at all.
            with self.assertRaises(ValueError):
                xmlitem.parse(webservice.open_body(key, body))
        self.assertEqual(answers[0], answers[1])
        # The real password of the known name opens it.
        self.assertEqual(self.ask(ALICE, "a-pw", [("cmd", "PROFILES"), ("pcmd", "load"), ("uid", ALICE)]).get("err_code"),
                         "-1")

    def test_a_random_key_serves_one_post_and_expires(self):
        cookie, _ = self.service.new_key(ALICE)
        self.assertIsNotNone(self.service.take_key(cookie))
        self.assertIsNone(self.service.take_key(cookie))
        cookie, _ = self.service.new_key(ALICE)
        made = self.service.keys[cookie]
        self.service.keys[cookie] = (made[0], made[1], made[2] - webservice.KEY_SECONDS - 1)
        self.assertIsNone(self.service.take_key(cookie))
        for _ in range(webservice.KEY_STORE + 10):
            self.service.new_key("")
        self.assertLessEqual(len(self.service.keys), webservice.KEY_STORE)

    def test_the_manifest_names_the_settings_version(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("GET", webservice.MANIFEST_PATH)
        self.assertEqual(xmlitem.parse(connection.getresponse().read()).get("version"), "4.5")
        connection.close()


class SettingsFileTest(unittest.TestCase):
    def test_the_settings_file_is_read_only_when_nobody_else_may_read_it(self):
        folder = tempfile.mkdtemp()
        self.assertEqual(settings.load(folder).accounts, {})
        settings.write(folder, settings.Settings({"u": digest("p")}, [("chat", "")], "4.5"))
        path = os.path.join(folder, settings.FILE)
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        loaded = settings.load(folder)
        self.assertEqual((loaded.accounts, loaded.features), ({"u": digest("p")}, [("chat", "")]))
        os.chmod(path, 0o644)
        with self.assertRaises(settings.SettingsError):
            settings.load(folder)
        os.chmod(path, 0o600)
        with open(path, "w") as f:
            f.write("{not json")
        with self.assertRaises(settings.SettingsError):
            settings.load(folder)


if __name__ == "__main__":
    unittest.main()
