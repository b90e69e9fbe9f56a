#!/usr/bin/env python3
"""The live map in a real browser: the quick circuit flown with Skyvane directing the camera and
tesselnet beside it (skyvane_demo quick ... --live-map), headless Chromium on the page. The page
must show the aircraft moving, its trail growing and the camera where tesselnet reads it from the
host; when its stream drops it must say so and come back by itself.

  live_map_browser_test.py BIN_FOLDER     (the wintest build's bin; DISPLAY and WINEPREFIX set)

The browser reaches tesselnet through a small relay of this test's own, which can cut every
connection at once. Everything started here is stopped at the end, also on failure.
"""
import json
import math
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from live_map_browser import BrowserError, LiveMapBrowser  # noqa: E402

WINE = "/usr/lib/wine/wine64"
BIN = None  # set from the command line

# The flight asks for the picture in its cruise: Skyvane's start, the link's first camera write
# (at most 120 s in the demo) and the quick circuit's ground roll and climb come first.
REQUEST_LIMIT = 300
FLIGHT_END_LIMIT = 600
PAGE_LIMIT = 30
METRES_PER_DEGREE = 6371221 * math.pi / 180


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def ground_distance(latitude_a, longitude_a, latitude_b, longitude_b):
    east = (longitude_b - longitude_a) * math.cos(math.radians(latitude_a))
    return math.hypot(latitude_b - latitude_a, east) * METRES_PER_DEGREE


def wait_until(condition, limit, what):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.25)
    raise AssertionError("%s did not happen within %d s" % (what, limit))


class Relay:
    """Forwards 127.0.0.1:port to tesselnet; cut() ends every connection open at that moment."""

    def __init__(self, target_port):
        self._target = ("127.0.0.1", target_port)
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self._lock = threading.Lock()
        self._open = []
        self._closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def cut(self):
        with self._lock:
            for connection in self._open:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            self._open = []

    def close(self):
        self._closed = True
        self._listener.close()
        self.cut()

    def _accept(self):
        while not self._closed:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(self._target, timeout=5)
            except OSError:
                client.close()
                continue
            server.settimeout(None)
            with self._lock:
                self._open += [client, server]
            for source, sink in ((client, server), (server, client)):
                threading.Thread(target=self._pump, args=(source, sink), daemon=True).start()

    @staticmethod
    def _pump(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        for end in (source, sink):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        # Each socket is closed by the pump that reads it, once that pump has ended.
        source.close()


class LiveMapInABrowser(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="live-map-test-")
        self.flight = None
        self.flight_log = open(os.path.join(self.folder, "skyvane_demo.log"), "w+")
        self.addCleanup(self._stop_everything)

    def _stop_everything(self):
        if self.flight is not None and self.flight.poll() is None:
            os.killpg(self.flight.pid, signal.SIGKILL)
            self.flight.wait(30)
        self.flight_log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def flight_output(self):
        self.flight_log.flush()
        self.flight_log.seek(0)
        return self.flight_log.read()[-4000:]

    def api_values(self, port, token):
        request = urllib.request.Request("http://127.0.0.1:%d/api/values" % port,
                                         headers={"Authorization": "Bearer " + token})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)

    def test_the_page_follows_the_flight_and_comes_back_after_a_drop(self):
        for name in ("DISPLAY", "WINEPREFIX"):
            self.assertIn(name, os.environ, "run under ./run shell: %s is not set" % name)
        report_windows = subprocess.run(
            [WINE, "winepath", "-w", self.folder], capture_output=True, text=True, timeout=60,
            stdin=subprocess.DEVNULL).stdout.strip()
        self.assertTrue(report_windows, "winepath gave no Windows path for " + self.folder)
        tesselnet_port = free_port()
        self.flight = subprocess.Popen(
            [WINE, "skyvane_demo.exe", "quick", report_windows,
             "--live-map", "127.0.0.1:%d" % tesselnet_port],
            cwd=BIN, stdin=subprocess.DEVNULL, stdout=self.flight_log,
            stderr=subprocess.STDOUT, start_new_session=True)

        request = os.path.join(self.folder, "live-map.request")
        wait_until(lambda: os.path.exists(request) or self.flight.poll() is not None,
                   REQUEST_LIMIT, "the flight's request for the live map")
        self.assertTrue(os.path.exists(request),
                        "the flight ended without asking for the live map:\n"
                        + self.flight_output())
        with open(request) as text:
            url = text.read().strip()
        address = urllib.parse.urlsplit(url)
        self.assertEqual(address.port, tesselnet_port, url)
        token = urllib.parse.parse_qs(address.query).get("token", [""])[0]
        self.assertRegex(token, "^[0-9a-f]{32}$", "the address carries tesselnet's token: " + url)

        relay = Relay(tesselnet_port)
        self.addCleanup(relay.close)
        relayed = "http://127.0.0.1:%d/?token=%s" % (relay.port, token)
        with LiveMapBrowser(800, 600) as browser:
            browser.open(relayed, PAGE_LIMIT)
            first = browser.wait_for_state(
                lambda s: s.get("stream") == "open" and int(s.get("updates", 0)) >= 3
                and s.get("values") == "yes", PAGE_LIMIT, "three updates with values")
            self.assertEqual((first.get("host"), first.get("server")), ("true", "true"), first)

            # The camera is where tesselnet reads it from the host, which is where Skyvane put
            # it; a placement between the two readings may show in either.
            def camera_agrees():
                before = self.api_values(tesselnet_port, token)["values"]
                shown = browser.state()
                after = self.api_values(tesselnet_port, token)["values"]
                page = (float(shown["cameraLatitude"]), float(shown["cameraLongitude"]))
                for values in (before, after):
                    if max(abs(page[0] - values["cameraLatitude"]),
                           abs(page[1] - values["cameraLongitude"])) < 1e-6:
                        return shown, values
                return None
            shown, values = wait_until(camera_agrees, 10, "the page's camera agreeing with "
                                       "tesselnet's /api/values")
            camera_from_aircraft = ground_distance(
                values["latitude"], values["longitude"], values["cameraLatitude"],
                values["cameraLongitude"])
            self.assertLess(camera_from_aircraft, 10000, "a placed camera is near the aircraft")
            # The page is at most a few updates behind the aircraft.
            self.assertLess(ground_distance(float(shown["aircraftLatitude"]),
                                            float(shown["aircraftLongitude"]),
                                            values["latitude"], values["longitude"]), 500)

            # The aircraft moves on the page and leaves its trail.
            start = (float(first["aircraftLatitude"]), float(first["aircraftLongitude"]))
            moved = browser.wait_for_state(
                lambda s: int(s["updates"]) >= int(first["updates"]) + 10
                and int(s["trail"]) >= int(first["trail"]) + 5
                and ground_distance(*start, float(s["aircraftLatitude"]),
                                    float(s["aircraftLongitude"])) > 100,
                PAGE_LIMIT, "the aircraft moving 100 m with its trail growing")

            # The stream drops: the page says so, then comes back by itself.
            relay.cut()
            browser.wait_for_state(lambda s: s["stream"] == "lost", PAGE_LIMIT,
                                   "the dropped stream")
            browser.wait_for_state(lambda s: s["stream"] == "open"
                                   and int(s["updates"]) > int(moved["updates"]) + 3,
                                   PAGE_LIMIT, "the stream back with new updates")

            # The flight goes on when it has its picture.
            picture = os.path.join(self.folder, "live-map.png")
            browser.screenshot(picture + ".part")
            os.rename(picture + ".part", picture)

        try:
            code = self.flight.wait(FLIGHT_END_LIMIT)
        except subprocess.TimeoutExpired:
            self.fail("the flight did not end within %d s" % FLIGHT_END_LIMIT)
        self.assertEqual(code, 0, "the flight failed:\n" + self.flight_output())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    BIN = sys.argv.pop(1)
    unittest.main(verbosity=2)
