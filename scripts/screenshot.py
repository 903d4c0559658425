#!/usr/bin/env python3
"""Makes docs/screenshot.png: the shell's window under a private Xvfb and openbox, on the
stand-in's dashboard. Usage: scripts/screenshot.py [build dir] (default build/dev)."""

import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "e2e" / "standin"))
from harness import PORT, Display, Shell, wait_until  # noqa: E402
from server import StandIn  # noqa: E402


def main():
    build = ROOT / (sys.argv[1] if len(sys.argv) > 1 else "build/dev")
    cert = ROOT / "build/test-cert/localhost.pem"
    key = ROOT / "build/test-cert/localhost-key.pem"
    subprocess.run([str(ROOT / "tests/common/make_cert.sh"), str(cert), str(key)], check=True, timeout=60)
    home = Path(tempfile.mkdtemp(prefix="kestrion-shot-"))
    for sub in (".config", ".local/share", ".cache", ".local/state", "bin"):
        (home / sub).mkdir(parents=True, exist_ok=True)
    (home / "runtime").mkdir(mode=0o700)
    display = Display(window_manager=True)
    standin = StandIn(str(cert), str(key), PORT).start()
    shell = Shell(build / "src" / "kestrion-desktop", display, home)
    try:
        wait_until(lambda: any(r.get("kind") == "load" for r in standin.reports()), timeout=30,
                   what="the hosted page")
        time.sleep(1.5)
        env = {"DISPLAY": display.name, "PATH": "/usr/bin:/bin"}
        wid = wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(shell.proc.pid)],
                                                env=env, capture_output=True, text=True).stdout.split()[-1:],
                         timeout=20, what="the window")[0]
        out = ROOT / "docs" / "screenshot.png"
        subprocess.run(["import", "-window", wid, str(out)], env=env, check=True, timeout=30)
        print(f"wrote {out}")
    finally:
        shell.stop()
        standin.stop()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
