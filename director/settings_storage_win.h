// The settings file on disk, opened and closed around each operation. A failed file operation
// shows the German failure message and ends the program.
#pragma once

#include <string>

#include "director/camera_set_file.h"

namespace director {

class WindowsSettingsStorage final : public SettingsStorage {
 public:
  void setPath(std::string path) { path_ = std::move(path); }
  std::optional<std::uint64_t> fileLength() override;
  void deleteFile() override;
  Record readRecord(int number) override;
  void writeRecords(int first, const Record* records, int count) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace director
