/*
 * Stores fixed-size records by number in one file, opening and closing it within each operation so
 * that no handle outlives a call. A missing file is an ordinary state: it has no length and reads
 * as zero records, and writing creates it. When a file call fails, the operation goes to
 * failAndEnd instead of returning an error to its caller.
 */
#include "director/settings_storage_win.h"

#include <windows.h>

#include "director/failure_box_win.h"

namespace director {

namespace {

bool fileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Closes the file on every path out of an operation.
class OpenFile {
 public:
  OpenFile(const std::string& path, DWORD access, DWORD disposition)
      : handle_(CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) failAndEnd("CreateFileA");
  }
  ~OpenFile() { CloseHandle(handle_); }
  // A copy would close the same handle a second time.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Records count from 1, so record 3 starts at 2 * kRecordSize. A position beyond the end is
  // accepted: a read there gets no bytes, a write there extends the file.
  void seekRecord(int number) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(number - 1) * kRecordSize;
    if (!SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN)) failAndEnd("SetFilePointerEx");
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

// No value means there is no file, while 0 means an empty one.
std::optional<std::uint64_t> WindowsSettingsStorage::fileLength() {
  if (!fileExists(path_)) return std::nullopt;
  OpenFile file(path_, GENERIC_READ, OPEN_EXISTING);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) failAndEnd("GetFileSizeEx");
  return static_cast<std::uint64_t>(size.QuadPart);
}

void WindowsSettingsStorage::deleteFile() {
  if (!DeleteFileA(path_.c_str())) failAndEnd("DeleteFileA");
}

Record WindowsSettingsStorage::readRecord(int number) {
  Record record{};
  // A file deleted at start and not written since reads like records never written.
  if (!fileExists(path_)) return record;
  OpenFile file(path_, GENERIC_READ, OPEN_EXISTING);
  file.seekRecord(number);
  DWORD read = 0;
  if (!ReadFile(file.get(), record.data(), kRecordSize, &read, nullptr)) failAndEnd("ReadFile");
  return record;  // a short read leaves the rest zero
}

void WindowsSettingsStorage::writeRecords(int first, const Record* records, int count) {
  // OPEN_ALWAYS keeps existing contents, so records outside the written range stay as they are.
  OpenFile file(path_, GENERIC_WRITE, OPEN_ALWAYS);
  file.seekRecord(first);
  for (int i = 0; i < count; ++i) {
    DWORD written = 0;
    if (!WriteFile(file.get(), records[i].data(), kRecordSize, &written, nullptr) ||
        written != kRecordSize) {
      failAndEnd("WriteFile");
    }
  }
}

}  // namespace director
