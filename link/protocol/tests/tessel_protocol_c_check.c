/* Compiled as strict C89: the client header must serve C programs too. */
#include <stddef.h>

#include "link/protocol/tessel_protocol.h"

/* A negative array size stops the build when a layout is off. */
typedef char read_offset_is_16[sizeof(TesselReadOffset) == 16 ? 1 : -1];
typedef char write_offset_is_12[sizeof(TesselWriteOffset) == 12 ? 1 : -1];
typedef char get_token_value_at_12[offsetof(TesselGetTokenVar, value) == 12 ? 1 : -1];
typedef char set_token_is_16[sizeof(TesselSetTokenVar) == 16 ? 1 : -1];
typedef char find_bytes_is_16[sizeof(TesselFindBytes) == 16 ? 1 : -1];
