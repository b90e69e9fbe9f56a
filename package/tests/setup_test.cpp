// The setup program built by ./run dist, run silently as an administrator runs it, against a
// simulator folder (the stand-in fs9.exe) and a registry made here: what it installs, what it
// keeps, when it refuses, and what its uninstaller removes. Needs wine32: it runs in the
// emulated i386 machine, which lays out setup\ beside this program (the setup program and the
// zip's files in setup\package\).
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "director/startup.h"
#include "driver/program_driver_win.h"
#include "simhost/child_process_win.h"

namespace {

using program_driver::besideThisProgram;
using program_driver::fileContent;
using program_driver::ProgramFolder;
using Files = std::vector<std::string>;

constexpr char kSimulatorKey[] = "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\9.0";
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Skyvane";
constexpr char kUninstaller[] = "Skyvane-Uninstall.exe";
constexpr char kFileList[] = "Skyvane-Uninstall.txt";
constexpr char kSampleMenus[] = "Modules\\Quillbar.ini";
constexpr char kSampleMenusBeside[] = "Modules\\Quillbar-sample.ini";
constexpr DWORD kRunLimitMs = 180000;

// Setup's exit codes, as the guide lists them.
constexpr int kDone = 0;
constexpr int kNoSimulator = 3;
constexpr int kHostRunning = 4;
constexpr int kBadSwitch = 5;
constexpr int kNothingInstalled = 6;

// The package's files by component, as the guide places them.
const Files kSkyvane = {"Skyvane.exe", "Skyvane-Guide.txt", "Modules\\Tessel.dll"};
const Files kQuillbar = {"Modules\\Quillbar.dll", kSampleMenus};
// Quillbar over menus of the pilot's: the sample goes beside them.
const Files kQuillbarBeside = {"Modules\\Quillbar.dll", kSampleMenusBeside};
const Files kGlimra = {"Modules\\glimra.dll"};
const Files kTesselnet = {"tesselnet.exe", "tesselnet-map.cmd"};

Files join(std::initializer_list<Files> groups) {
  Files all;
  for (const Files& group : groups) all.insert(all.end(), group.begin(), group.end());
  return all;
}

std::string packageFile(const std::string& installedName) {
  const std::string name = installedName == kSampleMenusBeside ? kSampleMenus : installedName;
  return fileContent(besideThisProgram("setup\\package\\" + name));
}

// Every file and folder below `folder` by its relative path; a folder's content is "<folder>".
using Snapshot = std::map<std::string, std::string>;

void collect(const std::string& folder, const std::string& prefix, Snapshot& into) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      into[prefix + name] = "<folder>";
      collect(folder + "\\" + name, prefix + name + "\\", into);
    } else {
      into[prefix + name] = fileContent(folder + "\\" + name);
    }
  } while (FindNextFileA(find, &entry));
  FindClose(find);
}

// `ignored`: files that a running host writes to on its own.
Snapshot snapshot(const ProgramFolder& folder, const Files& ignored = {}) {
  Snapshot files;
  collect(folder.path(), "", files);
  for (const std::string& name : ignored) files.erase(name);
  return files;
}

// The paths in which two snapshots differ, one line each, for a message that says which.
std::string differences(const Snapshot& expected, const Snapshot& actual) {
  std::string lines;
  for (const auto& [name, content] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      lines += "  missing: " + name + "\n";
    } else if (found->second != content) {
      lines += "  other bytes: " + name + "\n";
    }
  }
  for (const auto& [name, content] : actual) {
    if (expected.count(name) == 0) lines += "  not expected: " + name + "\n";
  }
  return lines;
}

// Runs a command line to its end; returns its exit code, or -1 when it did not end in time (it
// is then stopped), with `problem` saying why.
int runToEnd(const std::string& commandLine, const std::string& folder, std::string& problem) {
  simhost::ChildProcess process;
  problem = process.start(commandLine, simhost::ChildOptions::inFolder(folder));
  if (!problem.empty()) return -1;
  if (!process.waitForEnd(kRunLimitMs)) {
    problem = "did not end within " + std::to_string(kRunLimitMs / 1000) + " s: " + commandLine;
    return -1;
  }
  return static_cast<int>(process.exitCode());
}

HKEY openKey(const char* key, REGSAM access) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, access, &opened) != ERROR_SUCCESS) return nullptr;
  return opened;
}

bool uninstallEntryExists() {
  HKEY key = openKey(kUninstallKey, KEY_READ);
  if (key == nullptr) return false;
  RegCloseKey(key);
  return true;
}

std::string uninstallText(const char* name) {
  HKEY key = openKey(kUninstallKey, KEY_READ);
  if (key == nullptr) return "<no entry>";
  char text[1024] = {};
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  const LONG result =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_SZ ? std::string(text) : "<no text>";
}

DWORD uninstallNumber(const char* name) {
  HKEY key = openKey(kUninstallKey, KEY_READ);
  DWORD value = 0, size = sizeof value, type = 0;
  if (key == nullptr) return 0;
  const LONG result =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_DWORD ? value : 0;
}

// The simulator's own entry, as its setup leaves it: a folder with a trailing backslash.
void recordSimulatorFolder(const std::string& folder) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSimulatorKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const std::string value = folder + "\\";
  RegSetValueExA(key, "EXE Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

void forgetSimulatorFolder() {
  if (HKEY key = openKey(kSimulatorKey, KEY_WRITE)) {
    RegDeleteValueA(key, "EXE Path");
    RegCloseKey(key);
  }
}

// Counts the lines of the host's log that hold `call`.
int hostLogLines(const ProgramFolder& folder, const std::string& call) {
  const std::string log = fileContent(folder.file("fs9-host.log"));
  int count = 0;
  for (std::size_t at = log.find(call); at != std::string::npos; at = log.find(call, at + 1)) {
    ++count;
  }
  return count;
}

enum class Registry { namesFolder, noValue, namesFolderWithoutSimulator };

struct SetupCase {
  const char* name;
  Registry registry;
  bool folderOnCommandLine;  // /D=
  const char* earlierSetup;  // the switches of a setup run before this one; nullptr: none
  // Before this run: program files of an older version, and the pilot's own menus and
  // camera sets.
  bool pilotChanges;
  bool hostRunning;
  const char* switches;
  int exitCode;
  Files written;             // by this run, from the package
  Files removedByUninstall;  // what every setup run installed, less menus the pilot changed
  bool startSkyvane;
};

void PrintTo(const SetupCase& c, std::ostream* out) { *out << c.name; }

const Files kEverything = join({kSkyvane, kQuillbar, kGlimra, kTesselnet});
const Files kEverythingBesideMenus = join({kSkyvane, kQuillbarBeside, kGlimra, kTesselnet});

const Files kNothing;

// name, registry, /D=, earlier setup, pilot's changes, host running, switches, exit code,
// written, removed by the uninstaller, Skyvane started
const SetupCase kCases[] = {
    {"FreshIntoTheFolderTheRegistryNames", Registry::namesFolder, false, nullptr, false, false, "",
     kDone, kEverything, kEverything, true},
    {"FolderGivenWithoutRegistryValue", Registry::noValue, true, nullptr, false, false, "", kDone,
     kEverything, kEverything, false},
    {"NoRegistryValueAndNoFolder", Registry::noValue, false, nullptr, false, false, "",
     kNoSimulator, kNothing, kNothing, false},
    {"RegistryNamesAFolderWithoutTheSimulator", Registry::namesFolderWithoutSimulator, false,
     nullptr, false, false, "", kNoSimulator, kNothing, kNothing, false},
    {"UpgradeOverAnOlderZipThePilotChanged", Registry::namesFolder, false, nullptr, true, false, "",
     kDone, kEverythingBesideMenus, kEverythingBesideMenus, false},
    {"UpgradeOverAnEarlierSetupThePilotChanged", Registry::namesFolder, false, "", true, false, "",
     kDone, kEverythingBesideMenus, kEverythingBesideMenus, false},
    {"ComponentsAddedToAnEarlierChoice", Registry::namesFolder, false, "/COMPONENTS=glimra", false,
     false, "/COMPONENTS=quillbar", kDone, join({kSkyvane, kQuillbar}),
     join({kSkyvane, kQuillbar, kGlimra}), false},
    {"HostRunning", Registry::namesFolder, false, "", false, true, "", kHostRunning, kNothing,
     kEverything, false},
    {"UnknownComponent", Registry::namesFolder, false, nullptr, false, false,
     "/COMPONENTS=glimra,radar", kBadSwitch, kNothing, kNothing, false},
};

class SetupTest : public testing::TestWithParam<SetupCase> {
 protected:
  void SetUp() override {
    // A case that failed half-way leaves no entry for the next one to find.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    forgetSimulatorFolder();
  }
  void TearDown() override {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    forgetSimulatorFolder();
  }

  int runSetup(const ProgramFolder& simulator, const std::string& switches, bool withFolder) {
    std::string command = "\"" + besideThisProgram("setup\\Skyvane-1.6b-Setup.exe") + "\" /S";
    if (!switches.empty()) command += " " + switches;
    // NSIS takes /D= last and unquoted, spaces and all.
    if (withFolder) command += " /D=" + simulator.path();
    return runProgram(command);
  }

  int runProgram(const std::string& command) {
    std::string problem;
    const int code = runToEnd(command, startFolder_->path(), problem);
    EXPECT_EQ(problem, "");
    return code;
  }

  // The setup program starts in a folder of its own, which must stay empty.
  std::unique_ptr<ProgramFolder> startFolder_;
};

TEST_P(SetupTest, InstallsKeepsAndUninstalls) {
  const SetupCase& c = GetParam();
  ProgramFolder simulator(std::string("Flight Simulator 9 ") + c.name, ProgramFolder::Start::empty);
  startFolder_ =
      std::make_unique<ProgramFolder>(std::string("start ") + c.name, ProgramFolder::Start::empty);
  ASSERT_TRUE(
      CopyFileA(besideThisProgram("fs9.exe").c_str(), simulator.file("fs9.exe").c_str(), FALSE));
  ProgramFolder elsewhere(std::string("no simulator ") + c.name, ProgramFolder::Start::empty);
  if (c.registry == Registry::namesFolder) recordSimulatorFolder(simulator.path());
  if (c.registry == Registry::namesFolderWithoutSimulator) recordSimulatorFolder(elsewhere.path());

  if (c.earlierSetup != nullptr) {
    ASSERT_EQ(runSetup(simulator, c.earlierSetup, true), kDone) << "the earlier setup";
  }
  if (c.pilotChanges) {
    for (const std::string& name :
         join({kSkyvane, kGlimra, kTesselnet, {"Modules\\Quillbar.dll"}})) {
      simulator.write(name, "an older version of " + name);
    }
    simulator.write(kSampleMenus, packageFile(kSampleMenus) + "[MyOwnMenu]\r\nCaption=Mine\r\n");
    simulator.write("Skyvane.ini", std::string(1001, '\x5A'));
  }
  std::unique_ptr<program_driver::HostProgram> host;
  Files hostWrites;
  if (c.hostRunning) {
    host = std::make_unique<program_driver::HostProgram>(simulator);
    ASSERT_TRUE(host->started()) << host->problem();
    hostWrites = {"fs9-host.log", "Modules\\Tessel.out"};
  }

  const Snapshot before = snapshot(simulator, hostWrites);
  const bool installedEarlier = c.earlierSetup != nullptr;
  ASSERT_EQ(runSetup(simulator, c.switches, c.folderOnCommandLine), c.exitCode);
  Snapshot after = snapshot(simulator, hostWrites);
  EXPECT_TRUE(snapshot(*startFolder_).empty()) << "setup wrote into the folder it started in";

  if (c.exitCode == kDone) {
    Snapshot expected = before;
    expected["Modules"] = "<folder>";
    for (const std::string& name : c.written) expected[name] = packageFile(name);
    for (const char* own : {kUninstaller, kFileList}) {
      EXPECT_EQ(after.count(own), 1u) << own;
      after.erase(own);
      expected.erase(own);
    }
    EXPECT_EQ(differences(expected, after), "");
  } else {
    EXPECT_EQ(differences(before, after), "") << "setup refused but changed the folder";
    EXPECT_EQ(uninstallEntryExists(), installedEarlier);
  }
  if (c.exitCode != kDone && !installedEarlier) {
    EXPECT_FALSE(simulator.exists(kUninstaller));
    return;
  }

  // The entry in the list of installed programs.
  const std::string uninstaller = simulator.file(kUninstaller);
  EXPECT_EQ(uninstallText("DisplayName"), "Skyvane 1.6 b");
  EXPECT_EQ(uninstallText("DisplayVersion"), "1.6 b");
  EXPECT_EQ(uninstallText("Publisher"), "The Skyvane project");
  EXPECT_EQ(uninstallText("InstallLocation"), simulator.path());
  EXPECT_EQ(uninstallText("UninstallString"), "\"" + uninstaller + "\"");
  EXPECT_EQ(uninstallText("QuietUninstallString"), "\"" + uninstaller + "\" /S");
  std::size_t installedBytes = 0, folderBytes = 0;
  for (const std::string& name : c.removedByUninstall) installedBytes += after[name].size();
  for (const auto& [name, content] : after) folderBytes += content.size();
  EXPECT_GE(uninstallNumber("EstimatedSize"), installedBytes / 1024);
  EXPECT_LE(uninstallNumber("EstimatedSize"), folderBytes / 1024);

  if (!c.hostRunning) {
    // The stand-in host loads every module from the folder; Tessel's log shows its start.
    program_driver::HostProgram started(simulator);
    ASSERT_TRUE(started.started()) << started.problem();
    EXPECT_TRUE(program_driver::waitFor(
        [&] {
          return fileContent(simulator.file("Modules\\Tessel.out")).rfind("Tessel init OK!", 0) ==
                 0;
        },
        60000))
        << "Tessel.out: " << fileContent(simulator.file("Modules\\Tessel.out"));
    Snapshot modules = snapshot(simulator);
    int moduleFiles = 0;
    for (const auto& [name, content] : modules) {
      moduleFiles += name.rfind("Modules\\", 0) == 0 && name.size() > 4 &&
                     name.compare(name.size() - 4, 4, ".dll") == 0;
    }
    EXPECT_EQ(hostLogLines(simulator, "moduleInit("), moduleFiles);
    EXPECT_EQ(hostLogLines(simulator, "loadModuleFailed("), 0);
    EXPECT_TRUE(started.closeAndWait(30000));
  }
  if (c.startSkyvane) {
    program_driver::Skyvane skyvane(simulator);
    ASSERT_TRUE(skyvane.started()) << skyvane.problem();
    // The caption that says Skyvane found the simulator beside it.
    EXPECT_EQ(skyvane.caption(), std::string(director::kVersionText) + director::kMenuCaption);
    EXPECT_TRUE(skyvane.closeAndWait(30000));
  }

  // The uninstaller goes on in a copy of itself and ends at once; an administrator who wants
  // its exit code starts a copy of it in place, as the guide says.
  ProgramFolder copy(std::string("uninstaller ") + c.name, ProgramFolder::Start::empty);
  ASSERT_TRUE(CopyFileA(uninstaller.c_str(), copy.file(kUninstaller).c_str(), FALSE));
  const std::string inPlace = "\"" + copy.file(kUninstaller) + "\" /S _?=" + simulator.path();
  if (c.hostRunning) {
    const Snapshot running = snapshot(simulator, hostWrites);
    EXPECT_EQ(runProgram(inPlace), kHostRunning);
    EXPECT_EQ(differences(running, snapshot(simulator, hostWrites)), "")
        << "the uninstaller refused but changed the folder";
    EXPECT_TRUE(uninstallEntryExists());
    EXPECT_TRUE(host->closeAndWait(30000));
  }
  Snapshot expected = snapshot(simulator);
  for (const std::string& name : c.removedByUninstall) expected.erase(name);
  expected.erase(kUninstaller);
  expected.erase(kFileList);
  // The pilot's way, the command in the list of installed programs: done once the uninstaller
  // has removed its entry and, last of all, itself.
  EXPECT_EQ(runProgram(uninstallText("QuietUninstallString")), kDone);
  EXPECT_TRUE(program_driver::waitFor(
      [&] { return !uninstallEntryExists() && !simulator.exists(kUninstaller); }, kRunLimitMs))
      << "the uninstaller did not remove its entry and itself within " << kRunLimitMs / 1000
      << " s";
  const Snapshot uninstalled = snapshot(simulator);
  EXPECT_EQ(differences(expected, uninstalled), "");

  // A second uninstall: there is nothing of Skyvane's left, and it says so.
  EXPECT_EQ(runProgram(inPlace), kNothingInstalled);
  EXPECT_EQ(differences(uninstalled, snapshot(simulator)), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SetupCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
