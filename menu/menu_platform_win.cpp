/*
 * Carries out the core's requests with the ANSI Win32 calls, matching its single-byte strings.
 * Failures surface as an empty optional or string, as the shell's own result code, or not at all;
 * none of these methods throws for a failed system call. Files are opened and closed within each
 * call, so no handle is kept between them.
 */
#include "menu/menu_platform_win.h"

#include <shellapi.h>

namespace quillbar {
namespace {

// A file handle closed on every path.
class TFileHandle {
 public:
  explicit TFileHandle(HANDLE handle) : handle_(handle) {}
  ~TFileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  // A copy would close the same handle a second time.
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  // CreateFileA reports failure as INVALID_HANDLE_VALUE, not null, so both are ruled out.
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The module's own name is asked with a buffer of 512 characters; a longer one is not known.
constexpr DWORD kModuleNameBuffer = 512;

std::optional<std::string> ModulePath(HMODULE module, DWORD bufferSize) {
  std::string path(bufferSize, '\0');
  const DWORD length = GetModuleFileNameA(module, path.data(), bufferSize);
  // A name that does not fit is cut and the returned length equals the buffer size: with 512, a
  // length of 511 is accepted and 512 is refused.
  if (length == 0 || length >= bufferSize) return std::nullopt;
  path.resize(length);
  return path;
}

}  // namespace

std::string TWinPlatform::HostProgramPath() {
  // A null module means the program file of the process itself.
  return ModulePath(nullptr, 32768).value_or(std::string());
}

std::optional<std::string> TWinPlatform::ModuleFileName() {
  return ModulePath(module_, kModuleNameBuffer);
}

std::optional<std::string> TWinPlatform::ReadWholeFile(const std::string& path) {
  TFileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  std::string bytes;
  char chunk[16384];
  DWORD read = 0;
  // A successful read of zero bytes marks the end, so an empty file gives an empty string rather
  // than none.
  while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0) {
    bytes.append(chunk, read);
  }
  return bytes;
}

void TWinPlatform::AppendToFile(const std::string& path, std::string_view bytes) {
  // With append access alone, writes go to the end of the file without a seek.
  TFileHandle file(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return;
  DWORD written = 0;
  WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string TWinPlatform::LocalDateTime() {
  // Zero-filled, so a failed format call leaves an empty string.
  char date[128] = {};
  char time[128] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, sizeof date);
  GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time, sizeof time);
  return std::string(date) + " " + time;
}

void TWinPlatform::ShowMessage(const std::string& text, TMessageIcon icon) {
  MessageBoxA(nullptr, text.c_str(), "Quillbar",
              MB_OK | (icon == TMessageIcon::Warning ? MB_ICONWARNING : MB_ICONINFORMATION));
}

std::intptr_t TWinPlatform::ShellOpen(const std::string& file) {
  // The returned HINSTANCE is no real handle, only a number to compare with 32.
  return reinterpret_cast<std::intptr_t>(
      ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

}  // namespace quillbar
