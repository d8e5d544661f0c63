#!/usr/bin/env python3
"""Smoke tests of the host backend, run as a user would run a program.

    smoke.py terminal HOSTCHECK   pseudo-terminal and pipes, no display
    smoke.py window HOSTCHECK     the window, under xvfb-run (exit 77 without it),
                                  on a large screen, a small one, one of 16 bits
                                  and one with a German keyboard
    smoke.py programs INTRO FLICPLAY   the programs themselves without a display
    smoke.py console INTRO FLICPLAY    the programs started without a terminal, under
                                  xvfb-run: the whole run in the window

Each case runs hostcheck (tests/host/hostcheck.cpp) and checks what a person
would see: the terminal's bytes and settings, the window's picture, the scan
codes that keys produced, exit codes.
"""
import ctypes
import fcntl
import os
import pty
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

SKIP = 77
HOSTCHECK = ""
# What a window test needs beside Python: its X server, its keys, its screenshots.
SCREEN_TOOLS = ("xvfb-run", "xdotool", "import")
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")
        print(f"FAIL {name}: {detail}")


def wait_until(condition, seconds=10.0):
    """Polls condition until it gives a true value or the seconds have
    passed; returns its last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(0.02)


def thread_states(pid):
    states = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/stat") as stat:
                states.append(stat.read().rsplit(")", 1)[1].split()[0])
    except OSError:
        return []
    return states


def blocked(proc, seconds=10.0):
    """Waits until every thread of the process sleeps in a wait (a read of the
    terminal, a write to a stopped one, a poll), twice in a row: the program
    has reached the wait it was started for."""
    def asleep():
        states = thread_states(proc.pid)
        return bool(states) and all(s == "S" for s in states)
    return wait_until(lambda: asleep() and (time.sleep(0.03) or asleep()), seconds)


def pending_signals(pid):
    """The signals sent to the process and not yet taken (its shared pending set)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("ShdPnd:"):
                return int(line.split()[1], 16)
    return 0


def signal_taken(proc, sig):
    """Waits until the process has taken sig from its pending set (its signal
    thread read it), or ignored it."""
    return wait_until(lambda: not pending_signals(proc.pid) & (1 << (sig - 1)))


class Pty:
    """hostcheck on a pseudo-terminal: its standard input and output."""

    def __init__(self, args, env=None, ignored=()):
        self.master, self.slave = pty.openpty()
        self.before = termios.tcgetattr(self.slave)
        self.out = b""

        def prepare():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # the signals that make a core make none here
            for sig in ignored:
                signal.signal(sig, signal.SIG_IGN)
        self.proc = subprocess.Popen([HOSTCHECK] + args, stdin=self.slave, stdout=self.slave,
                                     stderr=subprocess.PIPE, env=env, start_new_session=True, preexec_fn=prepare)

    def read_until(self, text, seconds=10.0):
        deadline = time.time() + seconds
        while text not in self.out and time.time() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.out += os.read(self.master, 4096)
                except OSError:
                    break
        return text in self.out

    def type(self, text):
        os.write(self.master, text)

    def finish(self, seconds=10.0):
        try:
            code = self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = "hung"
        self.read_until(b"\0never", 0.2)
        self.after = termios.tcgetattr(self.slave)
        self.err = self.proc.stderr.read().decode(errors="replace")
        return code

    def left_for_shell(self):
        """What the program left unread in the terminal's input."""
        os.set_blocking(self.slave, False)
        try:
            return os.read(self.slave, 100)
        except BlockingIOError:
            return b""

    def restored(self):
        return self.after == self.before

    def output_flows(self):
        """Whether the terminal takes output (it is not stopped)."""
        os.set_blocking(self.slave, False)
        try:
            os.write(self.slave, b"flows")
        except BlockingIOError:
            return False
        return self.read_until(b"flows", 2)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def no_display_env():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def run_piped(args, stdin=b"", env=None, stdout=subprocess.PIPE, preexec_fn=None):
    try:
        p = subprocess.run([HOSTCHECK] + args, input=stdin, stdout=stdout, stderr=subprocess.PIPE, timeout=20,
                           env=env, preexec_fn=preexec_fn)
    except subprocess.TimeoutExpired:
        return "hung", b"", ""
    return p.returncode, p.stdout, p.stderr.decode(errors="replace")


def run_closed(args, closed, env=None):
    """Runs with the descriptors in closed closed, as `<&-` or `>&-` would;
    returns the exit code and what reached standard error."""
    r, w = os.pipe()

    def close_them():
        os.dup2(w, 2)
        for fd in closed:
            os.close(fd)
    p = subprocess.Popen([HOSTCHECK] + args, stdout=w, env=env, preexec_fn=close_them)
    os.close(w)
    err = b""
    while chunk := os.read(r, 4096):
        err += chunk
    os.close(r)
    return p.wait(timeout=20), err


# ---------------------------------------------------------------------------
def terminal_cases():
    env = no_display_env()

    # Console: glyphs on a terminal, bytes unchanged to a pipe; mode 03h
    # clears a terminal only.
    t = Pty(["console"], env)
    code = t.finish()
    check("console on a terminal", "☺►░⌂\x1b[31mA\x1b[0m".encode() in t.out, repr(t.out))
    check("mode 03h clears the terminal", b"\x1b[2J" in t.out, repr(t.out))
    check("console exit", code == 0 and t.restored(), f"code {code}")
    t.close()
    code, out, _ = run_piped(["console"], env=env)
    check("console to a pipe", out == b"\x01\x10\xb0\x7f\x1b[31mA\x1b[0m\r\nexit procedure\r\n", repr(out))

    # The terminal as keyboard: (case, what to type, when, expected line).
    for name, args, keys, early, expect in [
        ("key typed during the wait", ["readkey"], b"y", False, b"key 1579 port 15"),
        ("shifted key", ["readkey"], b"Y", False, b"key 1559 port 15"),
        ("cursor key", ["readkey"], b"\x1b[A", False, b"key 4800 port 48"),
        ("Escape alone", ["readkey"], b"\x1b", False, b"key 011B port 01"),
        ("F1", ["readkey"], b"\x1bOP", False, b"key 3B00 port 3B"),
        ("Delete", ["readkey"], b"\x1b[3~", False, b"key 5300 port 53"),
        ("Ctrl+Delete", ["readkey"], b"\x1b[3;5~", False, b"key 5300 port 53"),
        ("Ctrl+A", ["readkey"], b"\x01", False, b"key 1E01 port 1E"),
        ("Alt+X", ["readkey"], b"\x1bx", False, b"key 2D00 port 2D"),
        ("Enter", ["readkey"], b"\r", False, b"key 1C0D port 1C"),
        ("Backspace", ["readkey"], b"\x7f", False, b"key 0E08 port 0E"),
        ("Ctrl+@", ["readkey"], b"\x00", False, b"key 0300 port 03"),
        ("Ctrl+^", ["readkey"], b"\x1e", False, b"key 071E port 07"),
        ("é: a character beyond ASCII", ["readkey"], "é".encode(), False, b"key 565C port 56"),
        ("€", ["readkey"], "€".encode(), False, b"key 565C port 56"),
        ("key typed before the wait", ["lateread"], b"y", True, b"key 1579 port 95"),
    ]:
        t = Pty(args, env)
        t.read_until(b"ready")
        if not early:
            blocked(t.proc)
        t.type(keys)
        code = t.finish()
        check(name, expect in t.out and code == 0, repr(t.out))
        check(name + ": terminal restored", t.restored())
        t.close()

    # Keys the program never reads stay in the terminal for the shell, yet a
    # port read sees that a key went down.
    t = Pty(["pending"], env)
    t.read_until(b"ready")
    blocked(t.proc)  # in its loop of port reads, which lets time pass
    t.type(b"xyz")
    code = t.finish()
    check("unread keys seen at port 60h", b"seen 2A AA\r" in t.out, repr(t.out))
    check("unread keys left for the shell", t.left_for_shell() == b"xyz")
    check("pending: terminal restored", t.restored() and code == 0, f"code {code}")
    t.close()

    # Standard input not a terminal: each byte a key; at its end, Enter.
    for name, stdin, expect in [
        ("key from a pipe", b"y", b"key 1579 port 15"),
        ("empty input", b"", b"key 1C0D port 1C"),
        ("é from a pipe", "é".encode(), b"key 565C port 56"),
    ]:
        code, out, _ = run_piped(["readkey"], stdin, env)
        check(name, expect in out and code == 0, repr(out))

    # A full disk, or a file at the size limit, takes fewer bytes than given,
    # as DOS reports it; no error, no end by SIGXFSZ.
    with tempfile.NamedTemporaryFile() as limited:
        limited.write(b"x" * 16)
        limited.flush()
        for name, path, limit in [("full disk", "/dev/full", None), ("file at its size limit", limited.name, 16)]:
            def set_limit():
                if limit:
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            with open(path, "ab") as out:
                code, _, err = run_piped(["console"], env=env, stdout=out, preexec_fn=set_limit)
            check("console on a " + name, code == 3, f"code {code} {err!r}")

    # Closed standard descriptors: no input reads as its end, no output is
    # discarded, and nothing the machine opens takes their place.
    for name, args, closed, expect in [
        ("input closed", ["readkey"], [0], b"key 1C0D port 1C"),
        ("output closed", ["console"], [1], b""),
        ("all closed", ["console"], [0, 1, 2], b""),
    ]:
        code, seen = run_closed(args, closed, env)
        check(name, code == 0 and expect in seen, f"code {code} {seen!r}")

    # Every signal whose default ends a process, during a raw read: the exit
    # procedure runs, the terminal is back, and the process ends as the signal
    # would. SIGSEGV here is one sent by kill, not a crash.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM,
                signal.SIGXFSZ, signal.SIGRTMIN, signal.SIGRTMAX, signal.SIGSEGV):
        t = Pty(["readkey"], env)
        t.read_until(b"ready")
        blocked(t.proc)
        t.proc.send_signal(sig)
        code = t.finish()
        name = f"{signal.Signals(sig).name} during a raw read"
        check(name, code == -sig and b"exit procedure" in t.out, f"code {code} {t.out!r}")
        check(name + ": terminal restored", t.restored() and t.out.endswith(b"\x1b[0m\x1b[?25h"), repr(t.out[-20:]))
        t.close()

    # Two signals back to back: the exit procedure still runs.
    for attempt in range(3):
        t = Pty(["readkey"], env)
        t.read_until(b"ready")
        blocked(t.proc)
        t.proc.send_signal(signal.SIGTERM)
        t.proc.send_signal(signal.SIGINT)
        code = t.finish()
        # Either may be read first: both are pending when the program looks.
        ended = code in (-signal.SIGTERM, -signal.SIGINT)
        check(f"two signals back to back ({attempt})", ended and b"exit procedure" in t.out and t.restored(),
              f"code {code} {t.out!r}")
        t.close()

    # A signal ignored at start (nohup, a shell's background job) stays ignored.
    for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGTSTP):
        t = Pty(["readkey"], env, ignored=[sig])
        t.read_until(b"ready")
        blocked(t.proc)
        t.proc.send_signal(sig)
        # Taken (had it not been ignored, the program would be ending now), and still waiting.
        signal_taken(t.proc, sig)
        blocked(t.proc)
        t.type(b"y")
        code = t.finish()
        check(f"{signal.Signals(sig).name} ignored at start", code == 0 and b"key 1579" in t.out, f"code {code}")
        t.close()

    # A program that never calls the machine again is ended a few seconds
    # after the signal, or at once after a second one, and the terminal is
    # still restored.
    for signals, within in [(1, 10.0), (2, 1.0)]:
        t = Pty(["busy"], env)
        t.read_until(b"ready")
        for _ in range(signals):
            # Taken before the next is sent: two of the same signal pending are one.
            signal_taken(t.proc, signal.SIGTERM)
            t.proc.send_signal(signal.SIGTERM)
        code = t.finish(seconds=within)
        check(f"{signals} signals to a busy program", code == -signal.SIGTERM and t.restored(), f"code {code}")
        t.close()

    # Output stopped while the program writes: a signal still ends it at
    # once, and the terminal is back and takes output again.
    t = Pty(["flood"], env)
    t.read_until(b"ready")
    termios.tcflow(t.slave, termios.TCOOFF)
    # Its writes stopped: whatever they put in the terminal's buffer read away.
    wait_until(lambda: t.read_until(b"\0never", 0.05) or blocked(t.proc, 0.1))
    t.proc.send_signal(signal.SIGINT)
    code = t.finish(seconds=1.0)
    check("output stopped", code == -signal.SIGINT, f"code {code}")
    check("output stopped: terminal restored", t.restored() and t.output_flows())
    t.close()

    # A stalled sound device (its sink takes nothing) does not hold the end.
    with tempfile.TemporaryDirectory() as folder:
        sink = os.path.join(folder, "sink")
        os.mkfifo(sink)
        reader = os.open(sink, os.O_RDONLY | os.O_NONBLOCK)  # opened, never read
        fcntl.fcntl(reader, 1031, 4096)  # F_SETPIPE_SZ: full after a fifth of a second
        code, out, _ = run_piped(["audio"], env=dict(env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=sink))
        os.close(reader)
    check("stalled sound device", code == 0 and b"sound on" in out and b"exit procedure" in out, f"code {code}")

    # A run-time error is a way out like the others.
    t = Pty(["runtime"], env)
    code = t.finish()
    check("run-time error", code == 201 and b"Runtime error 201 at 0001:0002." in t.out
          and b"exit procedure" in t.out, f"code {code} {t.out!r}")
    check("run-time error: terminal restored", t.restored())
    t.close()

    # No display: one line naming why; no mode 13h in the functionality
    # table; setting it anyway ends the program with a non-zero code.
    for name, display, driver in [("no display", None, None), ("a display that does not answer", ":4711", None),
                                  ("SDL_VIDEODRIVER set but empty", None, "")]:
        denv = dict(env)
        if display:
            denv["DISPLAY"] = display
        if driver is not None:
            denv["SDL_VIDEODRIVER"] = driver
        code, out, err = run_piped(["table"], env=denv)
        check(name + ": table", b"mode 13h not offered" in out and code == 0, repr(out))
        check(name + ": one line", err.count("\n") == 1 and (display or "DISPLAY") in err, repr(err))
        code, out, err = run_piped(["mode13"], env=denv)
        check(name + ": mode 13h", code != 0 and b"exit procedure" in out, f"code {code}")

    # The machine's setting of where the console is: an unknown value, or the
    # window without a display, is one line and exit code 1.
    for value, why in [("screen", "VGA_CONSOLE"), ("window", "DISPLAY")]:
        code, out, err = run_piped(["table"], env=dict(env, VGA_CONSOLE=value))
        check(f"VGA_CONSOLE={value} without a display", code == 1 and out == b"" and err.count("\n") == 1
              and why in err, f"code {code} {out!r} {err!r}")

    # A driver named that needs no display starts without one.
    code, out, err = run_piped(["table"], env=dict(env, SDL_VIDEODRIVER="offscreen"))
    check("a driver that needs no display", b"mode 13h offered" in out and err == "", f"{out!r} {err!r}")

    # No sound device: one line, and the program goes on.
    code, out, err = run_piped(["audio"], env=dict(env, SDL_AUDIODRIVER="dummy"))
    check("no audio device", code == 0 and b"silent on" in out and err.count("no audio") == 1, repr(err))


# ---------------------------------------------------------------------------
class X11:
    """The few Xlib calls a window manager would make: close a window."""

    def __init__(self):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.display = self.lib.XOpenDisplay(None)

    def close_window(self, window):
        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
        e = ClientMessage()
        e.type = 33  # ClientMessage
        e.window = window
        e.message_type = self.lib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        e.format = 32
        e.data[0] = self.lib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(e))
        self.lib.XFlush(self.display)


def find_window(seconds=10, name="hostcheck"):
    """The window of the program named (its title may go on, as a held one's does)."""
    try:
        p = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{name}( |$)"],
                           capture_output=True, timeout=seconds)
    except subprocess.TimeoutExpired:
        return None
    ids = p.stdout.split()
    return int(ids[0]) if ids else None


def window_size(window):
    p = subprocess.run(["xdotool", "getwindowgeometry", str(window)], capture_output=True, text=True, timeout=5)
    for line in p.stdout.splitlines():
        if "Geometry:" in line:
            w, h = line.split()[-1].split("x")
            return int(w), int(h)
    return None


def pattern_colour(n):
    def level(v):
        return (v << 2) | (v >> 4)
    return (level(n % 4 * 21), level(n // 4 % 4 * 21), level(n // 16 % 4 * 21))


def screenshot_blocks(window):
    """The window's picture scaled back to 320 x 200: the colour at each
    block centre of the pattern."""
    p = subprocess.run(f"import -window {window} png:- | convert png:- -filter point -resize 320x200! "
                       "-depth 8 rgb:-", shell=True, capture_output=True, timeout=20)
    rgb = p.stdout
    if len(rgb) != 320 * 200 * 3:
        return None
    blocks = {}
    for by in range(5):
        for bx in range(8):
            i = ((by * 40 + 20) * 320 + bx * 40 + 20) * 3
            blocks[1 + bx + by * 8] = tuple(rgb[i:i + 3])
    return blocks


def pattern_wrong(blocks, tolerance=0):
    """The blocks of the pattern that the screenshot does not show (within
    tolerance of each level); all of them without a screenshot."""
    return [n for n in range(1, 41)
            if not blocks or max(abs(a - b) for a, b in zip(blocks[n], pattern_colour(n))) > tolerance]


def shows_pattern(window, tolerance=0):
    """Waits until the window shows the whole pattern; returns its blocks."""
    blocks = None

    def shown():
        nonlocal blocks
        blocks = screenshot_blocks(window)
        return not pattern_wrong(blocks, tolerance)
    wait_until(shown)
    return blocks


def end_with_escape(t, window):
    """Escape in the window, pressed again when the program has not ended 5 s
    later, as a person would, at most three times; says so when it took more
    than one (a key lost: "keys arrive as scan codes" checks that none is)."""
    for presses in range(1, 4):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], timeout=10)
        subprocess.run(["xdotool", "key", "Escape"], timeout=10)
        try:
            t.proc.wait(5)
            break
        except subprocess.TimeoutExpired:
            pass
    if presses > 1:
        print(f"note: the program ended after Escape pressed {presses} times")
    return t.finish()


def window_cases():
    os.environ.pop("WAYLAND_DISPLAY", None)

    # The picture through the DAC, and keys as scan codes, make and break.
    t = Pty(["pattern"])
    window = find_window()
    check("window opens on mode 13h", window is not None)
    if window is None:
        t.proc.kill()
        return
    blocks = shows_pattern(window)
    check("default size", window_size(window) == (960, 720), str(window_size(window)))
    wrong = pattern_wrong(blocks)
    check("screenshot shows the pattern", not wrong, f"blocks {wrong[:5]} {blocks and blocks.get(wrong[0] if wrong else 1)}")
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], timeout=10)
    subprocess.run(["xdotool", "key", "--delay", "30", "a", "Up", "Right", "KP_Enter", "Shift_L", "F11", "Escape"],
                   timeout=10)
    code = t.finish()
    expect = b"keys: 1E 9E E0 48 E0 C8 E0 4D E0 CD E0 1C E0 9C 2A AA 57 D7 01 81"
    check("keys arrive as scan codes", expect in t.out, repr(t.out))
    check("pattern exit", code == 0 and t.restored(), f"code {code}")
    t.close()

    # A picture that changes now and then, as text mode's cursor does: each
    # change reaches the window, not only those that meet the display's own
    # wake-ups (those come a quarter of a second apart).
    t = Pty(["sparse"])
    code = t.finish(60)
    shown = re.search(rb"changes (\d+) shown (\d+)", t.out)
    check("sparse changes shown", shown and int(shown[2]) >= int(shown[1]) * 2 // 3, repr(t.out[-200:]))
    check("sparse exit", code == 0, f"code {code}")
    t.close()

    # A program that never waits for a retrace still has its screen shown.
    t = Pty(["clockpattern"])
    window = find_window()
    check("screen shown without retraces", not pattern_wrong(shows_pattern(window)))
    code = end_with_escape(t, window)
    check("clock pattern exit", code == 0, f"code {code}")
    t.close()

    # Standard input a terminal, standard output a log: no one would see the
    # terminal's half of the console, so the window is the console from the start.
    master, slave = pty.openpty()
    log = tempfile.TemporaryFile()
    env = {k: v for k, v in os.environ.items() if k != "VGA_CONSOLE"}
    proc = subprocess.Popen([HOSTCHECK, "table"], stdin=slave, stdout=log, stderr=subprocess.STDOUT, env=env,
                            start_new_session=True)
    window = find_window(30)
    check("input a terminal, output a log: the window is the console", window is not None)
    if window is not None:
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], timeout=10)
        subprocess.run(["xdotool", "key", "space"], timeout=10)
    if not wait_until(lambda: proc.poll() is not None, 60):
        proc.kill()
    proc.wait()
    os.close(master)
    os.close(slave)

    # A held key repeats its make code; a focus change is no key: the key
    # held when the focus leaves gets no break.
    t = Pty(["pattern"])
    window = find_window()
    shows_pattern(window)
    root = subprocess.run("xwininfo -root | awk '/Window id/{print $4}'", shell=True, capture_output=True,
                          text=True, timeout=5).stdout.strip()
    for step in [["windowfocus", "--sync", str(window)], ["keydown", "b"], ["sleep", "1.2"], ["keyup", "b"],
                 ["keydown", "c"], ["sleep", "0.2"], ["windowfocus", root], ["sleep", "0.3"], ["keyup", "c"],
                 ["windowfocus", "--sync", str(window)], ["sleep", "0.2"], ["key", "Escape"]]:
        subprocess.run(["xdotool"] + step, timeout=10)
    t.finish()
    line = t.out.split(b"keys:")[-1].split(b"\r")[0].split()
    repeats = line.count(b"30")
    check("typematic repeat", repeats >= 3 and line[repeats:] == [b"B0", b"2E", b"01", b"81"], repr(line))
    t.close()

    # Closing the window is Escape pressed and released.
    t = Pty(["pattern"])
    window = find_window()
    shows_pattern(window)
    X11().close_window(window)
    code = t.finish()
    check("window close is Escape", b"keys: 01 81" in t.out and code == 0, repr(t.out))
    t.close()

    letterbox_case("")

    # The display lost (the window's X connection killed): Xlib ends the
    # process, yet the exit procedure runs and the terminal is back.
    t = Pty(["mode13"])
    window = find_window()
    shows_pattern(window)
    subprocess.run(["xdotool", "windowkill", str(window)], timeout=10)
    code = t.finish()
    check("display lost", code != 0 and b"exit procedure" in t.out, f"code {code} {t.out!r}")
    check("display lost: terminal restored", t.restored())
    t.close()

    # SIGTERM in mode 13h: the exit procedure runs, the terminal is back.
    t = Pty(["mode13"])
    window = find_window()
    shows_pattern(window)
    t.proc.send_signal(signal.SIGTERM)
    code = t.finish()
    check("SIGTERM in mode 13h", code == -signal.SIGTERM and b"exit procedure" in t.out, f"code {code}")
    check("SIGTERM in mode 13h: terminal restored", t.restored())
    t.close()


def letterbox_case(screen, tolerance=0):
    """A window resized wider than 4:3 keeps the picture in the middle, black
    bars at its sides."""
    t = Pty(["pattern"])
    window = find_window()
    subprocess.run(["xdotool", "windowsize", "--sync", str(window), "1000", "500"], timeout=10)
    rgb = b""

    def pixel_is(x, y, colour):
        i = (y * 1000 + x) * 3
        return len(rgb) == 1000 * 500 * 3 and max(abs(a - b) for a, b in zip(rgb[i:i + 3], colour)) <= tolerance

    # The picture is 666 x 500 in the middle: black bars of 167 at the sides.
    def letterboxed():
        nonlocal rgb
        rgb = subprocess.run(f"import -window {window} -depth 8 rgb:-", shell=True, capture_output=True,
                             timeout=20).stdout
        return pixel_is(180, 20, pattern_colour(1)) and pixel_is(820, 480, pattern_colour(40))
    wait_until(letterboxed)
    check(screen + "letterbox bars", pixel_is(100, 250, (0, 0, 0)) and pixel_is(900, 250, (0, 0, 0)))
    check(screen + "letterbox picture", pixel_is(180, 20, pattern_colour(1)) and pixel_is(820, 480, pattern_colour(40))
          and pixel_is(541, 250, pattern_colour(21)))
    end_with_escape(t, window)
    t.close()


def small_screen_cases():
    # On a screen smaller than 960 x 720 the window is the largest 4:3 that fits.
    t = Pty(["pattern"])
    window = find_window()
    shows_pattern(window)
    check("size on a small screen", window_size(window) == (800, 600), str(window_size(window)))
    end_with_escape(t, window)
    t.close()


def depth16_cases():
    # A display of 16 bits a pixel shows the pattern, in its coarser colours.
    t = Pty(["pattern"])
    window = find_window()
    wrong = pattern_wrong(shows_pattern(window, 8) if window else None, 8)
    check("16 bits a pixel: screenshot shows the pattern", not wrong, f"blocks {wrong[:5]}")
    code = end_with_escape(t, window) if window else t.finish()
    check("16 bits a pixel: exit", code == 0, f"code {code} {t.out[-80:]!r}")
    t.close()
    letterbox_case("16 bits a pixel: ", 8)


def german_xkb_tree(folder):
    """An XKB tree in folder whose default layout (us) is the German one.

    Xvfb starts with the layout us, and a layout loaded later (setxkbmap de,
    or xkbcomp of a German keymap into the server) is accepted but undone at
    once: the server compiles its default keymap again (strace shows a
    second xkbcomp run, of qwerty). So the server starts with this tree
    (-xkbdir): the system's, with symbols/us the German symbols."""
    system = "/usr/share/X11/xkb"
    for name in os.listdir(system):
        if name != "symbols":
            os.symlink(os.path.join(system, name), os.path.join(folder, name))
    os.mkdir(os.path.join(folder, "symbols"))
    for name in os.listdir(os.path.join(system, "symbols")):
        source = os.path.join(system, "symbols", "de" if name == "us" else name)
        os.symlink(source, os.path.join(folder, "symbols", name))


def press_keycode(keycode):
    """A key pressed and released at its place (an X keycode), as the keyboard sends it."""
    xtst, x11 = ctypes.CDLL("libXtst.so.6"), ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    for down in (1, 0):
        xtst.XTestFakeKeyEvent(display, keycode, down, 0)
        x11.XFlush(display)
        time.sleep(0.05)
    x11.XCloseDisplay(display)


def german_cases():
    # The window's keys on a German keyboard: port 60h gets the key's place,
    # the BIOS's buffer the character the layout types with it. The key
    # labelled Y sits where the US keyboard has Z (X keycode 52, scan code
    # 2Ch), the one labelled Z where the US Y is (keycode 29, 15h), and
    # the German sharp s where the US minus is (keycode 20, 0Ch; code page
    # 437's E1h).
    env = dict(os.environ, VGA_CONSOLE="window")
    for keycode, expect in ((52, b"key 2C79 port 2C"), (29, b"key 157A port 15"), (20, b"key 0CE1 port 0C")):
        t = Pty(["readkey"], env=env)
        window = find_window()
        ready = window is not None and t.read_until(b"ready")
        if ready:
            subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], timeout=10)
            press_keycode(keycode)
            t.read_until(expect)
        check(f"German keyboard, keycode {keycode}: {expect.decode()}", ready and expect in t.out, repr(t.out))
        if window is not None:
            press_keycode(36)  # Return ends the window's hold
        t.finish()
        t.close()


def program_cases(programs):
    # Without a display a program does not start: one line on standard error,
    # exit code 1, nothing on standard output, no file left behind. A display
    # of 8 bits a pixel, which cannot show the picture, is none.
    displays = [("without a display", [], no_display_env(), "DISPLAY"),
                ("with SDL_VIDEODRIVER set but empty", [], dict(no_display_env(), SDL_VIDEODRIVER=""), "DISPLAY")]
    if shutil.which("xvfb-run"):
        displays.append(("on 8 bits a pixel", ["xvfb-run", "-a", "-s", "-screen 0 640x480x8"], None, "15 bits"))
    for program in programs:
        for what, before, env, why in displays:
            with tempfile.TemporaryDirectory() as folder:
                p = subprocess.run(before + [program], cwd=folder, env=env, input=b"y", capture_output=True,
                                   timeout=30)
                name = f"{os.path.basename(program)} {what}"
                err = p.stderr.decode(errors="replace")
                check(name, p.returncode == 1 and p.stdout == b"" and err.count("\n") == 1 and why in err,
                      f"code {p.returncode} out {p.stdout[:40]!r} err {err!r}")
                check(name + ": no file", os.listdir(folder) == [], str(os.listdir(folder)))


# ---------------------------------------------------------------------------
# The window as the console: text mode read back from the window's pixels.
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def font_glyphs():
    """The 9 x 16 font's glyphs as text mode draws them (its 8 x 16 bytes),
    each as one 128-bit number, taken from the machine's font file."""
    with open(os.path.join(SOURCE, "machine", "glyphs8x16.cpp")) as source:
        rows = [line for line in source if line.lstrip().startswith("{0x")]
    glyphs = []
    for line in rows:
        value = 0
        for byte in line.split("}")[0].strip(" {").split(","):
            value = value << 8 | int(byte, 16)
        glyphs.append(value)
    return glyphs


GLYPHS = []
# Printable ASCII first: of glyphs that look alike (blank ones), the text's.
GLYPH_ORDER = list(range(0x20, 0x7F)) + [c for c in range(256) if not 0x20 <= c < 0x7F]


def glyph_char(code):
    if code >= 0x20:
        return "⌂" if code == 0x7F else bytes([code]).decode("cp437")
    return {0x10: "►", 0x11: "◄", 0x01: "☺"}.get(code, "?")


def window_rgb(window):
    size = window_size(window)
    if not size:
        return None, b""
    rgb = subprocess.run(f"import -window {window} -depth 8 rgb:-", shell=True, capture_output=True,
                         timeout=20).stdout
    return (size, rgb) if len(rgb) == size[0] * size[1] * 3 else (None, b"")


def screen_rows(window):
    """The 25 rows of text the window shows: each cell's dots sampled at
    their centres in the 4:3 letterbox, split into foreground and background
    by brightness and matched to the glyph of the font that differs least."""
    if not GLYPHS:
        GLYPHS.extend(font_glyphs())
    size, rgb = window_rgb(window)
    if not rgb:
        return []
    width, height = size
    box_w, box_h = (height * 4 // 3, height) if width * 3 > height * 4 else (width, width * 3 // 4)
    x0, y0 = (width - box_w) // 2, (height - box_h) // 2
    xs = [x0 + int((x + 0.5) * box_w / 720) for x in range(720)]
    ys = [y0 + int((y + 0.5) * box_h / 400) for y in range(400)]

    def level(x, y):
        i = (ys[y] * width + xs[x]) * 3
        return rgb[i] + rgb[i + 1] + rgb[i + 2]
    rows = []
    for row in range(25):
        text = ""
        for column in range(80):
            levels = [level(column * 9 + x, row * 16 + y) for y in range(16) for x in range(8)]
            low, high = min(levels), max(levels)
            if high - low < 60:
                text += " "
                continue
            bits = 0
            for v in levels:
                bits = bits << 1 | (v * 2 > low + high)
            code = min(GLYPH_ORDER, key=lambda c: (GLYPHS[c] ^ bits).bit_count())
            text += glyph_char(code)
        rows.append(text.rstrip())
    return rows


def shows_rows(window, wanted, seconds=60.0):
    """Waits until every text of wanted is a row of the window (leading
    spaces aside); returns the rows last read."""
    rows = []

    def shown():
        nonlocal rows
        rows = [r.strip() for r in screen_rows(window)]
        return all(w.strip() in rows for w in wanted)
    wait_until(shown, seconds)
    return rows


def lit_share(window):
    """The share of the window's pixels that are not black: text mode's
    screens are mostly black, the show's picture is not."""
    _, rgb = window_rgb(window)
    samples = range(0, len(rgb) - 2, 3 * 7)
    return sum(rgb[i] + rgb[i + 1] + rgb[i + 2] > 48 for i in samples) / max(len(samples), 1)


def page_texts():
    """The closing page's texts: its first heading, and the lines written
    after its last wait (on the last screen, which the window keeps)."""
    with open(os.path.join(SOURCE, "tests", "closing", "page.txt")) as page:
        lines = [line.rstrip("\n") for line in page if not line.startswith("#")]
    last_wait = max(i for i, line in enumerate(lines) if line == "wait")
    first_heading = next(line.split("|")[1] for line in lines if line.startswith("heading"))
    return first_heading, [line.split("|")[1] for line in lines[last_wait:] if "|" in line]


class Launched:
    """A program started as a launcher would: its own session, no terminal,
    standard input from /dev/null, standard output and error to a log; in
    a folder of its own, so that what it leaves behind shows. launcher, when
    given, runs the program (wine); env, more of its environment (SDL's
    dummy sound driver unless it names another)."""

    def __init__(self, program, name, files=(), console=None, stdin=subprocess.DEVNULL, launcher=(), env=None):
        self.folder = tempfile.mkdtemp()
        for f in files:
            shutil.copy(f, self.folder)
        self.files = sorted(os.listdir(self.folder))
        self.log = tempfile.TemporaryFile()
        env = {**os.environ, "SDL_AUDIODRIVER": "dummy", **(env or {})}
        if console:
            env["VGA_CONSOLE"] = console
        self.proc = subprocess.Popen(list(launcher) + [program], stdin=stdin, stdout=self.log,
                                     stderr=subprocess.STDOUT, cwd=self.folder, start_new_session=True, env=env)
        self.window = find_window(30, name)

    def key(self, *keys):
        if not self.window:
            return
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)], timeout=10)
        subprocess.run(["xdotool", "key", "--delay", "50"] + list(keys), timeout=10)

    def holds(self):
        """Waits until the window's title says the program has ended."""
        def title():
            p = subprocess.run(["xdotool", "getwindowname", str(self.window)], capture_output=True, text=True,
                               timeout=10)
            return "(ended" in p.stdout
        return self.window and wait_until(title, 30)

    def output(self):
        self.log.seek(0)
        return self.log.read()

    def ended(self, seconds=60.0):
        return wait_until(lambda: self.proc.poll() is not None, seconds)

    def finish(self):
        if not self.ended():
            self.proc.kill()
            self.proc.wait()
            return "hung"
        return self.proc.returncode

    def left_behind(self):
        left = sorted(os.listdir(self.folder))
        shutil.rmtree(self.folder)
        return [f for f in left if f not in self.files]


def through_the_intro(run, first_heading, last_texts, in_show=lambda: None):
    """The intro in its window as a person goes through it: the question, Y,
    the show (in_show checks more of it), Space, the closing page to its
    last screen."""
    rows = shows_rows(run.window, ["Sound Blaster (Y/N)"])
    check("intro: the question in the window", "Sound Blaster (Y/N)" in rows, repr(rows[:3]))
    run.key("y")
    shown = wait_until(lambda: lit_share(run.window) > 0.5, 30)
    check("intro: Y typed into the window starts the show", shown, repr(screen_rows(run.window)[:3]))
    in_show()
    run.key("space")
    rows = shows_rows(run.window, [first_heading])
    check("intro: Space, then the closing page", first_heading.strip() in rows, repr(rows))
    rows = shows_rows(run.window, last_texts)
    check("intro: the closing page's last screen", all(t.strip() in rows for t in last_texts), repr(rows))


def console_cases(intro, flicplay):
    os.environ.pop("WAYLAND_DISPLAY", None)
    first_heading, last_texts = page_texts()

    # The intro without a terminal: the question in the window, answered
    # there; the show; the closing page; its last screen kept until a key.
    run = Launched(intro, "intro")
    check("intro: the window opens at start", run.window is not None)
    if run.window is None:
        run.finish()
        return
    through_the_intro(run, first_heading, last_texts)
    # The program has ended: the window keeps its last screen.
    held = run.holds()
    rows = [r.strip() for r in screen_rows(run.window)]
    check("intro: the last screen held", held and run.proc.poll() is None and all(t.strip() in rows for t in last_texts),
          repr(rows))
    run.key("space")
    code = run.finish()
    out = run.output()
    check("intro: a key ends the hold", code == 0, f"code {code} {out[-200:]!r}")
    check("intro: the console as a log", b"Sound Blaster (Y/N)" in out and b"Tharnquist" in out, repr(out[:80]))
    check("intro: no file left", run.left_behind() == [])

    # VGA_CONSOLE=terminal without a terminal: today's way, the question
    # answered from standard input, the window only for the show, no hold.
    with tempfile.TemporaryFile() as answer:
        answer.write(b"n")
        answer.seek(0)
        run = Launched(intro, "intro", console="terminal", stdin=answer)
    check("VGA_CONSOLE=terminal: the window opens for the show", run.window is not None)
    run.key("Escape")
    code = run.finish()
    check("VGA_CONSOLE=terminal: the closing page to standard output, no hold",
          code == 0 and b"Tharnquist" in run.output(), f"code {code} {run.output()[-300:]!r}")
    run.left_behind()

    # flicplay without a terminal: its frames in the window; the exit line
    # of a file cut short in its header (written in mode 13h), kept in text
    # mode until a click.
    animation = os.path.join(os.path.dirname(flicplay), "keldnfo.000")
    run = Launched(flicplay, "flicplay", [animation])
    shown = wait_until(lambda: lit_share(run.window) > 0.05, 30) if run.window else False
    check("flicplay: frames in the window", shown)
    run.key("Escape")
    check("flicplay: Escape ends it, its window held", run.holds())
    run.key("Escape")
    check("flicplay: a key ends the hold", run.finish() == 0 and run.left_behind() == [])
    with tempfile.TemporaryDirectory() as folder:
        cut = os.path.join(folder, "keldnfo.000")
        with open(animation, "rb") as whole, open(cut, "wb") as part:
            part.write(whole.read()[:127])
        run = Launched(flicplay, "flicplay", [cut])
    line = "Runtime error 100 at"
    rows = []
    if run.window:
        wait_until(lambda: any(r.startswith(line) for r in screen_rows(run.window)), 30)
        rows = screen_rows(run.window)
    check("flicplay: the exit line in the window", any(r.startswith(line) for r in rows), repr(rows[:3]))
    check("flicplay: the exit line held", run.holds())
    if run.window:
        subprocess.run(["xdotool", "mousemove", "--window", str(run.window), "100", "100", "click", "1"], timeout=10)
    code = run.finish()
    check("flicplay: a click ends the hold", code == 100 and line.encode() in run.output(), f"code {code}")
    check("flicplay: no file left", run.left_behind() == [])


def again_under_xvfb(script, flag, tools, server="-screen 0 1280x1024x24", timeout=400, env=None):
    """The exit code of script run again, with this process's arguments, on
    an X server of its own (xvfb-run) with flag set in its environment, or
    SKIP, saying which, when one of tools is missing."""
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        print(f"skipped: {', '.join(missing)} missing")
        return SKIP
    env = dict(env or os.environ, **{flag: "1"})
    return subprocess.run(["xvfb-run", "-a", "-s", server, sys.executable, script] + sys.argv[1:], env=env,
                          timeout=timeout).returncode


def main():
    global HOSTCHECK
    what, HOSTCHECK = sys.argv[1], sys.argv[2]
    if what == "programs":
        program_cases(sys.argv[2:])
        print("failed" if failures else "passed")
        return 1 if failures else 0
    if what == "console":
        if not os.environ.get("HOST_SMOKE_SCREEN"):
            return again_under_xvfb(__file__, "HOST_SMOKE_SCREEN", SCREEN_TOOLS)
        console_cases(sys.argv[2], sys.argv[3])
        print("failed" if failures else "passed")
        return 1 if failures else 0
    screens = {"window": "1280x1024x24", "small-screen": "800x600x24", "depth16": "1280x1024x16",
               "german": "1280x1024x24"}
    # Windows go to a virtual X server of their own, never to the desktop.
    if what in screens and not os.environ.get("HOST_SMOKE_SCREEN"):
        missing = [t for t in SCREEN_TOOLS if not shutil.which(t)]
        if missing:
            print(f"skipped: {', '.join(missing)} missing")
            return SKIP
        codes = []
        parts = ["window", "small-screen", "depth16", "german"] if what == "window" else [what]
        with tempfile.TemporaryDirectory() as xkb:
            if "german" in parts:
                german_xkb_tree(xkb)
            for part in parts:
                server = f"-screen 0 {screens[part]}" + (f" -xkbdir {xkb}" if part == "german" else "")
                codes.append(subprocess.run(["xvfb-run", "-a", "-s", server, sys.executable, __file__, part,
                                             HOSTCHECK], env=dict(os.environ, HOST_SMOKE_SCREEN="1"),
                                            timeout=200).returncode)
        return max(codes)
    {"terminal": terminal_cases, "window": window_cases, "small-screen": small_screen_cases,
     "depth16": depth16_cases, "german": german_cases}[what]()
    print("failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
