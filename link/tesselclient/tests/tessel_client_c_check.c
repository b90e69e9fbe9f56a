/* Uses every declaration of the header as a C89 program would. */
#include "link/tesselclient/tessel_client.h"

/* Binds two exports to function pointers that carry the header's calling convention, so a mismatch
   shows at compile time, then takes one session from open through queued and direct calls to
   close. */
typedef int(TESSEL_CLIENT_CALL* OpenFunction)(TesselSession*);
typedef const char*(TESSEL_CLIENT_CALL* TextFunction)(int);

int tessel_client_c_check(void);
int tessel_client_c_check(void) {
  OpenFunction open = tessel_open;
  TextFunction text = tessel_error_text;
  TesselSession session = 0;
  unsigned char value[8];
  int code = open(&session);
  if (code == TESSEL_OK) {
    code = tessel_queue_read(session, 0x0560u, 8u, value);
    code = tessel_queue_write(session, 0x0D64u, 4u, value);
    code = tessel_queue_read_address(session, 0u, 0u, value);
    code = tessel_queue_write_address(session, 0u, 0u, value);
    code = tessel_queue_get_token(session, 1u, value);
    code = tessel_queue_set_token(session, 1u, value);
    code = tessel_queue_find_bytes(session, 0u, 0u, value, 1u);
    code = tessel_process(session);
    code = tessel_read(session, 0x0574u, 4u, value);
    code = tessel_write(session, 0x0574u, 4u, value);
    code = tessel_set_timeout(session, TESSEL_DEFAULT_TIMEOUT_MS);
    code = tessel_set_timeout(session, TESSEL_MAX_TIMEOUT_MS);
    code = tessel_close(session);
  }
  code = tessel_open_timeout(&session, TESSEL_DEFAULT_TIMEOUT_MS);
  if (code == TESSEL_OK) code = tessel_close(session);
  if (tessel_version() != TESSEL_CLIENT_VERSION) return -1;
  return text(code)[0];
}
