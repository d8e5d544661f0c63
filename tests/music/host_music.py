#!/usr/bin/env python3
"""The intro's music as a user hears it: the real program on a pseudo-terminal
and a virtual X server, with SDL's disk audio driver recording what the sound
device would have played.

    host_music.py INTRO      (exit 77 without Xvfb and xdotool)

Each run has its own X server and a fresh directory. The checks: the
recording (music in the first 10 s, not silent, not clipped, 8-bit for Y and
a few speaker levels for N, a fade to silence at the end), standard error,
the exit code, and that no file is left behind.
"""
import array
import math
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# The host's smoke tests read /proc as this does (no bytecode left in the tree).
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
import smoke  # noqa: E402

SKIP = 77
RATE = 10000
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")
        print(f"FAIL {name}: {detail}", flush=True)


def asleep(pid):
    """Whether every thread of the process sleeps in a wait (state S in /proc)."""
    states = smoke.thread_states(pid)
    return bool(states) and all(s == "S" for s in states)


def start_x_server():
    """A virtual X server of its own for one run; returns (process, DISPLAY)."""
    r, w = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                              pass_fds=[w], stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    return server, ":" + number.decode().strip()


def press_escape(display):
    env = dict(os.environ, DISPLAY=display)
    windows = subprocess.run(["xdotool", "search", "--sync", "--name", "^intro$"], env=env,
                             capture_output=True, text=True, timeout=20).stdout.split()
    for w in windows[:1]:
        subprocess.run(["xdotool", "windowfocus", "--sync", w], env=env, timeout=10)
        subprocess.run(["xdotool", "key", "Escape"], env=env, timeout=10)
    return bool(windows)


def run_intro(intro, answer, driver, stop_with=None):
    """Answers the question and ends the show with Escape in the window once
    the sound device has played 11 s (the recording's length, whatever the
    machine's load; 11 s of the clock without a device); or signals the intro
    once it has played 2 s after the answer, or at the question when there is
    no answer. Waits for the end and returns
    (exit code, stderr, recording, files left, console output)."""
    work = tempfile.mkdtemp(prefix="music-host-")
    recording = os.path.join(work, "..", os.path.basename(work) + ".raw")
    server, display = start_x_server()
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER=driver, SDL_DISKAUDIOFILE=recording)
    master, slave = pty.openpty()
    proc = subprocess.Popen([intro], stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                            env=env, cwd=work, start_new_session=True)
    out = b""

    def pump(seconds, until=lambda: False):
        """Reads the console for seconds, or until until() holds."""
        nonlocal out
        end = time.time() + seconds
        while time.time() < end and proc.poll() is None and not until():
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    out += os.read(master, 4096)
                except OSError:
                    return

    def played(seconds):
        """Whether the device has played seconds of sound (2 bytes a sample)."""
        return os.path.exists(recording) and os.path.getsize(recording) >= seconds * RATE * 2

    # The answer is typed once the intro waits for it: a key typed before the
    # wait is type-ahead, which answers no whatever the key.
    pump(30, until=lambda: b"Sound Blaster (Y/N)" in out and asleep(proc.pid) and
         (time.sleep(0.03) or asleep(proc.pid)))
    if not answer:
        check("question: the file is there while it waits", len(os.listdir(work)) == 1, str(os.listdir(work)))
        proc.send_signal(stop_with)
    elif stop_with:
        os.write(master, answer)
        pump(60, until=lambda: played(2))
        proc.send_signal(stop_with)
    else:
        os.write(master, answer)
        if driver == "disk":
            pump(90, until=lambda: played(11))
        else:
            pump(11)
        check(f"{answer}/{driver}: window for the key", press_escape(display))
    deadline = time.time() + 90
    while proc.poll() is None and time.time() < deadline:
        pump(0.2)
    if proc.poll() is None:
        proc.kill()
    code = proc.wait()
    server.terminate()
    server.wait()
    err = proc.stderr.read().decode(errors="replace")
    os.close(master)
    os.close(slave)
    samples = array.array("h")
    if os.path.exists(recording):
        with open(recording, "rb") as f:
            samples.frombytes(f.read())
        os.remove(recording)
    left = os.listdir(work)
    shutil.rmtree(work, ignore_errors=True)
    return code, err, samples, left, out


def levels(samples):
    return len(set(samples))


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / max(len(samples), 1)) / 32768


def check_music(name, samples, eight_bit):
    first = samples[:10 * RATE]
    check(f"{name}: 10 s recorded", len(first) == 10 * RATE, f"{len(samples) / RATE:.1f} s")
    for second in range(0, len(first) // RATE):
        part = first[second * RATE:(second + 1) * RATE]
        check(f"{name}: second {second} sounds", rms(part) > 0.03, f"rms {rms(part):.3f}")
    check(f"{name}: not clipped", sum(abs(s) >= 32767 for s in first) == 0)
    if eight_bit:
        check(f"{name}: 8-bit output", all(s % 256 == 0 for s in first) and levels(first) > 48,
              f"{levels(first)} levels")
    else:
        check(f"{name}: speaker levels", 2 < levels(first) <= 16, f"{levels(first)} levels")
    check_fade(name, samples)


def check_fade(name, samples):
    """The recording ends in silence, reached through a ramp of about 20 ms:
    the last sounding samples stay under a straight line down to zero."""
    check(f"{name}: ends in silence", len(samples) > 20 and all(s == 0 for s in samples[-20:]),
          str(list(samples[-20:])))
    end = max((i for i, s in enumerate(samples) if s != 0), default=0)
    over = [k for k in range(1, min(200, end)) if abs(samples[end - k + 1]) > 32768 * k / 200 + 4096]
    check(f"{name}: no click at the stop", not over, f"{len(over)} samples above the ramp")


def cases(intro):
    results = {}
    runs = {
        "Y": (b"y", "disk", None),
        "N": (b"n", "disk", None),
        "no audio": (b"y", "dummy", None),
        "SIGTERM": (b"y", "disk", signal.SIGTERM),
        "SIGTERM at the question": (b"", "disk", signal.SIGTERM),
    }
    threads = [threading.Thread(target=lambda k=k, a=a: results.__setitem__(k, run_intro(intro, *a)))
               for k, a in runs.items()]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    for name, (code, err, samples, left, out) in results.items():
        check(f"{name}: question asked", b"Sound Blaster (Y/N)" in out, repr(out[:80]))
        check(f"{name}: nothing left behind", left == [], str(left))
        if not name.startswith("SIGTERM"):
            check(f"{name}: exit code 0", code == 0, str(code))
    check_music("Y", results["Y"][2], eight_bit=True)
    check_music("N", results["N"][2], eight_bit=False)
    code, err, samples, _, out = results["no audio"]
    lines = [l for l in err.splitlines() if l.strip()]
    check("no audio: one line on standard error", len(lines) == 1 and "audio" in lines[0], repr(err))
    check("no audio: nothing recorded", len(samples) == 0, f"{len(samples)} samples")
    check("no audio: the show and the closing page ran", len(out) > 1000, f"{len(out)} bytes")
    code, err, samples, _, _ = results["SIGTERM"]
    check("SIGTERM: ended", code != 0 or len(samples) < 10 * RATE, str(code))
    check_fade("SIGTERM", samples)


def main():
    intro = os.path.abspath(sys.argv[1])
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        print("skipped: Xvfb or xdotool is missing")
        return SKIP
    cases(intro)
    print("failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
