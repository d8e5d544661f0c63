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
alone beside it. Two rounds each, alternating. Target: the Wine run at most
1.5 times the Linux one. Under Xvfb every pixel
is drawn in software, so the figures are no user's figures; the ratio is.
Without a display it runs itself under Xvfb.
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
    native, wine = [], []
    for _ in range(2):
        native.append(linux_round(linux, seconds)[0])
        wine.append(wine_round(windows, prefix, seconds))
    n = sum(native) / len(native)
    w, own = (sum(x[i] for x in wine) / len(wine) for i in (0, 1))
    print(f"Linux intro, the show: {100 * n:.1f} % of one core ({', '.join(f'{100 * x:.1f}' for x in native)})")
    print(f"Wine intro.exe, the show: {100 * w:.1f} % of one core ({', '.join(f'{100 * x[0]:.1f}' for x in wine)})"
          f" for the program, wineserver and Wine's services; the program's process alone {100 * own:.1f} %")
    print(f"Wine against Linux: {w / n:.2f} (target at most 1.5); the program's process alone: {own / n:.2f}")


if __name__ == "__main__":
    main()
