#!/usr/bin/env python3
"""scripts/web.sh PORT serves the page's folder: started on a free port, it
answers / (the links to both programs) and /intro.html (the monitor) with the
files of build-web/, compressed with gzip when the client accepts it (as a
static host sends them), then ends when it is interrupted."""
import os
import gzip
import http.client
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SERVE_WEB = os.path.join(ROOT, "scripts", "serve-web.py")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fetch(url, headers=None):
    request = urllib.request.Request(url, headers=headers or {})
    with urllib.request.urlopen(request, timeout=5) as response:
        return response.status, response.read(), response.headers


def start_serve_web(folder, token):
    """scripts/serve-web.py serving folder on a port that was free, once it
    answers; on another port when that one was taken meanwhile (the answer
    to /token then is not token). Returns (process, port), or (None, why)."""
    why = "no attempt"
    for _ in range(10):
        port = free_port()
        errors = tempfile.TemporaryFile()  # its log of each request, unread
        server = subprocess.Popen([sys.executable, SERVE_WEB, folder, str(port)], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=errors)
        deadline = time.time() + 60
        while server.poll() is None and time.time() < deadline:
            try:
                answer = request(port, "GET", "/token")[2]
            except OSError:
                time.sleep(0.05)  # not listening yet
                continue
            if answer == token:
                return server, port
            break  # another server has the port
        if server.poll() is None:
            server.kill()
        server.wait()
        errors.seek(0)
        why = f"exit code {server.returncode}: {errors.read().decode().strip()}"
    return None, why


def request(port, method, path, headers=None):
    """One request on a connection of its own: (status, headers, body)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.request(method, path, headers=headers or {})
        response = connection.getresponse()
        return response.status, response.headers, response.read()
    finally:
        connection.close()


def serve_web_cases():
    """scripts/serve-web.py on a folder of its own: which requests get gzip,
    304 or 400, and the ports it refuses in one line."""
    results = []
    with tempfile.TemporaryDirectory() as folder:
        page = b"<!doctype html><title>page</title>" + b"<p>the same words again</p>" * 200
        with open(os.path.join(folder, "page.html"), "wb") as f:
            f.write(page)
        modified = 1577836800  # Wed, 01 Jan 2020 00:00:00 GMT
        os.utime(os.path.join(folder, "page.html"), (modified, modified))
        token = os.urandom(8).hex().encode()
        with open(os.path.join(folder, "token"), "wb") as f:
            f.write(token)
        server, port = start_serve_web(folder, token)
        if server is None:
            return [("serve-web.py starts on a free port", False, port)]
        same, before, after = ("Wed, 01 Jan 2020 00:00:00 GMT", "Tue, 31 Dec 2019 23:59:59 GMT",
                               "Thu, 02 Jan 2020 00:00:00 GMT")
        # name, method, path, request headers, status, what comes: the page
        # compressed ("gzip") or not ("plain"), nothing ("empty"), a gzip
        # header and nothing ("gzip head"), or any error page (None)
        cases = [
            ("a NUL in the path", "GET", "/%00", {}, 400, None),
            ("a lone surrogate in the path", "GET", "/%ed%a0%80.html", {"Accept-Encoding": "gzip"}, 400, None),
            ("gzip accepted", "GET", "/page.html", {"Accept-Encoding": "gzip, deflate"}, 200, "gzip"),
            ("gzip;q=0", "GET", "/page.html", {"Accept-Encoding": "gzip;q=0"}, 200, "plain"),
            ("gzip; q=0.000 beside deflate", "GET", "/page.html", {"Accept-Encoding": "deflate, gzip; q=0.000"},
             200, "plain"),
            ("gzip at a low weight", "GET", "/page.html", {"Accept-Encoding": "br, gzip;q=0.1"}, 200, "gzip"),
            ("* for gzip", "GET", "/page.html", {"Accept-Encoding": "br, *"}, 200, "gzip"),
            ("*;q=0", "GET", "/page.html", {"Accept-Encoding": "*;q=0"}, 200, "plain"),
            ("no Accept-Encoding", "GET", "/page.html", {}, 200, "plain"),
            ("HEAD with gzip", "HEAD", "/page.html", {"Accept-Encoding": "gzip"}, 200, "gzip head"),
            ("If-Modified-Since the file's time, gzip", "GET", "/page.html",
             {"Accept-Encoding": "gzip", "If-Modified-Since": same}, 304, "empty"),
            ("If-Modified-Since later, gzip", "GET", "/page.html",
             {"Accept-Encoding": "gzip", "If-Modified-Since": after}, 304, "empty"),
            ("If-Modified-Since earlier, gzip", "GET", "/page.html",
             {"Accept-Encoding": "gzip", "If-Modified-Since": before}, 200, "gzip"),
            ("If-Modified-Since not a date, gzip", "GET", "/page.html",
             {"Accept-Encoding": "gzip", "If-Modified-Since": "yesterday"}, 200, "gzip"),
            ("If-Modified-Since the file's time, plain", "GET", "/page.html", {"If-Modified-Since": same}, 304,
             "empty"),
            ("If-Modified-Since earlier, plain", "GET", "/page.html", {"If-Modified-Since": before}, 200, "plain"),
            ("a missing file", "GET", "/missing.html", {"Accept-Encoding": "gzip"}, 404, None),
        ]
        try:
            for name, method, path, headers, want_status, want_body in cases:
                try:
                    status, answer, body = request(port, method, path, headers)
                except OSError as e:
                    results.append((f"serve-web.py, {name}", False, f"no answer: {e!r}"))
                    continue
                encoding = answer.get("Content-Encoding")
                if want_body == "gzip":
                    ok = encoding == "gzip" and gzip.decompress(body) == page
                elif want_body == "plain":
                    ok = encoding is None and body == page
                elif want_body == "gzip head":
                    ok = encoding == "gzip" and body == b""
                else:
                    ok = want_body is None or body == b""
                results.append((f"serve-web.py, {name}: {want_status} {want_body or ''}",
                                ok and status == want_status,
                                f"status {status}, Content-Encoding {encoding}, {len(body)} bytes"))
        finally:
            server.terminate()
            server.wait()

        # A port serve-web.py cannot listen on: one line and exit code 1.
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            busy = str(taken.getsockname()[1])
            for name, arguments in [("a port in use", [folder, busy]), ("a port that is not a number", [folder, "web"]),
                                    ("port 0", [folder, "0"]), ("port 65536", [folder, "65536"]),
                                    ("an empty port", [folder, ""]),
                                    ("a missing folder", [os.path.join(folder, "none"), str(free_port())])]:
                try:
                    run = subprocess.run([sys.executable, SERVE_WEB, *arguments], stdin=subprocess.DEVNULL,
                                         capture_output=True, timeout=20)
                except subprocess.TimeoutExpired:
                    results.append((f"serve-web.py refuses {name} in one line", False, "still serving after 20 s"))
                    continue
                errors = run.stderr.decode()
                results.append((f"serve-web.py refuses {name} in one line",
                                run.returncode == 1 and errors.startswith("serve-web.py: ") and errors.count("\n") == 1,
                                f"exit code {run.returncode}, standard error {errors!r}"))
    return results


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
    results += serve_web_cases()
    for name, ok, detail in results:
        print(f"PASS {name}" if ok else f"FAIL {name}: {detail}")
    failed = sum(1 for _, ok, _ in results if not ok)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
