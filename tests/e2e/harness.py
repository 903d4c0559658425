"""End-to-end harness: the real shell binary under a private Xvfb, against the loopback
stand-in, with HOME and the XDG directories in a temporary directory and a recording
`xdg-open` first on PATH. Everything is bounded in time; nothing leaves loopback."""

import errno
import fcntl
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "standin"))
sys.path.insert(0, str(HERE.parent / "common"))
from loopback_http import certificate  # noqa: E402
from server import LOOPBACK_HOSTS, StandIn  # noqa: E402

# Each test file runs in a process of its own, side by side with the others: it takes a
# stand-in port of its own (held for the whole process, so that a stand-in a test stops
# and starts again comes back on it) and tells the shell through the variable, which demo
# builds read. The ports lie below the kernel's ephemeral range, where only stand-ins bind.
PORT_VARIABLE = "KESTRION_TEST_PORT"
PORTS = range(27443, 27643)
# Xvfb servers in other network namespaces share /tmp/.X11-unix, and the sandboxed web
# processes reach their server only through its file there: a display number that another
# run uses at the same time loses its server. Displays from 100 up are held as ports are.
DISPLAYS = range(100, 300)
IDENTIFIER = "localhost.desktop"


def reserve(kind, numbers, take):
    """The first of `numbers` that no other test process holds (a lock file in the temporary
    directory) and that `take(number)` accepts by returning a true value: (number, that
    value, the lock, held until it is closed)."""
    locks = Path(tempfile.gettempdir()) / f"kestrion-e2e-{kind}"
    locks.mkdir(exist_ok=True)
    for number in numbers:
        lock = open(locks / f"{number}.lock", "w")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            lock.close()
            continue
        taken = take(number)
        if taken:
            return number, taken, lock
        lock.close()
    raise RuntimeError(f"no free {kind} from {numbers.start} to {numbers.stop - 1}")


def port_is_free(port):
    for host in LOOPBACK_HOSTS:
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        with socket.socket(family, socket.SOCK_STREAM) as probe:
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                probe.bind((host, port))
            except OSError as error:
                # An address this machine lacks is skipped by the stand-in as well.
                if error.errno == errno.EADDRINUSE or host == LOOPBACK_HOSTS[0]:
                    return False
    return True


PORT, _, _PORT_LOCK = reserve("ports", PORTS, port_is_free)
TARGET = f"https://localhost:{PORT}"


def env_path(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set (run through ctest)")
    return Path(value)


def wait_until(predicate, timeout=20.0, interval=0.1, what="condition"):
    """Polls `predicate` until it returns a true value; fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f}s waiting for {what}")
        time.sleep(interval)


class Display:
    """A private Xvfb, and optionally openbox for the tests that need a window manager."""

    def __init__(self, window_manager=False, size="1600x1000x24"):
        # What the server says, kept for a failed test's report.
        self.server_log = tempfile.TemporaryFile()
        _, (self.xvfb, self.name), self._lock = reserve(
            "displays", DISPLAYS, lambda number: self._start_xvfb(number, size, self.server_log))
        self.wm = None
        if window_manager:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env={**os.environ, "DISPLAY": self.name},
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)

    @staticmethod
    def _start_xvfb(number, size, server_log):
        """(the server, its display name) once it is ready; None when it ends at once (the
        number is in use in this network namespace)."""
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", f":{number}", "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=server_log)
        os.close(write_fd)
        ready = b""
        deadline = time.monotonic() + 15
        try:
            while not ready.endswith(b"\n"):
                if time.monotonic() > deadline:
                    xvfb.kill()
                    xvfb.wait(timeout=5)
                    raise RuntimeError("Xvfb did not start")
                chunk = os.read(read_fd, 16)
                if not chunk:
                    xvfb.wait(timeout=5)
                    return None
                ready += chunk
        finally:
            os.close(read_fd)
        return xvfb, ":" + ready.decode().strip()

    def close(self):
        for proc in (self.wm, self.xvfb):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(timeout=5)
        # Only once its server is gone may another run take the number.
        self._lock.close()
        self.server_log.close()

    def server_output(self):
        self.server_log.seek(0)
        return self.server_log.read().decode(errors="replace")


class Shell:
    """One run of the shell binary in a given home."""

    def __init__(self, binary, display, home, extra_env=None, args=()):
        self.home = home
        self.stdout_path = home / f"stdout-{time.monotonic_ns()}.log"
        self.stderr_path = home / f"stderr-{time.monotonic_ns()}.log"
        env = dict(home_environment(home))
        env["DISPLAY"] = display.name
        env.update(extra_env or {})
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([str(binary), *args], env=env, cwd=str(home),
                                     stdout=self._out, stderr=self._err, start_new_session=True)

    def stdout(self):
        return self.stdout_path.read_text(encoding="utf-8", errors="replace")

    def stderr(self):
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def wait_exit(self, timeout=20):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(timeout=10)
            except (subprocess.TimeoutExpired, ProcessLookupError):
                try:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.proc.wait(timeout=10)
        self._out.close()
        self._err.close()


def home_environment(home):
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update({
        "HOME": str(home),
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_DATA_HOME": str(home / ".local/share"),
        "XDG_CACHE_HOME": str(home / ".cache"),
        "XDG_STATE_HOME": str(home / ".local/state"),
        "XDG_RUNTIME_DIR": str(home / "runtime"),
        "PATH": f"{home / 'bin'}:{os.environ.get('PATH', '/usr/bin:/bin')}",
        "NO_AT_BRIDGE": "1",
        "GDK_BACKEND": "x11",
        "LANG": "C.UTF-8",
        PORT_VARIABLE: str(PORT),
        # Update checks go to the stand-in, never to the product's download host.
        "KESTRION_UPDATE_ENDPOINT": f"{TARGET}/updater.json",
    })
    return env


FAKE_OPENER = """#!/bin/sh
# Records what the shell asked the system browser to open, one JSON array per line.
python3 -c 'import json, sys; print(json.dumps(sys.argv[1:]))' "$@" >> "{record}"
"""


class ShellTestCase(unittest.TestCase):
    """Base class: a fresh home, display, stand-in and helpers for one test."""

    window_manager = False
    start_standin = True
    # Milliseconds before the shell's first update check (demo builds only; None: its own 8 s).
    first_update_check_ms = None

    def setUp(self):
        self.binary = env_path("KESTRION_BIN")
        self.cert, self.cert_key = certificate(env_path("KESTRION_TEST_CERT"))
        self.home = Path(tempfile.mkdtemp(prefix="kestrion-e2e-"))
        for sub in (".config", ".local/share", ".cache", ".local/state", "bin", "Downloads"):
            (self.home / sub).mkdir(parents=True, exist_ok=True)
        (self.home / "runtime").mkdir(mode=0o700)
        self.opened_record = self.home / "opened.jsonl"
        opener = self.home / "bin" / "xdg-open"
        opener.write_text(FAKE_OPENER.replace("{record}", str(self.opened_record)))
        opener.chmod(0o755)
        self.display = Display(window_manager=self.window_manager)
        self.addCleanup(self.display.close)
        self.standin = None
        if self.start_standin:
            self.start_standin_now()
        self.shells = []
        self.addCleanup(self._stop_shells)
        self.addCleanup(self._keep_artifacts_on_failure)

    def start_standin_now(self):
        self.standin = StandIn(str(self.cert), str(self.cert_key), PORT).start()
        self.addCleanup(self.stop_standin)

    def stop_standin(self):
        if self.standin:
            self.standin.stop()
            self.standin = None

    def _stop_shells(self):
        for shell in self.shells:
            shell.stop()

    def _keep_artifacts_on_failure(self):
        outcome = getattr(self, "_outcome", None)
        failed = outcome is not None and not getattr(outcome, "success", True)
        # unittest resets `success` for each clean-up it runs, so ask the result as well.
        result = getattr(outcome, "result", None)
        if result is not None:
            recorded = list(getattr(result, "errors", [])) + list(getattr(result, "failures", []))
            failed = failed or any(test is self for test, _ in recorded)
        if failed:
            for shell in self.shells:
                sys.stderr.write(f"--- shell stdout ---\n{shell.stdout()[-4000:]}\n")
                sys.stderr.write(f"--- shell stderr ---\n{shell.stderr()[-4000:]}\n")
            sys.stderr.write(f"--- shell log ---\n{self.log_text()[-4000:]}\n")
            sys.stderr.write(f"--- Xvfb {self.display.name} ---\n{self.display.server_output()[-2000:]}\n")
            if self.standin:
                last = [f"{r['method']} {r['host']} {r['path']}" for r in self.standin.requests()[-20:]]
                sys.stderr.write("--- the stand-in's last requests ---\n" + "\n".join(last) + "\n")
            keep = os.environ.get("KESTRION_E2E_ARTIFACTS")
            if keep:
                dest = Path(keep) / self.id()
                shutil.copytree(self.home, dest, dirs_exist_ok=True,
                                ignore=shutil.ignore_patterns("runtime", ".cache"))
        shutil.rmtree(self.home, ignore_errors=True)

    # --- driving the shell -------------------------------------------------------------
    def launch(self, args=(), extra_env=None, binary=None):
        """Starts the shell; `binary` runs another copy of the program (an installation)."""
        if self.first_update_check_ms is not None:
            extra_env = {"KESTRION_TEST_FIRST_CHECK_MS": str(self.first_update_check_ms), **(extra_env or {})}
        shell = Shell(binary or self.binary, self.display, self.home, extra_env=extra_env, args=args)
        self.shells.append(shell)
        return shell

    def reports(self, kind=None):
        if not self.standin:
            return []
        found = self.standin.reports()
        return [r for r in found if kind is None or r.get("kind") == kind]

    def wait_report(self, kind, predicate=lambda r: True, timeout=30):
        return wait_until(lambda: next((r for r in self.reports(kind) if predicate(r)), None),
                          timeout=timeout, what=f"a '{kind}' report")

    def opened(self):
        if not self.opened_record.exists():
            return []
        return [json.loads(line) for line in self.opened_record.read_text().splitlines() if line.strip()]

    def log_file(self):
        return self.home / ".local/state" / IDENTIFIER / "logs" / "Kestrion.log"

    def log_text(self):
        path = self.log_file()
        return path.read_text(encoding="utf-8", errors="replace") if path.exists() else ""

    def wait_log(self, text, timeout=20):
        return wait_until(lambda: text in self.log_text(), timeout=timeout, what=f"log line {text!r}")

    def x(self, *args, check=True):
        env = {**os.environ, "DISPLAY": self.display.name}
        return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                              timeout=15, check=check).stdout.strip()

    def shell_window(self, shell, timeout=20):
        """The X window id of the shell's main window (largest visible window of its pid)."""
        def find():
            out = self.x("search", "--onlyvisible", "--pid", str(shell.proc.pid), check=False)
            ids = [w for w in out.split() if w]
            best = None
            for wid in ids:
                geo = self.geometry(wid)
                if geo and (best is None or geo[2] * geo[3] > best[1][2] * best[1][3]):
                    best = (wid, geo)
            return best[0] if best and best[1][2] > 300 else None
        return wait_until(find, timeout=timeout, what="the shell's window")

    def geometry(self, wid):
        out = self.x("getwindowgeometry", "--shell", wid, check=False)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        try:
            return (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))
        except (KeyError, ValueError):
            return None

    def click(self, wid, x, y):
        self.x("mousemove", "--window", wid, str(x), str(y))
        self.x("click", "1")

    def key(self, wid, keys):
        self.x("windowactivate", "--sync", wid, check=False)
        self.x("key", "--clearmodifiers", keys)

    def screenshot(self, path):
        env = {**os.environ, "DISPLAY": self.display.name}
        subprocess.run(["import", "-window", "root", str(path)], env=env, check=True, timeout=30)
        return Path(path)
