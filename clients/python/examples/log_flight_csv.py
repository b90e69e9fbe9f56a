#!/usr/bin/env python3
"""Logs the flight to a CSV file: a row every period, whether or not the aircraft moved.

  python3 log_flight_csv.py flight.csv [--rate 2] [--seconds 60] [--url URL] [--token TOKEN]

Stops after --seconds (runs until Ctrl+C without it). While the simulator or tesselnet is away
no rows are written, and a line on stderr says so.
"""
import argparse
import csv
import sys
import time

from tessel import Tessel

COLUMNS = ["latitude", "longitude", "altitude", "heightAboveGround", "heading", "groundSpeed",
           "verticalSpeed", "onGround"]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--rate", type=int, default=2, help="rows a second (1 to 50)")
    parser.add_argument("--seconds", type=float, help="stop after this long")
    parser.add_argument("--url", default="http://127.0.0.1:8017")
    parser.add_argument("--token")
    args = parser.parse_args()

    end = time.monotonic() + args.seconds if args.seconds else None
    with open(args.file, "w", newline="") as f, Tessel(args.url, args.token) as link:
        rows = csv.writer(f)
        rows.writerow(["time"] + COLUMNS)
        away = False
        with link.stream(rate=args.rate) as stream:
            try:
                for event in stream:
                    if end is not None and time.monotonic() >= end:
                        break
                    if event.kind not in ("values", "disconnected"):
                        continue
                    if not event.link_ok:
                        if not away:
                            print("the simulator is away: no rows until it is back",
                                  file=sys.stderr)
                        away = True
                        continue
                    away = False
                    values = event.data["values"]
                    rows.writerow([event.data["time"]] + [values[c] for c in COLUMNS])
                    f.flush()
            except KeyboardInterrupt:
                pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
