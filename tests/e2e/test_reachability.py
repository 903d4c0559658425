"""The start page waits for the hosted application, and comes back when it is lost."""

import time
import unittest

from harness import TARGET, ShellTestCase, wait_until


class ReachabilityTest(ShellTestCase):
    start_standin = False

    def test_offline_at_launch_then_enters_once_the_stand_in_listens(self):
        shell = self.launch()
        self.shell_window(shell)
        time.sleep(2)  # several probe cycles while nothing listens
        offline = self.screenshot(self.home / "offline.png")
        self.assertTrue(offline.exists())
        self.start_standin_now()
        load = self.wait_report("load", lambda r: r["url"].rstrip("/") == TARGET, timeout=30)
        self.assertEqual(load["historyLength"], 1)

    def test_losing_the_host_returns_to_the_start_page(self):
        self.start_standin_now()
        shell = self.launch()
        self.wait_report("load")
        self.stop_standin()
        self.wait_log("cible injoignable, retour a l'ecran hors-ligne", timeout=30)
        self.assertEqual(self.log_text().count("cible injoignable"), 1)
        self.start_standin_now()
        self.wait_report("load", lambda r: r["url"].rstrip("/") == TARGET, timeout=30)
        self.assertIsNone(shell.proc.poll())


if __name__ == "__main__":
    unittest.main()
