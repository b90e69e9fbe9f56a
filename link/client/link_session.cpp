#include "link/client/link_session.h"

#include <cstring>

#include "link/protocol/byte_order.h"

namespace linkclient {

bool LinkSession::linkOpen(std::int32_t& result, std::uint32_t sessionCounter) {
  if (!host_.hostWindowFound() || !host_.activeViewFound() || isOpen()) {
    result = kHostNotReady;
    return false;
  }
  serverWindow_ = system_.findServerWindow();
  if (serverWindow_ == 0) {
    result = kNoServer;
    return false;
  }
  callMessage_ = system_.registerCallMessage();
  if (callMessage_ == 0) {
    result = kNoCallMessage;
    return false;
  }
  if (!serverTakesBlocks(result, kNoServer)) return false;
  std::string name;
  if (!freeBlockName(sessionCounter, name)) {
    result = kNoAtom;
    linkClose();
    return false;
  }
  blockName_ = name;
  blockAtom_ = static_cast<std::int16_t>(system_.addAtom(name));
  if (blockAtom_ == 0) {
    result = kNoAtom;
    linkClose();
    return false;
  }
  const LinkSystem::Mapping mapping = system_.createMapping(name, protocol::kBlockSize);
  mappingHandle_ = mapping.handle;
  if (mapping.handle == 0 || mapping.alreadyExisted) {
    result = kNoMapping;
    linkClose();
    return false;
  }
  blockStart_ = system_.mapView(mappingHandle_);
  if (blockStart_ == nullptr) {
    result = kNoView;
    linkClose();
    return false;
  }
  writer_ = protocol::BlockWriter(blockStart_);
  pending_.clear();
  searchQueued_ = false;
  result = kLinkOk;
  return true;
}

// Whether the server window may be given a block now. While blocks sent to it are held, it
// first has to answer a message that carries none; then none of them can run any more. A window
// that went meanwhile refuses the probe as a higher-rights server would: it gives `goneCode`.
bool LinkSession::serverTakesBlocks(std::int32_t& result, std::int32_t goneCode) {
  held_.releaseWhereWindowGone();
  if (held_.heldFor(serverWindow_) == 0) return true;
  const std::uint64_t heldBefore = held_.beforeSend();
  switch (system_.probeWindow(serverWindow_, options_.timeoutMs)) {
    case LinkSystem::CallOutcome::Answered: held_.answered(serverWindow_, heldBefore); return true;
    case LinkSystem::CallOutcome::TimedOut: result = kNoAnswer; return false;
    case LinkSystem::CallOutcome::NotDelivered:
      result = system_.windowExists(serverWindow_) ? kNotDelivered : goneCode;
      return false;
  }
  return false;
}

// The first name from `sessionCounter` on that no global atom holds: a late message to a block
// of that name, of this process or of one that had its id before, must not find ours.
bool LinkSession::freeBlockName(std::uint32_t sessionCounter, std::string& name) {
  const std::uint32_t processId = system_.currentProcessId();
  const std::uint32_t names = protocol::largestSessionCounter(processId);
  for (std::uint32_t tried = 0; tried < names; ++tried) {
    name = protocol::blockName(processId, sessionCounter + tried);
    if (!system_.atomExists(name)) return true;
  }
  return false;
}

bool LinkSession::canQueue(std::int32_t& result) {
  if (!isOpen()) {
    result = kNoServer;
    return false;
  }
  if (searchQueued_) {
    result = kSearchEndsBlock;
    return false;
  }
  // Room for a read's bookkeeping is made before its record is written: once written, keeping
  // it must not fail.
  if (pending_.size() == pending_.capacity()) pending_.reserve(2 * pending_.size() + 8);
  return true;
}

bool LinkSession::queued(std::optional<std::uint32_t> position, std::int32_t& result) {
  result = position ? kLinkOk : kNoRoom;
  return position.has_value();
}

bool LinkSession::queuedRead(std::optional<std::uint32_t> position, protocol::RequestType type,
                             std::uint32_t size, std::uint32_t destinationField, void* destination,
                             std::int32_t& result) {
  if (!queued(position, result)) return false;
  pending_.push_back(
      {static_cast<std::uint32_t>(type), *position, size, destinationField, destination});
  return true;
}

bool LinkSession::linkQueueRead(std::uint32_t offset, std::uint32_t size, void* destination,
                                std::int32_t& result) {
  if (!canQueue(result)) return false;
  const std::uint32_t field =
      destination && options_.destinationAddresses ? system_.blockAddress(destination) : 0;
  return queuedRead(writer_.appendReadOffset(offset, size, field),
                    protocol::RequestType::ReadOffset, size, field, destination, result);
}

bool LinkSession::linkQueueWrite(std::uint32_t offset, std::uint32_t size, const void* source,
                                 std::int32_t& result) {
  if (!canQueue(result)) return false;
  return queued(writer_.appendWriteOffset(offset, source, size), result);
}

bool LinkSession::linkQueueReadAddress(std::uint32_t address, std::uint32_t size, void* destination,
                                       std::int32_t& result) {
  if (!canQueue(result)) return false;
  return queuedRead(writer_.appendReadAddress(address, size), protocol::RequestType::ReadAddress,
                    size, 0, destination, result);
}

bool LinkSession::linkQueueWriteAddress(std::uint32_t address, std::uint32_t size,
                                        const void* source, std::int32_t& result) {
  if (!canQueue(result)) return false;
  return queued(writer_.appendWriteAddress(address, source, size), result);
}

bool LinkSession::linkQueueGetToken(std::uint32_t token, void* destination, std::int32_t& result) {
  if (!canQueue(result)) return false;
  return queuedRead(writer_.appendGetTokenVar(token), protocol::RequestType::GetTokenVar,
                    protocol::kTokenValueSize, 0, destination, result);
}

bool LinkSession::linkQueueSetToken(std::uint32_t token, const void* value, std::int32_t& result) {
  if (!canQueue(result)) return false;
  std::uint8_t bytes[protocol::kTokenValueSize];
  std::memcpy(bytes, value, sizeof bytes);
  return queued(writer_.appendSetTokenVar(token, bytes), result);
}

bool LinkSession::linkQueueFindBytes(std::uint32_t first, std::uint32_t last, const void* pattern,
                                     std::uint32_t length, std::int32_t& result) {
  if (!canQueue(result)) return false;
  searchQueued_ = queued(writer_.appendFindBytes(first, last, pattern, length), result);
  return searchQueued_;
}

// Marks the place of the end mark after a search: the server overwrites it with its own end
// mark when it carries out the search, and a search's block is answered 0 either way, so this
// is how the client tells a carried-out search from a block that was never opened.
constexpr std::uint32_t kSearchNotDone = 0xFFFFFFFF;

bool LinkSession::linkProcess(std::int32_t& result) {
  if (!isOpen()) {
    result = kNoServer;
    return false;
  }
  if (writer_.empty()) {
    result = kNotAnswered;
    return false;
  }
  writer_.finish();
  const std::uint32_t endMark = writer_.used();
  const bool search = searchQueued_;
  if (search) protocol::storeU32(blockStart_ + endMark, kSearchNotDone);
  // Whatever happens now, the next record starts a new list.
  writer_.clear();
  searchQueued_ = false;
  sending_.clear();
  std::swap(sending_, pending_);
  const std::vector<PendingRead>& reads = sending_;

  if (!serverTakesBlocks(result, options_.followServer ? kServerGone : kSendFailed)) return false;
  const SendOutcome sent = send();
  if (sent.last.outcome != LinkSystem::CallOutcome::Answered) {
    result = sendFailure(sent);
    // A message the system refused never reaches the window's thread: its block can be reused.
    if (sent.timedOutOn != 0 && system_.windowExists(sent.timedOutOn)) holdBlock(sent.timedOutOn);
    return false;
  }
  const std::uintptr_t answer = sent.last.answer;
  const bool done = answer == protocol::kResultDone ||
                    (search && answer == protocol::kResultStopped &&
                     protocol::loadU32(blockStart_ + endMark) == protocol::kEndOfBlockType);
  if (!done) {
    result = kNotAnswered;
    return false;
  }
  // A block that cannot be walked to its end delivers nothing, not even the answers before the
  // fault.
  if (!walkAnswers(reads, [](const PendingRead&, const std::uint8_t*) {})) return false;
  walkAnswers(reads, [](const PendingRead& read, const std::uint8_t* bytes) {
    std::memcpy(read.destination, bytes, read.size);
  });
  result = kLinkOk;
  return true;
}

LinkSession::SendOutcome LinkSession::send() {
  SendOutcome sent{{LinkSystem::CallOutcome::NotDelivered, 0, 0}, 0};
  for (int attempt = 1; attempt <= options_.tries; ++attempt) {
    if (serverWindow_ != 0 && sendOnce(sent)) return sent;
    if (options_.followServer && (serverWindow_ == 0 || !system_.windowExists(serverWindow_))) {
      // The host quit; when it has started again, its new server takes the block.
      serverWindow_ = system_.findServerWindow();
      if (serverWindow_ == 0) return sent;
      if (sendOnce(sent)) return sent;
    }
    if (attempt == options_.tries) break;
    // A quitting host keeps its server window for a while with nobody answering: ten more tries
    // of up to two seconds each would hold the caller long after the host's main window went.
    if (!host_.hostWindowFound()) return sent;
    system_.pause(options_.retryPauseMs);
  }
  return sent;
}

bool LinkSession::sendOnce(SendOutcome& sent) {
  const std::uint64_t heldBefore = held_.beforeSend();
  // wParam carries the atom's number; the server uses its low 16 bits.
  sent.last = system_.sendCall(serverWindow_, callMessage_, static_cast<std::uint16_t>(blockAtom_),
                               options_.timeoutMs);
  if (sent.last.outcome == LinkSystem::CallOutcome::TimedOut) sent.timedOutOn = serverWindow_;
  if (sent.last.outcome != LinkSystem::CallOutcome::Answered) return false;
  // The window's thread finished every message it had received before this one.
  held_.answered(serverWindow_, heldBefore);
  return true;
}

std::int32_t LinkSession::sendFailure(const SendOutcome& sent) {
  if (options_.followServer) {
    if (serverWindow_ == 0 || !system_.windowExists(serverWindow_)) return kServerGone;
    // The last try's window is the one that counts: a window that timed out before it may be
    // one the host had before a restart.
    return sent.last.outcome == LinkSystem::CallOutcome::TimedOut ? kNoAnswer : kNotDelivered;
  }
  return sent.last.error != 0 ? kSendFailed : kSendFailedNoError;
}

// Walks the answered block and hands each queued read its answer in the block; true when the
// walk reached the end mark. Only reads this session queued are answered, so a block changed by
// a faulty server can never direct a copy elsewhere.
template <typename Answer>
bool LinkSession::walkAnswers(const std::vector<PendingRead>& reads, Answer answer) const {
  protocol::BlockWalker walker(blockStart_, protocol::kBlockSize);
  std::size_t nextPending = 0;
  protocol::RecordView record;
  for (;;) {
    switch (walker.next(record)) {
      case protocol::WalkStep::End: return true;
      case protocol::WalkStep::UnknownType:
      case protocol::WalkStep::Truncated: return false;
      case protocol::WalkStep::Record: break;
    }
    while (nextPending < reads.size() &&
           reads[nextPending].answerPosition < record.variablePosition) {
      ++nextPending;
    }
    if (nextPending == reads.size()) continue;
    const PendingRead& read = reads[nextPending];
    const bool sameField =
        record.type != static_cast<std::uint32_t>(protocol::RequestType::ReadOffset) ||
        read.destinationField == record.words[2];
    if (read.type == record.type && read.answerPosition == record.variablePosition &&
        read.size == record.variableSize && sameField && read.size != 0 &&
        read.destination != nullptr) {
      answer(read, blockStart_ + record.variablePosition);
    }
  }
}

void LinkSession::holdBlock(std::uintptr_t window) {
  const auto atom = static_cast<std::uint16_t>(blockAtom_);
  const std::uintptr_t mapping = mappingHandle_;
  // The session lets go first: should holding fail for want of memory, the block is lost with
  // its atom still taken, never released for reuse.
  blockAtom_ = 0;
  mappingHandle_ = 0;
  linkClose();
  held_.hold(window, atom, mapping);
}

void LinkSession::linkClose() {
  serverWindow_ = 0;
  callMessage_ = 0;
  writer_.clear();
  pending_.clear();
  searchQueued_ = false;
  if (blockAtom_ != 0) {
    system_.deleteAtom(static_cast<std::uint16_t>(blockAtom_));
    blockAtom_ = 0;
  }
  if (blockStart_ != nullptr) {
    system_.unmapView(blockStart_);
    blockStart_ = nullptr;
  }
  if (mappingHandle_ != 0) {
    system_.closeMapping(mappingHandle_);
    mappingHandle_ = 0;
  }
}

void LinkSession::linkReset() {
  serverWindow_ = 0;
  callMessage_ = 0;
  blockAtom_ = 0;
  mappingHandle_ = 0;
  blockStart_ = nullptr;
  writer_ = protocol::BlockWriter(nullptr);
  pending_.clear();
}

}  // namespace linkclient
