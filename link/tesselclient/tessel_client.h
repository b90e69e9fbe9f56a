/*
 * tessel_client.h - TesselClient.dll: lasting sessions with Tessel, the link server inside the
 * simulator, for programs in any language.
 *
 * A session is opened once and then carries any number of calls: queue reads and writes, then
 * process them all in one message to the server; or read or write one value in one step. Every
 * function returns a result code (TESSEL_OK or a TESSEL_ERR_ code; tessel_error_text says what
 * it means) and never shows a message.
 *
 * Calling convention: __stdcall, names undecorated (TesselClient.def lists them). Only plain C
 * types cross the boundary; nothing needs a callback. No C++ exception leaves the library.
 *
 * Pointers: a source (a write's bytes, a token's value, a search pattern) is copied when it is
 * queued. A queued read's destination (tessel_queue_read, tessel_queue_read_address,
 * tessel_queue_get_token) is kept and written only when the call that sends it succeeds, so it
 * must stay valid and unmoved until that call (tessel_process, tessel_read or tessel_write)
 * returns. Managed callers (C# P/Invoke, Python ctypes), whose buffers may move or go once a
 * call returns, use tessel_read and tessel_write, which deliver before they return, or pin their
 * buffers for the whole time.
 *
 * Threads: every function may be called from any thread. A session's lock is held for the whole
 * exchange: other calls on the session, tessel_close among them, wait for it. A call blocks its
 * thread until the server answers or the time-out ends, so a window thread should not call with
 * a long time-out (its windows stand still meanwhile). While the server has not answered since
 * a call that got no answer, a call first asks it with a message without records and then, if
 * answered, sends its block: each waits up to the time-out, so such a call may block for up to
 * twice the time-out. The records
 * queued in a session form one list: threads that queue at the same time use a session each.
 *
 * Sizes: a block carries TESSEL_BLOCK_RECORD_BYTES bytes of records. Each record takes its own
 * bytes besides the values: a read 16 + size (by offset or address), a write 12 + size (by
 * offset or address), a token read 20, a token write 16, a search 16 + pattern length. So one
 * read takes at most TESSEL_MAX_READ_SIZE bytes, one write TESSEL_MAX_WRITE_SIZE, and one block
 * holds 1625 reads of 4 bytes.
 *
 * Offsets are the link's offset numbers (0x0560 the aircraft's latitude, ...); the values are
 * the host's own encodings, as Tessel serves them.
 */
#ifndef TESSEL_CLIENT_H
#define TESSEL_CLIENT_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
#define TESSEL_CLIENT_CALL __stdcall
#else
/* The result codes serve platform-free code of link servers too. */
#define TESSEL_CLIENT_CALL
#endif

/* The version of this header; tessel_version gives the DLL's, to be compared with it. It is
   major * 10000 + minor * 100 + patch: 10000 is 1.0.0. */
#define TESSEL_CLIENT_VERSION 10000

/* A session handle; 0 is never a session. Handles are not reused within a process. */
typedef unsigned int TesselSession;

/* Result codes. */
#define TESSEL_OK 0
/* A pointer that the call needs is null (a buffer may be null only when its size is 0). */
#define TESSEL_ERR_NULL_POINTER 1
/* The handle names no open session: never opened, or closed already. */
#define TESSEL_ERR_UNKNOWN_SESSION 2
/* The record would not fit even an empty block (see Sizes above). */
#define TESSEL_ERR_TOO_LARGE 3
/* The block is full: nothing was queued and nothing was sent. Process, then queue again. */
#define TESSEL_ERR_BLOCK_FULL 4
/* A search is queued: the server carries out nothing after it. Process first. */
#define TESSEL_ERR_SEARCH_ENDS_BLOCK 5
/* tessel_process with nothing queued; nothing was sent. */
#define TESSEL_ERR_NOTHING_QUEUED 6
/* No server: the simulator is not running, or Tessel is not loaded in it. */
#define TESSEL_ERR_NO_SERVER 7
/* The server went away (the simulator quit) and none has come back. The queued records are
   dropped; the session stays open, and its next call finds a restarted simulator by itself. */
#define TESSEL_ERR_SERVER_GONE 8
/* The server did not answer within the session's time-out (the simulator is busy or hangs).
   No destination was written, and none will be. The records may still be carried out when the
   simulator goes on (once, and before anything sent later is): writes may or may not have been
   made. The next call starts on a fresh block. Until the simulator answers again, each call
   first asks it (a message without records, within the time-out) and, unanswered, gives this
   code again having sent nothing. */
#define TESSEL_ERR_NO_ANSWER 9
/* The server answered that it could not carry out the block (it could not open it, or met a
   record kind it does not know); no destination was written. */
#define TESSEL_ERR_REFUSED 10
/* The system refused what a session needs (a global atom, a named file mapping or a view of
   it, the call message, or memory). Nothing of the call was done. */
#define TESSEL_ERR_SYSTEM 11
/* A time-out of 0 ms, or above TESSEL_MAX_TIMEOUT_MS. */
#define TESSEL_ERR_BAD_TIMEOUT 12
/* The system refused the message to the server at once: the simulator may run with higher
   rights than this program (as administrator, or installed under Program Files); run both
   alike. Nothing of the call was done; no destination was written. */
#define TESSEL_ERR_NOT_DELIVERED 13

/* Time-outs in milliseconds: a new session's, and the largest accepted (about 24.8 days). */
#define TESSEL_DEFAULT_TIMEOUT_MS 2000
#define TESSEL_MAX_TIMEOUT_MS 2147483647u

/* The bytes of records one block carries, and the largest single read and write. */
#define TESSEL_BLOCK_RECORD_BYTES 32508u
#define TESSEL_MAX_READ_SIZE 32492u
#define TESSEL_MAX_WRITE_SIZE 32496u

/* Opens a session and stores its handle in *session (0 on failure). TESSEL_ERR_NO_SERVER when
   no Tessel window exists; TESSEL_ERR_NO_ANSWER or TESSEL_ERR_NOT_DELIVERED when the server does
   not answer after a call (of any session of this process) that got no answer. The open asks it
   with TESSEL_DEFAULT_TIMEOUT_MS, the new session's time-out. Once open, a session whose server
   has gone gets TESSEL_ERR_SERVER_GONE, never TESSEL_ERR_NO_SERVER. */
int TESSEL_CLIENT_CALL tessel_open(TesselSession* session);
/* Opens a session as tessel_open does, with its time-out (as tessel_set_timeout sets it) in
   force from the start: the open asks a server that left a call unanswered within it. Any
   value that tessel_set_timeout refuses gives TESSEL_ERR_BAD_TIMEOUT, nothing opened. */
int TESSEL_CLIENT_CALL tessel_open_timeout(TesselSession* session, unsigned int milliseconds);
/* Closes the session; its handle is unknown afterwards. Records still queued are dropped. */
int TESSEL_CLIENT_CALL tessel_close(TesselSession session);
/* How long one call waits for the server's answer: 1 to TESSEL_MAX_TIMEOUT_MS. Any other value
   gives TESSEL_ERR_BAD_TIMEOUT and leaves the time-out as it was. */
int TESSEL_CLIENT_CALL tessel_set_timeout(TesselSession session, unsigned int milliseconds);

/* Queues a read of `size` bytes at `offset`; `destination` receives them when tessel_process
   succeeds, and is not touched otherwise. An offset the server does not serve reads zeros. */
int TESSEL_CLIENT_CALL tessel_queue_read(TesselSession session, unsigned int offset,
                                         unsigned int size, void* destination);
/* Queues a write of `size` bytes from `source` (copied now) to `offset`. */
int TESSEL_CLIENT_CALL tessel_queue_write(TesselSession session, unsigned int offset,
                                          unsigned int size, const void* source);
/* Sends everything queued as one message and delivers the reads' answers, in queue order. The
   queue is empty afterwards, whatever the result. */
int TESSEL_CLIENT_CALL tessel_process(TesselSession session);

/* One value in one step: the record joins whatever is queued already, and all of it goes in
   one message, as tessel_process sends it. When the record does not fit the block
   (TESSEL_ERR_BLOCK_FULL) or a search is queued (TESSEL_ERR_SEARCH_ENDS_BLOCK), nothing is
   sent and the queue stays as it was. */
int TESSEL_CLIENT_CALL tessel_read(TesselSession session, unsigned int offset, unsigned int size,
                                   void* destination);
int TESSEL_CLIENT_CALL tessel_write(TesselSession session, unsigned int offset, unsigned int size,
                                    const void* source);

/* The raw record kinds. Addresses are addresses in the simulator's process; the server skips
   what it cannot read or write (a read then leaves zeros). Token values are 8 bytes. */
int TESSEL_CLIENT_CALL tessel_queue_read_address(TesselSession session, unsigned int address,
                                                 unsigned int size, void* destination);
int TESSEL_CLIENT_CALL tessel_queue_write_address(TesselSession session, unsigned int address,
                                                  unsigned int size, const void* source);
int TESSEL_CLIENT_CALL tessel_queue_get_token(TesselSession session, unsigned int token,
                                              void* value8);
int TESSEL_CLIENT_CALL tessel_queue_set_token(TesselSession session, unsigned int token,
                                              const void* value8);
/* Searches the simulator's memory from `first` to `last` (downwards when `last` is not above
   `first`) for `length` pattern bytes. Hits go to the server's log (modules\Tessel.out), not to
   the caller. The search must be the last record of its block. */
int TESSEL_CLIENT_CALL tessel_queue_find_bytes(TesselSession session, unsigned int first,
                                               unsigned int last, const void* pattern,
                                               unsigned int length);

/* The library's version: the TESSEL_CLIENT_VERSION it was built with. */
int TESSEL_CLIENT_CALL tessel_version(void);

/* What a result code means, in English: static text, never null, never to be freed. From .NET
   declare the result as IntPtr and read it with Marshal.PtrToStringAnsi (a string result would
   be freed by the marshaller). */
const char* TESSEL_CLIENT_CALL tessel_error_text(int code);

#ifdef __cplusplus
}
#endif

#endif /* TESSEL_CLIENT_H */
