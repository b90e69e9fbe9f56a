// In-memory stand-ins for the settings file and the editor's controls.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "director/camera_set_editor.h"

namespace director {

// A file as a byte string; like a real file, writing past the end fills the gap with zeros.
class MemoryStorage final : public SettingsStorage {
 public:
  // No value means that there is no file, which differs from an existing file of length 0.
  std::optional<std::uint64_t> fileLength() override {
    if (!bytes) return std::nullopt;
    return bytes->size();
  }
  void deleteFile() override {
    bytes.reset();
    ++deletions;
  }
  // Record numbers start at 1. The record begins as zeros and takes over the bytes that exist: in
  // a 1000-byte file, record 11 starts at 910, gets 90 bytes and ends with a zero.
  Record readRecord(int number) override {
    Record record{};
    const std::size_t start = static_cast<std::size_t>(number - 1) * kRecordSize;
    if (bytes && start < bytes->size()) {
      const std::size_t n = std::min<std::size_t>(kRecordSize, bytes->size() - start);
      std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(start), n, record.begin());
    }
    return record;
  }
  // Creates the file if there is none, then writes `count` records one after another from number
  // `first`. The log keeps one entry per call, the first record number.
  void writeRecords(int first, const Record* records, int count) override {
    if (!bytes) bytes.emplace();
    const std::size_t start = static_cast<std::size_t>(first - 1) * kRecordSize;
    const std::size_t end = start + static_cast<std::size_t>(count) * kRecordSize;
    if (bytes->size() < end) bytes->resize(end, '\0');
    for (int i = 0; i < count; ++i) {
      std::copy(records[i].begin(), records[i].end(),
                bytes->begin() + static_cast<std::ptrdiff_t>(start + i * kRecordSize));
    }
    writes.push_back(first);
  }
  std::optional<std::string> bytes;
  int deletions = 0;
  std::vector<int> writes;
};

class FakeControls final : public EditorControls {
 public:
  std::string fieldText(int field) override { return text[field]; }
  void setFieldText(int field, const std::string& value) override { text[field] = value; }
  bool isChecked(int box) override { return checked[box]; }
  void setChecked(int box, bool value) override { checked[box] = value; }
  void setCheckEnabled(int box, bool value) override { checkEnabled[box] = value; }
  void setSaveEnabled(bool value) override { saveEnabled = value; }
  std::string listEntry(int position) override { return list[position]; }
  void setListEntry(int position, const std::string& value) override { list[position] = value; }
  void showListSelection(int position) override { selected = position; }

  // Indexed by field number from 1, with kNameField for the name; slot 0 is not a field. The check
  // boxes below also count from 1, while list positions count from 0.
  std::array<std::string, 15> text;
  std::array<bool, 4> checked{};
  std::array<bool, 4> checkEnabled{true, true, true, true};
  bool saveEnabled = false;
  std::array<std::string, 10> list;
  // Stays -1 until the editor shows a selection.
  int selected = -1;
};

}  // namespace director
