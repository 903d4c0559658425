"""The framework's own commands from a hosted page: the application's version, the window's
title and inner size, and an event the page listens to and emits; the framework's reserved
events cannot be emitted by a page."""

import unittest

from harness import TARGET, ShellTestCase


class CoreCommandsTest(ShellTestCase):
    window_manager = True

    def test_hosted_page_reads_the_app_and_window_and_hears_its_event(self):
        self.standin.set_scenario("/", "location.href = '/core-commands';")
        self.launch()

        def answer(cmd):
            report = self.wait_report("core", lambda r: r["cmd"] == cmd)
            self.assertTrue(report["url"].startswith(TARGET + "/core-commands"), report)
            return report

        version = answer("plugin:app|version")
        self.assertTrue(version["ok"], version)
        self.assertEqual(version["value"], "1.1.0")

        title = answer("plugin:window|title")
        self.assertTrue(title["ok"], title)
        self.assertEqual(title["value"], "Kestrion — commandes du cadre")

        size = answer("plugin:window|inner_size")
        self.assertTrue(size["ok"], size)
        self.assertEqual(size["value"], {"width": 1280, "height": 800})

        event = self.wait_report("event")
        self.assertEqual(event["event"], "kestrion-test:ping")
        self.assertEqual(event["payload"], {"n": 42})

        spoof = answer("spoof")
        self.assertFalse(spoof["ok"])
        self.assertIn("raised by the framework only", spoof["error"])


if __name__ == "__main__":
    unittest.main()
