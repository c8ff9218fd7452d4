#!/usr/bin/env python3
"""The measuring half of window_bench (which starts the phone and the display).

  window_bench.py --app APP --empty EMPTY --events PHONE_EVENTS --work DIR
                  [--runs N] [--idle SECONDS]

Both programs are started with QUILLORA_FIRST_FRAME set: they write
"first-frame <CLOCK_MONOTONIC ns>" to standard error once their first frame is
on screen, and the time is taken from that against the same clock read just
before the start. The app reads the paired stand-in phone whose events go to
PHONE_EVENTS: its projects and posters have arrived once the phone has served
project_poster and the app's next polling pass has begun.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")
FIRST_FRAME = re.compile(rb"^first-frame (\d+)$", re.M)


def fail(text):
    print(f"window_bench: {text}", file=sys.stderr)
    sys.exit(1)


class Program:
    """One started program on the X display; its output goes to a file of its own.

    renderer: "gl" (Qt Quick's default, OpenGL) or "software" (Qt Quick's
    software renderer)."""

    def __init__(self, name, argv, mode, log, renderer="gl"):
        self.name = name
        self.log = log
        env = dict(os.environ, QUILLORA_FIRST_FRAME=mode, QT_QPA_PLATFORM="xcb")
        env.pop("QT_QUICK_BACKEND", None)
        if renderer == "software":
            env["QT_QUICK_BACKEND"] = "software"
        with open(log, "wb") as out:
            self.start = time.monotonic_ns()
            self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out)

    def output(self):
        with open(self.log, "rb") as f:
            return f.read()

    def first_frame_ms(self, limit=60):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            found = FIRST_FRAME.search(self.output())
            if found:
                return (int(found.group(1)) - self.start) / 1e6
            if self.proc.poll() is not None:
                break
            time.sleep(0.01)
        self.stop()
        fail(f"{self.name} showed no first frame within {limit} s; its output:\n"
             + self.output().decode(errors="replace")[-3000:])

    def rss_mib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            return int(re.search(r"^VmRSS:\s+(\d+) kB", f.read(), re.M).group(1)) / 1024

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            # The fields after the command name, which may hold spaces.
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime

    def wait(self, limit=30):
        try:
            self.proc.wait(limit)
        except subprocess.TimeoutExpired:
            self.stop()
            fail(f"{self.name} did not quit after its first frame")
        if self.proc.returncode != 0:
            fail(f"{self.name} ended with {self.proc.returncode}; its output:\n"
                 + self.output().decode(errors="replace")[-3000:])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def requests(events, method):
    pattern = re.compile(rb'"event":"request".*"method":"' + re.escape(method.encode()) + rb'"')
    with open(events, "rb") as f:
        return sum(1 for line in f if pattern.search(line))


def wait_for(done, limit, what):
    deadline = time.monotonic() + limit
    while not done():
        if time.monotonic() > deadline:
            fail(f"{what} within {limit} s")
        time.sleep(0.05)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--empty", required=True)
    ap.add_argument("--events", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--idle", type=float, default=60)
    args = ap.parse_args()
    if args.runs < 1 or args.idle <= 0:
        fail("--runs needs at least 1 and --idle more than 0 seconds")
    programs = {"app": [args.app], "empty": [args.empty]}

    def log(name):
        return os.path.join(args.work, f"{name}.log")

    # (a) First frame: fresh processes that quit at once, taking turns.
    first = {"app": [], "empty": []}
    for run in range(args.runs):
        for name in (("app", "empty") if run % 2 == 0 else ("empty", "app")):
            p = Program(name, programs[name], "quit", log(name))
            first[name].append(p.first_frame_ms())
            p.wait()

    # (b) Memory once the phone's projects and posters are shown, with
    # OpenGL (Mesa here) and with Qt Quick's software renderer, and (c) the
    # CPU time of the idle polling after that, with OpenGL; the empty window
    # beside the app each time.
    rss = {}
    for renderer in ("gl", "software"):
        posters_before = requests(args.events, "project_poster")
        lists_before = requests(args.events, "projects_json")
        app = Program("app", programs["app"], "1", log(f"app-{renderer}"), renderer)
        empty = Program("empty", programs["empty"], "1", log(f"empty-{renderer}"), renderer)
        try:
            app.first_frame_ms()
            empty.first_frame_ms()
            # The second list request starts the pass after the one that
            # fetched the posters.
            wait_for(lambda: requests(args.events, "project_poster") > posters_before
                     and requests(args.events, "projects_json") >= lists_before + 2,
                     60, "the app did not read the phone's projects and posters")
            time.sleep(1)  # the last pictures reach the screen
            rss[renderer] = {"app": app.rss_mib(), "empty": empty.rss_mib()}
            if renderer == "gl":
                posters = requests(args.events, "project_poster") - posters_before
                lists_start = requests(args.events, "projects_json")
                cpu_start = {"app": app.cpu_seconds(), "empty": empty.cpu_seconds()}
                clock_start = time.monotonic()
                time.sleep(args.idle)
                elapsed = time.monotonic() - clock_start
                cpu = {"app": 100 * (app.cpu_seconds() - cpu_start["app"]) / elapsed,
                       "empty": 100 * (empty.cpu_seconds() - cpu_start["empty"]) / elapsed}
                polls = requests(args.events, "projects_json") - lists_start
        finally:
            app.stop()
            empty.stop()

    med = {name: statistics.median(times) for name, times in first.items()}
    frame_goal = 1.5 * med["empty"]
    rows = [
        ("first frame, median (ms)", f"{med['app']:.0f}", f"{med['empty']:.0f}",
         f"<= 1.5 x empty = {frame_goal:.0f}", med["app"] <= frame_goal),
        ("  fastest - slowest (ms)", f"{min(first['app']):.0f} - {max(first['app']):.0f}",
         f"{min(first['empty']):.0f} - {max(first['empty']):.0f}", "", None),
    ]
    for renderer, label in (("gl", "OpenGL"), ("software", "software")):
        goal = rss[renderer]["empty"] + 40
        rows.append((f"resident memory, {label} (MiB)", f"{rss[renderer]['app']:.1f}",
                     f"{rss[renderer]['empty']:.1f}", f"<= empty + 40 = {goal:.1f}", rss[renderer]["app"] <= goal))
    rows.append((f"CPU over {elapsed:.0f} s idle (% of a core)", f"{cpu['app']:.2f}", f"{cpu['empty']:.2f}",
                 "< 0.5", cpu["app"] < 0.5))

    print("window_bench: quillora-link-app with the stand-in phone next to an empty Qt Quick Controls window")
    print(f"on Xvfb; first frame (OpenGL) over {args.runs} starts each; during the idle time the app")
    print(f"polled the phone {polls} times (it had fetched {posters} posters)")
    header = ("", "app", "empty", "goal", "met")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(4)]
    for r in [header] + rows:
        met = r[4] if isinstance(r[4], str) else "" if r[4] is None else "yes" if r[4] else "NO"
        print("  ".join(c.ljust(w) for c, w in zip(r[:4], widths)) + "  " + met)


if __name__ == "__main__":
    main()
