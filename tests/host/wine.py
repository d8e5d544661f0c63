#!/usr/bin/env python3
"""The host backend on Windows: hostcheck.exe (a console program, as every
test program is) under Wine and Xvfb, started as a launcher would, with no
terminal and its output to a log; and a tool's end by Ctrl+C, fli2png.exe's.

    wine.py HOSTCHECK.EXE FLI2PNG.EXE KELDNFO.000

Wine turns a SIGINT of the process, what Ctrl+C in a shell sends, into the
console's Ctrl+C event, which the stop path catches as it comes on Windows
(SetConsoleCtrlHandler). A program ended by it exits as Windows ends a
console program on Ctrl+C, with STATUS_CONTROL_C_EXIT (0xC000013A), of
which a Unix parent of Wine sees the low byte. The Wine prefix is
WINEPREFIX's (the build's own). Exit 77 when wine, xvfb-run or xdotool is
missing.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree for smoke.py
import smoke  # noqa: E402
from smoke import check, wait_until  # noqa: E402

STOPPED = 0xC000013A & 0xFF


class Run:
    """hostcheck.exe WHAT under Wine in a folder of its own, standard output
    and error to one log; its window, once it shows."""

    def __init__(self, exe, what, console=None):
        self.folder = tempfile.mkdtemp()
        self.log = tempfile.TemporaryFile()
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        env.pop("VGA_CONSOLE", None)
        if console:
            env["VGA_CONSOLE"] = console
        self.proc = subprocess.Popen(["wine", exe, what], stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, cwd=self.folder, start_new_session=True, env=env)
        self.window = smoke.find_window(60)

    def output(self):
        self.log.seek(0)
        return self.log.read()

    def wrote(self, text):
        return wait_until(lambda: text in self.output(), 30)

    def holds(self):
        """Waits until the window's title says the program has ended."""
        def title():
            p = subprocess.run(["xdotool", "getwindowname", str(self.window)], capture_output=True, text=True,
                               timeout=10)
            return "(ended" in p.stdout
        return self.window is not None and wait_until(title, 30)

    def key(self, key):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)], timeout=10)
        subprocess.run(["xdotool", "key", key], timeout=10)

    def finish(self, seconds=60.0):
        """The exit code, or "hung" (the process killed) after seconds."""
        if not wait_until(lambda: self.proc.poll() is not None, seconds):
            self.proc.kill()
            self.proc.wait()
            code = "hung"
        else:
            code = self.proc.returncode
        shutil.rmtree(self.folder)
        return code


def console_cases(exe):
    # The window is the console with no setting: the console's bytes go to
    # the log as they are, code page 437 and ANSI sequences.
    run = Run(exe, "console")
    check("the window opens at start", run.window is not None, run.output()[-300:])
    check("the window holds the last screen", run.holds())
    run.key("space")
    code = run.finish()
    out = run.output()
    check("console to the log", code == 0 and out == b"\x01\x10\xb0\x7f\x1b[31mA\x1b[0m\r\nexit procedure\r\n",
          f"code {code} {out!r}")

    # Asked for, the terminal: one line says there is none, and the window is the console.
    run = Run(exe, "table", console="terminal")
    check("VGA_CONSOLE=terminal: the window", run.window is not None and run.holds(), run.output()[-300:])
    if run.window is not None:
        run.key("space")
    code = run.finish()
    out = run.output()
    said = out.count(b"\n") == 3 and b"Windows has no terminal console; the window is the console" in out
    check("VGA_CONSOLE=terminal: one line, then the run", code == 0 and said and b"mode 13h offered" in out,
          f"code {code} {out!r}")


def stop_cases(exe):
    # Ctrl+C in mode 13h: the program ends through its exit path (its exit
    # procedure runs), then the process as Ctrl+C ends one.
    run = Run(exe, "pattern")
    check("Ctrl+C: the window opens", run.window is not None, run.output()[-300:])
    run.proc.send_signal(signal.SIGINT)
    code = run.finish()
    check("Ctrl+C: the exit path, then Ctrl+C's exit code", code == STOPPED and b"exit procedure" in run.output(),
          f"code {code} {run.output()[-300:]!r}")

    # Two back to back: the process ends at once, yet the exit procedure
    # under way still finishes.
    run = Run(exe, "pattern")
    run.proc.send_signal(signal.SIGINT)
    run.proc.send_signal(signal.SIGINT)
    code = run.finish()
    check("two Ctrl+C", code == STOPPED and b"exit procedure" in run.output(), f"code {code} {run.output()!r}")

    # A program that never calls the machine again is ended by the grace.
    run = Run(exe, "busy")
    check("busy: it runs", run.wrote(b"ready"), run.output()[-300:])
    run.proc.send_signal(signal.SIGINT)
    code = run.finish()
    check("Ctrl+C, busy: ended after the grace", code == STOPPED and b"exit procedure" not in run.output(),
          f"code {code} {run.output()!r}")


def tool_case(fli2png, animation):
    # fli2png reading a FIFO that has sent the first frame only: Ctrl+C, and
    # the tool, held in its read, is ended after the grace, leaving the frame
    # it wrote and nothing beside it.
    folder = tempfile.mkdtemp()
    fifo = os.path.join(folder, "fifo")
    os.mkfifo(fifo)
    log = tempfile.TemporaryFile()
    proc = subprocess.Popen(["wine", fli2png, "fifo", "out"], stdin=subprocess.DEVNULL, stdout=log,
                            stderr=subprocess.STDOUT, cwd=folder)
    with open(animation, "rb") as f:
        data = f.read()
    with open(fifo, "wb") as writer:
        writer.write(data[:128 + struct.unpack_from("<I", data, 128)[0]])
        writer.flush()
        out = os.path.join(folder, "out")
        written = wait_until(lambda: os.path.exists(os.path.join(out, "frame0001.png")), 60)
        check("fli2png: the first frame", written)
        proc.send_signal(signal.SIGINT)
        ended = wait_until(lambda: proc.poll() is not None, 60)
    if not ended:
        proc.kill()
    code = proc.wait()
    log.seek(0)
    left = sorted(os.listdir(out)) if os.path.isdir(out) else []
    check("fli2png: Ctrl+C's exit code, nothing beside the frame", code == STOPPED and left == ["frame0001.png"],
          f"code {code} left {left} {log.read()[-300:]!r}")
    shutil.rmtree(folder)


def main():
    exe = os.path.abspath(sys.argv[1])
    if not os.environ.get("WINE_HOST_SCREEN"):
        return smoke.again_under_xvfb(__file__, "WINE_HOST_SCREEN", ("wine", "xvfb-run", "xdotool"),
                                      env=dict(os.environ, WINEDEBUG="-all"))
    os.environ.pop("WAYLAND_DISPLAY", None)
    console_cases(exe)
    stop_cases(exe)
    tool_case(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    print("failed" if smoke.failures else "passed")
    return 1 if smoke.failures else 0


if __name__ == "__main__":
    sys.exit(main())
