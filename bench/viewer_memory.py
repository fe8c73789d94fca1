#!/usr/bin/env python3
"""Memory of the page viewer showing the news page, with its web processes.

Starts the reference server with its service site on 127.0.0.1 (news added),
then starts the page viewer `Posyvales` as the client does after login
(450 x 320, the built-in caption, the news page's address) and, once the page
has been shown for a while, sums the memory of the viewer and every process
below it (WebKit's web and network processes):

  * RSS: resident memory of each process, as `ps` shows it; shared libraries
    count once for every process that maps them;
  * PSS: proportional set size from /proc/PID/smaps_rollup; a page shared by
    n processes counts 1/n in each, so the sum is what the viewers cost the
    machine (other programs mapping the same libraries at the same time,
    other WebKit programs above all, lower it);
  * distinct pages: every physical page resident in any of the processes,
    counted once however many of them map it (from /proc/PID/pagemap, so
    only when run as root): what the viewer holds of the machine's memory
    "in all", pages it shares with programs outside it included;
  * how many of the processes have loaded the system's OpenGL driver (a
    Mesa DRI driver, which brings LLVM along: some 40 MB resident each).

Give several builds with --build (repeatable, e.g. the build before a change
and the one after): their viewers are measured in turn, run after run, in the
same stretch of time, and the medians are printed side by side.

The server binds 127.0.0.1:40000 and :8000 by default, so run it where those
ports are free, e.g. in a network namespace of its own:

  unshare -n bash -c 'ip link set lo up && python3 bench/viewer_memory.py \\
      --build /tmp/before/build --build build'

The server program is taken from the first build that has one. Without
DISPLAY a new Xvfb is started for the runs.
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NEWS_PATH = "/oshirase/oshirase.htm"
PAGE = os.sysconf("SC_PAGE_SIZE")
NEWS_LINES = [
    "今夜8時から広場でイベントがあります。みんな来てね!",
    "新しいアイテムがショップに入りました。",
    "メンテナンスのお知らせ: 明日の朝6時から7時まで。",
]


def children_of(pid):
    """Direct children of pid, from every thread's children list."""
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as children:
                found += [int(child) for child in children.read().split()]
    except (FileNotFoundError, ProcessLookupError):
        pass
    return found


def process_tree(pid):
    tree = [pid]
    for child in children_of(pid):
        tree += process_tree(child)
    return tree


def memory_kb(pid):
    """(RSS, PSS) of one process in kB; zeros once it has gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            fields = {line.split(":")[0]: line.split()[1] for line in rollup if ":" in line}
        return int(fields.get("Rss", 0)), int(fields.get("Pss", 0))
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return 0, 0


def resident_frames(pid):
    """The physical page frames resident in one process, from /proc/PID/pagemap. Only root reads frame
    numbers (others read zeros): then None."""
    frames = set()
    try:
        with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/pagemap", "rb") as pagemap:
            for line in maps:
                if "[vsyscall]" in line:
                    continue
                start, end = (int(bound, 16) for bound in line.split()[0].split("-"))
                pagemap.seek(start // PAGE * 8)
                for (entry,) in struct.iter_unpack("Q", pagemap.read((end - start) // PAGE * 8)):
                    if entry >> 63:
                        frames.add(entry & ((1 << 55) - 1))
    except (FileNotFoundError, ProcessLookupError, PermissionError, OSError):
        return None
    return None if frames <= {0} else frames


def distinct_mb(tree):
    """Memory of the processes together, each resident page counted once however many of them map it: what
    they hold of the machine's memory, pages shared with programs outside them included. None unless root."""
    union = set()
    for pid in tree:
        frames = resident_frames(pid)
        if frames is None:
            return None
        union |= frames
    return len(union) * PAGE / (1024.0 * 1024.0)


def uses_opengl_driver(pid):
    try:
        with open(f"/proc/{pid}/maps") as maps:
            return any("_dri.so" in line for line in maps)
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return False


def end_tree(pid):
    for member in reversed(process_tree(pid)):
        try:
            os.kill(member, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Display:
    """The caller's display, or a new Xvfb when there is none."""

    def __init__(self, number):
        self.server = None
        self.name = os.environ.get("DISPLAY")
        if self.name:
            return
        self.name = f":{number}"
        self.server = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return
            time.sleep(0.05)
        raise SystemExit("Xvfb did not start")

    def close(self):
        if self.server:
            self.server.terminate()  # Xvfb removes its lock and socket files
            self.server.wait()


def start_server(server_program, root, site):
    database = os.path.join(root, "server.db")
    for line in NEWS_LINES:
        subprocess.run([server_program, "--db", database, "add-news", line], check=True, stdout=subprocess.DEVNULL)
    server = subprocess.Popen([server_program, "--db", database, "--address", "127.0.0.1", "--http", site],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return server


def measure_viewer(program, url, display, runtime, settle_seconds):
    """Memory of one page viewer showing the page: see measure_page_program."""
    return measure_page_program([program, f"450@320@-@{url}\n"], {}, display, runtime, settle_seconds)


def measure_page_program(argv, extra_env, display, runtime, settle_seconds):
    """(RSS MB, PSS MB, distinct MB or None, processes, processes with the OpenGL driver) of one program
    showing a page, with every process below it."""
    env = dict(os.environ, DISPLAY=display, GDK_BACKEND="x11", XDG_RUNTIME_DIR=runtime, **extra_env)
    viewer = subprocess.Popen(argv, executable=argv[0], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        time.sleep(settle_seconds)
        if viewer.poll() is not None:
            raise SystemExit(f"{argv[0]} ended early with {viewer.returncode}")
        tree = process_tree(viewer.pid)
        rss = pss = 0
        for pid in tree:
            rss_kb, pss_kb = memory_kb(pid)
            rss += rss_kb
            pss += pss_kb
        with_opengl = sum(1 for pid in tree if uses_opengl_driver(pid))
        return rss / 1024.0, pss / 1024.0, distinct_mb(tree), len(tree), with_opengl
    finally:
        end_tree(viewer.pid)
        viewer.wait()


def memory_figures(runs):
    """Medians of several runs of measure_page_program."""
    distinct = [run[2] for run in runs if run[2] is not None]
    return {
        "rss_mb_median": statistics.median(run[0] for run in runs),
        "pss_mb_median": statistics.median(run[1] for run in runs),
        "distinct_mb_median": statistics.median(distinct) if distinct else None,
        "processes": max(run[3] for run in runs),
        "processes_with_opengl_driver": max(run[4] for run in runs),
        "runs": len(runs),
    }


def describe_memory(figure):
    distinct = figure["distinct_mb_median"]
    return (f"with its processes ({figure['processes']}): RSS {figure['rss_mb_median']:.1f} MB, PSS "
            f"{figure['pss_mb_median']:.1f} MB, "
            + (f"distinct pages {distinct:.1f} MB" if distinct is not None else "distinct pages unknown (not root)")
            + f" (medians of {figure['runs']} runs); OpenGL driver loaded in "
            f"{figure['processes_with_opengl_driver']} of them")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", action="append", help="build folder (repeatable; default: build)")
    parser.add_argument("--runs", type=int, default=5, help="runs of each build (default 5)")
    parser.add_argument("--settle-seconds", type=float, default=8.0,
                        help="time the page is shown before measuring (default 8)")
    parser.add_argument("--site", default="127.0.0.1:8000", help="address of the service site (default %(default)s)")
    parser.add_argument("--display-number", type=int, default=55, help="Xvfb display when DISPLAY is unset")
    parser.add_argument("--json", action="store_true", help="also print the figures as JSON")
    args = parser.parse_args()
    builds = args.build or [os.path.join(REPO, "build")]

    root = tempfile.mkdtemp(prefix="viewer-memory-bench-")
    runtime = os.path.join(root, "runtime")
    os.makedirs(runtime, mode=0o700)
    server = None
    display = None
    results = {build: [] for build in builds}
    try:
        servers = [os.path.join(build, "bin", "posyvaled") for build in builds]
        server = start_server(next((path for path in servers if os.path.exists(path)), servers[-1]), root,
                              args.site)
        display = Display(args.display_number)
        url = f"http://{args.site}{NEWS_PATH}"
        for _ in range(args.runs):
            for build in builds:
                program = os.path.join(build, "stage", "Posyvales")
                results[build].append(measure_viewer(program, url, display.name, runtime, args.settle_seconds))
    finally:
        if display:
            display.close()
        if server:
            server.kill()
            server.wait()
        shutil.rmtree(root, ignore_errors=True)

    figures = {build: memory_figures(runs) for build, runs in results.items()}
    for build, figure in figures.items():
        print(f"{build}: viewer {describe_memory(figure)}")
    if args.json:
        print(json.dumps(figures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
