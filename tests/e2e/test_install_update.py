"""From one installed release to the next. scripts/package.sh makes two releases of this build
(the program at 1.1.0 and the same program at 1.2.0), scripts/install.sh installs 1.1.0 for a
user, the running program finds 1.2.0 at the stand-in and installs it when its window closes
after approval; the next start, also through the desktop's kestrion:// handler, runs 1.2.0.
scripts/uninstall.sh then removes exactly what was installed. A program killed with SIGKILL during
the download and at each step of that installation (in the middle of the unpack too) leaves an
installation that starts, whole at one version."""

import base64
import json
import os
import shutil
import signal
import subprocess
import tarfile
import tempfile
import unittest
from pathlib import Path
from types import SimpleNamespace

from harness import HERE, TARGET, ShellTestCase, env_path, home_environment, wait_until
import test_updates
from test_updates import PAGE, tree

ROOT = HERE.parent.parent
OLD, NEW = "1.1.0", "1.2.0"
RELEASES_URL = f"{TARGET}/releases"
ENTRY = "kestrion-desktop.desktop"
ICON_SIZES = ("32x32", "128x128", "256x256")
# The installer's steps, in their order, and the version a kill at each leaves installed:
# until the exchange of the two trees the old one is in place. The unpack step stops after
# the 11th of the release's 17 members, with four of its seven files written.
INSTALL_STEPS = (("unpack", OLD), ("sync", OLD), ("swap", OLD), ("clean-up", NEW))
UNPACK_STOP_MEMBER = "11"


def kill_program(shell):
    """SIGKILL to the program and to every process it started, the engine's sandboxed ones (in
    sessions of their own) included, as a machine that goes down would."""
    children = {}
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(stat.parent.name))
    tree, todo = [], [shell.proc.pid]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    for pid in tree:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    shell.proc.wait(timeout=10)


def archive_name(version):
    return f"kestrion-desktop-{version}-linux-{os.uname().machine}.tar.gz"


class InstalledReleaseTest(ShellTestCase):
    window_manager = True
    first_update_check_ms = 1000

    # The releases are made once: packaging copies and compresses the whole program.
    @classmethod
    def setUpClass(cls):
        cls.releases = Path(tempfile.mkdtemp(prefix="kestrion-releases-"))
        build = env_path("KESTRION_BUILD_DIR")
        key = env_path("KESTRION_UPDATER_KEY")
        for component, version in (("application", OLD), ("demo-next-version", NEW)):
            made = subprocess.run(
                [str(ROOT / "scripts" / "package.sh"), "--build", str(build), "--component", component,
                 "--key", str(key), "--out", str(cls.releases / version), "--url-base", RELEASES_URL,
                 "--notes", f"Kestrion {version}"],
                check=True, capture_output=True, text=True, timeout=180, stdin=subprocess.DEVNULL)
            assert archive_name(version) in made.stdout, made.stdout

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.releases, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.prefix = self.home / ".local/opt/kestrion-desktop"
        self.program = self.prefix / "bin" / "kestrion-desktop"
        self.apps = self.home / ".local/share/applications"
        self.standin.set_scenario("/", PAGE)

    def env(self):
        return {**home_environment(self.home), "DISPLAY": self.display.name}

    def script(self, name, *args):
        return subprocess.run([str(ROOT / "scripts" / name), *args], env=self.env(), check=True,
                              capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)

    def release(self, version):
        return self.releases / version / archive_name(version)

    def release_tree(self, version):
        """What the archive of `version` holds, as `tree` reads an unpacked directory."""
        unpacked = self.home / f"unpacked-{version}"
        with tarfile.open(self.release(version)) as tar:
            tar.extractall(unpacked)
        return tree(unpacked)

    def user_agents(self):
        return [r["user_agent"] for r in self.standin.requests() if r["path"] == "/"]

    def serve_update(self, hold_after=None):
        """The stand-in announces 1.2.0 and serves its archive (only its first `hold_after`
        bytes until released)."""
        self.standin.set_route("GET", "/updater.json", 200, (self.releases / NEW / "updater.json").read_bytes())
        self.standin.set_route("GET", f"/releases/{archive_name(NEW)}", 200, self.release(NEW).read_bytes(),
                               "application/octet-stream", hold_after=hold_after)

    def assert_whole_installation(self, version):
        """The installation holds exactly the release `version`'s files (the desktop entry as
        the installation left it), nothing of another version."""
        installed = tree(self.prefix)
        release = self.release_tree(version)
        self.assertEqual(set(installed), set(release))
        entry = f"share/applications/{ENTRY}"
        self.assertEqual({k: v for k, v in installed.items() if k != entry},
                         {k: v for k, v in release.items() if k != entry})

    def start_installed(self, version, extra_env=None):
        """Starts the installed program, which must run `version`; answers it and its window."""
        seen = len(self.user_agents())
        shell = self.launch(binary=self.program, extra_env=extra_env)
        wid = self.shell_window(shell)
        agents = wait_until(lambda: self.user_agents()[seen:], what=f"the {version} program's request")
        self.assertTrue(all(f"KestrionDesktop/{version}" in agent for agent in agents), agents)
        return shell, wid

    def xdg(self, *args):
        return subprocess.run(list(args), env=self.env(), capture_output=True, text=True, timeout=30,
                              check=True).stdout.strip()

    def test_release_layout_and_manifest(self):
        manifest = json.loads((self.releases / NEW / "updater.json").read_text())
        platform = f"linux-{os.uname().machine}"
        self.assertEqual(manifest["version"], NEW)
        self.assertEqual(manifest["notes"], f"Kestrion {NEW}")
        self.assertRegex(manifest["pub_date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(manifest["platforms"][platform]["url"], f"{RELEASES_URL}/{archive_name(NEW)}")
        signature = (self.releases / NEW / (archive_name(NEW) + ".minisig")).read_bytes()
        self.assertEqual(manifest["platforms"][platform]["signature"],
                         base64.b64encode(signature).decode("ascii"))
        members = set(self.release_tree(NEW))
        self.assertEqual(members, {
            ".app-installation", "bin/kestrion-desktop", f"share/applications/{ENTRY}",
            *(f"share/icons/hicolor/{size}/apps/kestrion-desktop.png" for size in ICON_SIZES)})
        # `cmake --install` names the installed program; a release can be unpacked anywhere.
        entry = self.release_tree(NEW)[f"share/applications/{ENTRY}"][0].decode()
        self.assertIn("\nExec=kestrion-desktop %u\n", entry)
        installed = self.home / "prefix with space"
        subprocess.run(["cmake", "--install", str(env_path("KESTRION_BUILD_DIR")), "--prefix", str(installed)],
                       check=True, capture_output=True, timeout=60)
        self.assertIn(f'\nExec="{installed}/bin/kestrion-desktop" %u\n',
                      (installed / "share/applications" / ENTRY).read_text())
        self.assertTrue((installed / ".app-installation").is_file())

    def test_installed_release_updates_to_the_next_and_uninstalls(self):
        # Installed for the user, with the desktop entry that hands kestrion:// links to it.
        self.script("install.sh", str(self.release(OLD)))
        self.assertEqual(tree(self.prefix), self.release_tree(OLD) | {
            f"share/applications/{ENTRY}": tree(self.prefix)[f"share/applications/{ENTRY}"]})
        self.assertIn(f"\nExec={self.program} %u\n", (self.apps / ENTRY).read_text())
        for size in ICON_SIZES:
            self.assertTrue((self.home / f".local/share/icons/hicolor/{size}/apps/kestrion-desktop.png").is_file())
        self.assertEqual(self.xdg("xdg-mime", "query", "default", "x-scheme-handler/kestrion"), ENTRY)

        # 1.1.0 runs, finds 1.2.0, and installs it when the window closes after approval.
        self.serve_update()
        shell = self.launch(binary=self.program)
        wid = self.shell_window(shell)
        wait_until(lambda: f"KestrionDesktop/{OLD}" in self.user_agents(), what="the 1.1.0 program's request")
        self.wait_log(f"mise à jour {NEW} prête", timeout=60)
        test_updates.UpdateTest.approve(self, wid)
        self.key(wid, "ctrl+w")
        self.assertEqual(shell.wait_exit(timeout=30), 0)
        self.assertIn("mise à jour posée, fermeture", self.log_text())

        # The whole tree is the new release's; nothing of the old one is left beside it.
        self.assertEqual(set(tree(self.prefix)), set(self.release_tree(NEW)))
        self.assertEqual(tree(self.prefix)["bin/kestrion-desktop"], self.release_tree(NEW)["bin/kestrion-desktop"])
        self.assertEqual(sorted(p.name for p in self.prefix.parent.iterdir()), ["kestrion-desktop"])

        # The desktop's handler starts the new program for a kestrion:// link.
        seen = len(self.user_agents())
        opener = subprocess.Popen(["/usr/bin/xdg-open", "kestrion://auth?code=c0de&state=inconnu"], env=self.env(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: opener.poll() is None and opener.kill())
        wait_until(lambda: f"KestrionDesktop/{NEW}" in self.user_agents()[seen:], timeout=30,
                   what="the 1.2.0 program's request")
        self.assertNotIn(f"KestrionDesktop/{OLD}", self.user_agents()[seen:])
        self.wait_log("retour de connexion sans parcours en cours, ignore")
        started = wait_until(lambda: subprocess.run(["pgrep", "-f", "-n", str(self.program)], capture_output=True,
                                                    text=True).stdout.split(), what="the new program's process")
        wid = self.shell_window(SimpleNamespace(proc=SimpleNamespace(pid=int(started[0]))))
        self.key(wid, "ctrl+w")
        self.assertEqual(opener.wait(timeout=30), 0)

        # Uninstalled: the tree, the entry, the icons and the link handler go.
        self.script("uninstall.sh")
        self.assertFalse(self.prefix.exists())
        self.assertFalse((self.apps / ENTRY).exists())
        self.assertEqual(list((self.home / ".local/share/icons").rglob("*.png")), [])
        self.assertEqual(self.xdg("xdg-mime", "query", "default", "x-scheme-handler/kestrion"), "")

    def test_a_kill_at_each_installation_step_leaves_an_installation_that_starts(self):
        # One installation for every step: each kill's next start is the run that goes to the next step.
        self.script("install.sh", str(self.release(OLD)))
        stopped = self.home / "installer-stopped"

        def stop_at(index):
            if index == len(INSTALL_STEPS):
                return None
            return {"KESTRION_TEST_INSTALL_PAUSE_AT": INSTALL_STEPS[index][0],
                    "KESTRION_TEST_INSTALL_PAUSE_COUNT": UNPACK_STOP_MEMBER if index == 0 else "1",
                    "KESTRION_TEST_INSTALL_PAUSE_FILE": str(stopped)}

        def staged(pattern):
            return [p for p in self.prefix.parent.glob(f".kestrion-desktop.update-*/{pattern}") if p.is_file()]

        # Killed during the download: half of the archive is on disk beside the installation.
        self.serve_update(hold_after=self.release(NEW).stat().st_size // 2)
        self.addCleanup(self.standin.release, f"/releases/{archive_name(NEW)}")
        shell, wid = self.start_installed(OLD)
        wait_until(lambda: any(p.stat().st_size > 0 for p in staged("archive.tar.gz")), timeout=40,
                   what="the download's first half on disk")
        kill_program(shell)
        self.assert_whole_installation(OLD)
        leftovers = [p for p in self.prefix.parent.iterdir() if p != self.prefix]
        self.assertTrue(leftovers, "nothing beside the installation after the kill during the download")
        self.log_file().unlink()
        self.serve_update()
        shell, wid = self.start_installed(OLD, stop_at(0))
        wait_until(lambda: not any(p.exists() for p in leftovers), what=f"the removal of {leftovers}")

        for index, (step, left) in enumerate(INSTALL_STEPS):
            self.wait_log(f"mise à jour {NEW} prête", timeout=60)
            test_updates.UpdateTest.approve(self, wid)
            self.key(wid, "ctrl+w")
            wait_until(stopped.exists, timeout=30, what=f"the installer's stop at {step}")
            self.assertEqual(stopped.read_text(), step)
            if step == "unpack":
                self.assertGreaterEqual(len(staged("tree/**/*")), 3, "files written when the unpack stopped")
            self.assertIsNone(shell.proc.poll(), f"the program ended before the kill at {step}")
            kill_program(shell)
            stopped.unlink()
            self.assert_whole_installation(left)

            # The next start runs the version left and removes what the kill left beside it.
            leftovers = [p for p in self.prefix.parent.iterdir() if p != self.prefix]
            self.assertTrue(leftovers, f"nothing beside the installation after the kill at {step}")
            self.log_file().unlink()  # the next run's lines are looked for in a fresh file
            shell, wid = self.start_installed(left, stop_at(index + 1))
            wait_until(lambda: not any(p.exists() for p in leftovers), what=f"the removal of {leftovers}")

        self.key(wid, "ctrl+w")
        self.assertEqual(shell.wait_exit(timeout=30), 0)
        self.assert_whole_installation(NEW)
        self.assertEqual(sorted(p.name for p in self.prefix.parent.iterdir()), ["kestrion-desktop"])

    def test_install_refuses_a_directory_that_is_not_an_installation(self):
        self.prefix.mkdir(parents=True)
        (self.prefix / "notes.txt").write_text("à garder\n")
        refused = subprocess.run([str(ROOT / "scripts" / "install.sh"), str(self.release(OLD))], env=self.env(),
                                 capture_output=True, text=True, timeout=60)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("is not a Kestrion installation", refused.stderr)
        self.assertEqual(tree(self.prefix), {"notes.txt": ("à garder\n".encode(), False)})
        refused = subprocess.run([str(ROOT / "scripts" / "uninstall.sh")], env=self.env(),
                                 capture_output=True, text=True, timeout=60)
        self.assertNotEqual(refused.returncode, 0)
        self.assertTrue((self.prefix / "notes.txt").exists())


if __name__ == "__main__":
    unittest.main()
