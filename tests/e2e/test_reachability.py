"""The start page waits for the hosted application, and comes back when it is lost."""

import os
import signal
import time
import unittest
from pathlib import Path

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

    def test_a_start_page_that_commits_late_after_a_return_still_enters(self):
        # The web processes are held while the host goes and comes back, so the enter script
        # of the return reaches the hosted page before the start page can commit.
        self.start_standin_now()
        shell = self.launch()
        self.wait_report("load")
        held = web_processes(shell.proc.pid)
        self.assertTrue(held)
        for pid in held:
            os.kill(pid, signal.SIGSTOP)
        try:
            self.stop_standin()
            self.wait_log("cible injoignable, retour a l'ecran hors-ligne", timeout=30)
            self.start_standin_now()
            time.sleep(2.5)  # the next cycles reach the host and send the enter script
        finally:
            for pid in held:
                os.kill(pid, signal.SIGCONT)
        # The stand-in is a new one: this load is the one after the return.
        self.wait_report("load", lambda r: r["url"].rstrip("/") == TARGET, timeout=30)
        self.assertEqual(self.log_text().count("cible injoignable"), 1)
        self.assertIsNone(shell.proc.poll())


def web_processes(root):
    """The WebKit web processes under `root`."""
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        try:
            if Path(f"/proc/{pid}/comm").read_text().strip() == "WebKitWebProces":
                found.append(pid)
            for task in Path(f"/proc/{pid}/task").iterdir():
                todo.extend(int(c) for c in (task / "children").read_text().split())
        except OSError:
            pass
    return found


if __name__ == "__main__":
    unittest.main()
