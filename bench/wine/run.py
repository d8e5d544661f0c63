#!/usr/bin/env python3
"""The intro's show under Wine against the Linux build, in the same run,
under the same display:

    python3 bench/wine/run.py [LINUX_BUILD [WINDOWS_BUILD [SECONDS]]]

(defaults: build, build-windows, 20). Each program is started as a user
would start it (no terminal, the window as the console, no sound device:
SDL's dummy driver), the question answered with Y; once the show is up, the
CPU time of everything it runs on is read over SECONDS of show: for Linux
the intro's process, for Windows every process of its Wine prefix (the
program, wineserver and Wine's own services), and the program's process
alone beside it. Beside them, the same prefix with a program that only
sleeps (ping.exe) over the same SECONDS: what Wine's services cost whatever
a program does (most of it winebus.sys looking for game controllers through
the host's SDL, about 700 times a second). The show's CPU under Wine is the
prefix's during the show less that. Two rounds each, alternating. Target:
the show's CPU under Wine at most 1.5 times the Linux one. Under Xvfb every
pixel is drawn in software, so the figures are no user's figures; the ratio
is. Without a display it runs itself under Xvfb.
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "host"))
import smoke  # noqa: E402  (the launcher and the window's readers)

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pids):
    """User and system time of the processes, in seconds."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / TICK


def prefix_processes(prefix):
    """The processes whose environment names the Wine prefix."""
    wanted = f"WINEPREFIX={prefix}".encode()
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/environ", "rb") as env:
                    if wanted in env.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                pass
    return pids


def show_cpu(run, pids, seconds):
    """The question answered, the show up: CPU seconds per wall second over
    seconds of it, of the processes pids() names and of the program's own."""
    if run.window is None:
        raise SystemExit(f"no window: {run.output()[-300:]!r}")
    smoke.shows_rows(run.window, ["Sound Blaster (Y/N)"])
    run.key("y")
    if not smoke.wait_until(lambda: smoke.lit_share(run.window) > 0.5, 60):
        raise SystemExit("the show did not start")
    before, own, start = cpu_seconds(pids()), cpu_seconds([run.proc.pid]), time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start
    return (cpu_seconds(pids()) - before) / wall, (cpu_seconds([run.proc.pid]) - own) / wall


def linux_round(build, seconds):
    run = smoke.Launched(os.path.join(build, "intro"), "intro", console="window")
    try:
        return show_cpu(run, lambda: [run.proc.pid], seconds)
    finally:
        run.proc.kill()
        run.finish()
        run.left_behind()


def wine_round(build, prefix, seconds):
    os.environ["WINEPREFIX"] = prefix
    run = smoke.Launched("intro.exe", "intro", [os.path.join(build, f) for f in ("intro.exe", "libxmp.dll")],
                         launcher=["wine"])
    try:
        return show_cpu(run, lambda: prefix_processes(prefix), seconds)
    finally:
        subprocess.run(["wineserver", "-k"])
        subprocess.run(["wineserver", "-w"], timeout=60)
        run.finish()
        run.left_behind()


def idle_round(prefix, seconds):
    """The prefix's processes while its only program sleeps, in CPU seconds
    per wall second, measured as long after Wine's start as a show is."""
    os.environ["WINEPREFIX"] = prefix
    sleeper = subprocess.Popen(["wine", "cmd", "/c", f"ping -n {int(seconds) + 60} 127.0.0.1 >nul"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    try:
        if not smoke.wait_until(lambda: any(b"ping" in cmdline(p) for p in prefix_processes(prefix)), 60):
            raise SystemExit("ping.exe did not start under Wine")
        time.sleep(5)  # as a show round's question and answer take, while the services start
        before, start = cpu_seconds(prefix_processes(prefix)), time.monotonic()
        time.sleep(seconds)
        return (cpu_seconds(prefix_processes(prefix)) - before) / (time.monotonic() - start)
    finally:
        subprocess.run(["wineserver", "-k"])
        subprocess.run(["wineserver", "-w"], timeout=60)
        sleeper.wait()


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read()
    except OSError:
        return b""


def main():
    linux = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    windows = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build-windows")
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20
    prefix = os.path.join(windows, "wine-window")
    if not os.environ.get("WINE_BENCH_SCREEN"):
        if not all(shutil.which(t) for t in ("wine", "xvfb-run", "xdotool", "import")):
            raise SystemExit("needs wine, xvfb-run, xdotool and ImageMagick")
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            raise SystemExit(f"no Wine prefix {prefix}: run scripts/build-windows.sh first")
        env = dict(os.environ, WINE_BENCH_SCREEN="1", WINEDEBUG="-all", LC_ALL="C.UTF-8")  # as ctest runs Wine
        sys.exit(subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable, __file__,
                                 linux, windows, str(seconds)], env=env).returncode)
    os.environ.pop("WAYLAND_DISPLAY", None)
    subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=prefix), timeout=60)
    native, wine, idle = [], [], []
    for _ in range(2):
        native.append(linux_round(linux, seconds)[0])
        wine.append(wine_round(windows, prefix, seconds))
        idle.append(idle_round(prefix, seconds))
    n, i = sum(native) / len(native), sum(idle) / len(idle)
    w, own = (sum(x[k] for x in wine) / len(wine) for k in (0, 1))

    def each(values):
        return ", ".join(f"{100 * x:.1f}" for x in values)

    print(f"Linux intro, the show: {100 * n:.1f} % of one core ({each(native)})")
    print(f"Wine intro.exe, the show: {100 * w:.1f} % of one core ({each(x[0] for x in wine)}) for the program,"
          f" wineserver and Wine's services; the program's process alone {100 * own:.1f} %")
    print(f"Wine with a program that only sleeps: {100 * i:.1f} % of one core ({each(idle)})")
    print(f"The show's CPU under Wine against Linux: {(w - i) / n:.2f} (target at most 1.5);"
          f" with Wine's services: {w / n:.2f}; the program's process alone: {own / n:.2f}")


if __name__ == "__main__":
    main()
