// What the menu core asks of the system. The module supplies the Windows version; tests and
// the fuzzer supply their own, so the core builds and runs without Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillbar {

enum class TMessageIcon { Warning, Information };

class TPlatform {
 public:
  virtual ~TPlatform() = default;
  // Full path of the program file that loaded the module.
  virtual std::string HostProgramPath() = 0;
  // Full path of the module file; none when it cannot be learnt in 512 characters.
  virtual std::optional<std::string> ModuleFileName() = 0;
  // The whole file; none when it is absent or cannot be read.
  virtual std::optional<std::string> ReadWholeFile(const std::string& path) = 0;
  // Appends to the end of the file, creating it; a failure is dropped silently.
  virtual void AppendToFile(const std::string& path, std::string_view bytes) = 0;
  // Local date and time in the system's short date and long time formats.
  virtual std::string LocalDateTime() = 0;
  // A message box titled "Quillbar" without owner window; returns when it is closed.
  virtual void ShowMessage(const std::string& text, TMessageIcon icon) = 0;
  // The shell's "open" verb on `file`, shown normally; the shell's result (32 or below: error).
  virtual std::intptr_t ShellOpen(const std::string& file) = 0;
};

}  // namespace quillbar
