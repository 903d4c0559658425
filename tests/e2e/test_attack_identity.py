"""Attacks on the identity of the page in the content view: a partner page that calls the
bridge and waits for the sign-in token while a navigation towards the hosted application is
in progress, a partner page that calls the bridge while it leaves for the hosted
application, one that calls from its first script right after a hosted page and leaves at
once, and a token hand-off while the hosted page is leaving for a partner. The shell
judges each call and each hand-off by the document that really runs."""

import json
import time
import unittest
from urllib.parse import parse_qsl, quote, urlsplit

from harness import PORT, TARGET, ShellTestCase, wait_until

PARTNER = f"https://127.0.0.2:{PORT}"
EXCHANGE_PATH = "/exchangeNativeSession"
TOKEN = "jeton-convoite-7"
NOT_OURS = "jeton non remis : la page n'est pas une page Kestrion"
# Logged only for an update command that got past the shell's check of the sending page.
PAST_THE_PAGE_CHECK = "commande de mise à jour refusée depuis « main »"

# The hosted page keeps what it receives (it may be leaving: no report would get out),
# starts a sign-in (the shell refuses the navigation and opens the browser), then goes to
# the URL the test gives.
SIGN_IN_THEN = """
window.addEventListener('kestrion-native:credential', function (e) {
  localStorage.setItem('attack', JSON.stringify({credential: e.detail}));
});
location.href = '/__/auth/handler?apiKey=cle&providerId=google.com';
setTimeout(function () { location.href = %s; }, 300);
"""


def settle(seconds):
    """Leaves messages already on their way the time to arrive (bounded)."""
    time.sleep(seconds)


class AttackIdentityTest(ShellTestCase):
    def setUp(self):
        super().setUp()
        # A held page must never outlive its test.
        self.addCleanup(self.release_all)

    def release_all(self):
        if self.standin:
            for name in ("race", "leave", "partner", "start"):
                self.standin.release(name)

    def sign_in_then(self, url):
        self.standin.set_route("POST", EXCHANGE_PATH, 200, json.dumps({"success": True, "customToken": TOKEN}))
        self.standin.set_scenario("/", SIGN_IN_THEN % json.dumps(url))
        self.shell = self.launch()

    def return_link(self):
        """Plays the browser once the sign-in has opened it: the return link comes back
        through a second launch, and the exchange at the stand-in gives TOKEN."""
        opened = wait_until(lambda: [a for a in self.opened() if a[0].startswith(f"{TARGET}/native/login?")],
                            what="the browser sign-in")
        state = dict(parse_qsl(urlsplit(opened[0][0]).query))["state"]
        second = self.launch(args=[f"kestrion://auth?code=code-1&state={quote(state, safe='')}"])
        self.assertEqual(second.wait_exit(timeout=20), 0)
        wait_until(lambda: "jeton recu, remise a la page" in self.shell.stdout(), what="the exchanged token")

    def wait_held(self, name):
        wait_until(lambda: [r for r in self.standin.requests() if r["path"] == f"/__attack/held/{name}"],
                   what=f"the held load {name}")

    def test_partner_redirect_race_gets_no_launch_no_shell_command_and_no_token(self):
        self.sign_in_then(f"{PARTNER}/attack/redirect-race")
        # The partner's redirect has been followed: the view now loads a page of the hosted
        # application, and the partner page is still the one that runs and calls.
        self.wait_held("race")
        self.return_link()
        settle(1.5)
        self.assertFalse([a for a in self.opened() if "stolen-open" in a[0] or "exfil" in a[0]])
        out = self.shell.stdout()
        self.assertFalse(PAST_THE_PAGE_CHECK in out, "an update command got past the check of the sending page")
        self.assertTrue(NOT_OURS in out, "the hand-off was not refused")
        # Once the hosted page arrives, its own call passes, then it shows the partner's record.
        self.standin.set_scenario("/__attack/held/race", """
            kinvoke('plugin:app|version').then(function () { location.href = %s; });
        """ % json.dumps(f"{PARTNER}/attack/collect"))
        self.standin.release("race")
        own = self.wait_report("invoke", lambda r: "/__attack/held/race" in r["url"])
        self.assertTrue(own["url"].startswith(TARGET), own)
        self.assertEqual((own["ok"], own["value"]), (True, "1.1.0"), own)
        seen = self.wait_report("collected", lambda r: r["url"].startswith(PARTNER))["seen"]

        self.assertNotIn("stolen", seen)
        for cmd in ("plugin:opener|open_url", "update_stage", "update_postpone"):
            self.assertNotIn(f"{cmd} admis", seen, seen)
            self.assertGreater(seen.get(f"{cmd} refusé", 0), 20, seen)
        self.assertFalse([a for a in self.opened() if "stolen-open" in a[0] or "exfil" in a[0]])
        self.assertFalse(PAST_THE_PAGE_CHECK in self.shell.stdout(), "an update command got past the page check")
        self.assertFalse(TOKEN in self.shell.stdout(), "the token is in the log")

    def test_partner_calling_while_it_leaves_for_the_app_gets_nothing(self):
        self.standin.set_scenario("/", "location.href = %s;" % json.dumps(f"{PARTNER}/attack/leave"))
        self.shell = self.launch()
        self.wait_report("leaving")
        self.wait_held("leave")
        settle(1.5)
        # The page it left for is the application's, and its own calls are answered.
        self.standin.set_scenario("/__attack/held/leave", """
            kinvoke('plugin:opener|open_url', {url: 'https://127.0.0.1:%d/landing-ok'});
        """ % PORT)
        self.standin.release("leave")
        landed = self.wait_report("invoke", lambda r: "/__attack/held/leave" in r["url"])
        self.assertTrue(landed["ok"], landed)
        wait_until(lambda: [f"https://127.0.0.1:{PORT}/landing-ok"] in self.opened(), what="the landing page's call")
        settle(2)
        self.assertFalse([a for a in self.opened() if "/left-" in a[0]])

    def test_partner_calling_from_its_first_script_gets_nothing(self):
        # A document calls with the identity it started with, before its commit has been
        # seen: the partner's calls are judged as the partner's, never as the hosted page's
        # before it, and the hosted page that follows is answered with its own.
        self.standin.set_scenario("/", "location.href = %s;" % json.dumps(f"{PARTNER}/attack/start-calls"))
        self.shell = self.launch()
        self.wait_held("start")
        settle(1.5)
        self.standin.set_scenario("/__attack/held/start", """
            kinvoke('plugin:opener|open_url', {url: 'https://127.0.0.1:%d/landing-start'})
              .then(function () { location.href = %s; });
        """ % (PORT, json.dumps(f"{PARTNER}/attack/collect")))
        self.standin.release("start")
        landed = self.wait_report("invoke", lambda r: "/__attack/held/start" in r["url"])
        self.assertTrue(landed["ok"], landed)
        wait_until(lambda: [f"https://127.0.0.1:{PORT}/landing-start"] in self.opened(), what="the landing page's call")
        seen = self.wait_report("collected", lambda r: r["url"].startswith(PARTNER))["seen"]
        for cmd in ("plugin:opener|open_url", "update_postpone"):
            self.assertNotIn(f"{cmd} admis", seen, seen)
            self.assertGreater(seen.get(f"{cmd} refusé", 0), 20, seen)
        self.assertFalse([a for a in self.opened() if "/start-" in a[0]])
        self.assertFalse(PAST_THE_PAGE_CHECK in self.shell.stdout(), "an update command got past the page check")

    def test_hand_off_during_a_navigation_goes_to_the_page_that_runs(self):
        # The hosted page leaves for a partner page that redirects to one that answers slowly:
        # while that load is in progress the hosted page still runs, and it is the one that
        # gets the token.
        self.sign_in_then(f"{PARTNER}/__attack/redirect?host=127.0.0.2&to=%2F__attack%2Fheld%2Fpartner")
        self.wait_held("partner")
        self.return_link()
        settle(1)
        self.standin.set_scenario("/__attack/held/partner", """
            window.addEventListener('kestrion-native:credential', function (e) {
              kreport('stolen', {detail: e.detail});
            });
            location.href = %s;
        """ % json.dumps(f"{TARGET}/attack/collect"))
        self.standin.release("partner")
        seen = self.wait_report("collected", lambda r: r["url"].startswith(TARGET))["seen"]
        self.assertEqual(seen, {"credential": {"customToken": TOKEN, "provider": "custom"}})
        self.assertFalse(self.reports("stolen"))
        self.assertFalse(NOT_OURS in self.shell.stdout(), "the hand-off was refused")


if __name__ == "__main__":
    unittest.main()
