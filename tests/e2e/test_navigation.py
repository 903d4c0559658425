"""In-app links stay in the window; external links, new windows and mail links go to the
system browser; blocked URLs are refused; downloads land in the download directory."""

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
            document.querySelector('a').id = 'x';
            const ext = document.createElement('a'); ext.href = %r; document.body.appendChild(ext); ext.click();
            const blank = document.createElement('a'); blank.href = '/page3'; blank.target = '_blank';
            document.body.appendChild(blank); blank.click();
            const popup = window.open('https://127.0.0.1:%d/popup');
            kreport('popup', {type: typeof popup, closed: popup ? popup.closed : null});
            setTimeout(function () { location.href = 'mailto:support@example.org'; }, 300);
            setTimeout(function () { location.href = 'ftp://127.0.0.1/bloque'; }, 600);
            setTimeout(function () { location.href = '/download/rapport.txt'; }, 900);
            setTimeout(function () { kreport('still-here', {}); }, 1500);
        """ % (EXTERNAL, PORT))
        shell = self.launch()
        self.wait_report("load", lambda r: r["url"].endswith("/page2"))
        self.wait_report("still-here", timeout=30)

        opened = wait_until(lambda: len(self.opened()) >= 4 and self.opened(), timeout=20,
                            what="four URLs handed to the system browser")
        urls = [args[0] for args in opened]
        for args in opened:
            self.assertEqual(len(args), 1, "the URL is one argument")
        self.assertIn(EXTERNAL, urls)
        self.assertIn(f"{TARGET}/page3", urls)
        self.assertIn(f"https://127.0.0.1:{PORT}/popup", urls)
        self.assertIn("mailto:support@example.org", urls)
        # Nothing external loaded in the window.
        self.assertFalse([r for r in self.reports("load") if "externe" in r["url"] or "popup" in r["url"]])
        popup = self.wait_report("popup")
        self.assertEqual(popup["type"], "object", "window.open hands the page a window object")

        self.wait_log("navigation bloquée: ftp://127.0.0.1/bloque")
        download = self.home / "Downloads" / "rapport.txt"
        wait_until(download.exists, timeout=20, what="the download in ~/Downloads")
        self.assertEqual(download.read_text(), "contenu de test\n")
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
