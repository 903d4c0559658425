"""Federated sign-in through the system browser: the hosted page opens the identity
service's handler, the shell opens the browser on the native-login page with a PKCE
challenge, the browser's return link comes back through a second launch, and the shell
exchanges the code and hands the token to the page."""

import base64
import hashlib
import json
import re
import unittest
from urllib.parse import parse_qsl, quote, urlsplit

from harness import PORT, TARGET, ShellTestCase, wait_until

EXCHANGE_PATH = "/exchangeNativeSession"
TRIGGER_PATH = "/__test/sign-in-trigger"
BASE64URL_43 = re.compile(r"^[A-Za-z0-9_-]{43}$")
RESUME_FAILED = "La connexion n'a pas pu être reprise."

# The page listens for both hand-off events, then starts a sign-in each time the test
# changes the trigger route: it plays the hosted application's "sign in with…" button.
PAGE = """
window.addEventListener('kestrion-native:credential', function (e) {
  kreport('credential', {detail: e.detail});
});
window.addEventListener('kestrion-native:credential-error', function (e) {
  kreport('credential-error', {detail: e.detail});
});
kpoll('%s', function (value) {
  if (value.indexOf('popup-') === 0) {
    // The identity service's local emulator, opened as a new window: a popup needs the
    // user's click, so the whole page becomes the button.
    var button = document.createElement('button');
    button.style.cssText = 'position:fixed;inset:0;width:100%%;height:100%%;z-index:9';
    button.textContent = 'Se connecter';
    button.onclick = function () {
      window.open('https://127.0.0.1:%d/emulator/auth/handler?providerId=google.com&essai=' + value,
                  '_blank');
    };
    document.body.appendChild(button);
    kreport('armed', {value: value});
  } else {
    location.href = '/__/auth/handler?apiKey=cle&providerId=google.com&essai=' + value;
  }
}, 600);
kreport('listening', {});
""" % (TRIGGER_PATH, PORT)


def challenge_of(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


class SignInTest(ShellTestCase):
    def start_shell(self):
        self.standin.set_scenario("/", PAGE)
        self.shell = self.launch()
        self.wait_report("listening")
        return self.shell

    def start_sign_in(self, attempt, popup=False):
        """Starts sign-in number `attempt` in the page, in place or through a new window;
        returns the opened URL's query."""
        trigger = f"popup-{attempt}" if popup else str(attempt)
        self.standin.set_route("GET", TRIGGER_PATH, 200, trigger, "text/plain")

        def browser_opened():
            return len(self.opened()) >= attempt and self.opened()

        if popup:
            self.wait_report("armed", lambda r: r["value"] == trigger)
            wid = self.shell_window(self.shell)
            for _ in range(5):  # a click that reached no window yet is lost: click again
                self.click(wid, 640, 400)
                try:
                    wait_until(browser_opened, timeout=3, what="the browser after the click")
                    break
                except AssertionError:
                    continue
        opened = wait_until(browser_opened, timeout=20, what=f"the browser to open for sign-in {attempt}")
        self.assertEqual(len(opened), attempt, opened)
        # Only the native-login page ever reached the browser, never the handler itself.
        self.assertTrue(all(len(a) == 1 and a[0].startswith(f"{TARGET}/native/login?") for a in opened), opened)
        args = opened[-1]
        self.assertEqual(len(args), 1, args)
        url = urlsplit(args[0])
        self.assertEqual(f"{url.scheme}://{url.netloc}{url.path}", f"{TARGET}/native/login")
        pairs = parse_qsl(url.query, keep_blank_values=True, strict_parsing=True)
        self.assertEqual([name for name, _ in pairs], ["challenge", "state", "provider"])
        query = dict(pairs)
        self.assertEqual(query["provider"], "google")
        self.assertRegex(query["challenge"], BASE64URL_43)
        self.assertRegex(query["state"], BASE64URL_43)
        self.assertNotEqual(query["challenge"], query["state"])
        return query

    def return_link(self, code, state):
        """Plays the browser: the return link reaches the running shell through a second launch."""
        link = f"kestrion://auth?code={quote(code, safe='')}&state={quote(state, safe='')}"
        second = self.launch(args=[link])
        self.assertEqual(second.wait_exit(timeout=20), 0)

    def exchanges(self):
        return [r for r in self.standin.requests() if r["method"] == "POST" and r["path"] == EXCHANGE_PATH]

    def test_round_trip_hands_the_token_to_the_page(self):
        token = 'jeton-"personnalise"-42'
        self.standin.set_route("POST", EXCHANGE_PATH, 200,
                               json.dumps({"success": True, "customToken": token, "uid": "u-1"}))
        self.start_shell()
        query = self.start_sign_in(1)
        self.wait_log("connexion demarree, retour attendu sur kestrion://auth")
        # The page did not leave for the identity service: the shell refused the navigation.
        self.assertFalse([r for r in self.reports("load") if "/__/auth/handler" in r["url"]])

        code = "4/0A+code de test/é"
        self.return_link(code, query["state"])
        exchange = wait_until(self.exchanges, what="the code exchange")[0]
        self.assertEqual(exchange["content_type"], "application/json")
        body = json.loads(exchange["body"])
        self.assertEqual(list(body), ["code", "verifier"])
        self.assertEqual(body["code"], code)
        self.assertRegex(body["verifier"], BASE64URL_43)
        self.assertEqual(challenge_of(body["verifier"]), query["challenge"])
        self.assertEqual(exchange["body"], json.dumps(body, separators=(",", ":"), ensure_ascii=False))

        credential = self.wait_report("credential")
        self.assertEqual(credential["detail"], {"customToken": token, "provider": "custom"})
        self.assertEqual(urlsplit(credential["url"]).path, "/")
        self.assertFalse(self.reports("credential-error"))
        log = self.log_text()
        for line in ("retour de connexion recu", "state verifie, echange du code en cours",
                     "jeton recu, remise a la page"):
            self.assertIn(line, log)
        for secret in (token, query["state"], body["verifier"], code):
            self.assertNotIn(secret, log)

        # The same link again finds nothing pending: no second exchange.
        self.return_link(code, query["state"])
        self.wait_log("retour de connexion sans parcours en cours, ignore")
        self.assertEqual(len(self.exchanges()), 1)
        self.assertEqual(len(self.reports("credential")), 1)

    def test_wrong_state_cancels_the_sign_in(self):
        self.standin.set_route("POST", EXCHANGE_PATH, 200,
                               json.dumps({"success": True, "customToken": "jeton-2"}))
        self.start_shell()
        first = self.start_sign_in(1)
        forged = ("A" if first["state"][0] != "A" else "B") + first["state"][1:]
        self.return_link("code-vole", forged)
        self.wait_log("state inattendu sur le lien de retour, ignore")
        # The wrong link took the pending sign-in: the right one now finds nothing.
        self.return_link("code-1", first["state"])
        self.wait_log("retour de connexion sans parcours en cours, ignore")

        # A new sign-in, from a new window on the emulator's handler, still works with its
        # own verifier; it is the only exchange made.
        second = self.start_sign_in(2, popup=True)
        self.assertNotEqual(second["state"], first["state"])
        self.assertNotEqual(second["challenge"], first["challenge"])
        self.return_link("code-2", second["state"])
        self.wait_report("credential")
        exchanges = self.exchanges()
        self.assertEqual(len(exchanges), 1, exchanges)
        body = json.loads(exchanges[0]["body"])
        self.assertEqual(body["code"], "code-2")
        self.assertEqual(challenge_of(body["verifier"]), second["challenge"])
        self.assertFalse(self.reports("credential-error"))

    def test_refused_exchange_reaches_the_page_as_an_error(self):
        self.standin.set_route("POST", EXCHANGE_PATH, 500,
                               json.dumps({"success": False, "customToken": "jeton-refuse"}))
        self.start_shell()
        query = self.start_sign_in(1)
        self.return_link("code-refuse", query["state"])
        error = self.wait_report("credential-error")
        self.assertEqual(error["detail"], {"message": RESUME_FAILED})
        self.wait_log("echange du code: reprise de session refusee (500 Internal Server Error)")
        self.assertEqual(len(self.exchanges()), 1)
        self.assertFalse(self.reports("credential"))
        self.assertNotIn("jeton recu", self.log_text())


if __name__ == "__main__":
    unittest.main()
