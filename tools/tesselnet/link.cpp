#include "tools/tesselnet/link.h"

#include "link/protocol/request_block.h"
#include "link/values/record_values.h"

namespace tesselnet {

bool fitsOneBlock(std::uint64_t blockBytes) {
  return blockBytes + protocol::kEndMarkSize <= protocol::kFillLimit;
}

void ReadList::add(std::uint32_t offset, std::uint32_t size) {
  offsets_.push_back(offset);
  sizes_.push_back(size);
  // An index, not a pointer, as the resize may move the buffer.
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

std::uint64_t ReadList::blockBytes() const {
  std::uint64_t bytes = 0;
  for (std::uint32_t size : sizes_) bytes += linkvalues::recordBytes(false, size);
  return bytes;
}

std::uint64_t LinkWork::blockBytes() const {
  std::uint64_t bytes = reads.blockBytes();
  for (const WriteItem& write : writes) {
    bytes += linkvalues::recordBytes(true, static_cast<std::uint32_t>(write.bytes.size()));
  }
  return bytes;
}

}  // namespace tesselnet
