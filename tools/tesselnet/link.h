// The link as tesselnet sees it: one block of records, and whether the host runs. The Windows
// program implements it with the client library; the tests with a fake.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tesselnet {

// One record of a block: a read fills `bytes`, a write sends them.
struct LinkRecord {
  bool write = false;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint8_t* bytes = nullptr;
};

struct WriteItem {
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

// Reads and the one buffer their answers land in, each read's bytes after the one before: the
// layout of every read tesselnet makes.
class ReadList {
 public:
  void add(std::uint32_t offset, std::uint32_t size);
  std::size_t size() const { return offsets_.size(); }
  std::uint32_t readSize(std::size_t index) const { return sizes_[index]; }
  // The answer of read `index`, once the call that carried it is done.
  const std::uint8_t* answer(std::size_t index) const { return bytes_.data() + starts_[index]; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  // Its records, pointing into its own buffer: valid until the next add.
  void appendRecords(std::vector<LinkRecord>& records);
  // The room its records take in a block, the end mark not counted.
  std::uint64_t blockBytes() const;

 private:
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint32_t> sizes_;
  std::vector<std::size_t> starts_;
  std::vector<std::uint8_t> bytes_;
};

// What one request asks of the link: reads, or writes in their order. The reads' answers land
// in its own ReadList once its call is done.
struct LinkWork {
  ReadList reads;
  std::vector<WriteItem> writes;
  void appendRecords(std::vector<LinkRecord>& records);
  // The room its records take in a block, the end mark not counted.
  std::uint64_t blockBytes() const;
};

// Records that take this room (the end mark not counted) fit one block.
bool fitsOneBlock(std::uint64_t blockBytes);

class Link {
 public:
  virtual ~Link() = default;
  // Sends the records as one block, in their order, and returns a TESSEL_ code.
  virtual int call(std::span<const LinkRecord> records) = 0;
  // The host's main window exists.
  virtual bool hostPresent() = 0;
  // The client library's text for a code.
  virtual std::string resultText(int code) = 0;
};

}  // namespace tesselnet
