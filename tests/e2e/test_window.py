"""The window opens with its title bar and start page, enters the stand-in, and the hosted
page sees what setup gave it."""

import subprocess
import unittest

from harness import TARGET, ShellTestCase, wait_until


class WindowTest(ShellTestCase):
    window_manager = True

    def test_opens_enters_the_hosted_application_and_follows_its_title(self):
        shell = self.launch()
        load = self.wait_report("load", lambda r: r["url"].rstrip("/") == TARGET)
        self.assertEqual(load["userAgent"], "KestrionDesktop/1.1.0")
        self.assertEqual(load["target"], TARGET)
        self.assertTrue(load["navInstalled"], "the navigation script runs in hosted pages")
        self.assertEqual(load["bridge"], "object")
        # The start page replaced itself: it is not in the history.
        self.assertEqual(load["historyLength"], 1)

        wid = self.shell_window(shell)
        wait_until(lambda: self.x("getwindowname", wid, check=False) == "Kestrion — tableau de bord",
                   what="the window title to follow the document title")
        x, y, width, height = self.geometry(wid)
        self.assertEqual((width, height), (1280, 800))
        self.screenshot(self.home / "window.png")

    def test_closing_the_window_quits(self):
        shell = self.launch()
        self.wait_report("load")
        wid = self.shell_window(shell)
        self.key(wid, "ctrl+w")
        self.assertEqual(shell.wait_exit(timeout=20), 0)


if __name__ == "__main__":
    unittest.main()
