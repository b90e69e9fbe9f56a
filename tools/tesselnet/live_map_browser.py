#!/usr/bin/env python3
"""Headless Chromium on tesselnet's live map, driven over its DevTools pipe.

--dump-dom and --screenshot take the page as it stands when it has loaded, before the live
stream has delivered anything, and a virtual time budget never runs out while a stream is open;
so the page is opened through the DevTools protocol instead (on the pipe of --remote-debugging-pipe,
which needs no WebSocket), waited for, read and photographed. Python's standard library only.

  live_map_browser.py screenshot URL PNG [--wait-updates N] [--timeout S]
      waits until the page has loaded tesselnet's track and taken N updates (default 30: three
      seconds of the stream), shows the whole flight ("all") and saves a PNG of it; exit 0, or
      1 with the reason on stderr.
"""
import argparse
import base64
import fcntl
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CHROMIUM = "/usr/bin/chromium"
STATE_SCRIPT = ("JSON.stringify(Object.assign({}, "
                "(document.getElementById('map-state') || {dataset: {}}).dataset))")


class BrowserError(Exception):
    pass


class LiveMapBrowser:
    """One headless Chromium with one page; every call is bounded; close() always ends it."""

    def __init__(self, width=1024, height=768):
        self._profile = tempfile.mkdtemp(prefix="live-map-chromium-")
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()

        def pipes_at_3_and_4():
            # Copied above 4 first, so that neither end is overwritten by the other's move;
            # dup2 leaves the copies at 3 and 4 open across exec.
            reading = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD, 10)
            writing = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD, 10)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self._process = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
             "--disable-background-networking", "--no-first-run", "--no-default-browser-check",
             "--disable-extensions", "--disable-sync", "--mute-audio", "--hide-scrollbars",
             "--user-data-dir=" + self._profile, "--remote-debugging-pipe",
             "--window-size=%d,%d" % (width, height), "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            close_fds=False, preexec_fn=pipes_at_3_and_4,
            start_new_session=True)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._buffer = b""
        self._next_id = 0
        self._session = None

    def open(self, url, timeout=30):
        target = self._call("Target.createTarget", {"url": "about:blank"}, timeout)["targetId"]
        self._session = self._call("Target.attachToTarget",
                                   {"targetId": target, "flatten": True}, timeout)["sessionId"]
        self._call("Page.enable", {}, timeout, self._session)
        self._call("Page.navigate", {"url": url}, timeout, self._session)

    def evaluate(self, expression, timeout=10):
        answer = self._call("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                            timeout, self._session)
        if "exceptionDetails" in answer:
            raise BrowserError("the page's script failed: %s" % answer["exceptionDetails"])
        return answer["result"].get("value")

    def state(self, timeout=10):
        """The data- attributes of the page's #map-state element, as a dict of strings."""
        return json.loads(self.evaluate(STATE_SCRIPT, timeout))

    def wait_for_state(self, condition, timeout, what):
        """Polls the page's state until condition(state) holds; BrowserError after timeout."""
        deadline = time.monotonic() + timeout
        seen = {}
        while time.monotonic() < deadline:
            seen = self.state()
            if condition(seen):
                return seen
            time.sleep(0.25)
        shown = self.evaluate("location.href + ' ' + (document.body ? "
                              "document.body.innerText.slice(0, 160) : '(no body)')")
        raise BrowserError("the page did not show %s within %d s; its state: %s; it shows: %s"
                           % (what, timeout, seen, " ".join(shown.split())))

    def heap_used(self, timeout=30):
        """The page's JavaScript heap in bytes, after a garbage collection."""
        self._call("HeapProfiler.collectGarbage", {}, timeout, self._session)
        return self._call("Runtime.getHeapUsage", {}, timeout, self._session)["usedSize"]

    def screenshot(self, path, timeout=30):
        data = self._call("Page.captureScreenshot", {"format": "png"}, timeout,
                          self._session)["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def close(self):
        try:
            os.close(self._to_browser)
        except OSError:
            pass
        # Its own process group holds the browser and its helpers: all of them end here,
        # before their profile folder goes.
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(10)
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(self._process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if self._process.poll() is None:
            self._process.wait(10)
        os.close(self._from_browser)
        shutil.rmtree(self._profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    # The pipe carries JSON messages, each ended by a NUL byte.
    def _call(self, method, params, timeout, session=None):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._receive(deadline, method)
            if answer.get("id") != self._next_id:
                continue  # an event, or an answer nobody waits for any more
            if "error" in answer:
                raise BrowserError("%s: %s" % (method, answer["error"].get("message")))
            return answer["result"]

    def _receive(self, deadline, method):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("Chromium did not answer %s in time" % method)
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if not ready:
                continue
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise BrowserError("Chromium ended (exit %s) while asked for %s"
                                   % (self._process.poll(), method))
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)


def show_whole_flight(browser, timeout):
    """Presses the page's "all" button, which draws the whole flight at once."""
    browser.evaluate("document.getElementById('zoom-flight').click()")
    browser.wait_for_state(lambda state: state.get("view") == "flight", timeout,
                           "the whole flight")


def screenshot_command(arguments):
    parser = argparse.ArgumentParser(prog="live_map_browser.py screenshot")
    parser.add_argument("url")
    parser.add_argument("png")
    parser.add_argument("--wait-updates", type=int, default=30)
    parser.add_argument("--timeout", type=float, default=30)
    options = parser.parse_args(arguments)
    try:
        with LiveMapBrowser() as browser:
            browser.open(options.url, options.timeout)
            browser.wait_for_state(
                lambda state: int(state.get("updates", "0")) >= options.wait_updates
                and int(state.get("trackLoads", "0")) >= 1,
                options.timeout, "the track and %d updates" % options.wait_updates)
            show_whole_flight(browser, options.timeout)
            browser.screenshot(options.png, options.timeout)
    except (BrowserError, OSError) as error:
        print("live_map_browser: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    # Stopped from outside, it still ends the browser and removes its profile.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if len(sys.argv) < 2 or sys.argv[1] != "screenshot":
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(screenshot_command(sys.argv[2:]))
