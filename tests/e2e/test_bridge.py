"""The invoke bridge: the hosted application reaches the opener but none of the shell's own
commands, which answer only the shell's local pages; a partner page reaches neither. No page
can forge a line of the log or empty it with one long command name."""

import unittest

from harness import PORT, TARGET, ShellTestCase, wait_until

PARTNER = f"https://127.0.0.2:{PORT}/partner"
FORGED = "x\n[2099-01-01][00:00:00][kestrion_desktop_lib::lib][INFO] forged by a page"
LONG = "A" * 45000


class BridgeTest(ShellTestCase):
    def test_hosted_page_commands_and_partner_refusals(self):
        self.standin.set_scenario("/", """
            kinvoke('chrome_close').then(function () {
              return kinvoke('chrome_minimize');
            }).then(function () {
              return kinvoke('update_approve');
            }).then(function () {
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
            }).then(function () {
              return kinvoke(%r);
            }).then(function () {
              return kinvoke(%r);
            }).then(function () {
              return kinvoke(%r);
            }).then(function () {
              return kinvoke('done');
            });
        """ % (FORGED, LONG, LONG))
        shell = self.launch()
        # The shell's own commands are refused to the hosted page, and the window stays.
        for cmd in ("chrome_close", "chrome_minimize", "update_approve"):
            refused = self.wait_report("invoke", lambda r, cmd=cmd: r["cmd"] == cmd
                                       and r["url"].startswith(TARGET))
            self.assertFalse(refused["ok"], refused)
            self.assertEqual(refused["error"], f"command {cmd} not allowed from this page")
        self.wait_log(f"commande chrome_close refusée: appelée par la vue main ({TARGET}/)")
        missing = self.wait_report("invoke", lambda r: r["cmd"] == "no_such_command")
        self.assertFalse(missing["ok"])
        opener = self.wait_report("invoke", lambda r: r["cmd"] == "plugin:opener|open_url"
                                  and r["url"].startswith(TARGET))
        self.assertTrue(opener["ok"], opener)
        wait_until(lambda: [f"https://127.0.0.1:{PORT}/via-opener"] in self.opened(), timeout=20,
                   what="the opener to start the browser")

        refused = self.wait_report("invoke", lambda r: r["cmd"] == "chrome_minimize"
                                   and r["url"].startswith(PARTNER))
        self.assertFalse(refused["ok"])
        acl = self.wait_report("invoke", lambda r: r["cmd"] == "plugin:opener|open_url"
                               and r["url"].startswith(PARTNER))
        self.assertFalse(acl["ok"])
        self.assertIn("Command plugin:opener|open_url not allowed by ACL", acl["error"])
        self.assertNotIn(["https://127.0.0.1/x"], self.opened())

        # The partner page's forged and long command names: one escaped line each, cut, and
        # what was logged before them is still there.
        self.wait_report("invoke", lambda r: r["cmd"] == "done", timeout=60)
        self.assertIsNone(shell.proc.poll(), "the shell is still running")
        self.assertIsNotNone(self.shell_window(shell))
        log = self.log_text()
        lines = log.splitlines()
        self.assertIn("commande chrome_close refusée", log)
        self.assertFalse([line for line in lines if line.startswith("[2099-01-01]")], log[-2000:])
        self.assertIn("command x\\n[2099-01-01][00:00:00][kestrion_desktop_lib::lib][INFO] forged by a page "
                      "refused", log)
        long_lines = [line for line in lines if "AAAA" in line]
        self.assertEqual(len(long_lines), 2, long_lines)
        for line in long_lines:
            self.assertIn("command " + "A" * 125 + "…" + " refused", line)
        self.assertLess(max(len(line.encode()) for line in lines), 4096 + 200)


if __name__ == "__main__":
    unittest.main()
