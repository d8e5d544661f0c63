#!/usr/bin/env python3
"""scripts/web.sh PORT serves the page's folder: started on a free port, it
answers / (the links to both programs) and /intro.html (the monitor) with the
files of build-web/, compressed with gzip when the client accepts it (as a
static host sends them), then ends when it is interrupted."""
import os
import gzip
import signal
import socket
import subprocess
import sys
import time
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fetch(url, headers=None):
    request = urllib.request.Request(url, headers=headers or {})
    with urllib.request.urlopen(request, timeout=5) as response:
        return response.status, response.read(), response.headers


def main():
    port = free_port()
    server = subprocess.Popen([os.path.join(ROOT, "scripts", "web.sh"), str(port)], cwd="/",
                              stdin=subprocess.DEVNULL, start_new_session=True)
    results = []
    try:
        base = f"http://127.0.0.1:{port}/"
        deadline = time.time() + 180
        while True:
            try:
                fetch(base)
                break
            except OSError:
                if server.poll() is not None or time.time() > deadline:
                    print(f"FAIL scripts/web.sh {port} never served {base} (exit code {server.poll()})")
                    return 1
                time.sleep(0.2)
        for name, file, wanted in [("/", "index.html", [b'href="intro.html"', b'href="flicplay.html"']),
                                   ("/intro.html", "intro.html", [b'id="screen"', b'id="screen-text"', b'id="status"'])]:
            status, body, _ = fetch(base + name[1:])
            with open(os.path.join(ROOT, "build-web", file), "rb") as f:
                same = body == f.read()
            missing = [w.decode() for w in wanted if w not in body]
            results.append((f"serves {name}", status == 200 and same and not missing,
                            f"status {status}, {'same as' if same else 'differs from'} build-web/{file}, "
                            f"missing {missing}"))
        with open(os.path.join(ROOT, "build-web", "intro.wasm"), "rb") as f:
            wasm = f.read()
        status, body, headers = fetch(base + "intro.wasm", {"Accept-Encoding": "gzip, deflate"})
        same = headers.get("Content-Encoding") == "gzip" and gzip.decompress(body) == wasm
        results.append(("serves intro.wasm compressed to a client that accepts gzip, as application/wasm",
                        status == 200 and same and headers.get("Content-Type") == "application/wasm" and
                        len(body) < len(wasm) / 2,
                        f"status {status}, {headers.get('Content-Encoding')}, {headers.get('Content-Type')}, "
                        f"{len(body)} of {len(wasm)} bytes"))
    finally:
        os.killpg(server.pid, signal.SIGINT)
        try:
            server.wait(10)
            ended = True
        except subprocess.TimeoutExpired:
            os.killpg(server.pid, signal.SIGKILL)
            server.wait()
            ended = False
    results.append(("ends on an interrupt", ended, "still running 10 s after SIGINT"))
    for name, ok, detail in results:
        print(f"PASS {name}" if ok else f"FAIL {name}: {detail}")
    failed = sum(1 for _, ok, _ in results if not ok)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
