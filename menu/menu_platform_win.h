// The Windows side of what the menu core asks of the system.
#pragma once

#include <windows.h>

#include "menu/menu_platform.h"

namespace quillbar {

class TWinPlatform : public TPlatform {
 public:
  explicit TWinPlatform(HINSTANCE module) : module_(module) {}

  std::string HostProgramPath() override;
  std::optional<std::string> ModuleFileName() override;
  std::optional<std::string> ReadWholeFile(const std::string& path) override;
  void AppendToFile(const std::string& path, std::string_view bytes) override;
  std::string LocalDateTime() override;
  void ShowMessage(const std::string& text, TMessageIcon icon) override;
  std::intptr_t ShellOpen(const std::string& file) override;

 private:
  HINSTANCE module_;
};

}  // namespace quillbar
