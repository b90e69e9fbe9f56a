#!/usr/bin/env python3
"""The live map in a real browser. First the quick circuit flown with Skyvane directing the camera
and tesselnet beside it (skyvane_demo quick ... --live-map), headless Chromium on the page opened
after take-off: it must show the flight from the parking spot on, the aircraft moving, its trail
growing, the camera where tesselnet reads it from the host and the link's figures; when its
stream drops it must say so and come back by itself. Then the page against a scripted tesselnet
of this test's own (the page's file, its stream, its track and its link figures, an aircraft on
a circle), which can cut the stream at a chosen moment and send thousands of updates: no
straight chord across a turn flown while the stream was cut, track-up turning the map with the
heading, a page that does not grow, and the link line showing the figures, the stalls and every
kind of failure, asked for only while the page is seen.

  live_map_browser_test.py BIN_FOLDER     (the wintest build's bin; DISPLAY and WINEPREFIX set)

The browser reaches tesselnet through a small relay of this test's own, which can cut every
connection at once. Everything started here is stopped at the end, also on failure.
"""
import http.server
import json
import math
import os
import pathlib
import re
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
from live_map_browser import BrowserError, LiveMapBrowser, show_whole_flight  # noqa: E402

WINE = "/usr/lib/wine/wine64"
BIN = None  # set from the command line

# The flight asks for the picture in its cruise: Skyvane's start, the link's first camera write
# (at most 120 s in the demo) and the quick circuit's ground roll and climb come first.
REQUEST_LIMIT = 300
FLIGHT_END_LIMIT = 600
PAGE_LIMIT = 30
METRES_PER_DEGREE = 6371221 * math.pi / 180
# The stand-in's parking spot, where its flight begins (simhost/flight_script.h).
PARKING = (47.2603, 11.3439)
PAGE_FILE = pathlib.Path(__file__).resolve().parents[1] / "page" / "index.html"
MODULE_FILE = PAGE_FILE.parent / "tessel.js"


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

            # Opened after take-off, the page shows the flight from the parking spot on.
            loaded = browser.wait_for_state(lambda s: int(s.get("trackLoads", 0)) >= 1,
                                            PAGE_LIMIT, "tesselnet's track")
            self.assertLess(ground_distance(*PARKING, float(loaded["trackFirstLatitude"]),
                                            float(loaded["trackFirstLongitude"])), 50,
                            "the trail does not begin at the parking spot: %s" % loaded)
            self.assertGreater(ground_distance(*PARKING, float(loaded["aircraftLatitude"]),
                                               float(loaded["aircraftLongitude"])), 1000,
                               "the page was opened before the aircraft left: %s" % loaded)
            # Snapshots come every 500 ms while no one watches: over the kilometre flown since
            # the parking spot, at up to 65 m/s, that is at least 30 points, however the page's
            # opening falls between them.
            self.assertGreater(int(loaded["trail"]), 30, loaded)

            # The link's figures beside the status: the simulator is called all through the
            # flight, and the line shows tesselnet's own count of it.
            def figures():
                line = json.loads(browser.evaluate(STATS_SCRIPT))
                shown = LINK_LINE.fullmatch(line["text"])
                return line if shown and int(shown.group(1)) > 0 else None
            try:
                line = wait_until(figures, PAGE_LIMIT, "the link's figures on the page")
            except AssertionError:
                self.fail("no link figures on the page: %s" % browser.evaluate(STATS_SCRIPT))
            self.assertTrue(line["shown"], line)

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

            # The flight goes on when it has its picture: the whole flight so far.
            show_whole_flight(browser, PAGE_LIMIT)
            picture = os.path.join(self.folder, "live-map.png")
            browser.screenshot(picture + ".part")
            os.rename(picture + ".part", picture)

        try:
            code = self.flight.wait(FLIGHT_END_LIMIT)
        except subprocess.TimeoutExpired:
            self.fail("the flight did not end within %d s" % FLIGHT_END_LIMIT)
        self.assertEqual(code, 0, "the flight failed:\n" + self.flight_output())


class ScriptedFlight:
    """An aircraft flying a circle clockwise at `speed`, as tesselnet would report it."""

    CENTRE = (47.0, 11.0)

    def __init__(self, radius, speed):
        self.radius = radius
        self.speed = speed
        self.start = time.monotonic()

    def at(self, seconds):
        angle = seconds * self.speed / self.radius  # from north, clockwise about the centre
        north = self.radius * math.cos(angle)
        east = self.radius * math.sin(angle)
        latitude = self.CENTRE[0] + north / METRES_PER_DEGREE
        longitude = self.CENTRE[1] + east / (METRES_PER_DEGREE
                                             * math.cos(math.radians(self.CENTRE[0])))
        heading = math.degrees(angle + math.pi / 2) % 360
        return {"latitude": latitude, "longitude": longitude, "altitude": 900,
                "groundAltitude": 500, "heightAboveGround": 400, "heading": heading, "bank": 20,
                "groundSpeed": self.speed, "verticalSpeed": 0, "onGround": False,
                "cameraLatitude": latitude + 0.002, "cameraLongitude": longitude,
                "cameraAltitude": 950}

    def now(self):
        return time.monotonic() - self.start


class ScriptedTesselnet:
    """Serves the page, a stream of the flight's values every `event_interval` seconds, its
    track (a point every 0.1 s, the first and the newest kept up to `limit`) and the link's
    figures: `stats`, a dict sent as JSON, bytes sent as they are, an HTTP status alone, or
    None for no answer (for a minute, longer than the test waits).
    cut(seconds) drops every stream and answers 503 to streams and tracks for that long. With a
    `token`, every /api/ request without it is answered 401."""

    LINK = {"host": True, "server": True, "lastCode": 0, "lastResult": "done"}
    STATS = {"seconds": 10, "calls": 473, "requests": 1466, "callsPerSecond": 47.3,
             "requestsPerCall": 3.1, "waitMs": {"p50": 1.2, "p99": 9.8},
             "callMs": {"p50": 0.8, "p99": 3.0}, "answerMs": {"p50": 0.1, "p99": 0.4},
             "streams": [{"rate": 10, "values": 12, "changesOnly": False, "merged": 0}],
             "stallsLastMinute": 0, "oneCallPerRequest": False}

    def __init__(self, flight, event_interval, limit=3000, token=None):
        self.flight = flight
        self.event_interval = event_interval
        self.limit = limit
        self.token = token
        self.stats = self.STATS
        self.stats_asked = 0
        self.points = []
        self.numbered = 0
        self.down_until = 0
        self.cuts = 0
        self.streams_open = 0
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        scripted = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *arguments):
                pass

            def do_GET(self):
                path, _, query = self.path.partition("?")
                if path == "/":
                    return self.answer(200, "text/html", PAGE_FILE.read_bytes())
                given = urllib.parse.parse_qs(query).get("token", [None])[0]
                bearer = self.headers.get("Authorization", "")
                if bearer.startswith("Bearer "):
                    given = bearer[len("Bearer "):]
                if scripted.token is not None and given != scripted.token:
                    return self.answer(401, "application/json", b'{"error": "no token"}')
                if path == "/tessel.js":
                    return self.answer(200, "text/javascript", MODULE_FILE.read_bytes())
                if path == "/api/stats":
                    return self.answer_stats()
                if time.monotonic() < scripted.down_until:
                    return self.answer(503, "application/json", b'{"error": "cut"}')
                if path == "/api/track":
                    since = int(urllib.parse.parse_qs(query).get("since", ["0"])[0])
                    return self.answer(200, "application/json",
                                       json.dumps(scripted.track(since)).encode())
                if path == "/api/stream":
                    return self.stream()
                return self.answer(404, "application/json", b'{"error": "nothing here"}')

            def answer_stats(self):
                with scripted.lock:
                    scripted.stats_asked += 1
                    stats = scripted.stats
                if stats is None:
                    scripted.stopping.wait(60)
                    self.close_connection = True  # the page gave up on it long ago
                    return None
                if isinstance(stats, int):
                    return self.answer(stats, "application/json", b'{"error": "refused"}')
                body = stats if isinstance(stats, bytes) else json.dumps(stats).encode()
                return self.answer(200, "application/json", body)

            def answer(self, status, kind, body):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def stream(self):
                self.close_connection = True
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Connection", "close")
                self.end_headers()
                cuts = scripted.cuts
                sequence = 0
                with scripted.lock:
                    scripted.streams_open += 1
                try:
                    self.wfile.write(("event: link\ndata: %s\n\n"
                                      % json.dumps(scripted.LINK)).encode())
                    while not scripted.stopping.is_set() and scripted.cuts == cuts:
                        sequence += 1
                        seconds = scripted.flight.now()
                        event = {"link": scripted.LINK, "sequence": sequence,
                                 "time": int(seconds * 1000),
                                 "values": scripted.flight.at(seconds)}
                        self.wfile.write(("event: values\ndata: %s\n\n"
                                          % json.dumps(event)).encode())
                        self.wfile.flush()
                        time.sleep(scripted.event_interval)
                except OSError:
                    pass
                finally:
                    with scripted.lock:
                        scripted.streams_open -= 1

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        threading.Thread(target=self._keep_track, daemon=True).start()

    def _keep_track(self):
        while not self.stopping.wait(0.1):
            seconds = self.flight.now()
            values = self.flight.at(seconds)
            with self.lock:
                self.numbered += 1
                self.points.append(dict(number=self.numbered, time=int(seconds * 1000),
                                        **{name: values[name] for name in (
                                            "latitude", "longitude", "altitude", "groundSpeed",
                                            "cameraLatitude", "cameraLongitude",
                                            "cameraAltitude")}))
                # The first point stays, as tesselnet's thinning keeps it.
                del self.points[1:max(1, len(self.points) - self.limit + 1)]

    def track(self, since):
        with self.lock:
            return {"flight": self.points[0]["number"] if self.points else 0,
                    "last": self.numbered, "limit": self.limit,
                    "points": [p for p in self.points if p["number"] > since]}

    def set_stats(self, stats):
        with self.lock:
            self.stats = stats

    def asked_for_stats(self):
        with self.lock:
            return self.stats_asked

    def open_streams(self):
        with self.lock:
            return self.streams_open

    def cut(self, seconds):
        self.down_until = time.monotonic() + seconds
        self.cuts += 1

    def close(self):
        self.stopping.set()
        self.server.shutdown()
        self.server.server_close()


# The page's trail, in metres east and north of the page's origin, and that origin.
TRAIL_SCRIPT = """JSON.stringify({
  points: Array.from(document.getElementById('trail').points).map((p) => [p.x, p.y]),
  origin: [Number(document.getElementById('map-state').dataset.originLatitude),
           Number(document.getElementById('map-state').dataset.originLongitude)]})"""

# Where the trail's point `back` from its end and the aircraft are drawn on the screen.
SCREEN_SCRIPT = """(() => {
  const trail = document.getElementById('trail'), points = trail.points;
  const matrix = trail.getScreenCTM();
  const p = points.getItem(Math.max(0, points.numberOfItems - 1 - %d)).matrixTransform(matrix);
  const plane = document.getElementById('aircraft').getCTM();
  return JSON.stringify({trail: [p.x, p.y], aircraft: [plane.e, plane.f],
                         turned: Math.atan2(plane.b, plane.a) * 180 / Math.PI});
})()"""

ELEMENTS_SCRIPT = "document.getElementsByTagName('*').length"

# The link's figures as the page shows them, and the colours of the line and of its stalls part.
STATS_SCRIPT = """(() => {
  const line = document.getElementById('stats-text');
  if (!line) return JSON.stringify({text: null});  // the page is still loading
  const stalls = line.querySelector('.stalls');
  return JSON.stringify({text: line.innerText, shown: line.offsetHeight > 0,
                         colour: getComputedStyle(line).color,
                         stalls: stalls && stalls.textContent,
                         stallsColour: stalls && getComputedStyle(stalls).color});
})()"""

LINK_LINE = re.compile(r"link (\d+) calls/s · p99 (\d+(?:\.\d)?) ms(?: · (\d+) stalls?)?")

# The page hidden or shown again, as a browser tab switched away from and back to.
VISIBILITY_SCRIPT = """(() => {
  Object.defineProperty(document, 'visibilityState', {value: '%s', configurable: true});
  document.dispatchEvent(new Event('visibilitychange'));
})()"""


class LiveMapAgainstAScriptedTesselnet(unittest.TestCase):
    def serve(self, flight, event_interval, limit=3000, token=None):
        scripted = ScriptedTesselnet(flight, event_interval, limit, token)
        self.addCleanup(scripted.close)
        browser = LiveMapBrowser(800, 600)
        self.addCleanup(browser.close)
        browser.open("http://127.0.0.1:%d/%s" % (scripted.port, "?token=" + token if token else ""),
                     PAGE_LIMIT)
        return scripted, browser

    def wait_for_stats_line(self, browser, text, what):
        def shown():
            line = json.loads(browser.evaluate(STATS_SCRIPT))
            return line if line["text"] == text else None
        try:
            return wait_until(shown, PAGE_LIMIT, what)
        except AssertionError:
            self.fail("%s: expected %r, the page shows %s"
                      % (what, text, browser.evaluate(STATS_SCRIPT)))

    def test_the_link_line_shows_the_servers_figures_its_stalls_and_its_failures(self):
        # Behind a token, as on a tablet: the figures come only when the page hands it on.
        scripted, browser = self.serve(ScriptedFlight(radius=800, speed=80), 0.1,
                                       token="0123456789abcdef0123456789abcdef")
        calm = self.wait_for_stats_line(browser, "link 47 calls/s · p99 3 ms",
                                        "the server's figures")
        self.assertTrue(calm["shown"], calm)
        self.assertIsNone(calm["stalls"], calm)

        stalling = dict(ScriptedTesselnet.STATS, callsPerSecond=12.6, stallsLastMinute=2,
                        callMs={"p50": 40, "p99": 249.6})
        scripted.set_stats(stalling)
        stalled = self.wait_for_stats_line(browser, "link 13 calls/s · p99 250 ms · 2 stalls",
                                           "two stalls")
        self.assertEqual(stalled["stalls"], "2 stalls", stalled)
        self.assertNotEqual(stalled["stallsColour"], stalled["colour"],
                            "the stalls are not set apart from the figures: %s" % stalled)

        # Each failure shows the dash, and the figures come back after it.
        quiet = dict(ScriptedTesselnet.STATS, callsPerSecond=2.4, stallsLastMinute=1,
                     callMs={"p50": 0.1, "p99": 0.34})
        for failure, what in ((503, "tesselnet too busy"), (401, "the token refused"),
                              (404, "a tesselnet without figures"),
                              (None, "no answer"),
                              (b'{"calls": 12', "a torn answer"),
                              (b'{"callsPerSecond": 47.3, "stallsLastMinute": 0}',
                               "an answer without the call times")):
            with self.subTest(what):
                scripted.set_stats(failure)
                self.wait_for_stats_line(browser, "link —", what)
                scripted.set_stats(quiet)
                back = self.wait_for_stats_line(browser, "link 2 calls/s · p99 0.3 ms · 1 stall",
                                                "the figures back after " + what)
                self.assertEqual(back["stalls"], "1 stall", back)

    def test_the_link_line_is_not_asked_for_while_the_page_is_hidden(self):
        scripted, browser = self.serve(ScriptedFlight(radius=800, speed=80), 0.1)
        self.wait_for_stats_line(browser, "link 47 calls/s · p99 3 ms", "the server's figures")
        browser.evaluate(VISIBILITY_SCRIPT % "hidden")
        time.sleep(0.5)  # an answer already on its way when the page was hidden
        asked = scripted.asked_for_stats()
        scripted.set_stats(dict(ScriptedTesselnet.STATS, stallsLastMinute=3))
        time.sleep(5)  # two and a half rounds of a page that is seen
        self.assertEqual(scripted.asked_for_stats(), asked, "asked while hidden")
        # Shown again, it asks again.
        browser.evaluate(VISIBILITY_SCRIPT % "visible")
        self.wait_for_stats_line(browser, "link 47 calls/s · p99 3 ms · 3 stalls",
                                 "the figures after the page was shown again")

    def test_the_stream_is_closed_while_the_page_is_hidden(self):
        scripted, browser = self.serve(ScriptedFlight(radius=800, speed=80), 0.1)
        seen = browser.wait_for_state(
            lambda s: s.get("stream") == "open" and int(s.get("trackLoads", 0)) >= 1,
            PAGE_LIMIT, "the stream open and the track loaded")
        browser.evaluate(VISIBILITY_SCRIPT % "hidden")
        wait_until(lambda: scripted.open_streams() == 0, PAGE_LIMIT,
                   "the hidden page's stream to close")
        time.sleep(2)  # four of the page's reconnect pauses
        self.assertEqual(scripted.open_streams(), 0, "a stream opened while hidden")
        # Shown again, it streams again and loads what the track gained meanwhile.
        browser.evaluate(VISIBILITY_SCRIPT % "visible")
        browser.wait_for_state(
            lambda s: s.get("stream") == "open" and
            int(s.get("trackLoads", 0)) > int(seen["trackLoads"]),
            PAGE_LIMIT, "the stream open again with the track loaded")
        self.assertEqual(scripted.open_streams(), 1)

    def test_a_turn_flown_while_the_stream_was_cut_leaves_no_chord(self):
        # 80 m/s on a circle of 800 m: 46 degrees of turn in the 8 s cut, a chord of 620 m.
        flight = ScriptedFlight(radius=800, speed=80)
        scripted, browser = self.serve(flight, 0.1)
        before = browser.wait_for_state(
            lambda s: s.get("stream") == "open" and int(s.get("trackLoads", 0)) >= 1
            and int(s["updates"]) >= 20, PAGE_LIMIT, "the stream and the track")
        scripted.cut(8)
        browser.wait_for_state(lambda s: s["stream"] == "lost", PAGE_LIMIT, "the cut stream")
        back = browser.wait_for_state(
            lambda s: s["stream"] == "open" and int(s["updates"]) > int(before["updates"]) + 20,
            PAGE_LIMIT, "the stream back")

        def trail_on_the_circle():
            trail = json.loads(browser.evaluate(TRAIL_SCRIPT))
            origin = trail["origin"]
            centre = ((ScriptedFlight.CENTRE[1] - origin[1]) * METRES_PER_DEGREE
                      * math.cos(math.radians(origin[0])),
                      (ScriptedFlight.CENTRE[0] - origin[0]) * METRES_PER_DEGREE)
            points = trail["points"]
            off = max(abs(math.hypot(east - centre[0], north - centre[1]) - 800)
                      for east, north in points)
            longest = max(math.hypot(b[0] - a[0], b[1] - a[1])
                          for a, b in zip(points, points[1:]))
            return len(points), off, longest

        # Every point on the circle flown, none farther from the last than a few updates go, and
        # so within 15 s of updates after the reconnect: the page's own points would mend the
        # trail only once its tail of 250 is full.
        while True:
            count, off, longest = trail_on_the_circle()
            if longest < 150 or int(browser.state()["updates"]) > int(back["updates"]) + 150:
                break
            time.sleep(0.25)
        self.assertLess(longest, 150, "a straight line crosses the turn flown while cut")
        self.assertLess(off, 5, "a trail point off the circle flown")
        self.assertGreater(count, 100)

    def test_track_up_turns_the_map_with_the_heading(self):
        flight = ScriptedFlight(radius=800, speed=80)
        scripted, browser = self.serve(flight, 0.1)
        browser.wait_for_state(lambda s: s.get("stream") == "open" and int(s["trail"]) >= 20,
                               PAGE_LIMIT, "a trail")
        self.assertEqual(browser.state()["rotation"], "0.0", "north-up is the default")
        browser.evaluate("document.getElementById('orientation').click()")
        headings = []
        for pause in (0, 12):
            time.sleep(pause)
            shown = browser.state()
            heading, rotation = float(shown["heading"]), float(shown["rotation"])
            difference = (rotation - heading + 180) % 360 - 180
            self.assertLess(abs(difference), 3, shown)
            # The aircraft points up, and the trail it left lies below it.
            screen = json.loads(browser.evaluate(SCREEN_SCRIPT % 10))
            self.assertLess(abs(screen["turned"]), 3, screen)
            below = screen["trail"][1] - screen["aircraft"][1]
            aside = abs(screen["trail"][0] - screen["aircraft"][0])
            self.assertGreater(below, 10, screen)
            self.assertLess(aside, below, screen)
            headings.append(heading)
        self.assertGreater(abs((headings[1] - headings[0] + 180) % 360 - 180), 45,
                           "the aircraft did not turn between the two looks")

    def test_thousands_of_updates_leave_the_page_no_larger(self):
        # 200 updates a second, each a new trail point; tesselnet keeps 50 points.
        flight = ScriptedFlight(radius=50000, speed=2000)
        scripted, browser = self.serve(flight, 0.005, limit=50)
        browser.wait_for_state(lambda s: int(s.get("updates", 0)) >= 300, PAGE_LIMIT,
                               "300 updates")
        elements = browser.evaluate(ELEMENTS_SCRIPT)
        heap = browser.heap_used()
        shown = browser.wait_for_state(lambda s: int(s["updates"]) >= 3300, 120,
                                       "3300 updates")
        self.assertLessEqual(browser.evaluate(ELEMENTS_SCRIPT), elements + 10)
        # tesselnet's points, with what one load adds before the page asks for all of them
        # again, and at most twice the page's own tail of 250.
        self.assertLessEqual(int(shown["track"]), 50 + 50, shown)
        self.assertLessEqual(int(shown["trail"]), 50 + 50 + 2 * 250, shown)
        self.assertGreater(int(shown["trackLoads"]), 5, shown)
        self.assertLess(browser.heap_used(), heap + 2 * 1024 * 1024)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    BIN = sys.argv.pop(1)
    unittest.main(verbosity=2)
