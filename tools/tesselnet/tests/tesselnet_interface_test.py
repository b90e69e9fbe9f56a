#!/usr/bin/env python3
"""tesselnet.exe from outside, as a browser or script meets it.

Lays out a host folder (the stand-in fs9.exe with Tessel.dll in Modules), starts fs9.exe and
tesselnet.exe under wine, puts known values into the host with tesselctl, and checks every
endpoint's answers over 127.0.0.1 against them; then that refused writes leave the host as
tesselctl reads it and a deeply nested body leaves the program answering; then the host
quitting and coming back under a running stream. The table of refusals is the server test's.

  tesselnet_interface_test.py --bin BUILD/bin --wine WINE [--results]

--results prints one line per test, "RESULT tesselnet_interface <TestName> 0|1" (0 passed),
instead of unittest's report. Every process started is stopped at the end, also on failure.
"""
import argparse
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import unittest

WAIT_LIMIT = 60.0  # seconds; generous, the 32-bit run goes through an emulated machine
TOKEN_PATTERN = re.compile(r"\?token=([0-9a-f]{32})")

BIN = ""
WINE = ""
RUN_FOLDER = ""

# Raw values put into the host, and what tesselnet must make of them.
LATITUDE_45 = 5000875 * 2**32  # 90 degrees = 10001750 * 2^32
LONGITUDE_90 = 4611686018427400000  # 360 degrees = 1.84467440737096e19
KNOWN = [
    # offset, size, raw, name in /api/values, converted value
    (0x0560, 8, LATITUDE_45, "latitude", 45.0),
    (0x0568, 8, LONGITUDE_90, "longitude", 90.0),
    (0x0574, 4, 1200, "altitude", 1200.0),
    (0x0580, 4, 0x40000000, "heading", 90.0),
    (0x057C, 4, -0x04000000, "bank", None),
    (0x02B4, 4, 60 * 65536, "groundSpeed", None),
    (0x0366, 2, 1, "onGround", True),
    (0x0D50, 8, LATITUDE_45 + 2**32, "cameraLatitude", None),
    (0x0D58, 8, LONGITUDE_90 - 2**40, "cameraLongitude", None),
    (0x0D64, 4, 1500, "cameraAltitude", 1500.0),
]
# Token-backed values: the server converts what is written, so tesselctl's reading is the truth.
READ_BACK = [(0x0B4C, 2, 432, "groundAltitude"), (0x02C8, 4, -1280, "verticalSpeed")]


def env():
    e = dict(os.environ)
    e.setdefault("WINEPREFIX", os.path.normpath(os.path.join(BIN, "..", "..", "wineprefix")))
    e.setdefault("WINEDEBUG", "-all")
    e.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    return e


def record_answer(**answer):
    """Keeps an answer or a stream event for the check against the OpenAPI document, when
    TESSELNET_ANSWER_LOG names a folder."""
    folder = os.environ.get("TESSELNET_ANSWER_LOG")
    if folder:
        with open(os.path.join(folder, "tesselnet_interface.jsonl"), "a") as f:
            f.write(json.dumps(answer) + "\n")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Processes:
    """Every process the test starts; all are stopped at the end, whatever happens."""

    def __init__(self):
        self.running = []

    def start(self, name, args, cwd, log):
        out = open(log, "wb")
        process = subprocess.Popen([WINE] + args, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, env=env())
        out.close()
        self.running.append((name, process))
        return process

    def stop(self, process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(10)
        self.running = [(n, p) for n, p in self.running if p is not process]

    def stop_all(self):
        for _, process in list(self.running):
            self.stop(process)


PROCESSES = Processes()


def wait_for(condition, what, limit=WAIT_LIMIT):
    end = time.monotonic() + limit
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > end:
            raise AssertionError("waited %.0f s for %s" % (limit, what))
        time.sleep(0.05)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tesselctl(lines):
    """Runs the lines as one block through tesselctl; returns its read lines by offset."""
    block = os.path.join(RUN_FOLDER, "block.txt")
    with open(block, "w") as f:
        f.write("\n".join(lines) + "\n")
    # Output to a file: wine's helper processes may inherit a pipe and hold it open.
    output = os.path.join(RUN_FOLDER, "tesselctl.txt")
    with open(output, "wb") as out:
        code = subprocess.run([WINE, os.path.join(BIN, "tesselctl.exe"), "run", windows_path(block)],
                              cwd=BIN, env=env(), stdout=out, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT).returncode
    with open(output, errors="replace") as f:
        text = f.read()
    if code != 0:
        raise AssertionError("tesselctl failed (%d): %s" % (code, text.strip()))
    reads = {}
    for line in text.splitlines():
        m = re.match(r"read 0x([0-9A-F]+) (\d+): ([0-9A-F ]+) = (-?\d+)(?: \((.*)\))?$", line)
        if m:
            reads[int(m.group(1), 16)] = {
                "hex": m.group(3).replace(" ", "").lower(),
                "value": int(m.group(4)),
                "converted": m.group(5) or "",
            }
    return reads


def converted_number(text):
    """The number in tesselctl's reading, "vertical speed -5.0000 m/s" -> (-5.0, 4 decimals)."""
    if text.endswith(" yes") or text.endswith(" no"):
        return (text.endswith(" yes"), 0)
    m = re.search(r"(-?\d+)(?:\.(\d+))? (?:deg|m/s|m)$", text)
    return (float(m.group(0).split(" ")[0]), len(m.group(2) or ""))


class Host:
    """The stand-in fs9.exe in a folder of its own, with Tessel.dll in Modules."""

    def __init__(self):
        self.folder = os.path.join(RUN_FOLDER, "host")
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(os.path.join(self.folder, "Modules"))
        shutil.copy(os.path.join(BIN, "fs9.exe"), self.folder)
        shutil.copy(os.path.join(BIN, "Tessel.dll"), os.path.join(self.folder, "Modules"))
        self.process = None

    def start(self):
        self.process = PROCESSES.start("fs9", [os.path.join(self.folder, "fs9.exe")], self.folder,
                                       os.path.join(RUN_FOLDER, "fs9.log"))

        def answers():
            try:
                return 0x0000 in tesselctl(["read 0x0000 4"])
            except AssertionError:
                if self.process.poll() is not None:
                    raise AssertionError("fs9.exe ended with %d" % self.process.returncode)
                return False

        wait_for(answers, "the host's link to answer tesselctl")

    def quit(self):
        PROCESSES.stop(self.process)


class Tesselnet:
    """tesselnet.exe on a free port of 127.0.0.1, with its token."""

    def __init__(self, name, options):
        self.name = name
        for _ in range(3):
            self.port = free_port()
            log = os.path.join(RUN_FOLDER, name + ".log")
            args = [os.path.join(BIN, "tesselnet.exe"), "--listen", "127.0.0.1:%d" % self.port]
            self.process = PROCESSES.start(name, args + options, BIN, log)

            def started():
                with open(log, errors="replace") as f:
                    text = f.read()
                if TOKEN_PATTERN.search(text):
                    return text
                return self.process.poll() is not None and "ended"

            text = wait_for(started, name + " to say where it listens")
            if text != "ended":
                break
        self.line = text.strip().splitlines()[0]
        self.token = TOKEN_PATTERN.search(text).group(1)

    def request(self, method, path, body=None, token=True):
        """(status, parsed JSON or text, content type)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=WAIT_LIMIT)
        try:
            sent = {}
            if token:
                sent["Authorization"] = "Bearer " + self.token
            if body is not None:
                body = body if isinstance(body, (str, bytes)) else json.dumps(body)
                sent["Content-Type"] = "application/json"
            connection.request(method, path, body=body, headers=sent)
            response = connection.getresponse()
            data = response.read()
            kind = response.getheader("Content-Type", "")
            record_answer(method=method, target=path, status=response.status, contentType=kind,
                          body=data.decode("utf-8", "replace"))
            if kind == "application/json":
                return response.status, json.loads(data), kind
            return response.status, data.decode("utf-8", "replace"), kind
        finally:
            connection.close()

    def raw(self, data):
        """Sends raw bytes; returns the status of the answer (0 when none came)."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=WAIT_LIMIT) as s:
            s.sendall(data)
            answer = b""
            while b"\r\n" not in answer:
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
            m = re.match(rb"HTTP/1\.1 (\d+)", answer)
            return int(m.group(1)) if m else 0


class EventStream:
    """An EventSource of our own on a raw socket, each event read within a bound."""

    def __init__(self, server, rate):
        self.socket = socket.socket()
        self.socket.settimeout(WAIT_LIMIT)
        self.socket.connect(("127.0.0.1", server.port))
        self.target = "/api/stream?rate=%d&token=%s" % (rate, server.token)
        self.socket.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % self.target).encode())
        self.text = b""

    def close(self):
        self.socket.close()

    def status(self):
        while b"\r\n\r\n" not in self.text:
            chunk = self.socket.recv(4096)
            if not chunk:
                return ""
            self.text += chunk
        head, self.text = self.text.split(b"\r\n\r\n", 1)
        lines = head.decode().split("\r\n")
        fields = dict(line.split(": ", 1) for line in lines[1:])
        record_answer(method="GET", target=self.target, status=int(lines[0].split(" ")[1]),
                      contentType=fields.get("Content-Type", ""), body="")
        return lines[0]

    def next(self, limit=WAIT_LIMIT):
        end = time.monotonic() + limit
        while True:
            if b"\n\n" in self.text:
                block, self.text = self.text.split(b"\n\n", 1)
                if block.startswith(b":"):
                    continue
                fields = dict(line.split(": ", 1) for line in block.decode().split("\n"))
                data = json.loads(fields["data"])
                record_answer(event=fields["event"], target=self.target, data=data)
                return fields["event"], data
            if time.monotonic() > end:
                raise AssertionError("no event within %.0f s" % limit)
            self.socket.settimeout(max(0.01, end - time.monotonic()))
            chunk = self.socket.recv(4096)
            if not chunk:
                raise AssertionError("the stream ended")
            self.text += chunk

    def next_named(self, wanted, limit=WAIT_LIMIT):
        end = time.monotonic() + limit
        while True:
            name, data = self.next(max(0.01, end - time.monotonic()))
            if name == wanted:
                return data


HOST = None
SERVER = None  # writes allowed at the camera's latitude only


def setUpModule():
    global HOST, SERVER
    os.makedirs(RUN_FOLDER, exist_ok=True)
    try:
        HOST = Host()
        HOST.start()
        tesselctl(["write 0x%04X %d %d" % (o, s, v) for o, s, v, _, _ in KNOWN] +
                  ["write 0x%04X %d %d" % (o, s, v) for o, s, v, _ in READ_BACK])
        # The camera's latitude by its offset alone: 8 bytes, the longitude after it is not.
        SERVER = Tesselnet("tesselnet", ["--allow-write", "0x0D50"])
    except BaseException:
        PROCESSES.stop_all()
        raise


def tearDownModule():
    PROCESSES.stop_all()


def host_reads():
    return tesselctl(["read 0x%04X %d" % (o, s) for o, s, _, _, _ in KNOWN] +
                     ["read 0x%04X %d" % (o, s) for o, s, _, _ in READ_BACK])


class Tesselnet1Endpoints(unittest.TestCase):
    def test_console_says_where_the_map_is(self):
        self.assertEqual(SERVER.line, "tesselnet: live map at http://127.0.0.1:%d/?token=%s"
                         % (SERVER.port, SERVER.token))

    def test_state(self):
        status, state, kind = SERVER.request("GET", "/api/state")
        self.assertEqual((status, kind), (200, "application/json"))
        self.assertEqual(state, {"host": True, "server": True, "lastCode": 0,
                                 "lastResult": state["lastResult"],
                                 "writes": [{"offset": "0x0D50", "size": 8}], "version": "1.0"})
        self.assertTrue(state["lastResult"])

    def test_values_are_the_hosts(self):
        reads = host_reads()
        status, answer, _ = SERVER.request("GET", "/api/values")
        self.assertEqual(status, 200)
        self.assertEqual(answer["link"]["host"], True)
        self.assertEqual(answer["link"]["server"], True)
        values = answer["values"]
        for offset, _, raw, name, exact in KNOWN:
            self.assertEqual(reads[offset]["value"], raw, "tesselctl reads back 0x%04X" % offset)
            expected, decimals = converted_number(reads[offset]["converted"])
            if exact is not None:
                self.assertAlmostEqual(values[name], exact, places=9, msg=name)
            self.assertAlmostEqual(values[name], expected, delta=10 ** -decimals, msg=name)
        for offset, _, _, name in READ_BACK:
            expected, decimals = converted_number(reads[offset]["converted"])
            self.assertAlmostEqual(values[name], expected, delta=10 ** -decimals, msg=name)
        self.assertEqual(values["heightAboveGround"], values["altitude"] - values["groundAltitude"])

    def test_reads_by_post_and_get(self):
        reads = host_reads()
        body = {"offsets": [{"offset": "0x0574", "size": 4}, {"offset": 0x0560, "size": 8},
                            {"name": "heading"}, {"offset": "0x0B4C", "size": 2}]}
        status, posted, _ = SERVER.request("POST", "/api/read", body)
        self.assertEqual(status, 200, posted)
        status, got, _ = SERVER.request("GET", "/api/read?offsets=0x0574:4,0x0560:8,heading,2892:2")
        self.assertEqual(status, 200, got)
        self.assertEqual(posted, got)
        expected = []
        for offset, size, name in [(0x0574, 4, None), (0x0560, 8, None), (0x0580, 4, "heading"),
                                   (0x0B4C, 2, None)]:
            item = {"offset": "0x%04X" % offset, "size": size, "hex": reads[offset]["hex"],
                    "value": reads[offset]["value"]}
            if name:
                item = dict({"name": name}, **item, converted=90.0)
            expected.append(item)
        self.assertEqual(posted, {"values": expected})

    def test_the_track_holds_where_the_aircraft_is(self):
        # Kept from tesselnet's own polls, with no stream open.
        _, answer, _ = SERVER.request("GET", "/api/values")
        deadline = time.monotonic() + WAIT_LIMIT
        while True:
            status, track, _ = SERVER.request("GET", "/api/track")
            if track.get("points") or time.monotonic() > deadline:
                break
            time.sleep(0.25)
        self.assertEqual(status, 200, track)
        self.assertGreaterEqual(track["flight"], 1, track)
        newest = track["points"][-1]
        self.assertEqual(newest["number"], track["last"])
        for name in ("latitude", "longitude"):
            self.assertAlmostEqual(newest[name], answer["values"][name], delta=1e-3, msg=name)
        status, after, _ = SERVER.request("GET", "/api/track?since=%d" % track["last"])
        self.assertEqual((status, after["points"]), (200, []))
        self.assertEqual(SERVER.request("GET", "/api/track", token=False)[0], 401)

    def test_allowed_write_reaches_the_host(self):
        status, answer, _ = SERVER.request(
            "POST", "/api/write", {"writes": [{"offset": "0x0D50", "size": 8, "hex": "0102030405060708"}]})
        self.assertEqual((status, answer), (200, {"written": 1}))
        self.assertEqual(tesselctl(["read 0x0D50 8"])[0x0D50]["hex"], "0102030405060708")
        status, answer, _ = SERVER.request(
            "POST", "/api/write", {"writes": [{"offset": 0x0D50, "size": 8, "value": KNOWN[7][2]}]})
        self.assertEqual((status, answer), (200, {"written": 1}))
        self.assertEqual(tesselctl(["read 0x0D50 8"])[0x0D50]["value"], KNOWN[7][2])

    def test_page(self):
        for target in ["/?token=" + SERVER.token, "/index.html?token=" + SERVER.token,
                       "/examples/heading.html?token=" + SERVER.token]:
            with self.subTest(target):
                status, page, kind = SERVER.request("GET", target, token=False)
                self.assertEqual((status, kind), (200, "text/html; charset=utf-8"))
                self.assertIn("tessel", page)

    def test_javascript_module(self):
        status, source, kind = SERVER.request("GET", "/tessel.js")
        self.assertEqual((status, kind), (200, "text/javascript; charset=utf-8"))
        self.assertIn("export class Tessel", source)

    def test_openapi_document(self):
        status, document, kind = SERVER.request("GET", "/api/openapi.json")
        self.assertEqual((status, kind), (200, "application/json"))
        self.assertEqual((document["openapi"], document["info"]["title"]), ("3.1.0", "tesselnet"))
        self.assertEqual(SERVER.request("GET", "/api/openapi.json", token=False)[0], 401)

    def test_stream_starts_with_link_and_values(self):
        stream = EventStream(SERVER, 10)
        try:
            self.assertEqual(stream.status(), "HTTP/1.1 200 OK")
            name, link = stream.next()
            self.assertEqual((name, link["host"], link["server"]), ("link", True, True))
            name, values = stream.next()
            self.assertEqual(name, "values")
            self.assertEqual(values["values"]["altitude"], 1200)
            # A change in the host comes in the next events: values come every period.
            tesselctl(["write 0x0574 4 1250"])
            wait_for(lambda: stream.next_named("values", 10)["values"]["altitude"] == 1250,
                     "the change in a values event", 10)
        finally:
            stream.close()
            tesselctl(["write 0x0574 4 1200"])


def get(path, token):
    return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %s\r\n\r\n"
            % (path, token)).encode()


def post(path, body, token):
    data = body if isinstance(body, str) else json.dumps(body)
    return ("POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %s\r\n"
            "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
            % (path, token, len(data), data)).encode()


class Tesselnet2Refusals(unittest.TestCase):
    """What the real program refuses leaves the real host as it was (the server test holds the
    whole table of refusals, against a fake link)."""

    def setUp(self):
        self.before = host_reads()

    def tearDown(self):
        self.assertEqual(host_reads(), self.before, "something was written to the host")
        self.assertTrue(wait_for(lambda: SERVER.request("GET", "/api/state")[0] == 200,
                                 "tesselnet to answer again", 20))

    def test_writes_beyond_the_list_reach_nothing(self):
        t = SERVER.token
        for name, body in [
                # The aircraft's altitude at its address in the host's memory.
                ("raw address", {"writes": [{"address": 0x20CE3574, "size": 4, "value": 77}]}),
                # Over the camera's longitude, which follows the allowed latitude.
                ("past the allowed value", {"writes": [{"offset": "0x0D50", "hex": "77" * 16}]})]:
            with self.subTest(name):
                self.assertEqual(SERVER.raw(post("/api/write", body, t)), 403)

    def test_deep_nesting_leaves_the_server_answering(self):
        # 6 KiB nested 3000 deep: the size that took the real program's stack.
        body = '{"offsets": [{"offset": %s, "size": 4}]}' % ("[" * 3000 + "]" * 3000)
        self.assertEqual(SERVER.raw(post("/api/read", body, SERVER.token)), 400)
        self.assertEqual(SERVER.raw(get("/api/state", SERVER.token)), 200)


class Tesselnet3HostGoneAndBack(unittest.TestCase):
    def test_stream_follows_the_host(self):
        stream = EventStream(SERVER, 20)
        try:
            self.assertEqual(stream.status(), "HTTP/1.1 200 OK")
            self.assertEqual(stream.next_named("values")["values"]["altitude"], 1200)
            HOST.quit()
            link = stream.next_named("link")
            self.assertEqual((link["host"], link["server"]), (False, False))
            self.assertIsNone(stream.next_named("values")["values"])
            HOST.start()
            tesselctl(["write 0x0574 4 1300"])
            # The host's window may come a moment before its link answers: two link events then.
            wait_for(lambda: stream.next_named("link")["server"], "a link event with the server")
            wait_for(lambda: (stream.next_named("values")["values"] or {}).get("altitude") == 1300,
                     "the stream to resume with the host's values")
            status, state, _ = SERVER.request("GET", "/api/state")
            self.assertEqual((status, state["host"], state["server"]), (200, True, True))
        finally:
            stream.close()


class ResultLines(unittest.TextTestResult):
    """One line per test for the emulated machine's collector."""

    def addSuccess(self, test):
        super().addSuccess(test)
        print("RESULT tesselnet_interface %s 0" % test.id().split(".")[-1], flush=True)

    def addFailure(self, test, err):
        super().addFailure(test, err)
        print("RESULT tesselnet_interface %s 1" % test.id().split(".")[-1], flush=True)

    def addError(self, test, err):
        super().addError(test, err)
        name = test.id().split(".")[-1] if hasattr(test, "id") else str(test)
        print("RESULT tesselnet_interface %s 1" % name, flush=True)


def main():
    global BIN, WINE, RUN_FOLDER
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="the folder of tesselnet.exe and fs9.exe")
    parser.add_argument("--wine", required=True, help="the wine program (wine64 or wine)")
    parser.add_argument("--results", action="store_true", help="print RESULT lines")
    args = parser.parse_args()
    BIN = os.path.abspath(args.bin)
    WINE = args.wine
    RUN_FOLDER = os.path.join(BIN, "runs", "tesselnet_interface")
    runner = unittest.TextTestRunner(verbosity=2, resultclass=ResultLines if args.results else None)
    try:
        result = runner.run(unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__]))
    finally:
        PROCESSES.stop_all()
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
