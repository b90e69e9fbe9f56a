// TesselClient.dll: lasting sessions on the link session the director uses. A session keeps
// its atom and mapping from tessel_open to tessel_close; each process call is one message.
#include "link/tesselclient/tessel_client.h"

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "link/client/link_session.h"
#include "link/client/link_system_win.h"

namespace {

using linkclient::LinkSession;

// The sizes the header promises, as the block format gives them.
static_assert(TESSEL_BLOCK_RECORD_BYTES == protocol::kFillLimit - protocol::kEndMarkSize);
static_assert(TESSEL_MAX_READ_SIZE == TESSEL_BLOCK_RECORD_BYTES - sizeof(TesselReadOffset));
static_assert(TESSEL_MAX_WRITE_SIZE == TESSEL_BLOCK_RECORD_BYTES - sizeof(TesselWriteOffset));

// A library session needs only the server: the caller's windows may stand in front of the host.
class ServerOnlyGate final : public linkclient::HostWindowGate {
 public:
  bool hostWindowFound() override { return true; }
  bool activeViewFound() override { return true; }
};

linkclient::SessionOptions lastingOptions() {
  linkclient::SessionOptions options;
  options.timeoutMs = TESSEL_DEFAULT_TIMEOUT_MS;
  options.tries = 1;
  options.followServer = true;
  // The caller's buffers may lie anywhere in a 64-bit process.
  options.destinationAddresses = false;
  return options;
}

// The blocks of every session of this process whose message went unanswered: a later answer
// from the same window, to any session, releases them.
linkclient::HeldBlocks& heldBlocks() {
  static linkclient::WindowsLinkSystem system;
  static linkclient::HeldBlocks instance(system);
  return instance;
}

struct ClientSession {
  std::mutex mutex;
  // Set by tessel_close before it waits for the lock: a call that found the session before and
  // gets the lock after must not open it again.
  std::atomic<bool> closed{false};
  linkclient::WindowsLinkSystem system;
  ServerOnlyGate gate;
  LinkSession link{system, gate, lastingOptions(), &heldBlocks()};
};

// Names the blocks of this process: every block made gets the next counter. A load starts where
// the clock says, not at 1: the names that blocks of an earlier load, or the director's, may
// still hold are then seldom met, and passed over when they are.
std::uint32_t firstBlockCounter() {
  const std::uint32_t names = protocol::largestSessionCounter(GetCurrentProcessId());
  return 2 + GetTickCount() % (names - 1);
}
std::atomic<std::uint32_t> nextBlockCounter{firstBlockCounter()};

struct Registry {
  std::mutex mutex;
  std::map<TesselSession, std::shared_ptr<ClientSession>> sessions;
  TesselSession nextHandle = 1;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::shared_ptr<ClientSession> find(TesselSession handle) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto found = r.sessions.find(handle);
  return found == r.sessions.end() ? nullptr : found->second;
}

int openCode(std::int32_t result) {
  switch (result) {
    case linkclient::kNoServer: return TESSEL_ERR_NO_SERVER;
    case linkclient::kNoAnswer: return TESSEL_ERR_NO_ANSWER;
    case linkclient::kNotDelivered: return TESSEL_ERR_NOT_DELIVERED;
    default: return TESSEL_ERR_SYSTEM;
  }
}

// Opens the session's block under the next counter. A name whose atom exists is skipped by the
// session; one whose mapping alone exists (made by hand) by the next counter here.
int openBlock(LinkSession& link) {
  constexpr int kNamesTried = 16;
  std::int32_t result = linkclient::kLinkOk;
  for (int tries = 0; tries < kNamesTried; ++tries) {
    if (link.linkOpen(result, nextBlockCounter++)) return TESSEL_OK;
    if (result != linkclient::kNoMapping) break;
  }
  return openCode(result);
}

// A block that got no answer is held for its late message and the session closed; this opens
// the next one. The session had a server when it opened, so finding none now means it went.
int ensureOpen(ClientSession& session) {
  if (session.link.isOpen()) return TESSEL_OK;
  const int code = openBlock(session.link);
  return code == TESSEL_ERR_NO_SERVER ? TESSEL_ERR_SERVER_GONE : code;
}

int queueCode(std::int32_t result, std::uint32_t type, std::uint32_t size) {
  switch (result) {
    case linkclient::kLinkOk: return TESSEL_OK;
    case linkclient::kSearchEndsBlock: return TESSEL_ERR_SEARCH_ENDS_BLOCK;
    case linkclient::kNoRoom: {
      const std::uint64_t alone =
          std::uint64_t{protocol::fixedPartSize(type)} + size + protocol::kEndMarkSize;
      return alone > protocol::kFillLimit ? TESSEL_ERR_TOO_LARGE : TESSEL_ERR_BLOCK_FULL;
    }
    default: return TESSEL_ERR_SYSTEM;
  }
}

int processCode(bool done, std::int32_t result) {
  if (done) return TESSEL_OK;
  switch (result) {
    case linkclient::kServerGone: return TESSEL_ERR_SERVER_GONE;
    case linkclient::kNoAnswer: return TESSEL_ERR_NO_ANSWER;
    case linkclient::kNotDelivered: return TESSEL_ERR_NOT_DELIVERED;
    default: return TESSEL_ERR_REFUSED;
  }
}

// One record to queue, of any kind: `where` is the offset, address, token or first address.
struct Record {
  protocol::RequestType type;
  std::uint32_t where;
  std::uint32_t size;  // the pattern's length for a search
  void* destination = nullptr;
  const void* source = nullptr;
  std::uint32_t last = 0;  // a search's last address
};

int queue(LinkSession& link, const Record& record) {
  std::int32_t result = linkclient::kLinkOk;
  using protocol::RequestType;
  switch (record.type) {
    case RequestType::ReadOffset:
      link.linkQueueRead(record.where, record.size, record.destination, result);
      break;
    case RequestType::WriteOffset:
      link.linkQueueWrite(record.where, record.size, record.source, result);
      break;
    case RequestType::ReadAddress:
      link.linkQueueReadAddress(record.where, record.size, record.destination, result);
      break;
    case RequestType::WriteAddress:
      link.linkQueueWriteAddress(record.where, record.size, record.source, result);
      break;
    case RequestType::GetTokenVar:
      link.linkQueueGetToken(record.where, record.destination, result);
      break;
    case RequestType::SetTokenVar:
      link.linkQueueSetToken(record.where, record.source, result);
      break;
    case RequestType::FindBytes:
      link.linkQueueFindBytes(record.where, record.last, record.source, record.size, result);
      break;
    case RequestType::EndOfBlock: break;
  }
  return queueCode(result, static_cast<std::uint32_t>(record.type), record.size);
}

int process(ClientSession& session) {
  if (session.link.queuedBytes() == 0) return TESSEL_ERR_NOTHING_QUEUED;
  std::int32_t result = linkclient::kLinkOk;
  const bool done = session.link.linkProcess(result);
  return processCode(done, result);
}

// No exception crosses the C boundary; what each export changes is whole before anything that
// can throw, or not begun.
template <typename Work>
int guarded(Work work) {
  try {
    return work();
  } catch (...) {
    return TESSEL_ERR_SYSTEM;
  }
}

// Runs `work` on the session under its lock, its block open.
template <typename Work>
int withOpenSession(TesselSession handle, Work work) {
  return guarded([&] {
    const std::shared_ptr<ClientSession> session = find(handle);
    if (!session) return TESSEL_ERR_UNKNOWN_SESSION;
    std::lock_guard<std::mutex> lock(session->mutex);
    if (session->closed) return TESSEL_ERR_UNKNOWN_SESSION;
    if (const int code = ensureOpen(*session); code != TESSEL_OK) return code;
    return work(*session);
  });
}

// Larger values mean different things to different systems' waits.
bool acceptedTimeout(unsigned int milliseconds) {
  return milliseconds != 0 && milliseconds <= TESSEL_MAX_TIMEOUT_MS;
}

bool missing(const void* buffer, std::uint32_t size) { return buffer == nullptr && size != 0; }

// A buffer the record needs is null (one of size 0 may be).
bool lacksBuffer(const Record& record) {
  using protocol::RequestType;
  switch (record.type) {
    case RequestType::ReadOffset:
    case RequestType::ReadAddress: return missing(record.destination, record.size);
    case RequestType::GetTokenVar: return missing(record.destination, protocol::kTokenValueSize);
    case RequestType::SetTokenVar: return missing(record.source, protocol::kTokenValueSize);
    default: return missing(record.source, record.size);
  }
}

int queueRecord(TesselSession handle, const Record& record) {
  if (lacksBuffer(record)) return TESSEL_ERR_NULL_POINTER;
  return withOpenSession(handle,
                         [&](ClientSession& session) { return queue(session.link, record); });
}

int queueAndProcess(TesselSession handle, const Record& record) {
  if (lacksBuffer(record)) return TESSEL_ERR_NULL_POINTER;
  return withOpenSession(handle, [&](ClientSession& session) {
    const int code = queue(session.link, record);
    return code == TESSEL_OK ? process(session) : code;
  });
}

}  // namespace

extern "C" {

int TESSEL_CLIENT_CALL tessel_open(TesselSession* handle) {
  return tessel_open_timeout(handle, TESSEL_DEFAULT_TIMEOUT_MS);
}

int TESSEL_CLIENT_CALL tessel_open_timeout(TesselSession* handle, unsigned int milliseconds) {
  if (handle == nullptr) return TESSEL_ERR_NULL_POINTER;
  *handle = 0;
  if (!acceptedTimeout(milliseconds)) return TESSEL_ERR_BAD_TIMEOUT;
  return guarded([&] {
    auto session = std::make_shared<ClientSession>();
    // The open may already have to ask a server that left a call unanswered.
    session->link.setTimeout(milliseconds);
    if (const int code = openBlock(session->link); code != TESSEL_OK) return code;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const TesselSession opened = r.nextHandle;
    r.sessions.emplace(opened, std::move(session));
    ++r.nextHandle;
    *handle = opened;
    return TESSEL_OK;
  });
}

int TESSEL_CLIENT_CALL tessel_close(TesselSession handle) {
  return guarded([&] {
    std::shared_ptr<ClientSession> session;
    {
      Registry& r = registry();
      std::lock_guard<std::mutex> lock(r.mutex);
      const auto found = r.sessions.find(handle);
      if (found == r.sessions.end()) return TESSEL_ERR_UNKNOWN_SESSION;
      session = std::move(found->second);
      r.sessions.erase(found);
      session->closed = true;
    }
    // A call of another thread still running on it ends first.
    std::lock_guard<std::mutex> lock(session->mutex);
    session->link.linkClose();
    return TESSEL_OK;
  });
}

int TESSEL_CLIENT_CALL tessel_set_timeout(TesselSession handle, unsigned int milliseconds) {
  return guarded([&] {
    const std::shared_ptr<ClientSession> session = find(handle);
    if (!session) return TESSEL_ERR_UNKNOWN_SESSION;
    if (!acceptedTimeout(milliseconds)) return TESSEL_ERR_BAD_TIMEOUT;
    std::lock_guard<std::mutex> lock(session->mutex);
    if (session->closed) return TESSEL_ERR_UNKNOWN_SESSION;
    session->link.setTimeout(milliseconds);
    return TESSEL_OK;
  });
}

int TESSEL_CLIENT_CALL tessel_queue_read(TesselSession session, unsigned int offset,
                                         unsigned int size, void* destination) {
  return queueRecord(session, {protocol::RequestType::ReadOffset, offset, size, destination});
}

int TESSEL_CLIENT_CALL tessel_queue_write(TesselSession session, unsigned int offset,
                                          unsigned int size, const void* source) {
  return queueRecord(session, {protocol::RequestType::WriteOffset, offset, size, nullptr, source});
}

int TESSEL_CLIENT_CALL tessel_process(TesselSession handle) {
  return withOpenSession(handle, process);
}

int TESSEL_CLIENT_CALL tessel_read(TesselSession session, unsigned int offset, unsigned int size,
                                   void* destination) {
  return queueAndProcess(session, {protocol::RequestType::ReadOffset, offset, size, destination});
}

int TESSEL_CLIENT_CALL tessel_write(TesselSession session, unsigned int offset, unsigned int size,
                                    const void* source) {
  return queueAndProcess(session,
                         {protocol::RequestType::WriteOffset, offset, size, nullptr, source});
}

int TESSEL_CLIENT_CALL tessel_queue_read_address(TesselSession session, unsigned int address,
                                                 unsigned int size, void* destination) {
  return queueRecord(session, {protocol::RequestType::ReadAddress, address, size, destination});
}

int TESSEL_CLIENT_CALL tessel_queue_write_address(TesselSession session, unsigned int address,
                                                  unsigned int size, const void* source) {
  return queueRecord(session,
                     {protocol::RequestType::WriteAddress, address, size, nullptr, source});
}

int TESSEL_CLIENT_CALL tessel_queue_get_token(TesselSession session, unsigned int token,
                                              void* value8) {
  return queueRecord(session, {protocol::RequestType::GetTokenVar, token, 0, value8});
}

int TESSEL_CLIENT_CALL tessel_queue_set_token(TesselSession session, unsigned int token,
                                              const void* value8) {
  return queueRecord(session, {protocol::RequestType::SetTokenVar, token, 0, nullptr, value8});
}

int TESSEL_CLIENT_CALL tessel_queue_find_bytes(TesselSession session, unsigned int first,
                                               unsigned int last, const void* pattern,
                                               unsigned int length) {
  return queueRecord(session,
                     {protocol::RequestType::FindBytes, first, length, nullptr, pattern, last});
}

int TESSEL_CLIENT_CALL tessel_version(void) { return TESSEL_CLIENT_VERSION; }

const char* TESSEL_CLIENT_CALL tessel_error_text(int code) {
  switch (code) {
    case TESSEL_OK: return "done";
    case TESSEL_ERR_NULL_POINTER: return "a pointer the call needs is null";
    case TESSEL_ERR_UNKNOWN_SESSION: return "no such session: never opened, or closed";
    case TESSEL_ERR_TOO_LARGE: return "the record is larger than a whole block";
    case TESSEL_ERR_BLOCK_FULL: return "the block is full: process what is queued first";
    case TESSEL_ERR_SEARCH_ENDS_BLOCK:
      return "a search is queued and ends the block: process it first";
    case TESSEL_ERR_NOTHING_QUEUED: return "nothing is queued";
    case TESSEL_ERR_NO_SERVER:
      return "no server: the simulator is not running or Tessel is not loaded";
    case TESSEL_ERR_SERVER_GONE: return "the server went away: the simulator quit";
    case TESSEL_ERR_NO_ANSWER: return "the server did not answer in time";
    case TESSEL_ERR_REFUSED: return "the server could not carry out the block";
    case TESSEL_ERR_SYSTEM:
      return "the system refused an atom, a mapping, the call message or memory";
    case TESSEL_ERR_BAD_TIMEOUT: return "a time-out must be from 1 ms to 2147483647 ms";
    case TESSEL_ERR_NOT_DELIVERED:
      return "the system refused the message: the simulator may run with higher rights than this "
             "program; nothing was done";
    default: return "unknown result code";
  }
}

}  // extern "C"
