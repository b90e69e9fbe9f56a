#include "tools/tesselnet/link.h"

#include "link/protocol/request_block.h"

namespace tesselnet {

namespace {

// The room a record takes besides its bytes.
constexpr std::uint64_t kReadRecordBytes = sizeof(protocol::ReadOffsetHeader);
constexpr std::uint64_t kWriteRecordBytes = sizeof(protocol::WriteOffsetHeader);

}  // namespace

void ReadList::add(std::uint32_t offset, std::uint32_t size) {
  offsets_.push_back(offset);
  sizes_.push_back(size);
  starts_.push_back(bytes_.size());
  bytes_.resize(bytes_.size() + size);
}

void ReadList::appendRecords(std::vector<LinkRecord>& records) {
  for (std::size_t i = 0; i < size(); ++i) {
    records.push_back({false, offsets_[i], sizes_[i], bytes_.data() + starts_[i]});
  }
}

void LinkWork::appendRecords(std::vector<LinkRecord>& records) {
  for (WriteItem& write : writes) {
    records.push_back(
        {true, write.offset, static_cast<std::uint32_t>(write.bytes.size()), write.bytes.data()});
  }
  reads.appendRecords(records);
}

std::uint64_t LinkWork::blockBytes() const {
  std::uint64_t bytes = reads.size() * kReadRecordBytes + reads.bytes().size();
  for (const WriteItem& write : writes) bytes += kWriteRecordBytes + write.bytes.size();
  return bytes;
}

}  // namespace tesselnet
