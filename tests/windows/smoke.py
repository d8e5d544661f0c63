#!/usr/bin/env python3
"""Smoke tests of the Windows programs under Wine, run as a user would run
them: started without a terminal in a folder of their own, under Xvfb,
driven by xdotool, read back from the window's pixels.

    smoke.py intro INTRO.EXE         the question, Y, the show, Space, the
                                     closing page, its hold, exit code 0
    smoke.py flicplay FLICPLAY.EXE   keldnfo.000 played, Escape, exit code 0

The Wine prefix is WINEPREFIX's (the build's own for programs with a
window; one run at a time). Exit 77 when wine, xvfb-run, xdotool or
ImageMagick is missing.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
import smoke  # noqa: E402  (tests/host/smoke.py: the window's readers and the launcher)
from smoke import check, lit_share, wait_until  # noqa: E402

WINE = ["wine"]


def window_picture(window):
    """The window's pixels, or b"" while it has none to give."""
    return smoke.window_rgb(window)[1]


def launch(exe, name, beside=(), env=None):
    """exe started under Wine in a folder of its own, with libxmp.dll and the
    files named beside copied from exe's folder into it."""
    here = os.path.dirname(exe)
    files = [exe] + [os.path.join(here, f) for f in ("libxmp.dll",) + tuple(beside)]
    run = smoke.Launched(os.path.basename(exe), name, files, launcher=WINE, env=env)
    if run.window is None and run.proc.poll() is None:
        # Wine's first program in a prefix starts its services too: on a
        # loaded machine that takes longer than the launcher's 30 s.
        run.window = smoke.find_window(60, name)
    return run


def opened(run, name):
    """Whether the program's window opened; says how the program is, if not."""
    if run.window is not None:
        return True
    state = "still running" if run.proc.poll() is None else f"ended with {run.proc.returncode}"
    shown = subprocess.run("for w in $(xdotool search --name .); do xdotool getwindowname $w; done", shell=True,
                           capture_output=True, text=True, timeout=30).stdout.split("\n")
    check(f"{name}: the window opens at start", False,
          f"{state}; {run.output()[-400:]!r}; the display's windows: {[t for t in shown if t]}")
    run.finish()
    return False


def intro_case(exe):
    first_heading, last_texts = smoke.page_texts()
    # The sound as SDL's disk driver writes it, in real time: the music is
    # heard only if its temporary file was made and loaded.
    sound = tempfile.NamedTemporaryFile(suffix=".raw")
    sink = "Z:" + sound.name.replace("/", "\\")
    run = launch(exe, "intro", env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sink})
    if not opened(run, "intro"):
        return

    def in_show():
        first = window_picture(run.window)
        moved = wait_until(lambda: (p := window_picture(run.window)) and p != first, 30)
        check("intro: the show's frames change", moved)
        heard = wait_until(lambda: any(sound.read()), 30)  # each read takes what was written since the last
        check("intro: the music plays", heard)

    smoke.through_the_intro(run, first_heading, last_texts, in_show)
    check("intro: the last screen held after the end", run.holds() and run.proc.poll() is None)
    run.key("space")
    code = run.finish()
    check("intro: exit code 0", code == 0, f"code {code} {run.output()[-300:]!r}")
    check("intro: no file left in its folder", run.left_behind() == [])


def flicplay_case(exe):
    run = launch(exe, "flicplay", ["keldnfo.000"])
    if not opened(run, "flicplay"):
        return
    shown = wait_until(lambda: lit_share(run.window) > 0.05, 30)
    check("flicplay: frames in the window", shown)
    first = window_picture(run.window)
    moved = wait_until(lambda: (p := window_picture(run.window)) and p != first, 30)
    check("flicplay: the frames change", moved)
    run.key("Escape")
    check("flicplay: Escape ends it, its window held", run.holds())
    run.key("Escape")
    code = run.finish()
    check("flicplay: exit code 0", code == 0, f"code {code} {run.output()[-300:]!r}")
    check("flicplay: no file left in its folder", run.left_behind() == [])


def main():
    what, exe = sys.argv[1], os.path.abspath(sys.argv[2])
    if not os.environ.get("WINE_SMOKE_SCREEN"):
        return smoke.again_under_xvfb(__file__, "WINE_SMOKE_SCREEN", ("wine",) + smoke.SCREEN_TOOLS,
                                      env=dict(os.environ, WINEDEBUG="-all"))
    os.environ.pop("WAYLAND_DISPLAY", None)
    # The prefix's desktop is on the display of the run that started it,
    # which ends with that run: each run starts one of its own once the Wine
    # of the one before has ended.
    subprocess.run(["wineserver", "-w"], timeout=60)
    {"intro": intro_case, "flicplay": flicplay_case}[what](exe)
    subprocess.run(["wineserver", "-w"], timeout=60)
    print("failed" if smoke.failures else "passed")
    return 1 if smoke.failures else 0


if __name__ == "__main__":
    sys.exit(main())
