#!/usr/bin/env python3
"""The tessel package against a real tesselnet.exe and the stand-in host under wine.

  test_tessel.py --bin BUILD/bin --wine WINE

The host folder, tesselnet and tesselctl are laid out and started as tesselnet's own interface
test does (its module is the rig, which also keeps the answers for the OpenAPI document's
check); the error classes that the stand-in cannot provoke (a stalled
simulator's 504, a busy one's 503) come from a loopback server of the test's own.
"""
import argparse
import csv
import http.server
import json
import os
import socket
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.dirname(HERE)
sys.path.insert(0, PACKAGE)
sys.path.insert(0, os.path.join(PACKAGE, "..", "..", "tools", "tesselnet", "tests"))

import tessel  # noqa: E402
import tesselnet_interface_test as rig  # noqa: E402

# What setUpModule puts into the host, and how tesselnet converts it.
ALTITUDE = 1200
LATITUDE_45 = rig.LATITUDE_45
DEFAULT_PORT = 8017

HOST = None
SERVER = None  # with a token, writes allowed at the camera's values


def setUpModule():
    global HOST, SERVER
    os.makedirs(rig.RUN_FOLDER, exist_ok=True)
    try:
        HOST = rig.Host()
        HOST.start()
        rig.tesselctl(["write 0x%04X %d %d" % (o, s, v) for o, s, v, _, _ in rig.KNOWN])
        SERVER = rig.Tesselnet("tesselnet", ["--allow-write", "0x0D50,0x0D58,0x0D64"])
        # Its first link call opens the session, which may take longer than a state waits.
        rig.wait_for(lambda: link().state()["server"], "tesselnet's first link call")
    except BaseException:
        rig.PROCESSES.stop_all()
        raise


def tearDownModule():
    rig.PROCESSES.stop_all()


def restart_host():
    HOST.start()
    rig.tesselctl(["write 0x%04X %d %d" % (o, s, v) for o, s, v, _, _ in rig.KNOWN])


def next_matching(events, wanted, what, limit=rig.WAIT_LIMIT):
    """The first event of the stream `events` that `wanted` takes; each wait for one is bounded
    by the stream's own silence limit. Every event is kept for the check against the OpenAPI
    document."""
    end = time.monotonic() + limit
    for event in events:
        if event.kind in ("link", "values"):
            rig.record_answer(event=event.kind, target=events._path, data=event.data)
        if wanted(event):
            return event
        if time.monotonic() > end:
            raise AssertionError("waited %.0f s for %s" % (limit, what))
    raise AssertionError("the stream ended before %s" % what)


def link(token=True):
    return tessel.Tessel("http://127.0.0.1:%d" % SERVER.port, SERVER.token if token else None)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Calls(unittest.TestCase):
    def test_read_names_and_ranges_in_their_order(self):
        with link() as t:
            heading, altitude, latitude = t.read("heading", (0x0574, 4), ("0x0560", 8))
        self.assertEqual((heading.name, heading.offset, heading.size, heading.converted),
                         ("heading", 0x0580, 4, 90.0))
        self.assertEqual((altitude.name, altitude.value, altitude.converted), (None, ALTITUDE, None))
        self.assertEqual(altitude.data, ALTITUDE.to_bytes(4, "little"))
        self.assertEqual(latitude.value, LATITUDE_45)

    def test_write_lands_in_the_host(self):
        with link() as t:
            self.assertEqual(t.write((0x0D64, 4, 1650), ("0x0D50", (LATITUDE_45 + 7).to_bytes(8, "little"))), 2)
            altitude, latitude = t.read("cameraAltitude", ("0x0D50", 8))
        self.assertEqual((altitude.value, latitude.value), (1650, LATITUDE_45 + 7))
        reads = rig.tesselctl(["read 0x0D64 4", "read 0x0D50 8"])
        self.assertEqual((reads[0x0D64]["value"], reads[0x0D50]["value"]), (1650, LATITUDE_45 + 7))

    def test_catalogue_state_stats_and_track(self):
        with link() as t:
            names = {n["name"]: n for n in t.names()}
            state = t.state()
            stats = t.stats()
            track = t.track()
            since_last = t.track(since=track["last"])
        self.assertEqual((names["cameraAltitude"]["offset"], names["cameraAltitude"]["writable"]),
                         ("0x0D64", True))
        self.assertFalse(names["altitude"]["writable"])
        self.assertEqual((state["host"], state["server"]), (True, True), state)
        self.assertGreater(stats["calls"], 0)
        self.assertGreaterEqual(len(track["points"]), 1)
        self.assertEqual(track["points"][-1]["altitude"], ALTITUDE)
        self.assertEqual(since_last["points"], [])

    def test_one_connection_serves_many_calls(self):
        with link() as t:
            for _ in range(20):
                self.assertEqual(t.read("altitude")[0].converted, ALTITUDE)
            self.assertIsNotNone(t._connection)


class Refusals(unittest.TestCase):
    def test_the_request_itself_refused(self):
        cases = [
            ("no token", lambda: link(token=False).state(), 401, "an access token is needed"),
            ("unknown name", lambda: link().read("nosuchvalue"), 400, 'unknown name "nosuchvalue"'),
            ("not on the write list", lambda: link().write((0x0574, 4, 1)), 403,
             "the write at 0x0574 (4 bytes) is not on the write list"),
            ("a bad rate", lambda: next(iter(link().stream(["altitude"], rate=99))), 400,
             "bad rate: give 1 to 50 updates a second"),
        ]
        for name, call, status, text in cases:
            with self.subTest(name):
                with self.assertRaises(tessel.Refused) as caught:
                    call()
                self.assertEqual((caught.exception.status, caught.exception.text), (status, text))

    def test_wrong_token(self):
        t = tessel.Tessel("http://127.0.0.1:%d" % SERVER.port, "0" * 32)
        with self.assertRaises(tessel.Refused) as caught:
            t.read("altitude")
        self.assertEqual((caught.exception.status, caught.exception.text),
                         (401, "wrong access token"))

    def test_nobody_listening(self):
        with self.assertRaises(tessel.Unreachable) as caught:
            tessel.Tessel("http://127.0.0.1:%d" % free_port()).state()
        self.assertEqual(caught.exception.status, 0)


class ScriptedAnswers(http.server.BaseHTTPRequestHandler):
    """Answers every request with the status and error text of its path: /503/text."""

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        _, status, text = self.path.split("/", 2)
        body = json.dumps({"error": text.replace("_", " ")}).encode()
        self.send_response(int(status))
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class ErrorClasses(unittest.TestCase):
    """The retry table's classes, each status as tesselnet answers it."""

    def test_each_status_its_class(self):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ScriptedAnswers)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            t = tessel.Tessel("http://127.0.0.1:%d" % server.server_address[1])
            for status, kind in [(503, tessel.NotSent), (502, tessel.LinkFailed),
                                 (504, tessel.MayHaveBeenWritten), (400, tessel.Refused),
                                 (403, tessel.Refused), (415, tessel.Refused),
                                 (500, tessel.TesselError)]:
                with self.subTest(status):
                    text = "what_tesselnet_said_%d" % status
                    with self.assertRaises(tessel.TesselError) as caught:
                        t._call("POST", "/%d/%s" % (status, text), {"writes": []})
                    self.assertIs(type(caught.exception), kind)
                    self.assertEqual(caught.exception.status, status)
                    self.assertEqual(caught.exception.text, text.replace("_", " "))
        finally:
            server.shutdown()
            server.server_close()

    def test_a_connection_that_breaks_after_the_request(self):
        """A peer that takes the request and closes without an answer: a write may have been
        made, a read was not carried out for the caller."""
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)

        def take_and_close():
            for _ in range(2):
                peer, _ = listener.accept()
                with peer:
                    peer.recv(65536)

        thread = threading.Thread(target=take_and_close, daemon=True)
        thread.start()
        try:
            t = tessel.Tessel("http://127.0.0.1:%d" % listener.getsockname()[1])
            with self.assertRaises(tessel.MayHaveBeenWritten):
                t.write((0x0D64, 4, 1))
            with self.assertRaises(tessel.Unreachable):
                t.read("altitude")
            thread.join(rig.WAIT_LIMIT)
        finally:
            listener.close()

    def test_link_failed_while_the_host_is_away(self):
        HOST.quit()
        try:
            with link() as t:
                with self.assertRaises(tessel.LinkFailed) as caught:
                    t.read("altitude")
            self.assertEqual(caught.exception.status, 502)
            self.assertTrue(caught.exception.text.startswith("the link failed: "),
                            caught.exception.text)
        finally:
            restart_host()


class Streams(unittest.TestCase):
    def test_own_values(self):
        with link().stream(["altitude", (0x0580, 4)], rate=20) as stream:
            event = next_matching(stream, lambda e: e.kind == "values", "a values event")
        self.assertTrue(event.link_ok)
        self.assertIsNotNone(event.id)
        altitude, heading = event.values
        self.assertEqual((altitude.name, altitude.converted), ("altitude", ALTITUDE))
        self.assertEqual((heading.offset, heading.value), (0x0580, 0x40000000))

    def test_says_when_the_link_failed_and_when_it_is_back(self):
        with link().stream(["altitude"], rate=20) as stream:
            events = iter(stream)

            def next_values(ok):
                return next_matching(events, lambda e: e.kind == "values" and e.link_ok == ok,
                                     "a values event with link_ok %s" % ok)

            self.assertEqual(next_values(True).values[0].converted, ALTITUDE)
            HOST.quit()
            try:
                self.assertIsNone(next_values(False).values)
            finally:
                restart_host()
            # The host's values are its own until the test has written them again.
            next_matching(events, lambda e: e.kind == "values" and e.link_ok and
                          e.values[0].converted == ALTITUDE, "the host's values again")

    def test_across_a_tesselnet_restart(self):
        """Without --listen tesselnet takes no token, so the same stream goes on with the next
        one on the same port."""
        first = start_default_tesselnet("tesselnet-first")
        second = None
        try:
            t = tessel.Tessel("http://127.0.0.1:%d" % DEFAULT_PORT)
            with t.stream(["altitude"], rate=20) as stream:
                events = iter(stream)
                before = next_matching(events, lambda e: e.kind == "values", "values")
                rig.PROCESSES.stop(first)
                next_matching(events, lambda e: e.kind == "disconnected", "the stream to say so")
                rig.tesselctl(["write 0x0574 4 1300"])
                second = start_default_tesselnet("tesselnet-second")
                after = next_matching(events, lambda e: e.kind == "values",
                                      "values from the second tesselnet")
            self.assertEqual(before.values[0].converted, ALTITUDE)
            self.assertEqual(after.values[0].converted, 1300)
        finally:
            rig.PROCESSES.stop(first)
            if second:
                rig.PROCESSES.stop(second)
            rig.tesselctl(["write 0x0574 4 %d" % ALTITUDE])


def start_default_tesselnet(name):
    log = os.path.join(rig.RUN_FOLDER, name + ".log")
    process = rig.PROCESSES.start(name, [os.path.join(rig.BIN, "tesselnet.exe")], rig.BIN, log)

    def listening():
        with open(log, errors="replace") as f:
            text = f.read()
        if "live map at http://127.0.0.1:%d/" % DEFAULT_PORT in text:
            return True
        if process.poll() is not None:
            raise AssertionError("%s ended (%d): %s" % (name, process.returncode, text.strip()))
        return False

    rig.wait_for(listening, name + " to listen on port %d" % DEFAULT_PORT)
    return process


class Examples(unittest.TestCase):
    def run_example(self, name, *args):
        env = dict(os.environ, PYTHONPATH=PACKAGE)
        return subprocess.run([sys.executable, os.path.join(PACKAGE, "examples", name),
                               "--url", "http://127.0.0.1:%d" % SERVER.port,
                               "--token", SERVER.token] + list(args),
                              env=env, capture_output=True, text=True, timeout=rig.WAIT_LIMIT)

    def test_log_flight_csv(self):
        path = os.path.join(rig.RUN_FOLDER, "flight.csv")
        done = self.run_example("log_flight_csv.py", path, "--rate", "5", "--seconds", "2")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(path, newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertGreaterEqual(len(rows), 1)
        self.assertEqual((float(rows[0]["latitude"]), float(rows[0]["altitude"])), (45.0, ALTITUDE))

    def test_move_camera(self):
        done = self.run_example("move_camera.py")
        self.assertEqual(done.returncode, 0, done.stderr)
        reads = rig.tesselctl(["read 0x0D50 8", "read 0x0D58 8", "read 0x0D64 4"])
        self.assertEqual(reads[0x0D50]["value"], LATITUDE_45 - round(0.01 * 10001750 * 2**32 / 90))
        self.assertEqual(reads[0x0D58]["value"], rig.LONGITUDE_90)
        self.assertEqual(reads[0x0D64]["value"], 500)
        self.assertIn("camera: latitude 44.990000, longitude 90.000000, altitude 500 m",
                      done.stdout)


class JavaScriptModule(unittest.TestCase):
    """tessel.js, as tesselnet serves it, in Node and in a page against the same tesselnet and
    host."""

    def test_example_page_in_chromium(self):
        sys.path.insert(0, os.path.join(PACKAGE, "..", "..", "tools", "tesselnet"))
        from live_map_browser import LiveMapBrowser
        with LiveMapBrowser() as browser:
            browser.open("http://127.0.0.1:%d/examples/heading.html?token=%s"
                         % (SERVER.port, SERVER.token))
            shown = rig.wait_for(
                lambda: browser.evaluate("(document.getElementById('heading') || {}).textContent")
                == "90°", "the example page to show the heading")
        self.assertTrue(shown)

    def test_in_node(self):
        script = os.path.join(PACKAGE, "..", "..", "tools", "tesselnet", "tests",
                              "tessel_js_test.mjs")
        env = dict(os.environ, TESSEL_URL="http://127.0.0.1:%d" % SERVER.port,
                   TESSEL_TOKEN=SERVER.token,
                   TESSEL_EXPECT=json.dumps({"altitude": ALTITUDE, "latitudeRaw": str(LATITUDE_45)}))
        done = subprocess.run(["node", "--test", script], env=env, capture_output=True, text=True,
                              timeout=rig.WAIT_LIMIT * 2)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("# fail 0", done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="the folder of tesselnet.exe and fs9.exe")
    parser.add_argument("--wine", required=True, help="the wine program")
    args = parser.parse_args()
    rig.BIN = os.path.abspath(args.bin)
    rig.WINE = args.wine
    rig.RUN_FOLDER = os.path.join(rig.BIN, "runs", "tessel_python")
    runner = unittest.TextTestRunner(verbosity=2)
    try:
        result = runner.run(unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__]))
    finally:
        rig.PROCESSES.stop_all()
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
