#!/usr/bin/env python3
"""How much of the client's start and of the page viewer's memory is the toolkit's own.

Measures, in one stretch of time and taking turns run after run:

  * start -> login dialog mapped, on a new Xvfb each start (as
    bench/client_process.py does), of the client and of the least programs
    that show the same at start: a main window of 640 x 540 and a dialog
    "ログイン" with a label, two text fields and two buttons, once with
    wxWidgets (bench/floor/login_wx.cpp) and once with bare GTK 3
    (bench/floor/login_gtk.cpp). Both start, as the client does, without
    GTK's OpenGL probe;
  * the memory of the page viewer showing the news page, with its WebKit
    processes (as bench/viewer_memory.py measures it), and of the least
    WebKitGTK program showing the same page in a window of the same size
    (bench/floor/page_webkit.cpp), once with WebKit's defaults and once with
    the settings the viewer makes for itself.

The difference between the client and the floor programs is what the
client's own code costs; the floor is what no change to it can go below.

The server binds 127.0.0.1:40000 and :8000, so run it where those ports are
free, e.g. in a network namespace of its own:

  unshare -n bash -c 'ip link set lo up && python3 bench/toolkit_floor.py'
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time
import subprocess

import client_process
import viewer_memory

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The variables the page viewer sets for itself before the toolkit starts
# (viewer/viewer_main.cpp), given to the floor program from outside.
VIEWER_SETTINGS = {
    "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
    "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
    "WEBKIT_WEB_RENDER_DEVICE_FILE": "/dev/null",
    "GDK_GL": "disable",
    "JSC_useJIT": "0",
}


def start_floor_program(program, root, watcher):
    """Milliseconds from starting a floor program to its dialog being mapped."""
    runtime = tempfile.mkdtemp(dir=root)
    env = dict(os.environ, GDK_BACKEND="x11", XDG_RUNTIME_DIR=runtime, GDK_GL="disable")
    begin = time.monotonic()
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = watcher.wait_mapped(client_process.LOGIN_TITLE, begin + 20)
    elapsed = (time.monotonic() - begin) * 1000.0
    libraries = client_process.shared_libraries(process.pid) if window is not None else 0
    process.kill()
    process.wait()
    if window is None:
        raise SystemExit(f"{program} showed no dialog")
    return elapsed, libraries


def measure_starts(build, runs, root):
    """{name: [(ms, libraries)]} of the client and the two floor programs, taking turns."""
    programs = {
        "floor: GTK 3": os.path.join(build, "bin", "floor_login_gtk"),
        "floor: wxWidgets": os.path.join(build, "bin", "floor_login_wx"),
    }
    starts = {"client": [], **{name: [] for name in programs}}
    fresh = not os.environ.get("DISPLAY")
    for n in range(runs):
        for name in starts:
            display = client_process.Display(fresh)
            try:
                if name == "client":
                    elapsed, _, _, libraries = client_process.measure_start(
                        os.path.join(build, "stage"), os.path.join(root, f"client{n}"), display.watcher, {})
                else:
                    elapsed, libraries = start_floor_program(programs[name], root, display.watcher)
                starts[name].append((elapsed, libraries))
            finally:
                display.close()
                if fresh:
                    os.environ.pop("DISPLAY", None)  # the closed display's
    return starts


def measure_memory(build, runs, root, settle_seconds):
    """{name: memory figures} of the viewer and the floor WebKitGTK program, taking turns."""
    server = viewer_memory.start_server(os.path.join(build, "bin", "posyvaled"), root, "127.0.0.1:8000")
    display = viewer_memory.Display(55)
    runtime = tempfile.mkdtemp(dir=root)
    url = f"http://127.0.0.1:8000{viewer_memory.NEWS_PATH}"
    floor = os.path.join(build, "bin", "floor_page_webkit")
    programs = {
        "page viewer": ([os.path.join(build, "stage", "Posyvales"), f"450@320@-@{url}\n"], {}),
        "floor: WebKitGTK, the viewer's settings": ([floor, url], VIEWER_SETTINGS),
        "floor: WebKitGTK, its defaults": ([floor, url], {}),
    }
    results = {name: [] for name in programs}
    try:
        for _ in range(runs):
            for name, (argv, env) in programs.items():
                results[name].append(viewer_memory.measure_page_program(argv, env, display.name, runtime,
                                                                        settle_seconds))
    finally:
        display.close()
        server.kill()
        server.wait()
    return {name: viewer_memory.memory_figures(runs) for name, runs in results.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build"), help="build folder (default: build)")
    parser.add_argument("--starts", type=int, default=15, help="starts of each program (default 15; 0 skips them)")
    parser.add_argument("--memory-runs", type=int, default=3, help="runs of each page program (default 3; 0 skips)")
    parser.add_argument("--settle-seconds", type=float, default=8.0, help="time a page is shown before measuring")
    parser.add_argument("--json", action="store_true", help="also print the figures as JSON")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="toolkit-floor-bench-")
    figures = {}
    try:
        if args.starts:
            starts = measure_starts(args.build, args.starts, root)
            figures["start_to_login_dialog"] = {}
            for name, runs in starts.items():
                median = statistics.median(ms for ms, _ in runs)
                libraries = max(count for _, count in runs)
                figures["start_to_login_dialog"][name] = {"ms_median": median, "ms_min": min(ms for ms, _ in runs),
                                                          "shared_libraries": libraries}
                print(f"start -> login dialog, {name}: median {median:.0f} ms, min "
                      f"{min(ms for ms, _ in runs):.0f} ms ({len(runs)} runs); {libraries} shared libraries")
        if args.memory_runs:
            figures["page_memory"] = measure_memory(args.build, args.memory_runs, root, args.settle_seconds)
            for name, figure in figures["page_memory"].items():
                print(f"{name} {viewer_memory.describe_memory(figure)}")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if args.json:
        print(json.dumps(figures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
