#!/usr/bin/env python3
"""Puts the outside camera 0.01 degrees south of the aircraft, 500 m high.

  python3 move_camera.py [--url URL] [--token TOKEN]

tesselnet must allow the camera's values: tesselnet --allow-write 0x0D50,0x0D58,0x0D64
"""
import argparse
import sys

from tessel import MayHaveBeenWritten, Tessel, TesselError

CAMERA_LATITUDE = 0x0D50  # 8 bytes, as the aircraft's latitude
CAMERA_LONGITUDE = 0x0D58  # 8 bytes, as the aircraft's longitude
CAMERA_ALTITUDE = 0x0D64  # 4 bytes: metres
LATITUDE_UNITS = 10001750 * 2**32 / 90  # raw units a degree


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--url", default="http://127.0.0.1:8017")
    parser.add_argument("--token")
    args = parser.parse_args()
    with Tessel(args.url, args.token) as link:
        try:
            latitude, longitude = link.read("latitude", "longitude")
            camera_latitude = latitude.value - round(0.01 * LATITUDE_UNITS)
            link.write((CAMERA_LATITUDE, 8, camera_latitude),
                       (CAMERA_LONGITUDE, 8, longitude.value),
                       (CAMERA_ALTITUDE, 4, 500))
        except MayHaveBeenWritten as error:
            print("the camera may have moved: %s" % error.text, file=sys.stderr)
            return 1
        except TesselError as error:
            print("the camera was not moved: %s" % error.text, file=sys.stderr)
            return 1
        print("camera: latitude %.6f, longitude %.6f, altitude 500 m"
              % (latitude.converted - 0.01, longitude.converted))
    return 0


if __name__ == "__main__":
    sys.exit(main())
