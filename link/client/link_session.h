// The client's side of the link: a session opens a request block, queues records, hands the
// block to the server with the call message, copies the answers of the reads to their
// destinations and closes again. The director opens one for every exchange; TesselClient.dll
// keeps one open for many. The system calls go through LinkSystem, so the session logic runs the
// same against Windows and against a test's fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/client/held_blocks.h"
#include "link/protocol/request_block.h"

namespace linkclient {

// linkResult codes. The director meets 0 to 10, and 12 and 14 as well: a probe of a window that
// holds its blocks answers those from its linkOpen and linkProcess. Its callers look only at
// whether linkOpen succeeded, so these change nothing there.
enum LinkCode : std::int32_t {
  kLinkOk = 0,
  kNoServer = 1,  // linkOpen: no server window; queue operations and linkProcess: no session
  kNoCallMessage = 2,
  // The tries failed (all ten, or those until the host's main window went), by the system's
  // last error: 3 when it is not zero, 5 when it is.
  kSendFailed = 3,
  kHostNotReady = 4,  // no host main window, no active view window, or already open
  kSendFailedNoError = 5,
  kNoAtom = 6,
  kNoMapping = 7,  // the mapping could not be created, or one of that name existed already
  kNoView = 8,
  kNoRoom = 9,
  kNotAnswered = 10,  // nothing queued, or the server did not answer 1
  // Only from sessions that follow their server (SessionOptions::followServer):
  kServerGone = 11,  // the server window is gone and no other was found
  // The server window is there but did not answer in time. From any session's linkOpen and
  // linkProcess too while blocks sent to that window are held and it does not answer a probe.
  kNoAnswer = 12,
  // Queue operations after a search, which only TesselClient queues.
  kSearchEndsBlock = 13,  // the server carries out nothing after a search
  // The system refused the message at once (the server runs with higher rights): nothing was
  // carried out. From following sessions' linkProcess, and from any session's probe of a window
  // that still stands (one that went gives 1 from linkOpen, 11 or 3 from linkProcess).
  kNotDelivered = 14,
};

constexpr std::uint32_t kSendTimeoutMs = 2000;
constexpr int kSendTries = 10;
constexpr std::uint32_t kRetryPauseMs = 100;

// How a session sends its block and what its read records carry. The defaults are the
// director's.
struct SessionOptions {
  std::uint32_t timeoutMs = kSendTimeoutMs;
  int tries = kSendTries;
  std::uint32_t retryPauseMs = kRetryPauseMs;
  // A failed send whose server window has gone looks for the server window anew and sends there
  // (a restarted host); what still fails gives kServerGone or kNoAnswer instead of 3 and 5.
  bool followServer = false;
  // Whether read records carry their destination's address. A client whose variables may lie
  // above 4 GiB leaves the field 0: the server never looks at it.
  bool destinationAddresses = true;
};

// The system calls of a session. Handles are plain numbers; 0 means none.
class LinkSystem {
 public:
  virtual ~LinkSystem() = default;
  // The first top-level window of the server's class, else the one titled "TesselWideClient".
  virtual std::uintptr_t findServerWindow() = 0;
  virtual std::uint32_t registerCallMessage() = 0;
  virtual std::uint32_t currentProcessId() = 0;
  // Whether a global atom of that name exists, of any process.
  virtual bool atomExists(const std::string& name) = 0;
  virtual std::uint16_t addAtom(const std::string& name) = 0;
  virtual void deleteAtom(std::uint16_t atom) = 0;
  struct Mapping {
    std::uintptr_t handle;
    bool alreadyExisted;
  };
  // A paging-file backed read/write mapping of `size` bytes with that name.
  virtual Mapping createMapping(const std::string& name, std::uint32_t size) = 0;
  virtual std::uint8_t* mapView(std::uintptr_t mapping) = 0;
  virtual void unmapView(std::uint8_t* view) = 0;
  virtual void closeMapping(std::uintptr_t mapping) = 0;
  enum class CallOutcome {
    Answered,
    TimedOut,      // the window's thread may have the message and still carry it out
    NotDelivered,  // refused at once: the window's thread never gets it
  };
  struct CallResult {
    CallOutcome outcome;
    std::uintptr_t answer;  // the window's message result, when answered
    std::uint32_t error;    // the system's error code read right after the call
  };
  // One try of the call message (SMTO_BLOCK).
  virtual CallResult sendCall(std::uintptr_t window, std::uint32_t message, std::uint32_t atom,
                              std::uint32_t timeoutMs) = 0;
  // A message that carries no block (WM_NULL, SMTO_ABORTIFHUNG): answered once the window's
  // thread has finished every message it received before.
  virtual CallOutcome probeWindow(std::uintptr_t window, std::uint32_t timeoutMs) = 0;
  virtual bool windowExists(std::uintptr_t window) = 0;
  virtual void pause(std::uint32_t milliseconds) = 0;
  // The 32-bit address a block's destination field carries for one of this process's variables.
  virtual std::uint32_t blockAddress(const void* variable) = 0;
};

// What a session asks of the host's windows; the director's host window search answers.
class HostWindowGate {
 public:
  virtual ~HostWindowGate() = default;
  // Searches the host's main window and records whether the host is present: at opening, and
  // before each further try of a send, which stops once the window is gone.
  virtual bool hostWindowFound() = 0;
  // Searches an active host view window among the foreground window's children.
  virtual bool activeViewFound() = 0;
};

// A block whose call message timed out while the server window still stands is handed to the
// held blocks, and the session is closed: the next exchange opens a new block. While that window
// has held blocks, every open and send first probes it, and gives up without an atom, a mapping
// or a send when the probe goes unanswered: a window that never answers again holds a few
// blocks, not one per call.
class LinkSession {
 public:
  // Sessions of one process that share a server share `held` too (TesselClient's); without
  // one, the session keeps its own.
  LinkSession(LinkSystem& system, HostWindowGate& host, const SessionOptions& options = {},
              HeldBlocks* held = nullptr)
      : system_(system),
        host_(host),
        options_(options),
        ownHeld_(held != nullptr ? nullptr : std::make_unique<HeldBlocks>(system)),
        held_(held != nullptr ? *held : *ownHeld_) {}
  ~LinkSession() { linkClose(); }
  LinkSession(const LinkSession&) = delete;
  LinkSession& operator=(const LinkSession&) = delete;

  // `sessionCounter` tells apart the blocks of one process (the director's is 1); a name whose
  // global atom exists (a held block, another session, another load of the library) is passed
  // over for the next counter, wrapping round within the name's length.
  bool linkOpen(std::int32_t& result, std::uint32_t sessionCounter = 1);
  // `destination` receives `size` bytes after linkProcess; nullptr sends the read but copies
  // nothing.
  bool linkQueueRead(std::uint32_t offset, std::uint32_t size, void* destination,
                     std::int32_t& result);
  bool linkQueueWrite(std::uint32_t offset, std::uint32_t size, const void* source,
                      std::int32_t& result);
  // The raw record kinds, for clients other than the director. A token's value is 8 bytes.
  bool linkQueueReadAddress(std::uint32_t address, std::uint32_t size, void* destination,
                            std::int32_t& result);
  bool linkQueueWriteAddress(std::uint32_t address, std::uint32_t size, const void* source,
                             std::int32_t& result);
  bool linkQueueGetToken(std::uint32_t token, void* destination, std::int32_t& result);
  bool linkQueueSetToken(std::uint32_t token, const void* value, std::int32_t& result);
  // The server carries out nothing after a search, so it must be the block's last record.
  bool linkQueueFindBytes(std::uint32_t first, std::uint32_t last, const void* pattern,
                          std::uint32_t length, std::int32_t& result);
  bool linkProcess(std::int32_t& result);
  // Releases whatever the session holds; safe when nothing is open.
  void linkClose();
  // Forgets everything without releasing anything: once, at program start.
  void linkReset();

  bool isOpen() const { return blockStart_ != nullptr; }
  void setTimeout(std::uint32_t milliseconds) { options_.timeoutMs = milliseconds; }
  std::uintptr_t serverWindow() const { return serverWindow_; }
  std::uint32_t callMessage() const { return callMessage_; }
  std::int32_t blockAtom() const { return blockAtom_; }
  std::uintptr_t mappingHandle() const { return mappingHandle_; }
  const std::uint8_t* blockStart() const { return blockStart_; }
  // Bytes queued since the block was opened or last processed.
  std::uint32_t queuedBytes() const { return writer_.used(); }
  const std::string& blockName() const { return blockName_; }

 private:
  // A queued read: where its answer lies in the block and who receives it.
  struct PendingRead {
    std::uint32_t type;
    std::uint32_t answerPosition;
    std::uint32_t size;
    std::uint32_t destinationField;
    void* destination;
  };
  // Whether a record may be queued now; sets `result` when not.
  bool canQueue(std::int32_t& result);
  bool queued(std::optional<std::uint32_t> position, std::int32_t& result);
  bool queuedRead(std::optional<std::uint32_t> position, protocol::RequestType type,
                  std::uint32_t size, std::uint32_t destinationField, void* destination,
                  std::int32_t& result);
  // What the tries of one send came to: the last try's result, and the window a try timed out
  // on (0: none), whose thread may still carry out the block.
  struct SendOutcome {
    LinkSystem::CallResult last;
    std::uintptr_t timedOutOn;
  };
  bool serverTakesBlocks(std::int32_t& result, std::int32_t goneCode);
  bool freeBlockName(std::uint32_t sessionCounter, std::string& name);
  SendOutcome send();
  bool sendOnce(SendOutcome& sent);
  std::int32_t sendFailure(const SendOutcome& sent);
  void holdBlock(std::uintptr_t window);
  template <typename Answer>
  bool walkAnswers(const std::vector<PendingRead>& reads, Answer answer) const;

  LinkSystem& system_;
  HostWindowGate& host_;
  SessionOptions options_;
  std::unique_ptr<HeldBlocks> ownHeld_;
  HeldBlocks& held_;
  std::uintptr_t serverWindow_ = 0;
  std::uint32_t callMessage_ = 0;
  std::int32_t blockAtom_ = 0;
  std::string blockName_;
  std::uintptr_t mappingHandle_ = 0;
  std::uint8_t* blockStart_ = nullptr;
  protocol::BlockWriter writer_{nullptr};  // nextRecord is blockStart_ + writer_.used()
  std::vector<PendingRead> pending_;
  std::vector<PendingRead> sending_;  // the reads of the block being sent
  bool searchQueued_ = false;
};

}  // namespace linkclient
