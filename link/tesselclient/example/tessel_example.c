/* Reads the aircraft's latitude and longitude in degrees and puts the outside camera 0.01
   degrees south of the aircraft, 500 m high. Build: gcc tessel_example.c -Lx86 -lTesselClient
   (MinGW) or cl tessel_example.c x86\TesselClient.lib (MSVC); x64 for a 64-bit program. */
#include <stdint.h>
#include <stdio.h>

#include "tessel_client.h"

#define AIRCRAFT_LATITUDE 0x0560  /* 8 bytes: 90 degrees = 10001750 * 2^32 */
#define AIRCRAFT_LONGITUDE 0x0568 /* 8 bytes: 360 degrees = 2^64 */
#define CAMERA_LATITUDE 0x0D50    /* 8 bytes, as the aircraft's */
#define CAMERA_LONGITUDE 0x0D58   /* 8 bytes, as the aircraft's */
#define CAMERA_ALTITUDE 0x0D64    /* 4 bytes: metres */

static const double latitudeUnits = 10001750.0 * 4294967296.0 / 90.0;
static const double longitudeUnits = 18446744073709551616.0 / 360.0;

/* Every call's code counts: a record that was not queued is simply missing from the message,
   and tessel_process still succeeds without it. */
static int failed(const char* call, int code) {
  if (code != TESSEL_OK) fprintf(stderr, "%s: %s\n", call, tessel_error_text(code));
  return code != TESSEL_OK;
}

int main(void) {
  TesselSession session;
  int64_t latitude = 0, longitude = 0, cameraLatitude;
  int32_t cameraAltitude = 500;
  if (failed("tessel_open", tessel_open(&session))) return 1;

  /* Two reads, one message to the server. */
  if (failed("tessel_queue_read", tessel_queue_read(session, AIRCRAFT_LATITUDE, 8, &latitude)) ||
      failed("tessel_queue_read", tessel_queue_read(session, AIRCRAFT_LONGITUDE, 8, &longitude)) ||
      failed("tessel_process", tessel_process(session))) {
    tessel_close(session);
    return 1;
  }
  printf("aircraft: latitude %.6f, longitude %.6f\n", latitude / latitudeUnits,
         longitude / longitudeUnits);

  /* Three writes, one message. */
  cameraLatitude = (int64_t)((latitude / latitudeUnits - 0.01) * latitudeUnits);
  if (failed("tessel_queue_write",
             tessel_queue_write(session, CAMERA_LATITUDE, 8, &cameraLatitude)) ||
      failed("tessel_queue_write", tessel_queue_write(session, CAMERA_LONGITUDE, 8, &longitude)) ||
      failed("tessel_queue_write",
             tessel_queue_write(session, CAMERA_ALTITUDE, 4, &cameraAltitude)) ||
      failed("tessel_process", tessel_process(session))) {
    tessel_close(session);
    return 1;
  }
  printf("camera: latitude %.6f, longitude %.6f, altitude %d m\n", cameraLatitude / latitudeUnits,
         longitude / longitudeUnits, (int)cameraAltitude);

  return failed("tessel_close", tessel_close(session));
}
