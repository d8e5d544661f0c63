#!/usr/bin/env python3
"""Serves the page's folder as a static host does: each file with its type,
compressed with gzip when the browser accepts it (compressed once per version
of the file, kept in memory).
    scripts/serve-web.py FOLDER PORT"""
import gzip
import http.server
import io
import os
import sys

COMPRESSED_TYPES = ("text/", "application/javascript", "application/wasm", "application/octet-stream",
                    "image/svg+xml", "application/json")


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # one connection for all of the page's files
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".wasm": "application/wasm", ".000": "application/octet-stream"}
    compressed = {}  # path -> (mtime, size, gzip bytes)

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        accepts = "gzip" in self.headers.get("Accept-Encoding", "")
        kind = self.guess_type(path)
        if not accepts or not os.path.isfile(path) or not kind.startswith(COMPRESSED_TYPES):
            return super().send_head()
        stat = os.stat(path)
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


def main():
    if len(sys.argv) != 3:
        print("usage: serve-web.py FOLDER PORT", file=sys.stderr)
        return 2
    folder, port = sys.argv[1], int(sys.argv[2])
    handler = lambda *args: Handler(*args, directory=folder)
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
