"""A client of tesselnet, the link to the simulator over HTTP.

    from tessel import Tessel
    link = Tessel()                       # http://127.0.0.1:8017, no token
    heading, = link.read("heading")
    print(heading.converted)
    for event in link.stream(["altitude", (0x0574, 4)], rate=10):
        ...
"""

from .client import DEFAULT_URL, Event, ReadItem, Stream, Tessel, Value, WriteItem
from .errors import (LinkFailed, MayHaveBeenWritten, NotSent, Refused, TesselError,
                     Unreachable)

__version__ = "1.0.0"

__all__ = ["DEFAULT_URL", "Event", "LinkFailed", "MayHaveBeenWritten", "NotSent", "ReadItem",
           "Refused", "Stream", "Tessel", "TesselError", "Unreachable", "Value", "WriteItem"]
