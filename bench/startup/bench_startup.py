#!/usr/bin/env python3
"""Start-up time, memory (PSS of the whole process tree after 5 s idle) and idle CPU over
10 s of the shell, next to a bare two-view WebKitGTK program measured in the same run: the
same title-bar page and start page in two web views, without the framework or the shell.
Idle CPU is measured again with nothing listening on the target port (the shell's offline
screen); both idle windows begin after the shell's one update check at 8 s. CPU is the
scheduler's per-thread run time; the per-thread table says which threads wake. Start-up is timed from the process start to three moments: the title-bar page's ready call
(for the bare program: its bar's load), the start page's load, and the stand-in receiving
the hosted page's request. The shell runs as kestrion-desktop-marked, the shipped program
on a backend that only adds the time stamps. Runs alternate which program goes first.
Full runs measure idle CPU once more from 25 s on (steady, online and offline): WebKit
releases the script context that the start-up's page messages made in the UI process 10 s
after their last use, once, which falls into the first window and is no part of idling.
Prints the median of each measure and the ratio shell/bare, then the time stamps of the
steps of start-up and the idle threads. Bounded: every wait has a limit."""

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


def pss_by_process(pids):
    """PSS in KiB per process name (the web processes of both views summed)."""
    found = {}
    for pid in pids:
        try:
            name = Path(f"/proc/{pid}/comm").read_text().strip()
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    found[name] = found.get(name, 0) + int(line.split()[1])
        except OSError:
            pass
    return found


def thread_times(pids):
    """Per thread of the given processes: (process name, thread name) -> [CPU ns, times run].
    Counted in nanoseconds by the scheduler, where /proc's clock ticks are 10 ms coarse."""
    found = {}
    for pid in pids:
        try:
            process = Path(f"/proc/{pid}/comm").read_text().strip()
            tasks = list(Path(f"/proc/{pid}/task").iterdir())
        except OSError:
            continue
        for task in tasks:
            try:
                ran, _, slices = (int(v) for v in (task / "schedstat").read_text().split()[:3])
                name = (task / "comm").read_text().strip()
                if int(task.name) == pid:
                    name += "(main)"
            except (OSError, ValueError):
                continue
            found[(pid, int(task.name))] = (process, name, ran, slices)
    return found


def thread_use(before, after):
    """What each thread did between two thread_times: (process, thread) -> [CPU s, wake-ups].
    Threads of one name are summed; a thread started in between counts from its start."""
    use = {}
    for key, (process, name, ran, slices) in after.items():
        _, _, ran0, slices0 = before.get(key, (process, name, 0, 0))
        entry = use.setdefault((process, name), [0.0, 0])
        entry[0] += (ran - ran0) / 1e9
        entry[1] += slices - slices0
    return use


def idle_use(pid, seconds):
    """CPU of the main process and of the whole tree, and the per-thread use, over `seconds`."""
    pids = tree(pid)
    before = thread_times(pids)
    time.sleep(seconds)
    use = thread_use(before, thread_times(pids))
    # Per thread as CPU seconds per 10 s and wake-ups per second, whatever the window.
    rates = {k: [cpu * 10 / seconds, wakes / seconds] for k, (cpu, wakes) in use.items()}
    own = thread_use({k: v for k, v in before.items() if k[0] == pid},
                     {k: v for k, v in thread_times([pid]).items()})
    return sum(u[0] for u in own.values()), sum(u[0] for u in use.values()), rates


# The shell checks for updates once, 8 s after its start (then every 4 hours): a TLS request
# that is no part of being idle. The idle windows begin after it, for both programs alike.
UPDATE_CHECK_AFTER = 8.0
UPDATE_CHECK_SETTLE = 2.0
# The UI process's shared script context goes 10 s after its last use (the start-up's page
# messages, within the first 2 s): the steady windows begin well after that.
STEADY_FROM = 25.0


def wait_until_uptime(started, seconds):
    """Sleeps until `seconds` after `started` (at once if that has passed)."""
    left = started + seconds - time.monotonic()
    if left > 0:
        time.sleep(left)


def wait_past_update_check(name, standin, before, started):
    """Online, the shell's check is seen at the stand-in; offline it fails at once."""
    if name == "shell" and standin is not None:
        deadline = started + 60
        while not any("updater.json" in r["path"] for r in standin.requests()[before:]):
            if time.monotonic() > deadline:
                raise RuntimeError("the shell never asked the stand-in for its update manifest")
            time.sleep(0.05)
        time.sleep(UPDATE_CHECK_SETTLE)
    wait_until_uptime(started, UPDATE_CHECK_AFTER + UPDATE_CHECK_SETTLE)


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


def launch(command, env, errors):
    """Starts a measured program in its own process group (stop_group ends it), its stderr
    to `errors`, where the shell also writes its time stamps."""
    with open(errors, "wb") as sink:
        return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=sink,
                                start_new_session=True)


def measure_offline(name, command, env, errors, settle=5.0, idle_cpu=10.0, steady=False):
    """Idle CPU with nothing listening on the target port: the shell's start page shows its
    offline screen and the probe retries; the bare program shows the engine's error page."""
    if port_answers(PORT):
        raise RuntimeError(f"something listens on port {PORT}: the offline figures would be online ones")
    started = time.monotonic()
    proc = launch(command, env, errors)
    try:
        deadline = started + 60
        while "start_page_loaded" not in marks(errors, started):
            if time.monotonic() > deadline:
                raise RuntimeError(f"{command[0]} wrote no start_page_loaded time stamp offline")
            time.sleep(0.05)
        time.sleep(settle)
        wait_past_update_check(name, None, 0, started)
        if steady:
            wait_until_uptime(started, STEADY_FROM)
        own, everything, threads = idle_use(proc.pid, idle_cpu)
        if port_answers(PORT):
            raise RuntimeError(f"something began listening on port {PORT} during the offline measure")
        return {"cpu_own_offline": own, "cpu_all_offline": everything, "threads_offline": threads}
    finally:
        stop_group(proc)


class NeverReached(RuntimeError):
    """A launch that never asked the stand-in for its page: an environment hiccup as often as
    a fault, so the launch is tried once more."""


def why_not_reached(proc, errors):
    status = proc.poll()
    why = (f"it ended with status {status}" if status is not None
           else "it was still running after 60 s without asking for the page")
    try:
        last = Path(errors).read_text(errors="replace").strip().splitlines()[-3:]
    except OSError:
        last = []
    return why + ("; its last lines: " + " | ".join(last) if last else "; it wrote nothing")


def measure(name, command, env, standin, errors, idle_memory=5.0, idle_cpu=10.0, steady=False):
    before = len(standin.requests())
    started = time.monotonic()
    proc = launch(command, env, errors)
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
            raise NeverReached(why_not_reached(proc, errors))
        time.sleep(idle_memory)
        memory_by_process = pss_by_process(tree(proc.pid))
        memory = sum(memory_by_process.values())
        wait_past_update_check(name, standin, before, started)
        own, everything, threads = idle_use(proc.pid, idle_cpu)
        result = {}
        if steady:
            wait_until_uptime(started, STEADY_FROM)
            _, result["cpu_all_steady"], result["threads_steady"] = idle_use(proc.pid, idle_cpu)
        found = marks(errors, started)
        for name in ("chrome_ready", "start_page_loaded"):
            if name not in found:
                raise RuntimeError(f"{command[0]} wrote no {name} time stamp")
        result.update({"startup": startup, "chrome_ready": found["chrome_ready"],
                       "start_page": found["start_page_loaded"], "pss": memory, "cpu_own": own, "cpu_all": everything,
                       "threads": threads, "marks": found, "pss_by_process": memory_by_process})
        return result
    finally:
        stop_group(proc)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build/ci")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--offline-idle", type=float, default=10.0,
                        help="seconds of idle CPU measured offline (the online window is 10 s)")
    parser.add_argument("--no-steady", action="store_true",
                        help="no idle windows from 25 s on (offline minus online then compares the first windows)")
    args = parser.parse_args()
    build = (ROOT / args.build).resolve()
    shell = build / "bench" / "startup" / "kestrion-desktop-marked"
    bare = build / "bench" / "startup" / "bare_two_views"
    cert = ROOT / "build" / "test-cert" / "localhost.pem"
    key = ROOT / "build" / "test-cert" / "localhost-key.pem"
    subprocess.run([str(ROOT / "tests/common/make_cert.sh"), str(cert), str(key)], check=True, timeout=60)
    for program in (shell, bare):
        if not program.exists():
            print(f"bench_startup: {program} is not built", file=sys.stderr)
            return 1

    steady = not args.no_steady
    display = Display(window_manager=False)
    standin = StandIn(str(cert), str(key), PORT).start()
    results = {"shell": [], "bare": []}
    pages = [str(ROOT / "pages" / "chrome.html"), str(ROOT / "pages" / "index.html")]
    programs = [("shell", [str(shell)]), ("bare", [str(bare), f"https://localhost:{PORT}/", str(cert), *pages])]

    def alternating(each):
        for run in range(args.runs):
            for name, command in programs if run % 2 == 0 else reversed(programs):
                for attempt in (1, 2):
                    home = Path(tempfile.mkdtemp(prefix=f"kestrion-bench-{name}-"))
                    for sub in (".config", ".local/share", ".cache", ".local/state", "bin"):
                        (home / sub).mkdir(parents=True, exist_ok=True)
                    (home / "runtime").mkdir(mode=0o700)
                    env = dict(home_environment(home))
                    env["DISPLAY"] = display.name
                    try:
                        each(run, name, command, env, home / "stderr.log")
                        break
                    except NeverReached as e:
                        if attempt == 2:
                            raise RuntimeError(f"{name} ({command[0]}) never reached the stand-in, in two "
                                               f"launches of run {run + 1}: {e}") from None
                        print(f"bench_startup: {name} ({command[0]}) never reached the stand-in ({e}); "
                              "launching it once more", file=sys.stderr)
                    finally:
                        shutil.rmtree(home, ignore_errors=True)

    try:
        alternating(lambda run, name, command, env, errors:
                    results[name].append(measure(name, command, env, standin, errors, steady=steady)))
        standin.stop()
        standin = None
        alternating(lambda run, name, command, env, errors:
                    results[name][run].update(measure_offline(name, command, env, errors, idle_cpu=args.offline_idle,
                                                              steady=steady)))
    finally:
        if standin:
            standin.stop()
        display.close()
    for name in results:
        for r in results[name]:
            # Both idle figures per 5 s, and what being offline adds to being online.
            # Offline is measured from 25 s on when the steady online window is: the same stage of idling.
            r["cpu_all_5s"] = (r["cpu_all_steady"] if steady else r["cpu_all"]) / 2
            r["cpu_all_offline_5s"] = r["cpu_all_offline"] * 5 / args.offline_idle
            r["cpu_offline_extra_5s"] = r["cpu_all_offline_5s"] - r["cpu_all_5s"]

    def median(name, key):
        return statistics.median(r[key] for r in results[name])

    rows = [("start-up to the title bar's ready call (s)", "chrome_ready", "{:.3f}", 1.05),
            ("start-up to the start page's load (s)", "start_page", "{:.3f}", 1.15),
            ("start-up to the hosted page's request (s)", "startup", "{:.3f}", 1.10),
            ("memory, PSS of all processes (MiB)", "pss", "{:.1f}", 1.03),
            ("idle CPU over 10 s, main process (s)", "cpu_own", "{:.3f}", None),
            ("idle CPU over 10 s, all processes (s)", "cpu_all", "{:.3f}", "first" if steady else 1.5),
            *([("idle CPU over 10 s from 25 s, all processes (s)", "cpu_all_steady", "{:.3f}", 1.5)] if steady else []),
            ("idle CPU offline per 5 s, all processes (s)", "cpu_all_offline_5s", "{:.3f}", None),
            ("offline minus online idle CPU, per 5 s (s)", "cpu_offline_extra_5s", "{:.3f}", "extra")]
    print(f"{'measure':44} {'shell':>10} {'bare':>10} {'ratio':>7}  target   ({args.runs} runs, medians)")
    for label, key, fmt, target in rows:
        s, b = median("shell", key), median("bare", key)
        if key == "pss":
            s, b = s / 1024, b / 1024
        # A bare program that used no CPU at all has no ratio.
        ratio = f"{s / b:7.2f}" if b > 0 else f"{'-':>7}"
        if target == "extra":
            ratio, goal = f"{'-':>7}", "shell <= +0.020"
        elif target == "first":
            goal = "(from 10 s)"
        else:
            goal = f"<= {target:.2f}" if target else "near zero"
        print(f"{label:44} {fmt.format(s):>10} {fmt.format(b):>10} {ratio}  {goal}")
    print_marks(results)
    print_memory(results)
    print_threads(results, "threads", "online")
    if steady:
        print_threads(results, "threads_steady", "online from 25 s")
    print_threads(results, "threads_offline", "offline")
    return 0


def print_marks(results):
    """The start-up time stamps of both programs, medians in the order they are reached, with
    the time from the previous one: where the time before the ready call goes."""
    names = {}
    for name in results:
        for r in results[name]:
            marked = dict(r["marks"], hosted_page_request=r["startup"])
            for mark, at in marked.items():
                names.setdefault(mark, {}).setdefault(name, []).append(at)
    rows = sorted(names.items(), key=lambda item: statistics.median(item[1].get("shell", item[1].get("bare"))))
    print(f"\n{'start-up time stamps, medians (s)':44} {'shell':>10} {'step':>8} {'bare':>10}")
    previous = 0.0
    for mark, by_program in rows:
        shell = statistics.median(by_program["shell"]) if "shell" in by_program else None
        bare = statistics.median(by_program["bare"]) if "bare" in by_program else None
        step = f"{shell - previous:8.3f}" if shell is not None else f"{'':8}"
        if shell is not None:
            previous = shell
        print(f"{mark:44} {'' if shell is None else f'{shell:.3f}':>10} {step} "
              f"{'' if bare is None else f'{bare:.3f}':>10}")


def print_memory(results):
    """PSS per process, medians (MiB): which process holds the difference."""
    print("\nmemory by process, PSS medians (MiB)")
    for name in results:
        runs = [r["pss_by_process"] for r in results[name]]
        processes = sorted(set().union(*runs))
        print(f"  {name}: " + "; ".join(
            f"{p} {statistics.median(run.get(p, 0) for run in runs) / 1024:.1f}" for p in processes))


def print_threads(results, key, phase, shown=8):
    """Per thread, medians over the runs of idle CPU (ms per 10 s) and wake-ups per second."""
    print(f"\nidle threads {phase}, medians per 10 s: CPU ms, wake-ups/s")
    for name in results:
        runs = [r[key] for r in results[name] if key in r]
        if not runs:
            continue
        threads = set().union(*runs)
        table = []
        for thread in threads:
            cpu = statistics.median(run.get(thread, [0, 0])[0] for run in runs)
            wakes = statistics.median(run.get(thread, [0, 0])[1] for run in runs)
            table.append((wakes, cpu, thread))
        table.sort(reverse=True)
        print(f"  {name}: " + "; ".join(f"{p}/{t} {cpu * 1000:.1f} ms {w:.1f}/s" for w, cpu, (p, t) in table[:shown]))


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as failure:
        print(f"bench_startup: {failure}", file=sys.stderr)
        sys.exit(1)
