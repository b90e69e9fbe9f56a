// A system for the menu core in tests: files in memory, a fixed clock, recorded boxes and
// shell calls.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menu/menu_platform.h"

namespace quillbar {

// Test double with open fields: a test sets them before a call and reads them after it. Reads and
// appends share one map keyed by the exact path string, so a log written by the core can be read
// back; an absent path reads as nullopt, and the first append creates it.
class FakePlatform : public TPlatform {
 public:
  std::string hostProgram = "C:\\FS9\\fs9.exe";
  std::optional<std::string> moduleFile = std::string("C:\\FS9\\Modules\\Quillbar.dll");
  std::map<std::string, std::string> files;
  std::string clock = "12.12.2026 23:15:00";
  struct Box {
    std::string text;
    TMessageIcon icon;
  };
  std::vector<Box> boxes;
  std::vector<std::string> opened;
  // ShellExecute counts results above 32 as success, so by default a start works.
  std::intptr_t shellResult = 42;

  std::string HostProgramPath() override { return hostProgram; }
  std::optional<std::string> ModuleFileName() override { return moduleFile; }
  std::optional<std::string> ReadWholeFile(const std::string& path) override {
    const auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  void AppendToFile(const std::string& path, std::string_view bytes) override {
    files[path] += bytes;
  }
  std::string LocalDateTime() override { return clock; }
  void ShowMessage(const std::string& text, TMessageIcon icon) override {
    boxes.push_back({text, icon});
  }
  std::intptr_t ShellOpen(const std::string& file) override {
    opened.push_back(file);
    return shellResult;
  }
};

}  // namespace quillbar
