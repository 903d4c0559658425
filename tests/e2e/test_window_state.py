"""The window's geometry survives a restart."""

import json
import os
import signal
import unittest

from harness import IDENTIFIER, ShellTestCase, wait_until


class WindowStateTest(ShellTestCase):
    window_manager = True

    def test_size_and_position_are_restored(self):
        shell = self.launch()
        self.wait_report("load")
        wid = self.shell_window(shell)
        self.x("windowsize", "--sync", wid, "1000", "700", check=False)
        self.x("windowmove", "--sync", wid, "40", "60", check=False)
        wait_until(lambda: self.geometry(wid) and self.geometry(wid)[2:] == (1000, 700),
                   what="the window to take its new size")
        moved = self.geometry(wid)
        self.key(wid, "ctrl+w")
        self.assertEqual(shell.wait_exit(timeout=20), 0)

        state_file = self.home / ".config" / IDENTIFIER / ".window-state.json"
        self.assertTrue(state_file.exists())
        saved = json.loads(state_file.read_text())
        self.assertIn("main", saved)

        again = self.launch()
        wid = self.shell_window(again)
        restored = wait_until(lambda: self.geometry(wid) if self.geometry(wid)[2:] == (1000, 700) else None,
                              what=f"the restored size (saved: {saved['main']})")
        self.assertLessEqual(abs(restored[0] - moved[0]), 40)
        self.assertLessEqual(abs(restored[1] - moved[1]), 40)


class CloseAfterResizeTest(ShellTestCase):
    def test_a_close_right_after_a_resize_saves_the_new_size(self):
        shell = self.launch()
        self.wait_report("load")
        wid = self.shell_window(shell)
        self.x("windowfocus", "--sync", wid, check=False)
        # The shell is held while the server resizes its window and the key goes out, so that
        # it reads both at once, before it can lay the window out again.
        os.kill(shell.proc.pid, signal.SIGSTOP)
        try:
            self.x("windowsize", "--sync", wid, "937", "650", check=False)
            self.x("key", "--clearmodifiers", "ctrl+w", check=False)
        finally:
            os.kill(shell.proc.pid, signal.SIGCONT)
        self.assertEqual(shell.wait_exit(timeout=20), 0)
        saved = json.loads((self.home / ".config" / IDENTIFIER / ".window-state.json").read_text())
        self.assertEqual((saved["main"]["width"], saved["main"]["height"]), (937, 650), saved)

if __name__ == "__main__":
    unittest.main()
