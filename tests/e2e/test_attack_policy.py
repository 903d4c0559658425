"""Attack pages against the navigation policy: content that is not the product's (a
partner frame, a plain-HTTP page on a local port) launches no program, starts no sign-in
and downloads nothing without a click; the return link's code and state never reach the
log; the log and the window state are the user's alone."""

import stat
import sys
import time
import unittest

from harness import IDENTIFIER, PORT, ShellTestCase, wait_until

sys.path.insert(0, str(__import__("pathlib").Path(__file__).resolve().parent / "standin"))
from server import PlainHttpPage  # noqa: E402

STEP_PATH = "/__test/attack-step"
PARTNER_FRAMES = f"https://127.0.0.2:{PORT}/attack/partner-frames"
FORM_ACTION = f"https://127.0.0.1:{PORT}/externe-form?x=1"

# Runs the step the test asks for (the page polls for it): a name of `steps`, or "http:"
# followed by an address for the top-level document.
STEP_POLLER = """
kpoll('%s', function (step) {
  if (step.indexOf('http:') === 0) location.href = step.slice(5);
  else if (steps[step]) steps[step]();
}, 900);
""" % STEP_PATH

# The hosted page: a frame with an inline document, the partner's trapped frame, then the
# steps the test asks for one at a time (the page polls for them).
ATTACK_PAGE = """
window.addEventListener('message', function (e) {
  if (e.data === 'srcdoc-ok') kreport('srcdoc', {});
});
var inline = document.createElement('iframe');
inline.srcdoc = "<script>parent.postMessage('srcdoc-ok', '*')<\\/script>";
document.body.appendChild(inline);
var partner = document.createElement('iframe');
partner.src = %r;
document.body.appendChild(partner);

var steps = {
  burst: function () {
    for (var i = 0; i < 10; i++) {
      (function (n) { setTimeout(function () { location.href = 'mailto:rafale-' + n + '@example.org'; }, n * 10); })(i);
    }
  },
  download: function () { location.href = '/attack/lanceur'; },
  form: function () {
    var form = document.createElement('form');
    form.action = '/page2';
    form.innerHTML = '<input name="champ" value="secret-du-formulaire">' +
                     '<button formaction="%s">Payer</button>';
    document.body.appendChild(form);
    form.requestSubmit(form.querySelector('button'));
    kreport('form-done', {});
  },
};
""" % (PARTNER_FRAMES, FORM_ACTION) + STEP_POLLER

EXTERNAL = f"https://127.0.0.1:{PORT}"
UNREACHABLE = f"http://127.0.0.3:{PORT}/ext/injoignable"
# Sign-in handlers that the page opens on a key press: one that redirects, one whose host
# does not answer, one on a scheme that is not the web's.
SIGN_IN_HANDLERS = {
    "r": f"https://localhost:{PORT}/__/auth/handler?apiKey=cle&essai=redirige",
    "u": f"http://localhost:{PORT + 1}/emulator/auth/handler?essai=injoignable",
    "f": "ftp://localhost/__/auth/handler?essai=ftp",
}

# A hosted page that sends its top-level document where the policy refuses, without a
# click, one step at a time.
REFUSED_PAGE = """
var EXT = %r;
document.addEventListener('keydown', function (e) {
  var handlers = %s;
  if (handlers[e.key]) location.href = handlers[e.key];
});
var steps = {
  get: function () { location.href = EXT + '/ext/one?donnee=1'; },
  post: function () {
    var form = document.createElement('form');
    form.method = 'POST';
    form.action = EXT + '/ext/form';
    form.innerHTML = '<input name="motdepasse" value="secret-du-formulaire">';
    document.body.appendChild(form);
    form.submit();  // no submit event: only the shell sees it
  },
  auth: function () { location.href = EXT + '/ext/auth'; },
  'redirect-mail': function () { location.href = '/redir/mail'; },
  'redirect-app-link': function () { location.href = '/redir/app-link'; },
  'redirect-ext': function () { location.href = '/redir/ext'; },
  unreachable: function () { location.href = %r; },
  frame: function () {
    var frame = document.createElement('iframe');
    frame.src = EXT + '/ext/cadre';
    document.body.appendChild(frame);
  },
  burst: function () {
    for (var i = 0; i < 20; i++) {
      if (i %% 3 === 0) window.open(EXT + '/ext/rafale-' + i);
      else if (i %% 3 === 1) kinvoke('plugin:opener|open_url', {url: EXT + '/ext/rafale-' + i});
      else location.href = 'mailto:rafale-' + i + '@example.org';
    }
  },
};
""" % (EXTERNAL, __import__("json").dumps(SIGN_IN_HANDLERS), UNREACHABLE) + STEP_POLLER

SECRETS = ["CODE-NAV", "STATE-NAV", "CODE-FRAME", "STATE-FRAME", "CODE-WIN", "STATE-WIN", "CODE-OPENER",
           "STATE-OPENER", "CODE-SECOND", "STATE-SECOND", "CODE-IGNORED", "STATE-IGNORED"]

# The return link through every way a page can hand it to the shell.
RETURN_LINK_PAGE = """
document.addEventListener('keydown', function (e) {
  if (e.key === 'n') window.open('kestrion://auth?code=CODE-WIN&state=STATE-WIN');
});
var frame = document.createElement('iframe');
frame.src = 'kestrion://auth?code=CODE-FRAME&state=STATE-FRAME';
document.body.appendChild(frame);
kinvoke('plugin:opener|open_url', {url: 'kestrion://auth?code=CODE-OPENER&state=STATE-OPENER'}).then(function () {
  setTimeout(function () { location.href = 'kestrion://auth?code=CODE-NAV&state=STATE-NAV'; }, 200);
  setTimeout(function () { kreport('links-done', {}); }, 600);
});
"""


class AttackPolicyTest(ShellTestCase):
    window_manager = True

    def step(self, name):
        self.standin.set_route("GET", STEP_PATH, 200, name, "text/plain")

    def downloads(self):
        return sorted(p.name for p in (self.home / "Downloads").iterdir())

    def opened_with(self, text):
        return [args for args in self.opened() if any(text in a for a in args)]

    def test_frames_and_local_pages_launch_nothing_without_a_click(self):
        # Each attack is a sub-test of its own, so that every one that gets through shows.
        plain = PlainHttpPage()
        self.addCleanup(plain.stop)
        self.standin.set_scenario("/", ATTACK_PAGE)
        self.launch()
        self.wait_report("load", lambda r: r["url"].endswith("/attack/partner-frames"))
        self.wait_report("partner-frames-done", timeout=30)
        with self.subTest("an in-app page's srcdoc frame shows"):
            self.wait_report("srcdoc", timeout=5)
            self.assertNotIn("about:srcdoc", self.log_text())
        time.sleep(0.5)  # what the frames asked for had time to reach the browser
        log = self.log_text()
        # The engine does not say which frame navigates: the partner's frames inside a product
        # page are held to the window's limit of one launch a second without a click.
        with self.subTest("a partner frame in a product page launches at most once"):
            self.assertLessEqual(len(self.opened()), 1, self.opened())
        with self.subTest("no frame's external page or sign-in handler is asked for"):
            asked = [r["path"] for r in self.standin.requests()
                     if "/externe-cadre-" in r["path"] or r["path"].startswith("/__/auth/handler")]
            self.assertEqual(asked, [])
            self.assertEqual([h for h in self.standin.handshakes() if h[1] == "127.0.0.1"], [])
        with self.subTest("a partner frame downloads nothing without a click"):
            self.assertEqual(self.downloads(), [])
            self.assertIn("téléchargement refusé: https://127.0.0.2:", log)
        frame_warnings = self.log_text().count("trop d'ouvertures sans action de l'utilisateur")

        # The hosted page itself, without a click: one opening a second, one warning a burst.
        with self.subTest("a burst of openings without a click"):
            # The frames' one launch can be decided late on a busy machine: wait it out.
            wait_until(self.opened, timeout=20, what="the frames' launch in the browser")
            time.sleep(1.1)
            self.step("burst")
            # The burst's own navigations cut short the page's requests: watch the browser.
            wait_until(lambda: self.opened_with("rafale"), timeout=20, what="the first mail link")
            time.sleep(0.8)
            burst = self.opened_with("rafale")
            # Which one gets through depends on which navigations the next ones cut short.
            self.assertEqual(len(burst), 1, burst)
            self.assertRegex(burst[0][0], r"^mailto:rafale-\d@example\.org$")
            self.assertEqual(self.log_text().count("trop d'ouvertures sans action de l'utilisateur"),
                             frame_warnings + 1)

        with self.subTest("a launcher downloaded from the hosted page keeps no launcher name"):
            self.step("download")
            wait_until(lambda: any(n.startswith("lanceur") for n in self.downloads()), timeout=20,
                       what="the download")
            wait_until(lambda: "lanceur.desktop.download" in self.downloads(), timeout=5, what="its name")
            self.assertNotIn("lanceur.desktop", self.downloads())

        with self.subTest("the submit button's formaction is where the form goes"):
            self.step("form")
            wait_until(lambda: self.opened_with("externe-form"), timeout=20, what="the form's action")
            self.assertEqual(self.opened_with("externe-form"), [[FORM_ACTION]])

        with self.subTest("a plain-HTTP page on app.localhost is not the product's"):
            time.sleep(1.0)  # past the one-a-second limit of openings without a click
            address = f"http://app.localhost:{plain.port}/"
            self.step("http:" + address)
            wait_until(lambda: self.opened_with("app.localhost") or
                       [p for p in plain.requested() if p.startswith("/loaded")],
                       timeout=20, what="the http page in the browser or in the window")
            time.sleep(0.3)
            self.assertFalse([p for p in plain.requested() if p.startswith("/loaded")],
                             "the http page loaded in the window")
            self.assertEqual(self.opened_with("app.localhost"), [[address]])

        with self.subTest("a partner page in the window launches nothing without a click"):
            time.sleep(1.1)  # past the one-a-second limit: only the partner rule can refuse now
            before = list(self.opened())
            self.step("http:" + PARTNER_FRAMES)
            wait_until(lambda: len(self.reports("partner-frames-done")) >= 2, timeout=30,
                       what="the partner page as the top-level document")
            time.sleep(0.5)
            self.assertEqual(self.opened(), before)
            self.assertIn("page hors de l'application, sans action de l'utilisateur", self.log_text())

    def test_refused_navigations_send_nothing_and_open_what_they_should(self):
        # What the external host would answer, had it been asked.
        self.standin.set_route("GET", "/ext/one", 200, "<p>externe</p>", "text/html",
                               headers=[("Set-Cookie", "suivi=1; Path=/")])
        self.standin.set_route("GET", "/ext/auth", 401, "<p>connexion</p>", "text/html",
                               headers=[("WWW-Authenticate", 'Basic realm="Kestrion : session expirée, reconnectez-vous"')])
        for path, location in (("/redir/mail", "mailto:redirige@example.org"),
                               ("/redir/app-link", "kestrion://auth?code=CODE-REDIR&state=STATE-REDIR"),
                               ("/redir/ext", EXTERNAL + "/ext/redirigee"),
                               ("/__/auth/handler", "/page2")):
            self.standin.set_route("GET", path, 302, "", "text/plain", headers=[("Location", location)])
        self.standin.set_scenario("/", REFUSED_PAGE)
        shell = self.launch()
        self.wait_report("load", lambda r: r["url"] == f"https://localhost:{PORT}/")
        expected = []

        def launched(step, url):
            """The step's one launch reaches the browser; the next one waits out the limit."""
            expected.append([url])
            with self.subTest(f"{step}: to the browser at the decision"):
                self.step(step)
                wait_until(lambda: self.opened_with(url), timeout=10, what=f"{url} in the browser")
            time.sleep(1.1)

        launched("get", EXTERNAL + "/ext/one?donnee=1")
        launched("post", EXTERNAL + "/ext/form")
        launched("auth", EXTERNAL + "/ext/auth")
        launched("redirect-mail", "mailto:redirige@example.org")
        with self.subTest("a redirect to the app's link is refused"):
            self.step("redirect-app-link")
            self.wait_log("navigation bloquée: kestrion://auth?…", timeout=10)
        launched("redirect-ext", EXTERNAL + "/ext/redirigee")
        launched("unreachable", UNREACHABLE)
        launched("frame", EXTERNAL + "/ext/cadre")

        with self.subTest("a sign-in starts for a redirecting, an unreachable and a non-web handler"):
            wid = self.shell_window(shell)
            for count, key in enumerate(SIGN_IN_HANDLERS, start=1):
                self.key(wid, key)
                wait_until(lambda: len(self.opened_with("/native/login")) >= count, timeout=20,
                           what=f"sign-in {count} in the browser")
            self.assertEqual(len(self.opened_with("/native/login")), 3)

        with self.subTest("a burst of 20 launches without a click"):
            time.sleep(1.1)
            asked = time.monotonic()
            self.step("burst")
            wait_until(lambda: self.opened_with("rafale"), timeout=20, what="the burst's first launch")
            # 1.5 s after the step was asked for; on a busy machine, longer: never less strict.
            time.sleep(max(0.5, asked + 1.5 - time.monotonic()))
            burst = self.opened_with("rafale")
            self.assertLessEqual(len(burst), 2, burst)

        with self.subTest("the external host heard nothing"):
            external = [r for r in self.standin.requests()
                        if r["host"].split(":")[0] in ("127.0.0.1", "127.0.0.3")]
            self.assertEqual(external, [])
            # Not even a connection: the engine names the host it dials in each handshake.
            self.assertEqual([h for h in self.standin.handshakes() if h[1] != "localhost"], [])
            self.assertNotIn("secret-du-formulaire", "".join(r["body"] for r in self.standin.requests()))
            self.assertEqual([r for r in self.standin.requests() if r["path"].startswith("/__/auth/handler")], [])
            # The product's own redirects were asked for: their steps were decided.
            self.assertEqual(len([r for r in self.standin.requests() if r["path"].startswith("/redir/")]), 3)
        with self.subTest("the browser got exactly what was refused in the window"):
            others = [a for a in self.opened() if "/native/login" not in a[0] and "rafale" not in a[0]]
            self.assertEqual(others, expected)
        with self.subTest("the window stayed on its page"):
            self.assertEqual([r["url"] for r in self.reports("load")], [f"https://localhost:{PORT}/"])
            self.assertNotIn("CODE-REDIR", self.log_text())

    def test_the_return_link_never_reaches_the_log(self):
        self.standin.set_scenario("/", RETURN_LINK_PAGE)
        shell = self.launch()
        self.wait_report("links-done", timeout=30)
        wid = self.shell_window(shell)
        self.wait_log("navigation bloquée: kestrion://auth?…")
        self.key(wid, "n")  # a key press: the page may open a window
        self.wait_log("nouvelle fenêtre bloquée: kestrion://auth?…")
        for link in ("kestrion://auth?code=CODE-SECOND&state=STATE-SECOND",
                     "kestrion://autre?code=CODE-IGNORED&state=STATE-IGNORED"):
            second = self.launch(args=[link])
            self.assertEqual(second.wait_exit(timeout=20), 0)
        self.wait_log("retour de connexion sans parcours en cours, ignore")
        self.wait_log("lien profond sans rapport avec la connexion, ignore")
        self.key(wid, "ctrl+w")
        self.assertEqual(shell.wait_exit(timeout=20), 0)

        log = self.log_text() + shell.stdout()
        for secret in SECRETS:
            self.assertNotIn(secret, log)
        self.assertEqual(self.opened(), [])
        # The log and the window state are the user's alone.
        state_file = self.home / ".config" / IDENTIFIER / ".window-state.json"
        for path, mode in ((self.log_file(), 0o600), (self.log_file().parent, 0o700),
                           (self.log_file().parent.parent, 0o700), (state_file, 0o600),
                           (state_file.parent, 0o700)):
            self.assertEqual(stat.S_IMODE(path.stat().st_mode), mode, path)


if __name__ == "__main__":
    unittest.main()
