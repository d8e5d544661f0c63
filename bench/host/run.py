#!/usr/bin/env python3
"""The host backend's costs, under Xvfb when no display is set.

    python3 bench/host/run.py build/bench/host [seconds]

1. hostbench idle: the CPU thread's own time while the program only waits
   for retraces (target: at most 0.5% of one core, it sleeps).
2. hostbench show against bare_loop, one after the other in this run: the
   whole process's CPU time while every frame changes, as a ratio to a bare
   SDL2 loop presenting the same 320 x 200 picture at 70.086 Hz (target: at
   most 1.2). Under Xvfb every pixel is drawn in software, so absolute CPU
   figures there are no user's figures; the ratio is.
3. hostbench closing: the SDL main thread's time while the program waits in
   text mode after a show, as on the intro's closing page (target: at most
   1% of one core; no window is open, so there is nothing to do).
4. hostbench show for a minute: emulated frames per second against 70.086,
   and late frames (target: none).
5. With the window as the console (VGA_CONSOLE=window): the whole process's
   CPU time while the program waits in text mode, at the question (INT 16h;
   a key typed into the window after the seconds ends it) and in the
   closing page's waits, beyond a bare SDL2 window that only waits for its
   events (target: at most 1% of one core more).
"""
import os
import shutil
import subprocess
import sys
import time


def figures(out, command):
    for line in out.splitlines():
        if line.startswith("thread"):
            words = line.split()
            return {words[i]: float(words[i + 1]) for i in range(0, len(words), 2)}
    raise SystemExit(f"no figures from {command}: {out!r}")


def run(command, seconds, after=()):
    """The command with the terminal as the console (its output is captured)."""
    out = subprocess.run(command + [str(seconds)] + list(after), capture_output=True, text=True,
                         env=dict(os.environ, VGA_CONSOLE="terminal"), timeout=seconds + 30).stdout
    return figures(out, command)


def run_in_window(hostbench, what, seconds):
    """hostbench with the window as the console; the question answered in the
    window after the seconds; the last screen, which the window keeps after
    the end, closed by a key once the figures are out."""
    env = dict(os.environ, VGA_CONSOLE="window")
    proc = subprocess.Popen([hostbench, what, str(seconds)], stdout=subprocess.PIPE, text=True, env=env)
    window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^hostbench$"],
                            capture_output=True, text=True, timeout=30).stdout.split()[0]

    def key():
        subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=10)
        subprocess.run(["xdotool", "key", "y"], timeout=10)
    if what == "question":
        time.sleep(seconds)
        key()
    line = ""
    while not line.startswith("thread") and proc.poll() is None:
        line = proc.stdout.readline()
    key()
    proc.wait(timeout=30)
    return figures(line, [hostbench, what])


def main():
    folder = sys.argv[1]
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    if not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            print("skipped: no display and no xvfb-run")
            return 0
        return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable, __file__]
                              + sys.argv[1:]).returncode
    hostbench, bare = os.path.join(folder, "hostbench"), os.path.join(folder, "bare_loop")

    idle = run([hostbench, "idle"], seconds)
    print(f"waiting for retraces: CPU thread {100 * idle['thread'] / idle['wall']:.3f}% of one core "
          f"(target at most 0.5%)")

    show = run([hostbench, "show"], seconds)
    peer = run([bare], seconds)
    host_share, peer_share = show["process"] / show["wall"], peer["process"] / peer["wall"]
    print(f"every frame changing: process {100 * host_share:.1f}% of one core, bare SDL2 loop "
          f"{100 * peer_share:.1f}%: ratio {host_share / peer_share:.2f} (target at most 1.2); "
          f"presented {show['presented'] / show['wall']:.1f}/s, bare loop {peer['presented'] / peer['wall']:.1f}/s")

    closing = run([hostbench, "closing"], seconds)
    print(f"text mode after a show: main thread {100 * closing['main'] / closing['wall']:.3f}% of one core "
          f"(target at most 1%)")

    bare_window = run([bare], seconds, ["window"])
    bare_share = bare_window["process"] / bare_window["wall"]
    for what, waits in [("at the question", run_in_window(hostbench, "question", seconds)),
                        ("in the closing page's waits", run_in_window(hostbench, "closing", seconds))]:
        share = waits["process"] / waits["wall"]
        print(f"text mode in the window, {what}: process {100 * share:.3f}% of one core, bare window "
              f"{100 * bare_share:.3f}%: {100 * (share - bare_share):.3f}% more (target at most 1%); "
              f"presented {waits['presented'] / waits['wall']:.1f}/s")

    steady = run([hostbench, "show"], 60)
    rate = steady["emulated"] / steady["wall"]
    print(f"a minute of frames: {rate:.3f} emulated per second, {rate / 70.086:.4f} of 70.086 Hz; "
          f"{int(steady['late'])} late frames (target 0)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
