/*
 * tessel_protocol.h - the request block of the Tessel link, for programmers of link clients.
 *
 * A client creates a named file mapping of TESSEL_BLOCK_SIZE bytes (backed by the paging file),
 * writes request records into it end to end from byte 0 followed by a 4-byte zero end mark,
 * adds the mapping's name as a global atom and sends the registered message
 * TESSEL_CALL_MESSAGE_NAME to the server window with wParam = the atom, lParam = 0. When the
 * message returns TESSEL_RESULT_DONE, every record was carried out and read answers stand in
 * place. Records plus end mark never pass byte TESSEL_FILL_LIMIT.
 *
 * A message whose time-out ended may still be carried out: the server's thread may have received
 * it and not yet read the atom, and reads it whenever it goes on. Keep such a block's atom and
 * mapping, and give no new block its name, until a message sent later to the same window has
 * been answered or that window is gone; a freed atom's number passes to the next atom added.
 * Meanwhile send that window no new block before it has answered a message that carries none
 * (WM_NULL): a window that never answers again then keeps a few atoms, not one per call. A
 * message the system refused at once (the server runs with higher rights) was never received:
 * its block need not be kept.
 *
 * Plain C, usable from C and C++ with any Windows compiler. All fields are 32-bit unsigned
 * little-endian; records are packed with no padding between them, so copy them with memcpy
 * rather than casting an unaligned pointer.
 */
#ifndef TESSEL_PROTOCOL_H
#define TESSEL_PROTOCOL_H

#define TESSEL_BLOCK_SIZE 32768u
#define TESSEL_FILL_LIMIT 32512u
#define TESSEL_END_MARK_SIZE 4u

/* The block's name: "Tessel:Call:<process id>:<counter>", both hexadecimal, upper-case digits,
   no leading zeros; any counter whose name no global atom holds yet (1 where free). At most
   TESSEL_BLOCK_NAME_MAX_LENGTH characters plus the terminating zero: the counter wraps round
   within the digits the process id leaves. */
#define TESSEL_BLOCK_NAME_PREFIX "Tessel:Call"
#define TESSEL_BLOCK_NAME_FORMAT "Tessel:Call:%X:%X"
#define TESSEL_BLOCK_NAME_MAX_LENGTH 22
#define TESSEL_BLOCK_NAME_BUFFER 24

/* Registered with RegisterWindowMessageA; wParam = block atom, lParam = 0. */
#define TESSEL_CALL_MESSAGE_NAME "Tessel:Call"
/* For callers inside the host process: lParam = address of a block, no atom, no mapping. */
#define TESSEL_DIRECT_CALL_MESSAGE 0x0500u

/* The server window: class "TESSEL" (search "Tessel": class names ignore case), title
   "Tessel"; when absent, a top-level window titled "TesselWideClient" takes blocks too. */
#define TESSEL_SERVER_CLASS "TESSEL"
#define TESSEL_SERVER_SEARCH_CLASS "Tessel"
#define TESSEL_SERVER_TITLE "Tessel"
#define TESSEL_WIDE_CLIENT_TITLE "TesselWideClient"

/* Message results. 0: the block could not be opened, or the server stopped early at an unknown
   record type or after a FindBytes record; records before the stop were carried out. */
#define TESSEL_RESULT_DONE 1u
#define TESSEL_RESULT_STOPPED 0u

/* Record types. */
#define TESSEL_END_OF_BLOCK 0u
#define TESSEL_READ_OFFSET 1u
#define TESSEL_WRITE_OFFSET 2u
#define TESSEL_READ_ADDRESS 3u
#define TESSEL_WRITE_ADDRESS 4u
#define TESSEL_GET_TOKEN_VAR 5u
#define TESSEL_SET_TOKEN_VAR 6u
#define TESSEL_FIND_BYTES 7u

typedef unsigned int TesselU32; /* 32 bits on every Windows compiler, 32- and 64-bit */

/* ReadOffset: followed by an answer area of `size` bytes (zero it; the server overwrites it
   when the source is readable). `destination` is the sender's own; the server ignores it.
   Record length 16 + size. */
typedef struct TesselReadOffset {
  TesselU32 type, offset, size, destination;
} TesselReadOffset;

/* WriteOffset: followed by `size` data bytes. Record length 12 + size. */
typedef struct TesselWriteOffset {
  TesselU32 type, offset, size;
} TesselWriteOffset;

/* ReadAddress: an address in the host process; followed by an answer area of `size` bytes.
   Record length 16 + size. */
typedef struct TesselReadAddress {
  TesselU32 type, address, size, reserved;
} TesselReadAddress;

/* WriteAddress: followed by `size` data bytes. Record length 12 + size. */
typedef struct TesselWriteAddress {
  TesselU32 type, address, size;
} TesselWriteAddress;

/* GetTokenVar: the server fills `value` with the variable's 8 bytes. Record length 20. */
typedef struct TesselGetTokenVar {
  TesselU32 type, token, reserved;
  unsigned char value[8];
} TesselGetTokenVar;

/* SetTokenVar: `value` is stored into the variable. Record length 16. */
typedef struct TesselSetTokenVar {
  TesselU32 type, token;
  unsigned char value[8];
} TesselSetTokenVar;

/* FindBytes: followed by `length` pattern bytes; tests addresses from `first` to `last`
   (downwards when `last` is not above `first`). Hits go to the server's log; the server writes
   an end mark after the pattern, so nothing after this record is carried out, and the message
   result is 0. Record length 16 + length. */
typedef struct TesselFindBytes {
  TesselU32 type, first, last, length;
} TesselFindBytes;

#endif /* TESSEL_PROTOCOL_H */
