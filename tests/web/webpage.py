"""The browser build's page, served and driven in headless Chromium over the DevTools protocol.

Shared by the browser tests (run_tests.py), the frame-rate bench (bench.py) and the plain server
(serve.py). Only the standard library and Debian's python3-websocket are used.
"""

import functools
import http.server
import json
import os
import shutil
import socket
import socketserver
import struct
import subprocess
import tempfile
import threading
import time
import urllib.request
import zlib

import websocket  # python3-websocket


class Handler(http.server.SimpleHTTPRequestHandler):
    """Static files with the headers a page with threads needs (cross-origin isolation), and no
    caching, so a rebuilt page is always the one loaded."""

    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".data": "application/octet-stream",
        ".json": "application/json",
    }

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cross-Origin-Resource-Policy", "same-origin")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, fmt, *args):
        if os.environ.get("LK_WEB_SERVER_LOG"):
            super().log_message(fmt, *args)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(root, port=0):
    """Starts serving `root` on 127.0.0.1:`port` (0: a free port) in a thread; returns the server."""
    server = Server(("127.0.0.1", port), functools.partial(Handler, directory=str(root)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    raise RuntimeError("no chromium on PATH (scripts/web installs Debian's chromium)")


class Browser:
    """One headless Chromium with a profile of its own (so IndexedDB lasts across reloads of the
    page, and nothing of another run is seen), drawing with SwiftShader."""

    def __init__(self, width=412, height=732):
        self.profile = tempfile.mkdtemp(prefix="larkspan-chromium-")
        self.port = free_port()
        args = [
            find_chromium(), "--headless=new", "--no-sandbox", "--no-first-run", "--no-default-browser-check",
            "--user-data-dir=" + self.profile, "--remote-debugging-port=%d" % self.port,
            "--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist",
            "--autoplay-policy=no-user-gesture-required", "--disable-background-timer-throttling",
            "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows",
            "--window-size=%d,%d" % (width, height), "about:blank",
        ]
        self.log = open(os.path.join(self.profile, "chromium.log"), "w")
        self.proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while True:
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/json" % self.port, timeout=2) as r:
                    pages = [t for t in json.load(r) if t.get("type") == "page"]
                if pages:
                    break
            except OSError:
                pass
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("chromium did not start (log: %s)" % self.log.name)
            time.sleep(0.2)
        self.page = Page(pages[0]["webSocketDebuggerUrl"])

    def new_tab(self):
        """Another tab of the same browser (the same profile, so the same IndexedDB)."""
        req = urllib.request.Request("http://127.0.0.1:%d/json/new?about:blank" % self.port, method="PUT")
        with urllib.request.urlopen(req, timeout=10) as r:
            return Page(json.load(r)["webSocketDebuggerUrl"])

    def close(self):
        try:
            self.page.close()
        except Exception:
            pass
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    """A DevTools connection to one page: commands, script evaluation and waiting for states."""

    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=120, suppress_origin=True)
        self.next_id = 0
        self.console = []

    def close(self):
        self.ws.close()

    def send(self, method, **params):
        self.next_id += 1
        my_id = self.next_id
        self.ws.send(json.dumps({"id": my_id, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == my_id:
                if "error" in msg:
                    raise RuntimeError("%s: %s" % (method, msg["error"]))
                return msg.get("result", {})
            if msg.get("method") == "Runtime.exceptionThrown":
                self.console.append(msg["params"].get("exceptionDetails", {}).get("exception", {}).get("description", "")[:800])

    def eval(self, expression):
        """The value of a script expression in the page (JSON-serialisable values only)."""
        r = self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in r:
            raise RuntimeError("in the page: %s: %s" % (expression, r["exceptionDetails"].get("exception", {}).get(
                "description", r["exceptionDetails"].get("text"))))
        return r.get("result", {}).get("value")

    def wait_for(self, expression, what, timeout=180):
        """Polls a script expression until it is truthy; returns its value. The timeout only
        turns a page that never gets there into a failure, it is not what the test waits for."""
        deadline = time.monotonic() + timeout
        last_error = ""
        while True:
            try:
                value = self.eval(expression)
            except RuntimeError as e:
                value, last_error = None, str(e)
            if value:
                return value
            if self.eval("window.larkspan && window.larkspan.ended"):
                raise AssertionError("the game ended while waiting for %s: %s\n%s" % (
                    what, self.eval("window.larkspan.ended"), self.game_log()))
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s%s\n%s" % (
                    what, " (last error: %s)" % last_error[:300] if last_error else "", self.game_log()))
            time.sleep(0.1)

    def game_log(self):
        """The game's own log (the report's last lines) and what the page printed."""
        try:
            lines = self.eval("(function(){const l = window.larkspan; if (!l) return [];"
                              " let g = []; try { g = l.report().log.slice(-30).map(e => e.level + ': ' + e.text); }"
                              " catch (e) {} return g.concat(l.log.slice(-10))})()")
            return "\n".join(lines or [])
        except Exception as e:  # the page itself may be gone
            return "(no log: %s)" % e

    def phone(self, width, height, touch=True):
        """A phone's viewport: its size in CSS pixels, its touch screen."""
        self.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=touch)
        self.send("Emulation.setTouchEmulationEnabled", enabled=touch, maxTouchPoints=5)

    def open(self, url):
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Page.navigate", url=url)
        self.wait_for("window.larkspan && window.larkspan.started", "the game to start")

    def reload(self):
        self.send("Page.reload", ignoreCache=True)
        time.sleep(0.5)
        self.wait_for("window.larkspan && window.larkspan.started", "the game to start again")

    def report(self):
        return self.eval("window.larkspan.report()")

    def widget(self, name):
        return self.eval("window.larkspan.widget(%s)" % json.dumps(name))

    def centre(self, name):
        r = self.wait_for("window.larkspan.widget(%s)" % json.dumps(name), "%s to show" % name)
        return r["x"] + r["width"] / 2, r["y"] + r["height"] / 2

    def touches(self, kind, points):
        """One touch event: kind is touchStart, touchMove or touchEnd; points [(id, x, y), ...] are
        the fingers on the screen after it (all of them, as the protocol wants)."""
        self.send("Input.dispatchTouchEvent", type=kind,
                  touchPoints=[{"x": x, "y": y, "id": i, "radiusX": 4, "radiusY": 4, "force": 1} for i, x, y in points])

    def tap(self, name, until=None, what=None, tries=3):
        """Taps the middle of a widget. With `until` (a script expression), taps again while it
        stays false for 60 frames after a tap (a button still sliding in may be missed)."""
        for attempt in range(tries):
            x, y = self.centre(name)
            self.touches("touchStart", [(1, x, y)])
            self.touches("touchEnd", [])
            if until is None:
                return
            frames = self.eval("window.larkspan.report().frames")
            value = self.wait_for("(%s) || (window.larkspan.report().frames > %d ? 'retry' : null)" % (until, frames + 60),
                                  what or until)
            if value != "retry":
                return value
        raise AssertionError("tapping %s %d times did not bring %s\n%s" % (name, tries, what or until, self.game_log()))

    def tilt(self, beta, gamma):
        self.send("DeviceOrientation.setDeviceOrientationOverride", alpha=0, beta=beta, gamma=gamma)

    def screenshot(self):
        import base64
        data = self.send("Page.captureScreenshot", format="png")["data"]
        return base64.b64decode(data)


def decode_png(data):
    """(width, height, rows of RGB(A) bytes) of an 8-bit PNG, as Chromium writes them."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "PNG of depth %d colour type %d" % (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, channels, rows
