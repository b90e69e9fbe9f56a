// The test program as the host of Tessel.dll: the stand-in host, the module's log file and a
// client process run while the host pumps its messages.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "simhost/child_process_win.h"
#include "simhost/host.h"

namespace tessel::testing {

constexpr char kModuleFile[] = "Tessel.dll";
constexpr char kLogFolder[] = "modules";
constexpr char kLogFile[] = "modules\\Tessel.out";

inline std::string fileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool writeFileBytes(const std::string& path, const void* bytes, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// The start-up lines in the file's own bytes (text mode stores CR LF).
inline std::string startLines() {
  return "Tessel init OK!\r\nCreate wnd OK!\r\nRegister call message OK!\r\n"
         "Global found at 0x00000000\r\nPanels found at 0x00000000\r\n"
         "Sim1 found at 0x00000000\r\nWeather found at 0x00000000\r\n"
         "Traffic found at 0x00000000\r\n";
}

class TesselHost : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDirectoryA(kLogFolder, nullptr);
    DeleteFileA(kLogFile);
  }

  std::unique_ptr<simhost::LoadedModule> load() {
    auto module = host_.loadModule(kModuleFile);
    EXPECT_NE(module, nullptr) << kModuleFile << " must lie beside the test program";
    return module;
  }

  static HWND serverWindow() { return FindWindowA("Tessel", nullptr); }

  // Runs a program of the build beside the test and pumps the host's messages until it ends.
  DWORD runWhilePumping(const std::string& commandLine, DWORD timeoutMs,
                        DWORD* processId = nullptr) {
    simhost::ChildProcess child;
    if (const std::string error = child.start(commandLine); !error.empty()) {
      ADD_FAILURE() << "could not start " << commandLine << ": " << error;
      return ~0u;
    }
    if (processId != nullptr) *processId = child.id();
    const bool ended = host_.pumpUntil([&] { return child.ended(); }, timeoutMs);
    EXPECT_TRUE(ended) << "waited " << timeoutMs << " ms for " << commandLine << " to end";
    return child.exitCode();
  }

  static simhost::HostOptions windowless() {
    simhost::HostOptions options;
    options.createWindows = false;  // Tessel needs none of the host's windows
    return options;
  }

  simhost::Host host_{windowless()};
};

}  // namespace tessel::testing
