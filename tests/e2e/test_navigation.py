"""In-app links stay in the window; external links, new windows and mail links go to the
system browser; blocked URLs are refused; downloads land in the download directory."""

import time
import unittest

from harness import PORT, TARGET, ShellTestCase, wait_until

EXTERNAL = f"https://127.0.0.1:{PORT}/externe?x=1"


class NavigationTest(ShellTestCase):
    window_manager = True

    def test_links_new_windows_blocked_urls_and_downloads(self):
        self.standin.set_scenario("/", """
            document.getElementById('inapp').click();
        """)
        self.standin.set_scenario("/page2", """
            // Launches without a click, each past the one-a-second limit of the one before.
            const ext = document.createElement('a'); ext.href = %r; document.body.appendChild(ext); ext.click();
            setTimeout(function () {
              const popup = window.open('https://127.0.0.1:%d/popup');
              kreport('popup', {type: typeof popup, closed: popup ? popup.closed : null});
            }, 1100);
            const blank = document.createElement('a'); blank.href = 'https://127.0.0.1:%d/blank-externe'; blank.target = '_blank';
            blank.textContent = 'nouvel onglet';
            blank.style.cssText = 'position:fixed;left:100px;top:100px;width:300px;height:100px;display:block;background:#345';
            document.body.appendChild(blank);
            setTimeout(function () { location.href = 'mailto:support@example.org'; }, 2200);
            setTimeout(function () { location.href = 'ftp://127.0.0.1/bloque'; }, 2400);
            setTimeout(function () { kreport('still-here', {}); }, 2600);
            window.kdownload = function () { location.href = '/download/rapport.txt'; };
            document.addEventListener('keydown', function (e) {
              if (e.key === 'd') window.kdownload();
              if (e.key === 'n') kreport('opened-window', {type: typeof window.open('/page3')});
            });
        """ % (EXTERNAL, PORT, PORT))
        shell = self.launch()
        self.wait_report("load", lambda r: r["url"].endswith("/page2"))
        self.wait_report("still-here", timeout=30)
        # A real click on a target=_blank link to another site, and a window.open of a
        # product page asked from a key press (a user gesture).
        wid = self.shell_window(shell)
        # The link goes out through the page's opener call, which has no click fact: past the
        # one-a-second limit after the page's last launch without a click.
        wait_until(lambda: ["mailto:support@example.org"] in self.opened(), timeout=20, what="the mail link")
        time.sleep(1.1)
        self.click(wid, 250, 32 + 150)
        self.key(wid, "n")
        self.wait_report("opened-window")

        opened = wait_until(lambda: len(self.opened()) >= 5 and self.opened(), timeout=20,
                            what="five URLs handed to the system browser")
        urls = [args[0] for args in opened]
        for args in opened:
            self.assertEqual(len(args), 1, "the URL is one argument")
        self.assertIn(EXTERNAL, urls)
        self.assertIn(f"{TARGET}/page3", urls)
        self.assertIn(f"https://127.0.0.1:{PORT}/blank-externe", urls)
        self.assertIn(f"https://127.0.0.1:{PORT}/popup", urls)
        self.assertIn("mailto:support@example.org", urls)
        # Nothing external or opened as a new window loaded in the window.
        self.assertFalse([r for r in self.reports("load")
                          if "externe" in r["url"] or "popup" in r["url"] or "page3" in r["url"]])
        popup = self.wait_report("popup")
        self.assertEqual(popup["type"], "object", "window.open hands the page a window object")
        self.wait_log("navigation bloquée: ftp://127.0.0.1/bloque")

        # A download lands in the user's download directory.
        self.key(wid, "d")
        download = self.home / "Downloads" / "rapport.txt"
        wait_until(download.exists, timeout=20, what="the download in ~/Downloads")
        wait_until(lambda: download.read_text() == "contenu de test\n", timeout=10, what="the whole download")
        self.assertIsNone(shell.proc.poll())

    def test_return_event_after_an_external_open(self):
        self.standin.set_scenario("/", "setTimeout(function(){ location.href = 'mailto:a@example.org'; }, 200);")
        shell = self.launch()
        self.wait_report("load")
        wait_until(self.opened, timeout=20, what="the mail link handed to the system browser")
        wid = self.shell_window(shell)
        # Focus something else, then come back to the window.
        self.x("windowminimize", "--sync", wid, check=False)
        self.x("windowactivate", "--sync", wid, check=False)
        self.wait_report("returned", timeout=20)


if __name__ == "__main__":
    unittest.main()
