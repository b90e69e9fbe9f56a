// The director's side of the link: one session opens a request block, queues read and write
// records, hands the block to the server with the call message, copies the answers of the reads
// to their destinations and closes again. The system calls go through LinkSystem, so the
// session logic runs the same against Windows and against a test's fake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/protocol/request_block.h"

namespace linkclient {

// linkResult codes.
enum LinkCode : std::int32_t {
  kLinkOk = 0,
  kNoServer = 1,  // linkOpen: no server window; queue operations and linkProcess: no session
  kNoCallMessage = 2,
  kSendFailed = 3,         // ten tries failed, the system's last error is not zero
  kHostNotReady = 4,       // no host main window, no active view window, or already open
  kSendFailedNoError = 5,  // ten tries failed, the system's last error is zero
  kNoAtom = 6,
  kNoMapping = 7,  // the mapping could not be created, or one of that name existed already
  kNoView = 8,
  kNoRoom = 9,
  kNotAnswered = 10,  // nothing queued, or the server did not answer 1
};

constexpr std::uint32_t kSendTimeoutMs = 2000;
constexpr int kSendTries = 10;
constexpr std::uint32_t kRetryPauseMs = 100;

// The system calls of a session. Handles are plain numbers; 0 means none.
class LinkSystem {
 public:
  virtual ~LinkSystem() = default;
  // The first top-level window of the server's class, else the one titled "TesselWideClient".
  virtual std::uintptr_t findServerWindow() = 0;
  virtual std::uint32_t registerCallMessage() = 0;
  virtual std::uint32_t currentProcessId() = 0;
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
  // One try of the call message (SMTO_BLOCK); true when the call returned in time, with the
  // server's message result in `answer`.
  virtual bool sendCall(std::uintptr_t window, std::uint32_t message, std::uint32_t atom,
                        std::uint32_t timeoutMs, std::uintptr_t& answer) = 0;
  virtual std::uint32_t lastError() = 0;
  virtual void pause(std::uint32_t milliseconds) = 0;
  // The 32-bit address a block's destination field carries for one of this process's variables.
  virtual std::uint32_t blockAddress(const void* variable) = 0;
};

// What opening a session asks of the host's windows; the director's host window search answers.
class HostWindowGate {
 public:
  virtual ~HostWindowGate() = default;
  // Searches the host's main window and records whether the host is present.
  virtual bool hostWindowFound() = 0;
  // Searches an active host view window among the foreground window's children.
  virtual bool activeViewFound() = 0;
};

class LinkSession {
 public:
  LinkSession(LinkSystem& system, HostWindowGate& host) : system_(system), host_(host) {}
  ~LinkSession() { linkClose(); }
  LinkSession(const LinkSession&) = delete;
  LinkSession& operator=(const LinkSession&) = delete;

  bool linkOpen(std::int32_t& result);
  // `destination` receives `size` bytes after linkProcess; nullptr sends the read but copies
  // nothing.
  bool linkQueueRead(std::uint32_t offset, std::uint32_t size, void* destination,
                     std::int32_t& result);
  bool linkQueueWrite(std::uint32_t offset, std::uint32_t size, const void* source,
                      std::int32_t& result);
  bool linkProcess(std::int32_t& result);
  // Releases whatever the session holds; safe when nothing is open.
  void linkClose();
  // Forgets everything without releasing anything: once, at program start.
  void linkReset();

  bool isOpen() const { return blockStart_ != nullptr; }
  std::uintptr_t serverWindow() const { return serverWindow_; }
  std::uint32_t callMessage() const { return callMessage_; }
  std::int32_t blockAtom() const { return blockAtom_; }
  std::uintptr_t mappingHandle() const { return mappingHandle_; }
  const std::uint8_t* blockStart() const { return blockStart_; }
  // Bytes queued since the block was opened or last processed.
  std::uint32_t queuedBytes() const { return writer_.used(); }

 private:
  // A queued read: where its answer lies in the block and who receives it.
  struct PendingRead {
    std::uint32_t answerPosition;
    std::uint32_t size;
    std::uint32_t destinationField;
    void* destination;
  };
  bool deliverAnswers();

  LinkSystem& system_;
  HostWindowGate& host_;
  std::uintptr_t serverWindow_ = 0;
  std::uint32_t callMessage_ = 0;
  std::int32_t blockAtom_ = 0;
  std::uintptr_t mappingHandle_ = 0;
  std::uint8_t* blockStart_ = nullptr;
  protocol::BlockWriter writer_{nullptr};  // nextRecord is blockStart_ + writer_.used()
  std::vector<PendingRead> pending_;
};

}  // namespace linkclient
