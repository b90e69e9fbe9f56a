// One of several client processes at once: writes values of its own and reads them back in the
// same block, and reads a value the test set, every round through one lasting session. Exit 0
// when every answer was right; otherwise the first wrong one on stderr.
#include <cstdio>
#include <cstdlib>

#include "link/tesselclient/tessel_client.h"

namespace {

constexpr unsigned kCameraAltitude = 0x0D64;
constexpr unsigned kAircraftAltitude = 0x0574;

int fail(const char* what, int code) {
  std::fprintf(stderr, "%s: %s\n", what, tessel_error_text(code));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int worker = std::atoi(argv[1]);
  const int rounds = std::atoi(argv[2]);
  const int expectedAltitude = std::atoi(argv[3]);
  TesselSession session = 0;
  int code = tessel_open(&session);
  if (code != TESSEL_OK) return fail("tessel_open", code);
  for (int round = 0; round < rounds; ++round) {
    const int written = worker * 100000 + round;
    int readBack = -1;
    int altitude = -1;
    tessel_queue_write(session, kCameraAltitude, 4, &written);
    tessel_queue_read(session, kCameraAltitude, 4, &readBack);
    tessel_queue_read(session, kAircraftAltitude, 4, &altitude);
    code = tessel_process(session);
    if (code != TESSEL_OK) return fail("tessel_process", code);
    if (readBack != written || altitude != expectedAltitude) {
      std::fprintf(stderr, "worker %d round %d: wrote %d, read back %d; altitude %d, not %d\n",
                   worker, round, written, readBack, altitude, expectedAltitude);
      return 1;
    }
  }
  tessel_close(session);
  std::printf("worker %d: %d rounds right\n", worker, rounds);
  return 0;
}
