#!/usr/bin/env python3
"""Start-up time, memory (PSS of the whole process tree after 5 s idle) and idle CPU over
10 s of the shell, next to a bare two-view WebKitGTK program measured in the same run: the
same title-bar page and start page in two web views, without the framework or the shell.
Idle CPU is measured again with nothing listening on the target port (the shell's offline
screen). Start-up is timed from the process start to three moments: the title-bar page's ready call
(for the bare program: its bar's load), the start page's load, and the stand-in receiving
the hosted page's request. The shell runs as kestrion-desktop-marked, the shipped program
on a backend that only adds the time stamps. Runs alternate which program goes first.
Prints the median of each measure and the ratio shell/bare. Bounded: every wait has a limit."""

import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import PORT, Display, home_environment  # noqa: E402
from server import StandIn  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def stop_group(proc):
    """Ends a measured program and every process it started: politely, then for good."""
    os.killpg(proc.pid, 15)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, 9)
        proc.wait(timeout=10)


def tree(pid):
    """pid and all its descendants."""
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        try:
            for task in Path(f"/proc/{current}/task").iterdir():
                children = (task / "children").read_text().split()
                todo.extend(int(c) for c in children)
        except OSError:
            pass
    return found


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total


MARK = re.compile(r"^bench-mark (\d+\.\d+) (\w+)$")


def marks(path, started):
    """The programs' time stamps (same monotonic clock as ours), in seconds from the start."""
    found = {}
    for line in Path(path).read_text(errors="replace").splitlines():
        match = MARK.match(line.strip())
        if match and match.group(2) not in found:
            found[match.group(2)] = float(match.group(1)) - started
    return found


def port_answers(port):
    try:
        socket.create_connection(("localhost", port), timeout=0.5).close()
        return True
    except OSError:
        return False


def measure_offline(command, env, errors, settle=5.0, idle_cpu=10.0):
    """Idle CPU with nothing listening on the target port: the shell's start page shows its
    offline screen and the probe retries; the bare program shows the engine's error page."""
    if port_answers(PORT):
        raise RuntimeError(f"something listens on port {PORT}: the offline figures would be online ones")
    started = time.monotonic()
    with open(errors, "wb") as sink:
        proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=sink,
                                start_new_session=True)
    try:
        deadline = started + 60
        while "start_page_loaded" not in marks(errors, started):
            if time.monotonic() > deadline:
                raise RuntimeError(f"{command[0]} wrote no start_page_loaded time stamp offline")
            time.sleep(0.05)
        time.sleep(settle)
        pids = tree(proc.pid)
        own_before, all_before = cpu_ticks([proc.pid]), cpu_ticks(pids)
        time.sleep(idle_cpu)
        if port_answers(PORT):
            raise RuntimeError(f"something began listening on port {PORT} during the offline measure")
        return {"cpu_own_offline": (cpu_ticks([proc.pid]) - own_before) / TICKS,
                "cpu_all_offline": (cpu_ticks(pids) - all_before) / TICKS}
    finally:
        stop_group(proc)


def measure(command, env, standin, errors, idle_memory=5.0, idle_cpu=10.0):
    before = len(standin.requests())
    started = time.monotonic()
    with open(errors, "wb") as sink:
        proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=sink,
                                start_new_session=True)
    try:
        deadline = started + 60
        startup = None
        while time.monotonic() < deadline:
            hits = [r for r in standin.requests()[before:] if r["method"] == "GET" and r["path"] == "/"]
            if hits:
                startup = hits[0]["time"] - started
                break
            time.sleep(0.02)
        if startup is None:
            raise RuntimeError(f"{command[0]} never reached the stand-in")
        time.sleep(idle_memory)
        memory = pss_kib(tree(proc.pid))
        pids = tree(proc.pid)
        own_before, all_before = cpu_ticks([proc.pid]), cpu_ticks(pids)
        time.sleep(idle_cpu)
        own = (cpu_ticks([proc.pid]) - own_before) / TICKS
        everything = (cpu_ticks(pids) - all_before) / TICKS
        found = marks(errors, started)
        for name in ("chrome_ready", "start_page_loaded"):
            if name not in found:
                raise RuntimeError(f"{command[0]} wrote no {name} time stamp")
        return {"startup": startup, "chrome_ready": found["chrome_ready"],
                "start_page": found["start_page_loaded"], "pss": memory, "cpu_own": own, "cpu_all": everything}
    finally:
        stop_group(proc)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build/ci")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--offline-idle", type=float, default=10.0,
                        help="seconds of idle CPU measured offline (the online window is 10 s)")
    args = parser.parse_args()
    build = (ROOT / args.build).resolve()
    shell = build / "bench" / "startup" / "kestrion-desktop-marked"
    bare = build / "bench" / "startup" / "bare_two_views"
    cert = ROOT / "build" / "test-cert" / "localhost.pem"
    key = ROOT / "build" / "test-cert" / "localhost-key.pem"
    subprocess.run([str(ROOT / "tests/e2e/standin/make_cert.sh"), str(cert), str(key)], check=True, timeout=60)
    for program in (shell, bare):
        if not program.exists():
            print(f"bench_startup: {program} is not built", file=sys.stderr)
            return 1

    display = Display(window_manager=False)
    standin = StandIn(str(cert), str(key), PORT).start()
    results = {"shell": [], "bare": []}
    pages = [str(ROOT / "pages" / "chrome.html"), str(ROOT / "pages" / "index.html")]
    programs = [("shell", [str(shell)]), ("bare", [str(bare), f"https://localhost:{PORT}/", str(cert), *pages])]

    def alternating(each):
        for run in range(args.runs):
            for name, command in programs if run % 2 == 0 else reversed(programs):
                home = Path(tempfile.mkdtemp(prefix=f"kestrion-bench-{name}-"))
                for sub in (".config", ".local/share", ".cache", ".local/state", "bin"):
                    (home / sub).mkdir(parents=True, exist_ok=True)
                (home / "runtime").mkdir(mode=0o700)
                env = dict(home_environment(home))
                env["DISPLAY"] = display.name
                try:
                    each(run, name, command, env, home / "stderr.log")
                finally:
                    shutil.rmtree(home, ignore_errors=True)

    try:
        alternating(lambda run, name, command, env, errors:
                    results[name].append(measure(command, env, standin, errors)))
        standin.stop()
        standin = None
        alternating(lambda run, name, command, env, errors:
                    results[name][run].update(measure_offline(command, env, errors, idle_cpu=args.offline_idle)))
    finally:
        if standin:
            standin.stop()
        display.close()
    for name in results:
        for r in results[name]:
            # Both idle figures per 5 s, and what being offline adds to being online.
            r["cpu_all_5s"] = r["cpu_all"] / 2
            r["cpu_all_offline_5s"] = r["cpu_all_offline"] * 5 / args.offline_idle
            r["cpu_offline_extra_5s"] = r["cpu_all_offline_5s"] - r["cpu_all_5s"]

    def median(name, key):
        return statistics.median(r[key] for r in results[name])

    rows = [("start-up to the title bar's ready call (s)", "chrome_ready", "{:.3f}", 1.05),
            ("start-up to the start page's load (s)", "start_page", "{:.3f}", 1.15),
            ("start-up to the hosted page's request (s)", "startup", "{:.3f}", 1.10),
            ("memory, PSS of all processes (MiB)", "pss", "{:.1f}", 1.03),
            ("idle CPU over 10 s, main process (s)", "cpu_own", "{:.3f}", None),
            ("idle CPU over 10 s, all processes (s)", "cpu_all", "{:.3f}", 1.5),
            ("idle CPU offline per 5 s, all processes (s)", "cpu_all_offline_5s", "{:.3f}", None),
            ("offline minus online idle CPU, per 5 s (s)", "cpu_offline_extra_5s", "{:.3f}", "extra")]
    print(f"{'measure':44} {'shell':>10} {'bare':>10} {'ratio':>7}  target   ({args.runs} runs, medians)")
    for label, key, fmt, target in rows:
        s, b = median("shell", key), median("bare", key)
        if key == "pss":
            s, b = s / 1024, b / 1024
        # Idle CPU is counted in clock ticks: a bare program at zero ticks has no ratio.
        ratio = f"{s / b:7.2f}" if b > 0 else f"{'-':>7}"
        if target == "extra":
            ratio, goal = f"{'-':>7}", "shell <= +0.020"
        else:
            goal = f"<= {target:.2f}" if target else "near zero"
        print(f"{label:44} {fmt.format(s):>10} {fmt.format(b):>10} {ratio}  {goal}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
