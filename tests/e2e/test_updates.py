"""A full update cycle against the stand-in: the program runs from an installation directory of
its own, finds a newer release in the manifest, downloads and verifies the signed archive,
announces it in the title bar, and installs it over that directory when the user closes the
window after approving it (or at once from the details window)."""

import base64
import io
import json
import os
import shutil
import subprocess
import tarfile
import unittest
from pathlib import Path

from harness import TARGET, ShellTestCase, env_path, wait_until

MARKER = ".app-installation"
VERSION = "2.0.0"
ARCHIVE_PATH = f"/releases/kestrion-desktop-{VERSION}.tar.gz"
NEW_PROGRAM = b"#!/bin/sh\necho 'kestrion-desktop 2.0.0'\n"
INSTALLING_TITLE = "Installation de la mise à jour…"

# The window is 1280 by 800: the content web view starts below a 32 px bar, or below the
# 88 px bar while the banner asks for approval.
CONTENT_HEIGHT = 800 - 32
CONTENT_HEIGHT_WITH_BANNER = 800 - 88
ACCEPT_BUTTON = (1280 - 12 - 20, 32 + 28)  # "D’accord", the banner's rightmost button
PILL = (78 + 3 * 36 + 60, 16)  # "Mise à jour prête", after the back, forward and reload buttons
RESTART_NOW_BUTTON = (470 - 22 - 60, 280 - 22 - 17)  # "Redémarrer maintenant", bottom right

# The hosted page reports its height, which follows the title bar's. Two reports in flight
# may reach the stand-in in either order: each says when it was sent (`at`, and `n` within
# the page).
PAGE = """
var told = 0;
function tell() {
  kreport('height', {height: window.innerHeight, at: performance.timeOrigin + performance.now(), n: ++told});
}
window.addEventListener('resize', tell);
tell();
"""


def make_archive(files):
    """A .tar.gz of an installation tree: {relative path: (bytes, mode)}."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz") as tar:
        for name, (data, mode) in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = mode
            info.mtime = 1_700_000_000
            tar.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


def release_files(program=NEW_PROGRAM, notes=b"Version 2.0.0\n"):
    return {
        MARKER: (b"", 0o644),
        "bin/kestrion-desktop": (program, 0o755),
        "share/kestrion-desktop/NOTES": (notes, 0o644),
    }


def tree(root):
    """Every file under `root` with its bytes and executable bit."""
    found = {}
    for path in sorted(Path(root).rglob("*")):
        if path.is_file():
            found[str(path.relative_to(root))] = (path.read_bytes(), os.access(path, os.X_OK))
    return found


class UpdateTest(ShellTestCase):
    window_manager = True
    first_update_check_ms = 1000

    def setUp(self):
        super().setUp()
        self.secret_key = env_path("KESTRION_UPDATER_KEY")
        self.root = self.home / "Kestrion"
        (self.root / "bin").mkdir(parents=True)
        (self.root / "share").mkdir()
        (self.root / MARKER).write_bytes(b"")
        (self.root / "share" / "ancien.txt").write_text("fichier de la version installée\n")
        self.program = self.root / "bin" / "kestrion-desktop"
        shutil.copy2(self.binary, self.program)
        self.before = tree(self.root)
        self.standin.set_scenario("/", PAGE)

    def sign(self, data):
        """Base64 of the minisign signature file of `data`, made with the build tree's key."""
        work = self.home / "signing"
        work.mkdir(exist_ok=True)
        archive = work / f"kestrion-desktop-{VERSION}.tar.gz"
        archive.write_bytes(data)
        signature = work / "archive.minisig"
        subprocess.run(["minisign", "-S", "-s", str(self.secret_key), "-m", str(archive), "-x", str(signature)],
                       check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        return base64.b64encode(signature.read_bytes()).decode("ascii")

    def announce(self, served, signature, headers=()):
        manifest = {
            "version": VERSION,
            "notes": "Corrections",
            "pub_date": "2026-12-01T12:00:00Z",
            "platforms": {"linux-x86_64": {"url": TARGET + ARCHIVE_PATH, "signature": signature}},
        }
        self.standin.set_route("GET", "/updater.json", 200, json.dumps(manifest))
        self.standin.set_route("GET", ARCHIVE_PATH, 200, served, "application/octet-stream", headers)

    def start_with_staged_update(self, extra_env=None, headers=()):
        """Runs the installed program until the banner announces the verified update."""
        archive = make_archive(release_files())
        self.announce(archive, self.sign(archive), headers)
        shell = self.launch(binary=self.program, extra_env=extra_env)
        wid = self.shell_window(shell)
        # First check 1 s after start, then the download.
        self.wait_log(f"mise à jour {VERSION} prête ({len(archive)} octets)", timeout=40)
        self.assertIn(f"manifeste de secours: {TARGET}/updater.json", self.log_text())
        self.assertIn(f"mise à jour {VERSION} disponible, téléchargement", self.log_text())
        self.wait_report("height", lambda r: r["height"] == CONTENT_HEIGHT_WITH_BANNER)
        downloads = [r for r in self.standin.requests() if r["path"] == ARCHIVE_PATH]
        self.assertEqual(len(downloads), 1)
        # The archive is asked for as stored, so that its bytes are the signed ones.
        headers = {name.lower(): value for name, value in downloads[0]["headers"].items()}
        self.assertEqual(headers.get("accept-encoding"), "identity")
        self.assertEqual(headers.get("accept"), "application/octet-stream")
        return shell, wid

    def approve(self, wid):
        """Clicks the banner's "D’accord" until the bar folds back to its own height."""
        # The update may be ready before the hosted page has loaded: wait until the page's
        # latest report (by when it was sent) shows the banner, so that its first one (without)
        # is not taken for the fold, nor a banner of an earlier run in the same test.
        def sent(report):
            return (report["at"], report["n"])

        def latest():
            return max(self.reports("height"), key=sent, default=None)

        banner = wait_until(lambda: (r := latest()) and r["height"] == CONTENT_HEIGHT_WITH_BANNER and r,
                            timeout=30, what="the banner")

        def folded():
            return any(r["height"] == CONTENT_HEIGHT and sent(r) > sent(banner) for r in self.reports("height"))

        # The banner slides in over 180 ms: a click during its entry may miss the button.
        for _ in range(10):
            self.click(wid, *ACCEPT_BUTTON)
            try:
                wait_until(folded, timeout=2, what="the banner to fold after the approval")
                return
            except AssertionError:
                continue
        wait_until(folded, timeout=1, what="the banner to fold after the approval")

    def assert_installed(self):
        after = tree(self.root)
        self.assertEqual(after[MARKER], (b"", False))
        self.assertEqual(after["bin/kestrion-desktop"], (NEW_PROGRAM, True))
        self.assertEqual(after["share/kestrion-desktop/NOTES"][0], b"Version 2.0.0\n")
        # The whole directory was replaced: nothing of the old tree is left in it or beside it.
        self.assertEqual(set(after), set(release_files()))
        self.assertEqual(sorted(p.name for p in self.home.iterdir() if p.name.startswith(".Kestrion")), [])

    def assert_not_installed(self):
        self.assertEqual(tree(self.root), self.before)
        self.assertNotIn("mise à jour posée", self.log_text())
        self.assertNotIn("installation abandonnée", self.log_text())

    def test_approved_update_is_installed_when_the_window_closes(self):
        shell, wid = self.start_with_staged_update()
        self.approve(wid)
        self.key(wid, "ctrl+w")
        self.assertEqual(shell.wait_exit(timeout=30), 0)
        self.assertIn("mise à jour posée, fermeture", self.log_text())
        self.assertNotIn("installation trop longue", self.log_text())
        self.assert_installed()

    def test_closes_and_quit_during_the_installation_wait_for_it(self):
        # Demo builds hold the installer back this long, so that the test can act meanwhile.
        # The server labels the .tar.gz "Content-Encoding: gzip": the bytes as published carry
        # the signature, and they are what gets verified and installed.
        shell, wid = self.start_with_staged_update(extra_env={"KESTRION_TEST_INSTALL_DELAY_MS": "4000"},
                                                   headers=[("Content-Encoding", "gzip")])
        self.approve(wid)
        self.key(wid, "ctrl+w")
        wait_until(lambda: self.x("getwindowname", wid, check=False) == INSTALLING_TITLE, timeout=10,
                   what="the window title that tells of the installation")
        # A second close and the menu's Quit while the installer works: neither cuts it short.
        self.key(wid, "ctrl+w")
        self.key(wid, "ctrl+q")
        self.assertIsNone(shell.proc.poll(), "the shell ended before its installation")
        self.assertEqual(shell.wait_exit(timeout=30), 0)
        self.assertIn("mise à jour posée, fermeture", self.log_text())
        self.assertNotIn("installation trop longue", self.log_text())
        self.assert_installed()

    def test_install_now_from_the_details_window(self):
        shell, wid = self.start_with_staged_update()
        self.approve(wid)
        self.click(wid, *PILL)
        self.wait_log("fenêtre « mise-a-jour » ouverte sur kestrion-chrome://localhost/mise-a-jour")
        details = wait_until(lambda: self.x("search", "--onlyvisible", "--name", "^Mise à jour$",
                                            check=False).split(), what="the details window")[0]
        # The page asks for the version when it loads; its button is live from the start.
        for _ in range(10):
            self.click(details, *RESTART_NOW_BUTTON)
            try:
                wait_until(lambda: shell.proc.poll() is not None, timeout=3, what="the installation")
                break
            except AssertionError:
                continue
        self.assertEqual(shell.wait_exit(timeout=30), 0)
        self.assertIn("mise à jour posée, fermeture", self.log_text())
        self.assert_installed()

    def test_update_not_approved_is_not_installed(self):
        shell, wid = self.start_with_staged_update()
        self.key(wid, "ctrl+w")
        self.assertEqual(shell.wait_exit(timeout=20), 0)
        self.assert_not_installed()

    def test_archive_with_a_bad_signature_is_refused(self):
        signed = make_archive(release_files())
        replaced = make_archive(release_files(program=b"#!/bin/sh\necho 'pas signe'\n"))
        self.announce(replaced, self.sign(signed))
        shell = self.launch(binary=self.program)
        wid = self.shell_window(shell)
        self.wait_log("téléchargement de la mise à jour abandonné: "
                      f"the archive of version {VERSION} failed its signature check", timeout=40)
        self.assertIn(f"mise à jour {VERSION} disponible, téléchargement", self.log_text())
        self.assertNotIn(f"mise à jour {VERSION} prête", self.log_text())
        self.assertEqual(len([r for r in self.standin.requests() if r["path"] == ARCHIVE_PATH]), 1)
        # The hosted page has told its height at least once (a slow machine may take a while).
        self.wait_report("height")
        self.key(wid, "ctrl+w")
        self.assertEqual(shell.wait_exit(timeout=20), 0)
        # The bar never grew for a banner.
        self.assertEqual({r["height"] for r in self.reports("height")}, {CONTENT_HEIGHT})
        self.assert_not_installed()


if __name__ == "__main__":
    unittest.main()
