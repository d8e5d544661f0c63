#!/usr/bin/env python3
"""Packs a zip the same way every run: pack.py OUT.zip FOLDER NAME=PATH...

Each PATH goes in as FOLDER/NAME, in the order of the names, with a fixed
time and mode; a .txt file gets CRLF line ends (Notepad's)."""
import os
import sys
import zipfile

TIME = (2000, 1, 1, 0, 0, 0)


def main(out, folder, *entries):
    pairs = sorted(tuple(e.split("=", 1)) for e in entries)
    with zipfile.ZipFile(out + ".part", "w") as z:
        for name, path in pairs:
            with open(path, "rb") as f:
                data = f.read()
            if name.endswith(".txt"):
                data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            info = zipfile.ZipInfo(f"{folder}/{name}", TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data, compresslevel=9)
    os.replace(out + ".part", out)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
