#include "link/client/link_session.h"

#include <cstring>

namespace linkclient {

bool LinkSession::linkOpen(std::int32_t& result) {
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
  const std::string name = protocol::blockName(system_.currentProcessId(), 1);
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
  result = kLinkOk;
  return true;
}

bool LinkSession::linkQueueRead(std::uint32_t offset, std::uint32_t size, void* destination,
                                std::int32_t& result) {
  if (!isOpen()) {
    result = kNoServer;
    return false;
  }
  const std::uint32_t field = destination ? system_.blockAddress(destination) : 0;
  const auto answer = writer_.appendReadOffset(offset, size, field);
  if (!answer) {
    result = kNoRoom;
    return false;
  }
  pending_.push_back({*answer, size, field, destination});
  result = kLinkOk;
  return true;
}

bool LinkSession::linkQueueWrite(std::uint32_t offset, std::uint32_t size, const void* source,
                                 std::int32_t& result) {
  if (!isOpen()) {
    result = kNoServer;
    return false;
  }
  if (!writer_.appendWriteOffset(offset, source, size)) {
    result = kNoRoom;
    return false;
  }
  result = kLinkOk;
  return true;
}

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
  writer_.clear();  // whatever happens now, the next record starts a new list

  // wParam carries the atom's number; the server uses its low 16 bits.
  const auto atom = static_cast<std::uint16_t>(blockAtom_);
  std::uintptr_t answer = 0;
  bool sent = false;
  for (int attempt = 1; attempt <= kSendTries && !sent; ++attempt) {
    sent = system_.sendCall(serverWindow_, callMessage_, atom, kSendTimeoutMs, answer);
    if (!sent && attempt < kSendTries) system_.pause(kRetryPauseMs);
  }
  if (!sent) {
    result = system_.lastError() != 0 ? kSendFailed : kSendFailedNoError;
    pending_.clear();
    return false;
  }
  if (answer != protocol::kResultDone) {
    result = kNotAnswered;
    pending_.clear();
    return false;
  }
  const bool delivered = deliverAnswers();
  pending_.clear();
  if (delivered) result = kLinkOk;
  return delivered;
}

// Walks the answered block and copies each read's answer to the variable that queued it. Only
// destinations this session queued are written, so a block changed by a faulty server can
// never direct a copy elsewhere.
bool LinkSession::deliverAnswers() {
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
    if (record.type == static_cast<std::uint32_t>(protocol::RequestType::WriteOffset)) continue;
    if (record.type != static_cast<std::uint32_t>(protocol::RequestType::ReadOffset)) return false;
    const std::uint32_t size = record.words[1];
    const std::uint32_t destinationField = record.words[2];
    while (nextPending < pending_.size() &&
           pending_[nextPending].answerPosition < record.variablePosition) {
      ++nextPending;
    }
    if (nextPending == pending_.size()) continue;
    const PendingRead& read = pending_[nextPending];
    if (read.answerPosition == record.variablePosition && read.size == size &&
        read.destinationField == destinationField && destinationField != 0 && size != 0 &&
        read.destination != nullptr) {
      std::memcpy(read.destination, blockStart_ + record.variablePosition, size);
    }
  }
}

void LinkSession::linkClose() {
  serverWindow_ = 0;
  callMessage_ = 0;
  writer_.clear();
  pending_.clear();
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
