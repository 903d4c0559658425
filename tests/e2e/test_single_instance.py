"""A second launch hands its arguments to the running instance and exits 0."""

import unittest

from harness import ShellTestCase, wait_until


class SingleInstanceTest(ShellTestCase):
    def test_second_launch_hands_over_its_arguments(self):
        first = self.launch()
        self.wait_report("load")
        second = self.launch(args=["kestrion://autre-chose", "plain-word", "https://example.org/"])
        self.assertEqual(second.wait_exit(timeout=20), 0)
        # The kestrion: link reached the sign-in return handler of the first instance,
        # which ignores a link of another host; the other arguments are dropped silently.
        self.wait_log("lien profond sans rapport avec la connexion, ignore")
        self.assertEqual(self.log_text().count("lien profond sans rapport"), 1)
        self.assertIsNone(first.proc.poll())
        # The second process built no window.
        self.assertEqual(self.x("search", "--pid", str(second.proc.pid), check=False), "")


if __name__ == "__main__":
    unittest.main()
