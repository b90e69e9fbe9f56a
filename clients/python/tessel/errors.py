"""What a failed call means for trying again, as tesselnet's status says it."""

from __future__ import annotations


class TesselError(Exception):
    """A call that tesselnet did not carry out as asked.

    ``status`` is the HTTP status (0 when tesselnet could not be reached at all) and ``text``
    tesselnet's own words.
    """

    def __init__(self, status: int, text: str) -> None:
        super().__init__("%d: %s" % (status, text) if status else text)
        self.status = status
        self.text = text


class Unreachable(TesselError):
    """No answer from tesselnet itself (not running, wrong address): nothing was sent."""


class NotSent(TesselError):
    """503: nothing was sent (the simulator was busy, or too many clients). Safe to send again."""


class LinkFailed(TesselError):
    """502: the simulator or Tessel is not there, or refused the block; nothing was carried out.

    Send again once the link is back (``Tessel.state()``).
    """


class MayHaveBeenWritten(TesselError):
    """504: a write whose call did not finish; it may still be made.

    Read the values back before you send it again.
    """


class Refused(TesselError):
    """400, 401, 403 and the other refusals of the request itself: do not send it unchanged."""


def error_for(status: int, text: str) -> TesselError:
    """The error class for an answer's status."""
    if status == 503:
        return NotSent(status, text)
    if status == 502:
        return LinkFailed(status, text)
    if status == 504:
        return MayHaveBeenWritten(status, text)
    if 400 <= status < 500:
        return Refused(status, text)
    return TesselError(status, text)
