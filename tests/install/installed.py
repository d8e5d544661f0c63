#!/usr/bin/env python3
"""The installed release, checked as a packager and a user would: the build
installed into a temporary prefix (cmake --install), never rebuilt.

  installed.py tree BUILD VERSION RECORD     the files against the table, the
      manual pages (man --warnings), the icons' sizes, desktop-file-validate,
      appstreamcli validate, the tools' --version, and the menu's launcher
  installed.py package BUILD VERSION RECORD  the installed tree packaged with
      the build's CPack settings, and lintian on it
  installed.py menu BUILD VERSION RECORD     each menu entry's command run as
      a desktop runs it, under Xvfb: the program's window, its private folder

RECORD is 1 when the build has the recorder. Skips (exit 77), saying so, when
a checker is missing.
"""
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# The window is read as tests/host/smoke.py reads it (no bytecode left in the tree).
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
import smoke  # noqa: E402

SKIP = 77
failures = []


def check(name, condition, detail=""):
    print(("ok    " if condition else "FAIL  ") + name + ("" if condition else f": {detail}"))
    if not condition:
        failures.append(name)


def missing(*tools):
    gone = [t for t in tools if not shutil.which(t)]
    if gone:
        print(f"skipped: {', '.join(gone)} not installed (scripts/install-deps.sh --tests installs them)")
    return gone


PROGRAMS = ["intro", "flicplay"]
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
METAINFO = "share/metainfo/org.example.zynthra.{}.metainfo.xml"


def tools(record):
    return ["fli2png", "fli_encode"] + (["record"] if record else [])


def layout(record):
    """Every file the install makes, relative to the prefix."""
    files = {f"bin/zynthra-{n}" for n in PROGRAMS + tools(record)}
    files |= {"libexec/zynthra-vga/launch", "share/zynthra-vga/keldnfo.000"}
    files |= {f"share/man/man6/zynthra-{n}.6.gz" for n in PROGRAMS}
    files |= {f"share/man/man1/zynthra-{n}.1.gz" for n in tools(record)}
    for n in PROGRAMS:
        files |= {f"share/applications/zynthra-{n}.desktop", METAINFO.format(n)}
        files |= {f"share/icons/hicolor/{s}x{s}/apps/zynthra-{n}.png" for s in ICON_SIZES}
    files |= {f"share/doc/zynthra-vga/{n}" for n in ("copyright", "changelog.gz", "README.md")}
    return files


def files_under(root):
    return {os.path.relpath(os.path.join(d, f), root) for d, _, names in os.walk(root) for f in names}


def install(build, prefix, destdir=None):
    env = dict(os.environ, DESTDIR=destdir) if destdir else None
    p = subprocess.run(["cmake", "--install", build, "--prefix", prefix, "--strip"], capture_output=True,
                       text=True, env=env, timeout=120)
    if p.returncode != 0:
        sys.exit(f"cmake --install failed:\n{p.stdout}{p.stderr}")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(26)
    width, height = struct.unpack(">II", head[16:24])
    return width, height, head[25]  # colour type 6: RGBA


def png_rows(path):
    """The pixels of an 8-bit RGB or RGBA PNG (as the build writes them),
    rows of bytes, and the bytes a pixel."""
    with open(path, "rb") as f:
        data = f.read()
    width, height, colour = png_size(path)
    bpp = {2: 3, 6: 4}[colour]
    chunks, at = b"", 8
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            chunks += data[at + 8:at + 8 + size]
        at += 12 + size
    raw, stride, rows = zlib.decompress(chunks), width * bpp, []
    previous = bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = previous[i], previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return rows, bpp


def png_rgba(path):
    rows, bpp = png_rows(path)
    assert bpp == 4, path
    return rows


def alpha(rows, x, y):
    return rows[y][x * 4 + 3]


def lit_share(rows):
    """The share of pixels that are not black."""
    pixels = [row[i:i + 3] for row in rows for i in range(0, len(row), 4)]
    return sum(sum(p) > 48 for p in pixels) / len(pixels)


def desktop_entry(path):
    with open(path, encoding="utf-8") as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


# ---------------------------------------------------------------------------
def tree_cases(build, version, record):
    with tempfile.TemporaryDirectory() as work:
        prefix = os.path.join(work, "prefix")
        install(build, prefix)
        expected = layout(record)
        found = files_under(prefix)
        check("the install makes exactly the files of the table", found == expected,
              f"missing {sorted(expected - found)}, not in the table {sorted(found - expected)}")
        commands = [f"bin/zynthra-{n}" for n in PROGRAMS + tools(record)] + ["libexec/zynthra-vga/launch"]
        check("commands are executable by everyone, other files are not",
              all(os.stat(os.path.join(prefix, f)).st_mode & 0o777 == (0o755 if f in commands else 0o644)
                  for f in found),
              {f: oct(os.stat(os.path.join(prefix, f)).st_mode & 0o777) for f in found})
        man_cases(prefix, record)
        icon_cases(prefix)
        entry_cases(prefix)
        metainfo_cases(prefix)
        icon_source_cases(build, prefix)
        screenshot_cases(build)
        for n in tools(record):
            p = subprocess.run([os.path.join(prefix, "bin", f"zynthra-{n}"), "--version"], capture_output=True,
                               text=True, timeout=30)
            check(f"zynthra-{n} --version", p.returncode == 0 and p.stdout == f"{n} (zynthra-vga) {version}\n",
                  f"code {p.returncode} out {p.stdout!r}")
        if record:
            # Installed, the recorder's default animation is the installed one.
            video = os.path.join(work, "flicplay.mkv")
            p = subprocess.run([os.path.join(prefix, "bin/zynthra-record"), "flicplay", video, "--seconds", "0.5",
                                "--scale", "1", "--quiet"], capture_output=True, text=True, timeout=120)
            check("zynthra-record flicplay plays the installed keldnfo.000 by default",
                  p.returncode == 0 and os.path.getsize(video) > 0, p.stderr)
        launcher_cases(prefix)


def man_cases(prefix, record):
    pages = [(n, 6) for n in PROGRAMS] + [(n, 1) for n in tools(record)]
    for name, section in pages:
        page = os.path.join(prefix, f"share/man/man{section}/zynthra-{name}.{section}.gz")
        p = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                           env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="", LANG="C.UTF-8"),
                           timeout=60)
        check(f"man page zynthra-{name}({section}) without a warning", p.returncode == 0 and p.stderr == "",
              p.stderr)
        text = re.sub(r"\s+", " ", p.stdout)
        check(f"man page zynthra-{name}({section}) names its command and has the sections",
              f"NAME zynthra-{name} - " in text and all(s in text for s in ("SYNOPSIS", "EXIT STATUS", "EXAMPLES")),
              text[:200])


def icon_cases(prefix):
    for n in PROGRAMS:
        sizes = [png_size(os.path.join(prefix, f"share/icons/hicolor/{s}x{s}/apps/zynthra-{n}.png"))
                 for s in ICON_SIZES]
        check(f"zynthra-{n}'s icons are RGBA PNGs of their folders' sizes",
              sizes == [(s, s, 6) for s in ICON_SIZES], sizes)
    # The intro's emblem stands on a clear background; flicplay's Z fills its square.
    for n, corners in (("intro", 0), ("flicplay", 255)):
        rows = png_rgba(os.path.join(prefix, f"share/icons/hicolor/48x48/apps/zynthra-{n}.png"))
        check(f"zynthra-{n}'s icon: " + ("clear corners" if corners == 0 else "opaque corners") + ", opaque middle",
              all(alpha(rows, x, y) == corners for x in (0, 47) for y in (0, 47)) and alpha(rows, 24, 24) == 255,
              [alpha(rows, x, y) for x, y in ((0, 0), (47, 47), (24, 24))])


def icon_source_cases(build, prefix):
    """The intro's 64 px icon is its rectangle of the picture (64 x 64 at
    (128, 66), in the 3 x preview 192 x 192) at one pixel for each of the
    picture's: each is the colour of its 3 x 3 block, black made clear."""
    preview, _ = png_rows(os.path.join(build, "tools", "picture", "picture_preview.png"))
    icon = png_rgba(os.path.join(prefix, "share/icons/hicolor/64x64/apps/zynthra-intro.png"))
    wrong = []
    for y in range(64):
        for x in range(64):
            rgb = tuple(preview[(66 + y) * 3 + 1][((128 + x) * 3 + 1) * 3:((128 + x) * 3 + 1) * 3 + 3])
            want = (0, 0, 0, 0) if rgb == (0, 0, 0) else rgb + (255,)
            if tuple(icon[y][x * 4:x * 4 + 4]) != want:
                wrong.append((x, y))
    check("zynthra-intro's 64 px icon is the picture's emblem, pixel for pixel", not wrong, wrong[:5])


def screenshot_cases(build):
    """The metainfo's screenshots, made by the build: each program's picture at 4:3."""
    for n in PROGRAMS:
        path = os.path.join(build, "dist", "screenshots", f"{n}.png")
        size = png_size(path)
        share = lit_share(png_rgba(path)) if size == (1280, 960, 6) else 0
        check(f"the screenshot of {n}: 1280 x 960, the program's picture", size == (1280, 960, 6) and share > 0.5,
              f"{size} lit {share:.2f}")


def entry_cases(prefix):
    for n in PROGRAMS:
        path = os.path.join(prefix, f"share/applications/zynthra-{n}.desktop")
        p = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True, timeout=30)
        check(f"desktop-file-validate zynthra-{n}.desktop", p.returncode == 0 and p.stdout == "", p.stdout)
        entry = desktop_entry(path)
        launcher = os.path.join(prefix, "libexec/zynthra-vga/launch")
        check(f"zynthra-{n}.desktop runs the installed launcher with its program, from no terminal",
              entry.get("Exec") == f"{launcher} {n}" and entry.get("Terminal") == "false",
              entry.get("Exec"))
        check(f"zynthra-{n}.desktop has its icon, categories and keywords",
              entry.get("Icon") == f"zynthra-{n}" and entry.get("Categories") and entry.get("Keywords"), entry)


def metainfo_cases(prefix):
    for n in PROGRAMS:
        path = os.path.join(prefix, METAINFO.format(n))
        p = subprocess.run(["appstreamcli", "validate", "--no-net", "--no-color", path], capture_output=True,
                           text=True, timeout=60)
        check(f"appstreamcli validate {os.path.basename(path)}", p.returncode == 0, p.stdout + p.stderr)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        check(f"{os.path.basename(path)} names the menu entry and the command, with a screenshot and a rating",
              f'<launchable type="desktop-id">zynthra-{n}.desktop</launchable>' in text
              and f"<binary>zynthra-{n}</binary>" in text and "<screenshot " in text
              and '<content_rating type="oars-1.1"' in text, text[:300])


# ---------------------------------------------------------------------------
# The launcher, with each program replaced by a stand-in that tells where it
# ran and what it found there.
STAND_IN = """#!/bin/sh
pwd >"$REPORT"
ls -l >>"$REPORT"
[ -f keldnfo.000 ] && cmp keldnfo.000 "$BUNDLED" && [ "$(stat -c %a keldnfo.000)" = 644 ] &&
    echo written >>keldnfo.000 && echo "copy writable" >>"$REPORT"
: >"$(pwd)/temporary file"
[ -n "${SLEEP-}" ] && { echo started >>"$REPORT"; exec sleep "$SLEEP"; }
exit 7
"""


def launcher_cases(prefix):
    launcher = os.path.join(prefix, "libexec/zynthra-vga/launch")
    for n in PROGRAMS:
        with open(os.path.join(prefix, f"bin/zynthra-{n}"), "w") as f:
            f.write(STAND_IN)
    with tempfile.TemporaryDirectory() as work:
        home, tmp, report = (os.path.join(work, d) for d in ("home", "tmp", "report"))
        os.mkdir(home)
        os.mkdir(tmp)
        bundled = os.path.join(prefix, "share/zynthra-vga/keldnfo.000")
        os.chmod(bundled, 0o444)  # as a system's copy may be: the copy is made writable all the same
        env = dict(os.environ, HOME=home, TMPDIR=tmp, REPORT=report, BUNDLED=bundled)
        for n in PROGRAMS:
            p = subprocess.run([launcher, n], cwd=home, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=30)
            with open(report) as f:
                lines = f.read().splitlines()
            ran_in = lines[0] if lines else ""
            check(f"launch {n}: the program runs in a fresh folder under TMPDIR, its exit status passed on",
                  p.returncode == 7 and os.path.dirname(ran_in) == tmp
                  and os.path.basename(ran_in).startswith(f"zynthra-{n}."), f"code {p.returncode} {lines}")
            check(f"launch {n}: the folder is gone afterwards and the home folder untouched",
                  os.listdir(tmp) == [] and os.listdir(home) == [], f"{os.listdir(tmp)} {os.listdir(home)}")
            check(f"launch {n}: " + ("a writable copy of the bundled keldnfo.000" if n == "flicplay"
                                     else "nothing else in the folder"),
                  ("copy writable" in lines) == (n == "flicplay") and (n == "flicplay" or lines[1] == "total 0"),
                  lines)
        # A stop signal to the launcher's group (as a session's end sends):
        # the program ends, then the folder goes and the status says so.
        proc = subprocess.Popen([launcher, "intro"], cwd=home, env=dict(env, SLEEP="60"), stdin=subprocess.DEVNULL,
                                start_new_session=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not (os.path.exists(report) and "started" in open(report).read()):
            time.sleep(0.05)
        os.killpg(proc.pid, signal.SIGTERM)
        code = proc.wait(timeout=20)
        check("launch: a SIGTERM to its group ends it with status 143, the folder removed",
              code == 143 and os.listdir(tmp) == [], f"code {code} left {os.listdir(tmp)}")
        p = subprocess.run([launcher, "nothing"], env=env, capture_output=True, text=True, timeout=30)
        check("launch: another name is a usage error", p.returncode == 2 and "usage" in p.stderr and
              os.listdir(tmp) == [], p.stderr)


# ---------------------------------------------------------------------------
def package_cases(build, version, record):
    with tempfile.TemporaryDirectory() as work:
        staged = os.path.join(work, "staged")
        install(build, "/usr", destdir=staged)
        # The staged tree packaged as scripts/package.sh packages the install,
        # with the build's own CPack settings.
        out = os.path.join(work, "out")
        p = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out,
                            "-D", "CPACK_INSTALL_CMAKE_PROJECTS=",
                            "-D", f"CPACK_INSTALLED_DIRECTORIES={staged}/usr;usr"],
                           capture_output=True, text=True, timeout=300)
        debs = [f for f in os.listdir(out) if f.endswith(".deb")] if os.path.isdir(out) else []
        check("cpack makes one .deb", p.returncode == 0 and len(debs) == 1, p.stdout + p.stderr)
        if not debs:
            return
        deb = os.path.join(out, debs[0])
        listing = subprocess.run(["dpkg-deb", "--contents", deb], capture_output=True, text=True, timeout=60).stdout
        files = {line.split()[5][len("./usr/"):] for line in listing.splitlines() if not line.startswith("d")}
        expected = layout(record)
        check("the package holds exactly the files of the table under /usr", files == expected,
              f"missing {sorted(expected - files)}, not in the table {sorted(files - expected)}")
        fields = {f: subprocess.run(["dpkg-deb", "--field", deb, f], capture_output=True, text=True,
                                    timeout=60).stdout.strip() for f in ("Package", "Version", "Depends")}
        check("the package's name, version and shared-library dependencies",
              fields["Package"] == "zynthra-vga" and fields["Version"] == version
              and all(lib in fields["Depends"] for lib in ("libsdl2-2.0-0", "libxmp4", "libpng16-16", "libc6")),
              fields)
        # The package has no warning either: a new one is a fault, or a reason to write down.
        p = subprocess.run(["lintian", "--fail-on", "error,warning", deb], capture_output=True, text=True,
                           timeout=300)
        tags = [line for line in p.stdout.splitlines() if re.match(r"[EWIPX]: ", line)]
        print("lintian: " + ("; ".join(tags) if tags else "no tag"))
        check("lintian reports no error and no warning",
              p.returncode == 0 and not any(t[0] in "EW" for t in tags), p.stdout + p.stderr)


# ---------------------------------------------------------------------------
# The menu entries run as a desktop runs them: the Exec line in a session of
# its own, no terminal, standard input from /dev/null.


class FromMenu:
    def __init__(self, prefix, program, home, tmp):
        entry = desktop_entry(os.path.join(prefix, f"share/applications/zynthra-{program}.desktop"))
        self.log = tempfile.TemporaryFile()
        # The graphics libraries' caches (Mesa's shaders) go to XDG_CACHE_HOME,
        # elsewhere: the home folder shows only what the program leaves there.
        self.proc = subprocess.Popen(shlex.split(entry["Exec"]), stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, cwd=home, start_new_session=True,
                                     env=dict(os.environ, HOME=home, TMPDIR=tmp, SDL_AUDIODRIVER="dummy",
                                              XDG_CACHE_HOME=os.path.join(tmp, "..", "cache")))
        self.window = smoke.find_window(seconds=30, name=program)

    def key(self, *keys):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)], timeout=10)
        subprocess.run(["xdotool", "key", "--delay", "50"] + list(keys), timeout=10)

    def holds(self):
        """Waits until the window's title says the program has ended and the window keeps its last screen."""
        def title():
            return "(ended" in subprocess.run(["xdotool", "getwindowname", str(self.window)], capture_output=True,
                                              text=True, timeout=10).stdout
        return smoke.wait_until(title, 30)

    def finish(self):
        if not smoke.wait_until(lambda: self.proc.poll() is not None, 30):
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
            return "hung"
        return self.proc.returncode


def private_folder(tmp, program):
    """The one folder the launcher made in TMPDIR for program, or None."""
    folders = [f for f in os.listdir(tmp) if f.startswith(f"zynthra-{program}.")]
    return os.path.join(tmp, folders[0]) if len(folders) == 1 else None


def from_menu_cases(build):
    with tempfile.TemporaryDirectory() as work:
        prefix = os.path.join(work, "prefix")
        install(build, prefix)
        menu_cases(prefix, work)


def menu_cases(prefix, work):
    """The two menu entries installed under prefix, run with a home folder
    and a TMPDIR of their own in work."""
    os.environ.pop("WAYLAND_DISPLAY", None)
    home, tmp = (os.path.join(work, d) for d in ("home", "tmp"))
    os.mkdir(home)
    os.mkdir(tmp)
    first_heading, last_texts = smoke.page_texts()

    run = FromMenu(prefix, "intro", home, tmp)
    check("intro from the menu: its window opens", run.window is not None)
    if run.window:
        rows = smoke.shows_rows(run.window, ["Sound Blaster (Y/N)"])
        check("intro from the menu: the question in the window", "Sound Blaster (Y/N)" in rows, repr(rows[:3]))
        # The question waits while the music's temporary file is there.
        folder = private_folder(tmp, "intro")
        check("intro from the menu: its temporary file in a private folder, not in the home folder",
              folder and os.listdir(folder) == ["Ωτßα≡.ß°≈"] and os.listdir(home) == [],
              f"{os.listdir(tmp)} {folder and os.listdir(folder)} home {os.listdir(home)}")
        run.key("y")
        run.key("space")
        rows = smoke.shows_rows(run.window, last_texts)
        check("intro from the menu: the closing page's last screen", all(t.strip() in rows for t in last_texts),
              repr(rows))
        check("intro from the menu: the last screen held", run.holds())
        run.key("space")
    code = run.finish()
    check("intro from the menu: ends with 0, its folder removed, nothing in the home folder",
          code == 0 and os.listdir(tmp) == [] and os.listdir(home) == [],
          f"code {code} tmp {os.listdir(tmp)} home {os.listdir(home)}")

    run = FromMenu(prefix, "flicplay", home, tmp)
    shown = smoke.wait_until(lambda: smoke.lit_share(run.window) > 0.05, 30) if run.window else False
    check("flicplay from the menu: the animation's frames in its window", shown)
    folder = private_folder(tmp, "flicplay")
    copy = os.path.join(folder, "keldnfo.000") if folder else ""
    with open(os.path.join(prefix, "share/zynthra-vga/keldnfo.000"), "rb") as f:
        bundled = f.read()
    check("flicplay from the menu: plays a writable copy of the bundled keldnfo.000 in a private folder",
          folder and os.listdir(folder) == ["keldnfo.000"] and os.access(copy, os.W_OK)
          and open(copy, "rb").read() == bundled, f"{os.listdir(tmp)} {folder and os.listdir(folder)}")
    if run.window:
        run.key("Escape")
        check("flicplay from the menu: Escape ends it, the window held", run.holds())
        run.key("Escape")
    code = run.finish()
    check("flicplay from the menu: ends with 0, its folder removed, nothing in the home folder",
          code == 0 and os.listdir(tmp) == [] and os.listdir(home) == [],
          f"code {code} tmp {os.listdir(tmp)} home {os.listdir(home)}")


def main():
    if sys.argv[1] == "system":
        # installed.py system PREFIX: the menu entries of a release installed
        # there (the package on a fresh machine), under the display given.
        with tempfile.TemporaryDirectory() as work:
            menu_cases(sys.argv[2], work)
        print("failed" if failures else "passed")
        return 1 if failures else 0
    what, build, version, record = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "1"
    if what == "menu" and not os.environ.get("INSTALL_MENU_SCREEN"):
        # The windows go to a virtual X server of their own, never to the desktop.
        if missing("xvfb-run", "xdotool", "import"):
            return SKIP
        return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable, __file__]
                              + sys.argv[1:], env=dict(os.environ, INSTALL_MENU_SCREEN="1"),
                              timeout=280).returncode
    if what == "menu":
        from_menu_cases(build)
    elif what == "tree":
        if missing("man", "desktop-file-validate", "appstreamcli"):
            return SKIP
        tree_cases(build, version, record)
    elif what == "package":
        if missing("cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian"):
            return SKIP
        package_cases(build, version, record)
    print("failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
