"""A second launch hands its arguments to the running instance and exits 0."""

import os
import socket
import subprocess
import unittest

from harness import IDENTIFIER, ShellTestCase, wait_until

UNRELATED = "lien profond sans rapport avec la connexion, ignore"


class SingleInstanceTest(ShellTestCase):
    def socket_path(self):
        return self.home / "runtime" / f"{IDENTIFIER}.sock"

    def test_second_launch_hands_over_its_arguments(self):
        first = self.launch()
        self.wait_report("load")
        second = self.launch(args=["kestrion://autre-chose", "plain-word", "https://example.org/"])
        self.assertEqual(second.wait_exit(timeout=20), 0)
        # The kestrion: link reached the sign-in return handler of the first instance,
        # which ignores a link of another host; the other arguments are dropped silently.
        self.wait_log(UNRELATED)
        self.assertEqual(self.log_text().count("lien profond sans rapport"), 1)
        self.assertIsNone(first.proc.poll())
        # The second process built no window.
        self.assertEqual(self.x("search", "--pid", str(second.proc.pid), check=False), "")

    def test_later_launches_under_load_hand_over_and_leave_the_log_file_alone(self):
        first = self.launch()
        self.wait_report("load")

        # A log file near its limit: a later launch that wrote to it would rotate it away
        # under the running instance. The running instance has written its start-up line
        # and is quiet now; a launch without arguments makes it write nothing.
        self.wait_log("[INFO]")
        log = self.log_file()
        with open(log, "ab") as out:
            out.write(b"#" * (39_990 - log.stat().st_size - 1) + b"\n")
        before = log.stat()
        content = log.read_bytes()
        self.assertEqual(before.st_size, 39_990)
        second = self.launch()
        self.assertEqual(second.wait_exit(timeout=20), 0)
        after = log.stat()
        self.assertEqual((after.st_ino, after.st_size), (before.st_ino, before.st_size))
        self.assertEqual(log.read_bytes(), content)
        self.assertIn("launch handed to the running instance", second.stderr())
        # The running instance's own next line still lands in the file at the log path.
        with_link = self.launch(args=["kestrion://autre-chose"])
        self.assertEqual(with_link.wait_exit(timeout=20), 0)
        self.wait_log(UNRELATED)

        # 30 local clients that connect and then send nothing, or part of a message.
        stalled = []
        self.addCleanup(lambda: [c.close() for c in stalled])
        for i in range(30):
            conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            conn.settimeout(5)
            conn.connect(str(self.socket_path()))
            if i % 2:
                conn.sendall(b"\x00\x00\x01")
            stalled.append(conn)
        third = self.launch(args=["kestrion://auth?code=C&state=S"])
        self.assertEqual(third.wait_exit(timeout=20), 0, third.stderr())
        # The return link reached the running instance (no sign-in is pending there).
        self.wait_log("retour de connexion sans parcours en cours, ignore")

        # Nine links of 120,000 bytes do not fit into one hand-over: the leading eight do,
        # whole and in order, and the launch still ends in the running instance.
        links = [f"kestrion://autre-chose-{i}?x=" + "y" * 120_000 for i in range(9)]
        fourth = self.launch(args=links)
        self.assertEqual(fourth.wait_exit(timeout=20), 0, fourth.stderr())
        self.assertIn("the last 1 argument(s) were not handed over", fourth.stderr())
        wait_until(lambda: self.log_text().count(UNRELATED) == 1 + 8, what="eight more ignored links")
        self.assertIsNone(first.proc.poll())
        for shell in (second, with_link, third, fourth):
            self.assertEqual(self.x("search", "--pid", str(shell.proc.pid), check=False), "")


class SingleInstanceFocusTest(ShellTestCase):
    window_manager = True

    def xprop(self, wid, name):
        env = {**os.environ, "DISPLAY": self.display.name}
        return subprocess.run(["xprop", "-id", wid, name], env=env, capture_output=True, text=True,
                              timeout=15, check=False).stdout.strip()

    def test_a_second_launch_brings_the_minimised_window_to_the_front_with_its_token(self):
        first = self.launch()
        self.wait_report("load")
        wid = self.shell_window(first)
        self.x("windowminimize", "--sync", wid)
        wait_until(lambda: "Iconic" in self.xprop(wid, "WM_STATE"), what="the window minimised")
        self.assertNotEqual(self.x("getactivewindow", check=False), wid)

        token = "kestrion-e2e-launcher-4242"
        second = self.launch(extra_env={"DESKTOP_STARTUP_ID": token})
        self.assertEqual(second.wait_exit(timeout=20), 0)
        wait_until(lambda: "Normal" in self.xprop(wid, "WM_STATE"), what="the window mapped again")
        wait_until(lambda: self.x("getactivewindow", check=False) == str(int(wid)), what="the window active")
        # The window manager was told which launch asked for the window.
        self.assertEqual(self.xprop(wid, "_NET_STARTUP_ID"), f'_NET_STARTUP_ID(UTF8_STRING) = "{token}"')


if __name__ == "__main__":
    unittest.main()
