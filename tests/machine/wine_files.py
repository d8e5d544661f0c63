#!/usr/bin/env python3
"""The Windows file layer under Wine, read back from Linux: Wine keeps a
Windows name as its UTF-8 on the Unix disk, so the temporary module's name
("Ωτßα≡.ß°≈" in code page 437) must be those bytes there; nothing may be
left beside the names; a Unix symbolic link at a name is never written
through (Wine shows it as the file it leads to, so a create there replaces
the link, as Windows would refuse it: either way its target stays).

    wine_files.py LAUNCHER... MACHINE_TESTS.EXE
"""
import os
import subprocess
import sys
import tempfile


def main():
    *launcher, exe = sys.argv[1:]
    if not launcher:
        print("usage: wine_files.py LAUNCHER... MACHINE_TESTS.EXE")
        return 2
    with tempfile.TemporaryDirectory(prefix="wine-files-") as folder:
        with open(os.path.join(folder, "target"), "w") as f:
            f.write("precious")
        os.symlink("target", os.path.join(folder, "LINK.TMP"))
        env = dict(os.environ, DOS_FILES_FOLDER="Z:" + folder.replace("/", "\\"))
        run = subprocess.run(launcher + [exe, "--gtest_filter=WineFolder.*"], env=env,
                             capture_output=True, text=True, timeout=120)
        if run.returncode != 0 or "[  PASSED  ] 1 test" not in run.stdout:
            print(run.stdout, run.stderr)
            print("FAIL: the test program's part failed")
            return 1
        failures = []

        def check(ok, what):
            print(("ok: " if ok else "FAIL: ") + what)
            if not ok:
                failures.append(what)

        module = "Ωτßα≡.ß°≈".encode()
        names = set(os.listdir(folder.encode()))
        check(names == {b"target", b"LINK.TMP", module},
              "the names on the disk are the module's UTF-8, LINK.TMP and target, nothing beside: %r" % names)
        with open(os.path.join(folder.encode(), module), "rb") as f:
            check(f.read() == b"module", "the module's file holds what was written")
        with open(os.path.join(folder, "target")) as f:
            check(f.read() == "precious", "the link's target was not written")
        link = os.path.join(folder, "LINK.TMP")
        if not os.path.islink(link):
            with open(link) as f:
                check(f.read() == "module", "LINK.TMP, the link replaced, is the new file")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
