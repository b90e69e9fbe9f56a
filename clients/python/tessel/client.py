"""The link over HTTP: tesselnet's endpoints as calls, its streams as iterators."""

from __future__ import annotations

import http.client
import json
import threading
import time
import urllib.parse
from dataclasses import dataclass
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple, Union

from .errors import MayHaveBeenWritten, TesselError, Unreachable, error_for

# A value to read: a name from names(), or (offset, size) with the offset a number or "0x0560".
ReadItem = Union[str, Tuple[Union[int, str], int]]
# A value to write: (offset, size, integer) or (offset, bytes).
WriteItem = Union[Tuple[Union[int, str], int, int], Tuple[Union[int, str], bytes]]

DEFAULT_URL = "http://127.0.0.1:8017"
# tesselnet closes a connection idle for 30 s; one idle this long is not trusted to be open.
_IDLE_REUSE_SECONDS = 20.0
# Keep-alives come every 15 s while nothing else does: silence past this means the peer is gone.
_STREAM_SILENCE_SECONDS = 40.0
_RECONNECT_FIRST_SECONDS = 0.5
_RECONNECT_MOST_SECONDS = 5.0


@dataclass(frozen=True)
class Value:
    """One read's answer: its bytes, its integer (sizes 1, 2, 4 and 8) and, for a named value,
    the value in its unit (see names())."""

    offset: int
    size: int
    hex: str
    value: Optional[int] = None
    converted: Optional[float] = None
    name: Optional[str] = None

    @property
    def data(self) -> bytes:
        return bytes.fromhex(self.hex)

    @staticmethod
    def from_json(item: Dict[str, Any]) -> "Value":
        return Value(offset=int(item["offset"], 16), size=item["size"], hex=item["hex"],
                     value=item.get("value"), converted=item.get("converted"),
                     name=item.get("name"))


@dataclass(frozen=True)
class Event:
    """One event of a stream.

    ``kind`` is "values" (``data`` as /api/values answers: ``link``, ``sequence``, ``time`` and
    ``values``), "link" (the link's state, as /api/state answers) or "disconnected" (tesselnet
    itself could not be reached; ``data["error"]`` says why, and the stream reconnects by itself).
    """

    kind: str
    data: Dict[str, Any]
    id: Optional[str] = None

    @property
    def link_ok(self) -> bool:
        """Whether the values came through: false when the link to the simulator failed (the
        values are then null) or tesselnet was out of reach."""
        if self.kind == "link":
            return bool(self.data.get("server"))
        if self.kind == "values":
            return self.data.get("values") is not None
        return False

    @property
    def values(self) -> Union[List[Value], Dict[str, Any], None]:
        """A stream of its own values: a Value for each listed one (with changes=True only those
        that changed); the named values' stream: name to value. None when the link failed."""
        values = self.data.get("values")
        if isinstance(values, list):
            return [Value.from_json(item) for item in values]
        return values


def _offset_text(offset: Union[int, str]) -> str:
    if isinstance(offset, bool) or not isinstance(offset, (int, str)):
        raise TypeError("an offset is a number or a \"0x...\" string, not %r" % (offset,))
    return "0x%04X" % offset if isinstance(offset, int) else offset


def _read_item(item: ReadItem) -> Dict[str, Any]:
    if isinstance(item, str):
        return {"name": item}
    offset, size = item
    return {"offset": _offset_text(offset), "size": size}


def _query_entry(item: ReadItem) -> str:
    if isinstance(item, str):
        return item
    offset, size = item
    return "%s:%d" % (_offset_text(offset), size)


def _write_item(item: WriteItem) -> Dict[str, Any]:
    if len(item) == 2:
        offset, data = item  # type: ignore[misc]
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("a write of two parts is (offset, bytes)")
        return {"offset": _offset_text(offset), "hex": bytes(data).hex()}
    offset, size, value = item  # type: ignore[misc]
    return {"offset": _offset_text(offset), "size": size, "value": value}


class Tessel:
    """tesselnet at ``url``; ``token`` when it listens elsewhere than this computer alone.

    Every call raises a TesselError when tesselnet did not carry it out; its class says whether
    to send it again (see tessel.errors). One connection is kept and shared under a lock, so any
    thread may call.
    """

    def __init__(self, url: str = DEFAULT_URL, token: Optional[str] = None,
                 timeout: float = 10.0) -> None:
        parts = urllib.parse.urlsplit(url)
        if parts.scheme != "http" or not parts.hostname:
            raise ValueError("give tesselnet's address as http://HOST:PORT, not %r" % url)
        self.url = url
        self.token = token
        self.timeout = timeout
        self._host = parts.hostname
        self._port = parts.port or 80
        self._lock = threading.Lock()
        self._connection: Optional[http.client.HTTPConnection] = None
        self._last_used = 0.0

    def close(self) -> None:
        with self._lock:
            self._drop()

    def __enter__(self) -> "Tessel":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    # The calls.

    def read(self, *values: ReadItem) -> List[Value]:
        """Reads names and (offset, size) ranges in one call to the simulator, in their order."""
        answer = self._call("POST", "/api/read", {"offsets": [_read_item(v) for v in values]})
        return [Value.from_json(item) for item in answer["values"]]

    def write(self, *writes: WriteItem) -> int:
        """Makes the writes in one call, in their order; returns how many were made. Each must
        lie on tesselnet's write list (its --allow-write)."""
        answer = self._call("POST", "/api/write", {"writes": [_write_item(w) for w in writes]},
                            writes=True)
        return int(answer["written"])

    def values(self) -> Dict[str, Any]:
        """The newest snapshot of the named flight values (link, sequence, time, values)."""
        return self._call("GET", "/api/values")

    def names(self) -> List[Dict[str, Any]]:
        """Every named value: name, offset, size, unit, label and whether it may be written."""
        return self._call("GET", "/api/names")["names"]

    def state(self) -> Dict[str, Any]:
        """The link's state: host, server, lastCode, lastResult, writes and tesselnet's version."""
        return self._call("GET", "/api/state")

    def stats(self) -> Dict[str, Any]:
        """tesselnet's figures of the link over its last seconds."""
        return self._call("GET", "/api/stats")

    def track(self, since: Optional[int] = None) -> Dict[str, Any]:
        """The flight's track: all its points, or those numbered above ``since``."""
        path = "/api/track" if since is None else "/api/track?since=%d" % since
        return self._call("GET", path)

    def stream(self, values: Optional[Sequence[ReadItem]] = None, rate: int = 10,
               changes: bool = False) -> "Stream":
        """Events ``rate`` times a second (1 to 50): of the listed values, or of the named flight
        values when none are listed; with ``changes`` only the values that changed."""
        query = {"rate": str(rate)}
        if values:
            query["values"] = ",".join(_query_entry(v) for v in values)
        if changes:
            query["changes"] = "1"
        return Stream(self, "/api/stream?" + urllib.parse.urlencode(query, safe=":,"))

    # The one way to tesselnet.

    def _headers(self) -> Dict[str, str]:
        headers = {"Accept": "application/json"}
        if self.token:
            headers["Authorization"] = "Bearer " + self.token
        return headers

    def _open(self, timeout: Optional[float]) -> http.client.HTTPConnection:
        return http.client.HTTPConnection(self._host, self._port, timeout=timeout)

    def _drop(self) -> None:
        if self._connection is not None:
            self._connection.close()
            self._connection = None

    def _unreachable(self, error: Exception) -> Unreachable:
        return Unreachable(0, "tesselnet at %s did not answer: %s" % (self.url, error))

    def _call(self, method: str, path: str, body: Optional[Dict[str, Any]] = None,
              writes: bool = False) -> Any:
        headers = self._headers()
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        with self._lock:
            while True:
                reused = self._connection is not None
                if reused and time.monotonic() - self._last_used > _IDLE_REUSE_SECONDS:
                    self._drop()
                    reused = False
                if self._connection is None:
                    self._connection = self._open(self.timeout)
                    try:
                        self._connection.connect()
                    except OSError as error:
                        self._drop()
                        raise self._unreachable(error) from error
                try:
                    self._connection.request(method, path, body=data, headers=headers)
                    response = self._connection.getresponse()
                    payload = response.read()
                except (OSError, http.client.HTTPException) as error:
                    self._drop()
                    # Once connected, a write may have arrived whatever broke: it is never sent
                    # twice. A read on a kept connection that tesselnet had closed meanwhile is
                    # simply sent again, on a new one.
                    if writes:
                        raise MayHaveBeenWritten(0, "the connection to tesselnet broke: %s"
                                                 % error) from error
                    if reused:
                        continue
                    raise self._unreachable(error) from error
                self._last_used = time.monotonic()
                if response.will_close:
                    self._drop()
                return _answer(response.status, payload)


def _answer(status: int, payload: bytes) -> Any:
    try:
        parsed = json.loads(payload) if payload else None
    except ValueError:
        parsed = None
    if status == 200 and parsed is not None:
        return parsed
    text = parsed.get("error") if isinstance(parsed, dict) else None
    if not isinstance(text, str):
        text = payload.decode("utf-8", "replace").strip() or http.client.responses.get(status, "")
    raise error_for(status, text)


class Stream:
    """A stream's events as an iterator; it reconnects by itself with the last event's id, so
    that the first event after a reconnect carries the newest values at once. Refusals of the
    request itself (bad values, wrong token) end it with their error."""

    def __init__(self, tessel: Tessel, path: str) -> None:
        self._tessel = tessel
        self._path = path
        self._connection: Optional[http.client.HTTPConnection] = None
        self._response: Optional[http.client.HTTPResponse] = None
        self._last_id: Optional[str] = None
        self._disconnected = False
        self._closed = False

    def __iter__(self) -> Iterator[Event]:
        return self

    def __enter__(self) -> "Stream":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def close(self) -> None:
        self._closed = True
        self._drop()

    def __next__(self) -> Event:
        delay = _RECONNECT_FIRST_SECONDS
        while not self._closed:
            try:
                if self._response is None:
                    self._connect()
                event = self._next_event()
                self._disconnected = False
                return event
            except (OSError, http.client.HTTPException, EOFError, NotReady) as error:
                self._drop()
                if not self._disconnected:
                    # Said once an outage; the retries after it are quiet.
                    self._disconnected = True
                    return Event("disconnected", {"error": str(error) or type(error).__name__})
                time.sleep(delay)
                delay = min(delay * 2, _RECONNECT_MOST_SECONDS)
        raise StopIteration

    def _drop(self) -> None:
        if self._connection is not None:
            self._connection.close()
        self._connection = None
        self._response = None

    def _connect(self) -> None:
        headers = self._tessel._headers()
        headers["Accept"] = "text/event-stream"
        if self._last_id is not None:
            headers["Last-Event-ID"] = self._last_id
        self._connection = self._tessel._open(self._tessel.timeout)
        self._connection.request("GET", self._path, headers=headers)
        response = self._connection.getresponse()
        if response.status != 200:
            payload = response.read()
            try:
                _answer(response.status, payload)
            except TesselError as error:
                # Too many clients or a link that failed: worth another try; anything else is the
                # request's own fault and ends the stream.
                if error.status in (502, 503):
                    raise NotReady(error.text) from error
                self.close()
                raise
        if self._connection.sock is not None:
            self._connection.sock.settimeout(_STREAM_SILENCE_SECONDS)
        self._response = response

    def _next_event(self) -> Event:
        assert self._response is not None
        kind, event_id, data = "message", None, []
        while True:
            line = self._response.readline()
            if not line:
                raise EOFError("tesselnet closed the stream")
            text = line.decode("utf-8").rstrip("\r\n")
            if text == "":
                if data:
                    if event_id is not None:
                        self._last_id = event_id
                    return Event(kind, json.loads("\n".join(data)), event_id)
                kind, event_id = "message", None
                continue
            if text.startswith(":"):
                continue
            field, _, value = text.partition(":")
            value = value[1:] if value.startswith(" ") else value
            if field == "event":
                kind = value
            elif field == "data":
                data.append(value)
            elif field == "id":
                event_id = value


class NotReady(Exception):
    """A stream that tesselnet cannot take just now (503, 502): tried again."""


