/* A caller built as MSVC builds it: compiled for the MSVC ABI and linked by lld-link against
   TesselClient.lib. No MSVC C runtime exists here, so the program has an entry point of its own
   and writes with kernel32 alone. It reads the aircraft's altitude and prints it; on a failed
   call it prints the call and its meaning and exits with the call's code. */
#include "link/tesselclient/tessel_client.h"

#define AIRCRAFT_ALTITUDE 0x0574 /* 4 bytes */

typedef void* Handle;
Handle __stdcall GetStdHandle(unsigned long which);
int __stdcall WriteFile(Handle file, const void* bytes, unsigned long size, unsigned long* written,
                        void* overlapped);
__declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

#define STANDARD_OUTPUT ((unsigned long)-11)
#define STANDARD_ERROR ((unsigned long)-12)

static void put(unsigned long which, const char* text) {
  unsigned long length = 0, written;
  while (text[length] != '\0') ++length;
  WriteFile(GetStdHandle(which), text, length, &written, 0);
}

static void putNumber(long value) {
  char digits[16];
  char* at = digits + sizeof digits - 1;
  unsigned long magnitude = value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;
  *at = '\0';
  do {
    *--at = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--at = '-';
  put(STANDARD_OUTPUT, at);
}

static void check(const char* call, int code) {
  if (code == TESSEL_OK) return;
  put(STANDARD_ERROR, call);
  put(STANDARD_ERROR, ": ");
  put(STANDARD_ERROR, tessel_error_text(code));
  put(STANDARD_ERROR, "\n");
  ExitProcess((unsigned int)code);
}

void caller(void) {
  TesselSession session = 0;
  int altitude = 0;
  /* Both opens go through the import library. */
  check("tessel_open", tessel_open(&session));
  check("tessel_close", tessel_close(session));
  check("tessel_open_timeout", tessel_open_timeout(&session, TESSEL_DEFAULT_TIMEOUT_MS));
  check("tessel_queue_read", tessel_queue_read(session, AIRCRAFT_ALTITUDE, 4, &altitude));
  check("tessel_process", tessel_process(session));
  put(STANDARD_OUTPUT, "altitude ");
  putNumber(altitude);
  put(STANDARD_OUTPUT, " m\n");
  check("tessel_close", tessel_close(session));
  ExitProcess(0);
}
