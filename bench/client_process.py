#!/usr/bin/env python3
"""Start-up time, resident memory and idle load of the real client program.

Starts the installed client (a fresh copy of the installation for every run)
against the reference game server on 127.0.0.1 and measures:

  * start -> login dialog shown: from starting the process to the login
    dialog's window being mapped on the X display (watched through X events,
    no polling), with the processor time used and the shared libraries
    loaded by then;
  * after login (the demo account, nobody else on the map, no ticker): the
    client's resident memory (VmRSS), its processor time (utime + stime
    from /proc) and its wake-ups (the context switches of all its threads,
    from /proc) over several windows of idle running; also the resident
    memory of the page viewer it starts, with every process below it.

The server binds 127.0.0.1:40000, so run it where that port is free, e.g. in
a network namespace of its own:

  unshare -n bash -c 'ip link set lo up && python3 bench/client_process.py'

Without DISPLAY every run gets a new Xvfb of its own, as a user's first
program on a desktop would find it; with DISPLAY all runs share that
display. Figures are printed as a few lines; --json prints them as JSON too.

Give several builds with --build (repeatable, e.g. a build of main and the
one of a change): each is measured after login in turn, then their starts
take turns, and the figures are printed build by build.
"""
import argparse
import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOGIN_TITLE = "ログイン"
CHAT_LOG_TITLE = "チャットログ"

# ---- Just enough Xlib to wait for windows being mapped ----------------------

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


class XWatcher:
    """Reports every top-level window mapped on the display, with its title."""

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("cannot open the X display")
        self.x.XSelectInput(self.display, self.x.XDefaultRootWindow(self.display), SUBSTRUCTURE_NOTIFY_MASK)
        self.net_wm_name = self.x.XInternAtom(self.display, b"_NET_WM_NAME", 0)
        self.fd = self.x.XConnectionNumber(self.display)

    def close(self):
        self.x.XCloseDisplay(self.display)

    def title(self, window):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.display, window, self.net_wm_name, 0, 1024, 0, 0, ctypes.byref(kind),
                                     ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                     ctypes.byref(data)) != 0 or not data.value:
            return ""
        text = ctypes.string_at(data.value, count.value).decode("utf-8", "replace")
        self.x.XFree(data)
        return text

    def wait_mapped(self, title_part, deadline):
        """The id of the first window mapped from now on whose title holds title_part, or None."""
        import select
        event = XEvent()
        while time.monotonic() < deadline:
            if not self.x.XPending(self.display):
                select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
                continue
            self.x.XNextEvent(self.display, ctypes.byref(event))
            if event.type == MAP_NOTIFY and title_part in self.title(event.xmap.window):
                return event.xmap.window
        return None


# ---- Processes ---------------------------------------------------------------

class Display:
    """The X display a run uses: a new Xvfb of its own, or the given DISPLAY.

    A new display matters: the first GTK program on a display probes OpenGL
    and leaves the result on the root window for later programs, so only a
    fresh display shows what a user's first start costs."""

    def __init__(self, fresh):
        self.server = None
        if fresh:
            for number in range(150, 250):
                if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
                    break
            self.server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(200):
                if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    break
                time.sleep(0.05)
            os.environ["DISPLAY"] = f":{number}"
        self.watcher = XWatcher()

    def close(self):
        self.watcher.close()
        if self.server:
            self.server.terminate()  # Xvfb removes its lock and socket files
            self.server.wait()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def context_switches(pid):
    """Voluntary and forced context switches of every thread of the process:
    each is a wake-up of the processor for it."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as status:
                for line in status:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass  # the thread ended meanwhile
    return total


def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except FileNotFoundError:
        pass
    return 0.0


def descendants(pid):
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (FileNotFoundError, ProcessLookupError, ValueError):
            continue
        if parent == pid:
            children.append(int(entry))
    found = list(children)
    for child in children:
        found += descendants(child)
    return found


def programs_in(folder, name):
    """Processes running the program file folder/name."""
    path = os.path.join(folder, name)
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == path:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def shared_libraries(pid):
    """How many shared libraries the process has mapped."""
    with open(f"/proc/{pid}/maps") as maps:
        return len({line.split()[-1] for line in maps if ".so" in line.rsplit("/", 1)[-1]})


def uses_opengl(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return any("/libGL" in line for line in maps)


def end_tree(pid):
    for child in descendants(pid) + [pid]:
        try:
            os.kill(child, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Installation:
    """A fresh copy of the installed client with the demo login remembered."""

    def __init__(self, source, root):
        self.folder = os.path.join(root, "Posyvale")
        shutil.copytree(source, self.folder)
        for name in os.listdir(self.folder):
            if name.endswith(".ini"):
                os.remove(os.path.join(self.folder, name))
        with open(os.path.join(self.folder, "Posyvale.ini"), "wb") as ini:
            ini.write(b"[Posyvale]\r\nID=demo\r\nPASS=&4&5&=&?\r\n")
        self.runtime = os.path.join(root, "runtime")
        os.makedirs(self.runtime, mode=0o700)

    def start(self, extra_env):
        env = dict(os.environ, POSYVALE_SERVICE_HOST="127.0.0.1", XDG_RUNTIME_DIR=self.runtime, **extra_env)
        return subprocess.Popen([os.path.join(self.folder, "Posyvale")], cwd=self.folder, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def start_server(server_program, root):
    database = os.path.join(root, "server.db")
    subprocess.run([server_program, "--db", database, "add-account", "demo", "demo", "--handle", "Hana",
                    "--appearance", "1", "--x", "300", "--y", "240", "--map", "0"], check=True,
                   stdout=subprocess.DEVNULL)
    server = subprocess.Popen([server_program, "--db", database, "--address", "127.0.0.1"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return server


def measure_start(source, root, watcher, extra_env):
    """Milliseconds from starting the client to its login dialog being mapped, whether the OpenGL driver
    was loaded by then, the processor time used and the shared libraries loaded."""
    install = Installation(source, root)
    begin = time.monotonic()
    client = install.start(extra_env)
    window = watcher.wait_mapped(LOGIN_TITLE, begin + 20)
    elapsed = (time.monotonic() - begin) * 1000.0
    gl_loaded = window is not None and uses_opengl(client.pid)
    cpu_ms = cpu_seconds(client.pid) * 1000.0
    libraries = shared_libraries(client.pid) if window is not None else 0
    end_tree(client.pid)
    client.wait()
    if window is None:
        raise SystemExit("the login dialog did not appear")
    return elapsed, gl_loaded, cpu_ms, libraries


def measure_session(source, root, watcher, extra_env, windows, window_seconds, settle_seconds):
    install = Installation(source, root)
    client = install.start(extra_env)
    dialog = watcher.wait_mapped(LOGIN_TITLE, time.monotonic() + 20)
    if dialog is None:
        raise SystemExit("the login dialog did not appear")
    subprocess.run(["xdotool", "windowfocus", "--sync", str(dialog), "key", "Return"], check=True)
    if watcher.wait_mapped(CHAT_LOG_TITLE, time.monotonic() + 20) is None:
        raise SystemExit("the login did not complete (no chat log window)")
    time.sleep(settle_seconds)
    rss = rss_mb(client.pid)
    gl_loaded = uses_opengl(client.pid)
    # The page viewer runs detached from the client: it is found by its program file.
    viewers = programs_in(install.folder, "Posyvales")
    viewer_rss = sum(rss_mb(pid) for viewer in viewers for pid in [viewer] + descendants(viewer))
    viewer_own_rss = sum(rss_mb(viewer) for viewer in viewers)
    loads, wakeups = [], []
    for _ in range(windows):
        cpu_before, wall_before = cpu_seconds(client.pid), time.monotonic()
        switches_before = context_switches(client.pid)
        time.sleep(window_seconds)
        wall = time.monotonic() - wall_before
        loads.append(100.0 * (cpu_seconds(client.pid) - cpu_before) / wall)
        wakeups.append((context_switches(client.pid) - switches_before) / wall)
    alive = client.poll() is None
    end_tree(client.pid)
    for viewer in viewers:
        end_tree(viewer)
    client.wait()
    if not alive:
        raise SystemExit("the client ended during the idle measurement")
    return rss, gl_loaded, viewer_own_rss, viewer_rss, loads, wakeups


def session_figures(source, root, extra_env, fresh, args):
    display = Display(fresh)
    try:
        return measure_session(source, root, display.watcher, extra_env, args.idle_windows, args.window_seconds,
                               args.settle_seconds)
    finally:
        display.close()


def start_figures(runs):
    starts = sorted(elapsed for elapsed, _, _, _ in runs)
    start_cpu = sorted(cpu_ms for _, _, cpu_ms, _ in runs)
    p90 = starts[min(len(starts) - 1, int(round(0.9 * (len(starts) - 1))))] if starts else float("nan")
    return {
        "start_to_login_dialog_ms_median": statistics.median(starts) if starts else float("nan"),
        "start_to_login_dialog_ms_p90": p90,
        "start_cpu_ms_median": statistics.median(start_cpu) if start_cpu else float("nan"),
        "starts": len(starts),
        "starts_with_opengl_driver": sum(1 for _, gl_loaded, _, _ in runs if gl_loaded),
        "shared_libraries_at_login_dialog": max((libraries for _, _, _, libraries in runs), default=0),
    }


def print_figures(name, figures, window_seconds):
    print(f"{name}:")
    print(f"  start -> login dialog: median {figures['start_to_login_dialog_ms_median']:.0f} ms, "
          f"p90 {figures['start_to_login_dialog_ms_p90']:.0f} ms ({figures['starts']} runs, OpenGL driver loaded in "
          f"{figures['starts_with_opengl_driver']}); processor time until then: median "
          f"{figures['start_cpu_ms_median']:.0f} ms; {figures['shared_libraries_at_login_dialog']} shared libraries "
          f"loaded")
    loads, wakeups = figures["idle_cpu_percent_windows"], figures["idle_wakeups_per_second_windows"]
    print(f"  resident memory after login: {figures['rss_after_login_mb']:.1f} MB, OpenGL driver "
          f"{'loaded' if figures['opengl_driver_loaded'] else 'not loaded'} (page viewer "
          f"{figures['viewer_rss_mb']:.1f} MB, {figures['viewer_with_children_rss_mb']:.1f} MB with its web processes)")
    print(f"  idle CPU after login: median {figures['idle_cpu_percent_median']:.2f} % of one core over "
          f"{len(loads)} windows of {window_seconds:.0f} s: " + ", ".join(f"{load:.2f}" for load in loads))
    print(f"  idle wake-ups after login: median {figures['idle_wakeups_per_second_median']:.1f} a second: "
          + ", ".join(f"{rate:.1f}" for rate in wakeups))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", action="append",
                        help="build folder (repeatable, e.g. the build before a change and the one after; "
                             "default: build)")
    parser.add_argument("--install", help="installed client folder (default: BUILD/stage; only with one build)")
    parser.add_argument("--starts", type=int, default=15, help="start-up runs of each build (default 15; 0 skips them)")
    parser.add_argument("--idle-windows", type=int, default=5, help="idle windows measured (default 5)")
    parser.add_argument("--window-seconds", type=float, default=10.0, help="length of one idle window")
    parser.add_argument("--settle-seconds", type=float, default=3.0, help="wait after login before measuring")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="extra variable for the client (repeatable)")
    parser.add_argument("--json", action="store_true", help="also print the figures as JSON")
    args = parser.parse_args()
    builds = args.build or [os.path.join(REPO, "build")]
    if args.install and len(builds) > 1:
        parser.error("--install goes with one build only")

    sources = {build: args.install or os.path.join(build, "stage") for build in builds}
    server_program = os.path.join(builds[0], "bin", "posyvaled")
    extra_env = dict(item.split("=", 1) for item in args.env)
    fresh = not os.environ.get("DISPLAY")
    root = tempfile.mkdtemp(prefix="client-process-bench-")
    server = None
    sessions = {}
    runs = {build: [] for build in builds}
    try:
        server = start_server(server_program, root)
        for index, build in enumerate(builds):
            sessions[build] = session_figures(sources[build], os.path.join(root, f"session{index}"), extra_env, fresh,
                                              args)
        # The builds take turns, start after start, so that each sees the
        # same load of the machine.
        for n in range(args.starts):
            for index, build in enumerate(builds):
                display = Display(fresh)
                try:
                    runs[build].append(measure_start(sources[build], os.path.join(root, f"start{index}-{n}"),
                                                     display.watcher, extra_env))
                finally:
                    display.close()
    finally:
        if server:
            server.kill()
            server.wait()
        shutil.rmtree(root, ignore_errors=True)

    figures = {}
    for build in builds:
        rss, gl_loaded, viewer_own_rss, viewer_rss, loads, wakeups = sessions[build]
        figures[build] = dict(start_figures(runs[build]), **{
            "rss_after_login_mb": rss,
            "opengl_driver_loaded": gl_loaded,
            "viewer_rss_mb": viewer_own_rss,
            "viewer_with_children_rss_mb": viewer_rss,
            "idle_cpu_percent_median": statistics.median(loads),
            "idle_cpu_percent_windows": loads,
            "idle_wakeups_per_second_median": statistics.median(wakeups),
            "idle_wakeups_per_second_windows": wakeups,
        })
        print_figures(build, figures[build], args.window_seconds)
    if args.json:
        print(json.dumps(figures if len(builds) > 1 else figures[builds[0]]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
