"""The invoke bridge: the hosted application reaches the shell's commands and the opener;
a partner page loaded in the window reaches neither."""

import unittest

from harness import PORT, TARGET, ShellTestCase, wait_until

PARTNER = f"https://127.0.0.2:{PORT}/partner"


class BridgeTest(ShellTestCase):
    def test_hosted_page_commands_and_partner_refusals(self):
        self.standin.set_scenario("/", """
            kinvoke('chrome_ready').then(function () {
              return kinvoke('no_such_command');
            }).then(function () {
              return kinvoke('plugin:opener|open_url', {url: 'https://127.0.0.1:%d/via-opener'});
            }).then(function () {
              location.href = %r;
            });
        """ % (PORT, PARTNER))
        self.standin.set_scenario("/partner", """
            kinvoke('chrome_minimize').then(function () {
              return kinvoke('plugin:opener|open_url', {url: 'https://127.0.0.1/x'});
            });
        """)
        self.launch()
        ready = self.wait_report("invoke", lambda r: r["cmd"] == "chrome_ready")
        self.assertTrue(ready["ok"])
        self.assertIsNone(ready["value"])
        missing = self.wait_report("invoke", lambda r: r["cmd"] == "no_such_command")
        self.assertFalse(missing["ok"])
        opener = self.wait_report("invoke", lambda r: r["cmd"] == "plugin:opener|open_url"
                                  and r["url"].startswith(TARGET))
        self.assertTrue(opener["ok"], opener)
        wait_until(lambda: [f"https://127.0.0.1:{PORT}/via-opener"] in self.opened(), timeout=20,
                   what="the opener to start the browser")

        refused = self.wait_report("invoke", lambda r: r["cmd"] == "chrome_minimize")
        self.assertFalse(refused["ok"])
        acl = self.wait_report("invoke", lambda r: r["cmd"] == "plugin:opener|open_url"
                               and r["url"].startswith(PARTNER))
        self.assertFalse(acl["ok"])
        self.assertIn("Command plugin:opener|open_url not allowed by ACL", acl["error"])
        self.assertNotIn(["https://127.0.0.1/x"], self.opened())


if __name__ == "__main__":
    unittest.main()
