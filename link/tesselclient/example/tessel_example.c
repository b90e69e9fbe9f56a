/* Reads the aircraft's latitude and longitude in degrees and puts the outside camera 0.01
   degrees south of the aircraft, 500 m high. Build: gcc tessel_example.c -lTesselClient */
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

static int fail(const char* call, int code) {
  fprintf(stderr, "%s: %s\n", call, tessel_error_text(code));
  return 1;
}

int main(void) {
  TesselSession session;
  int64_t latitude = 0, longitude = 0, cameraLatitude;
  int32_t cameraAltitude = 500;
  int code = tessel_open(&session);
  if (code != TESSEL_OK) return fail("tessel_open", code);

  /* Two reads, one message to the server. */
  tessel_queue_read(session, AIRCRAFT_LATITUDE, 8, &latitude);
  tessel_queue_read(session, AIRCRAFT_LONGITUDE, 8, &longitude);
  code = tessel_process(session);
  if (code != TESSEL_OK) return fail("tessel_process", code);
  printf("aircraft: latitude %.6f, longitude %.6f\n", latitude / latitudeUnits,
         longitude / longitudeUnits);

  /* Three writes, one message. */
  cameraLatitude = (int64_t)((latitude / latitudeUnits - 0.01) * latitudeUnits);
  tessel_queue_write(session, CAMERA_LATITUDE, 8, &cameraLatitude);
  tessel_queue_write(session, CAMERA_LONGITUDE, 8, &longitude);
  tessel_queue_write(session, CAMERA_ALTITUDE, 4, &cameraAltitude);
  code = tessel_process(session);
  if (code != TESSEL_OK) return fail("tessel_process", code);
  printf("camera: latitude %.6f, longitude %.6f, altitude %d m\n", cameraLatitude / latitudeUnits,
         longitude / longitudeUnits, (int)cameraAltitude);

  tessel_close(session);
  return 0;
}
