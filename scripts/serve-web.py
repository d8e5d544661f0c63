#!/usr/bin/env python3
"""Serves the page's folder as a static host does: each file with its type,
compressed with gzip when the browser accepts it (compressed once per version
of the file, kept in memory), 304 to a browser whose copy is as new.
    scripts/serve-web.py FOLDER PORT"""
import datetime
import email.utils
import gzip
import http.server
import io
import os
import re
import sys

COMPRESSED_TYPES = ("text/", "application/javascript", "application/wasm", "application/octet-stream",
                    "image/svg+xml", "application/json")


def accepts_gzip(accept_encoding):
    """Whether an Accept-Encoding value lets gzip through: gzip named with a
    weight above 0, or not named and * so."""
    weights = {}
    for part in accept_encoding.split(","):
        coding, *parameters = part.split(";")
        weight = 1.0
        for parameter in parameters:
            name, _, value = parameter.partition("=")
            if name.strip().lower() == "q":
                try:
                    weight = float(value)
                except ValueError:
                    weight = 0.0
        if coding.strip():
            weights[coding.strip().lower()] = weight
    return weights.get("gzip", weights.get("*", 0.0)) > 0


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # one connection for all of the page's files
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".wasm": "application/wasm", ".000": "application/octet-stream"}
    compressed = {}  # path -> (mtime, size, gzip bytes)

    def send_head(self):
        try:
            return self.send_file_head()
        except ValueError:  # a NUL or a lone surrogate in the path: no file has such a name
            self.send_error(400, "Bad path")
            return None

    def send_file_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        kind = self.guess_type(path)
        if (not accepts_gzip(self.headers.get("Accept-Encoding", "")) or not os.path.isfile(path) or
                not kind.startswith(COMPRESSED_TYPES)):
            return super().send_head()
        stat = os.stat(path)
        if self.copy_is_current(stat.st_mtime):
            self.send_response(304)
            self.send_header("Vary", "Accept-Encoding")
            self.end_headers()
            return None
        cached = self.compressed.get(path)
        if not cached or cached[:2] != (stat.st_mtime, stat.st_size):
            with open(path, "rb") as f:
                cached = (stat.st_mtime, stat.st_size, gzip.compress(f.read(), 9, mtime=0))
            self.compressed[path] = cached
        body = cached[2]
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("Last-Modified", self.date_time_string(stat.st_mtime))
        self.end_headers()
        return io.BytesIO(body)

    def copy_is_current(self, mtime):
        """Whether If-Modified-Since names a time no earlier than mtime, to the
        second, as the plain path judges it."""
        if "If-Modified-Since" not in self.headers or "If-None-Match" in self.headers:
            return False
        try:
            since = email.utils.parsedate_to_datetime(self.headers["If-Modified-Since"])
        except (TypeError, ValueError, IndexError, OverflowError):
            return False
        if since.tzinfo is None:
            since = since.replace(tzinfo=datetime.timezone.utc)
        return int(mtime) <= since.timestamp()


def main():
    if len(sys.argv) != 3:
        print("usage: serve-web.py FOLDER PORT", file=sys.stderr)
        return 2
    folder, port = sys.argv[1], sys.argv[2]
    if not re.fullmatch("[0-9]{1,5}", port) or not 1 <= int(port) <= 65535:
        print(f"serve-web.py: PORT is a number from 1 to 65535, not '{port}'", file=sys.stderr)
        return 1
    if not os.path.isdir(folder):
        print(f"serve-web.py: {folder} is not a folder", file=sys.stderr)
        return 1
    handler = lambda *args: Handler(*args, directory=folder)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), handler)
    except OSError as e:
        print(f"serve-web.py: cannot listen on 127.0.0.1:{port}: {e.strerror}", file=sys.stderr)
        return 1
    with server:
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
