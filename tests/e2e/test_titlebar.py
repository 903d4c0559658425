"""Back, forward and reload from the title bar and from the menu's keys; zoom steps."""

import unittest

from harness import TARGET, ShellTestCase, wait_until

BACK_BUTTON = (78 + 17, 16)  # the bar keeps 78 px for the window buttons, then 34 px buttons


class TitleBarTest(ShellTestCase):
    window_manager = True

    def loads(self, path):
        return [r for r in self.reports("load") if r["url"].rstrip("/") == TARGET + path.rstrip("/")]

    def test_history_buttons_keys_reload_and_zoom(self):
        self.standin.set_scenario("/", "if (history.length === 1) document.getElementById('inapp').click();")
        self.standin.set_scenario("/page2", """
            window.addEventListener('resize', function () { kreport('resize', {width: innerWidth}); });
        """)
        shell = self.launch()
        wait_until(lambda: self.loads("/page2"), what="page 2")
        wid = self.shell_window(shell)

        # The bar enables its back button at the watcher's next tick (up to 250 ms after the
        # load): a click before then is ignored, so click again until it goes back.
        for _ in range(10):
            self.click(wid, *BACK_BUTTON)  # the title bar's back button
            try:
                wait_until(lambda: len(self.loads("/")) >= 2, timeout=2, what="going back to the first page")
                break
            except AssertionError:
                continue
        wait_until(lambda: len(self.loads("/")) >= 2, timeout=1, what="going back to the first page")
        self.key(wid, "ctrl+bracketright")  # Suivant
        wait_until(lambda: len(self.loads("/page2")) >= 2, what="going forward again")
        self.key(wid, "ctrl+r")  # Recharger
        wait_until(lambda: len(self.loads("/page2")) >= 3, what="the reload")
        self.key(wid, "ctrl+bracketleft")  # Précédent
        wait_until(lambda: len(self.loads("/")) >= 3, what="going back from the keyboard")
        self.key(wid, "ctrl+bracketright")
        wait_until(lambda: len(self.loads("/page2")) >= 4, what="forward from the keyboard")

        self.key(wid, "ctrl+plus")  # Agrandir: 1.1
        resized = self.wait_report("resize", lambda r: r["width"] < 1280)
        self.assertAlmostEqual(resized["width"], 1280 / 1.1, delta=2)
        self.key(wid, "ctrl+0")  # Taille réelle
        self.wait_report("resize", lambda r: r["width"] == 1280)
        self.assertIsNone(shell.proc.poll())


if __name__ == "__main__":
    unittest.main()
