// The setup program built by ./run dist, run silently as an administrator runs it, against a
// simulator folder (the stand-in fs9.exe) and a registry made here: what it installs, what it
// keeps, when it refuses, and what its uninstaller removes. Needs wine32: it runs in the
// emulated i386 machine, which lays out setup\ beside this program (the setup program and the
// zip's files in setup\package\).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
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
constexpr char kUninstallRoot[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The one entry for the whole computer that setup 1.6 b wrote; each folder's entry now starts
// with "Skyvane (".
constexpr char kSharedEntry[] = "Skyvane";
constexpr char kSetupMutex[] = "Global\\Skyvane.Setup";
constexpr char kUninstaller[] = "Skyvane-Uninstall.exe";
constexpr char kFileList[] = "Skyvane-Uninstall.txt";
constexpr char kSampleMenus[] = "Modules\\Quillbar.ini";
constexpr char kSampleMenusBeside[] = "Modules\\Quillbar-sample.ini";
constexpr char kSessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingRenames[] = "PendingFileRenameOperations";
constexpr DWORD kRunLimitMs = 180000;

// Setup's exit codes, as the guide lists them.
constexpr int kDone = 0;
constexpr int kCancelled = 1;
constexpr int kNoSimulator = 3;
constexpr int kHostRunning = 4;
constexpr int kBadSwitch = 5;
constexpr int kNothingInstalled = 6;
constexpr int kProgramRunning = 7;
constexpr int kAnotherSetup = 8;
constexpr int kNewerInstalled = 9;
constexpr int kRebootNeeded = 3010;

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

// The sample menus of an earlier release, as its package shipped them: without the "Live map"
// item that this release's sample has.
std::string earlierSampleMenus() {
  return fileContent(besideThisProgram("setup\\earlier-menus\\Quillbar-2.ini"));
}

// A program file with the version numbers of its resource raised to 7.0: a newer release.
std::string withNewerVersion(std::string program) {
  const std::string signature = "\xBD\x04\xEF\xFE";
  const std::size_t at = program.find(signature);
  if (at == std::string::npos) return program;
  // dwFileVersionMS follows the signature and the structure's version.
  const std::string major7 = {'\0', '\0', '\x07', '\0'};
  program.replace(at + 8, 4, major7);
  return program;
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

HKEY openKey(const std::string& key, REGSAM access) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, access, &opened) != ERROR_SUCCESS) {
    return nullptr;
  }
  return opened;
}

std::string entryPath(const std::string& entry) {
  return std::string(kUninstallRoot) + "\\" + entry;
}

std::string registryText(const std::string& key, const char* name) {
  HKEY opened = openKey(key, KEY_READ);
  if (opened == nullptr) return "<no entry>";
  char text[1024] = {};
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  const LONG result =
      RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(opened);
  return result == ERROR_SUCCESS && type == REG_SZ ? std::string(text) : "<no text>";
}

// Skyvane's entries in the list of installed programs, by key name.
std::vector<std::string> skyvaneEntries() {
  std::vector<std::string> entries;
  HKEY root = openKey(kUninstallRoot, KEY_READ);
  if (root == nullptr) return entries;
  char name[256];
  for (DWORD index = 0;; ++index) {
    DWORD size = sizeof name;
    if (RegEnumKeyExA(root, index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    const std::string entry = name;
    if (entry == kSharedEntry || entry.rfind("Skyvane (", 0) == 0) entries.push_back(entry);
  }
  RegCloseKey(root);
  return entries;
}

void removeSkyvaneEntries() {
  for (const std::string& entry : skyvaneEntries()) {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, entryPath(entry).c_str());
  }
}

// The entries whose InstallLocation is `folder`.
std::vector<std::string> entriesOf(const ProgramFolder& folder) {
  std::vector<std::string> found;
  for (const std::string& entry : skyvaneEntries()) {
    if (registryText(entryPath(entry), "InstallLocation") == folder.path()) found.push_back(entry);
  }
  return found;
}

bool hasEntry(const ProgramFolder& folder) { return !entriesOf(folder).empty(); }

std::string entryText(const ProgramFolder& folder, const char* name) {
  const std::vector<std::string> entries = entriesOf(folder);
  return entries.empty() ? "<no entry>" : registryText(entryPath(entries.front()), name);
}

DWORD entryNumber(const ProgramFolder& folder, const char* name) {
  const std::vector<std::string> entries = entriesOf(folder);
  if (entries.empty()) return 0;
  HKEY key = openKey(entryPath(entries.front()), KEY_READ);
  DWORD value = 0, size = sizeof value, type = 0;
  if (key == nullptr) return 0;
  const LONG result =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_DWORD ? value : 0;
}

// The folder's entry's values, each as its bytes.
std::map<std::string, std::string> entryValues(const ProgramFolder& folder) {
  std::map<std::string, std::string> values;
  const std::vector<std::string> entries = entriesOf(folder);
  if (entries.empty()) return values;
  HKEY key = openKey(entryPath(entries.front()), KEY_READ);
  if (key == nullptr) return values;
  char name[256];
  BYTE data[2048];
  for (DWORD index = 0;; ++index) {
    DWORD nameSize = sizeof name, dataSize = sizeof data;
    if (RegEnumValueA(key, index, name, &nameSize, nullptr, nullptr, data, &dataSize) !=
        ERROR_SUCCESS) {
      break;
    }
    values[name].assign(reinterpret_cast<const char*>(data), dataSize);
  }
  RegCloseKey(key);
  return values;
}

std::string entryValueDifferences(const std::map<std::string, std::string>& expected,
                                  const std::map<std::string, std::string>& actual) {
  std::string lines;
  for (const auto& [name, data] : expected) {
    if (actual.count(name) == 0 || actual.at(name) != data) lines += "  changed: " + name + "\n";
  }
  for (const auto& [name, data] : actual) {
    if (expected.count(name) == 0) lines += "  added: " + name + "\n";
  }
  return lines;
}

// The entry as an earlier release's setup left it, over that release's files.
constexpr char kEarlierVersion[] = "1.6 a";

void markEntryAsEarlierRelease(const ProgramFolder& folder) {
  const std::vector<std::string> entries = entriesOf(folder);
  ASSERT_EQ(entries.size(), 1u);
  HKEY key = openKey(entryPath(entries.front()), KEY_WRITE);
  ASSERT_NE(key, nullptr);
  for (const auto& [name, text] :
       {std::pair<const char*, std::string>{"DisplayVersion", kEarlierVersion},
        {"DisplayName", std::string("Skyvane ") + kEarlierVersion}}) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
  }
  RegCloseKey(key);
}

// The names in the operations Windows carries out at the next restart, as pairs of a file and
// its new name ("" to delete it) in one list of texts each ended by a zero.
std::vector<std::string> pendingRenames() {
  std::vector<std::string> names;
  HKEY key = openKey(kSessionManagerKey, KEY_READ);
  if (key == nullptr) return names;
  DWORD size = 0;
  if (RegQueryValueExA(key, kPendingRenames, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    std::string data(size, '\0');
    if (RegQueryValueExA(key, kPendingRenames, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
      data.resize(size);
      for (std::size_t at = 0; at < data.size();) {
        const std::size_t end = std::min(data.find('\0', at), data.size());
        names.push_back(data.substr(at, end - at));
        at = end + 1;
      }
    }
  }
  RegCloseKey(key);
  // The list's own end, an empty text after the last pair.
  if (names.size() % 2 == 1 && names.back().empty()) names.pop_back();
  return names;
}

bool inFolder(std::string name, const ProgramFolder& folder) {
  if (name.rfind("\\??\\", 0) == 0) name.erase(0, 4);
  const std::string prefix = folder.path() + "\\";
  return name.size() > prefix.size() && _strnicmp(name.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool restartRemovesFrom(const ProgramFolder& folder) {
  const std::vector<std::string> names = pendingRenames();
  for (std::size_t i = 0; i < names.size(); i += 2) {
    if (inFolder(names[i], folder)) return true;
  }
  return false;
}

// Drops the operations on the folder's files that an earlier case left for a restart that never
// comes here.
void forgetPendingRemovals(const ProgramFolder& folder) {
  const std::vector<std::string> names = pendingRenames();
  std::string kept;
  for (std::size_t i = 0; i + 1 < names.size(); i += 2) {
    if (!inFolder(names[i], folder)) kept += names[i] + '\0' + names[i + 1] + '\0';
  }
  HKEY key = openKey(kSessionManagerKey, KEY_WRITE);
  if (key == nullptr) return;
  if (kept.empty()) {
    RegDeleteValueA(key, kPendingRenames);
  } else {
    kept += '\0';
    RegSetValueExA(key, kPendingRenames, 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(kept.data()), static_cast<DWORD>(kept.size()));
  }
  RegCloseKey(key);
}

// Makes the folder's entry the one that setup 1.6 b wrote for the whole computer.
void moveEntryToSharedKey(const ProgramFolder& folder) {
  const std::vector<std::string> entries = entriesOf(folder);
  ASSERT_EQ(entries.size(), 1u);
  HKEY from = openKey(entryPath(entries.front()), KEY_READ);
  HKEY to = nullptr;
  ASSERT_NE(from, nullptr);
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, entryPath(kSharedEntry).c_str(), 0, nullptr, 0,
                            KEY_WRITE, nullptr, &to, nullptr),
            ERROR_SUCCESS);
  char name[256];
  BYTE data[2048];
  for (DWORD index = 0;; ++index) {
    DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
    if (RegEnumValueA(from, index, name, &nameSize, nullptr, &type, data, &dataSize) !=
        ERROR_SUCCESS) {
      break;
    }
    RegSetValueExA(to, name, 0, type, data, dataSize);
  }
  RegCloseKey(from);
  RegCloseKey(to);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, entryPath(entries.front()).c_str());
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

// What the pilot has done to Modules\Quillbar.ini before this run.
enum class Menus { asInstalled, changedSample, earlierSample, changedEarlierSample };

// What runs while setup and then the uninstaller start: also tesselnet started from another
// folder, and a file held open by a program the checks cannot see.
enum class Running {
  nothing,
  host,
  skyvane,
  tesselnet,
  anotherSetup,
  tesselnetOfAnotherFolder,
  fileHeldOpen
};

// What the uninstaller meets. `listDeletedWithOnlySharedEntry`: the list is gone and the
// folder's only entry is the one that setup 1.6 b shared between folders.
enum class AtUninstall { asInstalled, listDeleted, listDeletedWithOnlySharedEntry, fileInUse };

struct SetupCase {
  const char* name;
  Registry registry = Registry::namesFolder;
  bool folderOnCommandLine = false;    // /D=
  const char* earlierSetup = nullptr;  // the switches of a setup run before this one; nullptr: none
  bool earlierSetupWroteTheSharedEntry = false;
  bool alsoInAnotherFolder = false;  // an earlier setup into a second simulator folder
  // Program files of an older version (from a zip) and the pilot's camera sets.
  bool olderFiles = false;
  // A silent run before this one that failed (Skyvane.exe held open by another program).
  bool failedRunBefore = false;
  // A list of installed files that names none, as an earlier setup left it after a run that
  // failed at its first file.
  bool listWithoutFiles = false;
  Menus menus = Menus::asInstalled;
  bool newerInstalled = false;  // the folder's Skyvane.exe is of a newer release
  Running running = Running::nothing;
  bool cancelLanguage = false;  // setup with pages, whose language dialog the pilot cancels
  // Setup with pages, German chosen in its language dialog: how its first message box begins
  // (which the pilot then cancels).
  const char* germanMessage = nullptr;
  const char* switches = "";
  int exitCode = kDone;
  Files written = {};             // by this run, from the package
  Files removedByUninstall = {};  // what every setup run installed, less menus the pilot changed
  AtUninstall atUninstall = AtUninstall::asInstalled;
  // Setup once more after the uninstall, before the restart that removes the file in use.
  bool reinstallBeforeRestart = false;
  bool startSkyvane = false;
};

void PrintTo(const SetupCase& c, std::ostream* out) { *out << c.name; }

const Files kEverything = join({kSkyvane, kQuillbar, kGlimra, kTesselnet});
const Files kEverythingBesideMenus = join({kSkyvane, kQuillbarBeside, kGlimra, kTesselnet});

const Files kNothing;

const SetupCase kCases[] = {
    {.name = "FreshIntoTheFolderTheRegistryNames",
     .written = kEverything,
     .removedByUninstall = kEverything,
     .startSkyvane = true},
    {.name = "FolderGivenWithoutRegistryValue",
     .registry = Registry::noValue,
     .folderOnCommandLine = true,
     .written = kEverything,
     .removedByUninstall = kEverything},
    {.name = "NoRegistryValueAndNoFolder", .registry = Registry::noValue, .exitCode = kNoSimulator},
    {.name = "RegistryNamesAFolderWithoutTheSimulator",
     .registry = Registry::namesFolderWithoutSimulator,
     .exitCode = kNoSimulator},
    {.name = "UpgradeOverAnOlderZipThePilotChanged",
     .olderFiles = true,
     .menus = Menus::changedSample,
     .written = kEverythingBesideMenus,
     .removedByUninstall = kEverythingBesideMenus},
    {.name = "UpgradeOverAnEarlierSetupThePilotChanged",
     .earlierSetup = "",
     .olderFiles = true,
     .menus = Menus::changedSample,
     .written = kEverythingBesideMenus,
     .removedByUninstall = kEverythingBesideMenus},
    {.name = "UpgradeReplacesAnEarlierSampleThePilotNeverChanged",
     .earlierSetup = "",
     .olderFiles = true,
     .menus = Menus::earlierSample,
     .written = kEverything,
     .removedByUninstall = kEverything},
    {.name = "UpgradeKeepsAnEarlierSampleThePilotChanged",
     .olderFiles = true,
     .menus = Menus::changedEarlierSample,
     .written = kEverythingBesideMenus,
     .removedByUninstall = kEverythingBesideMenus},
    {.name = "ComponentsAddedToAnEarlierChoice",
     .earlierSetup = "/COMPONENTS=glimra",
     .switches = "/COMPONENTS=quillbar",
     .written = join({kSkyvane, kQuillbar}),
     .removedByUninstall = join({kSkyvane, kQuillbar, kGlimra})},
    {.name = "EarlierSampleRemovedAfterARunWithoutQuillbar",
     .earlierSetup = "",
     .menus = Menus::earlierSample,
     .switches = "/COMPONENTS=glimra",
     .written = join({kSkyvane, kGlimra}),
     .removedByUninstall = kEverything},
    {.name = "RunAgainKeepsTheEarlierChoice",
     .earlierSetup = "/COMPONENTS=glimra",
     .written = join({kSkyvane, kGlimra}),
     .removedByUninstall = join({kSkyvane, kGlimra})},
    {.name = "HostRunning",
     .earlierSetup = "",
     .running = Running::host,
     .exitCode = kHostRunning,
     .removedByUninstall = kEverything},
    {.name = "SkyvaneRunning",
     .earlierSetup = "",
     .running = Running::skyvane,
     .exitCode = kProgramRunning,
     .removedByUninstall = kEverything},
    {.name = "TesselnetRunning",
     .earlierSetup = "",
     .running = Running::tesselnet,
     .exitCode = kProgramRunning,
     .removedByUninstall = kEverything},
    {.name = "AnotherSetupRunning",
     .earlierSetup = "",
     .running = Running::anotherSetup,
     .exitCode = kAnotherSetup,
     .removedByUninstall = kEverything},
    {.name = "OlderSetupOverANewerRelease",
     .earlierSetup = "",
     .newerInstalled = true,
     .exitCode = kNewerInstalled,
     .removedByUninstall = kEverything},
    {.name = "UnknownComponent", .switches = "/COMPONENTS=glimra,radar", .exitCode = kBadSwitch},
    {.name = "CancelInTheLanguageDialog", .cancelLanguage = true, .exitCode = kCancelled},
    {.name = "RefusalWithPagesInTheLanguageChosen",
     .earlierSetup = "",
     .running = Running::host,
     .germanMessage = "Der Flight Simulator l",
     .exitCode = kHostRunning,
     .removedByUninstall = kEverything},
    {.name = "SecondFolderHasAnEntryOfItsOwn",
     .alsoInAnotherFolder = true,
     .written = kEverything,
     .removedByUninstall = kEverything},
    {.name = "UpgradeTakesOverTheSharedEntry",
     .earlierSetup = "",
     .earlierSetupWroteTheSharedEntry = true,
     .written = kEverything,
     .removedByUninstall = kEverything},
    {.name = "ListDeletedByThePilot",
     .written = kEverything,
     .removedByUninstall = kNothing,
     .atUninstall = AtUninstall::listDeleted},
    {.name = "ListDeletedWithOnlyTheSharedEntry",
     .written = kEverything,
     .removedByUninstall = kNothing,
     .atUninstall = AtUninstall::listDeletedWithOnlySharedEntry},
    {.name = "FileInUseAtUninstall",
     .written = kEverything,
     .removedByUninstall = join({kSkyvane, kQuillbar, kTesselnet}),
     .atUninstall = AtUninstall::fileInUse},
    {.name = "ReinstallBeforeTheRestart",
     .written = kEverything,
     .removedByUninstall = join({kSkyvane, kQuillbar, kTesselnet}),
     .atUninstall = AtUninstall::fileInUse,
     .reinstallBeforeRestart = true},
    {.name = "FileHeldOpenDuringAnUpgrade",
     .earlierSetup = "",
     .olderFiles = true,
     .running = Running::fileHeldOpen,
     .exitCode = kProgramRunning,
     .removedByUninstall = kEverything},
    {.name = "TesselnetOfAnotherFolderRunning",
     .running = Running::tesselnetOfAnotherFolder,
     .written = kEverything,
     .removedByUninstall = kEverything},
    {.name = "FailedFirstRunThenSilentRun",
     .olderFiles = true,
     .failedRunBefore = true,
     .written = kEverything,
     .removedByUninstall = kEverything},
    {.name = "ListWithoutFilesFromAFailedRun",
     .listWithoutFiles = true,
     .written = kEverything,
     .removedByUninstall = kEverything},
};

// Held open without sharing its deletion, as a virus scanner or Explorer's preview may hold it.
constexpr char kFileInUse[] = "Modules\\glimra.dll";

// Opened as a program that reads it holds it: no one else may write it until it is closed.
HANDLE holdOpen(const ProgramFolder& folder, const std::string& name) {
  return CreateFileA(folder.file(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

// What runs beside setup in a case, until it is stopped.
class RunningProgram {
 public:
  // `elsewhere`: another folder, for a tesselnet of its own.
  RunningProgram(Running running, const ProgramFolder& folder, const ProgramFolder& elsewhere)
      : running_(running) {
    switch (running) {
      case Running::nothing: break;
      case Running::host:
        host_ = std::make_unique<program_driver::HostProgram>(folder);
        if (!host_->started()) problem_ = host_->problem();
        break;
      case Running::skyvane:
        skyvane_ = std::make_unique<program_driver::Skyvane>(folder);
        if (!skyvane_->started()) problem_ = skyvane_->problem();
        break;
      case Running::tesselnet:
        problem_ = tesselnet_.start("\"" + folder.file("tesselnet.exe") + "\"",
                                    simhost::ChildOptions::inFolder(folder.path()));
        break;
      case Running::anotherSetup:
        setupMutex_ = CreateMutexA(nullptr, FALSE, kSetupMutex);
        if (setupMutex_ == nullptr) problem_ = "the setup mutex could not be made";
        break;
      case Running::tesselnetOfAnotherFolder:
        elsewhere.write("tesselnet.exe", packageFile("tesselnet.exe"));
        problem_ = tesselnet_.start("\"" + elsewhere.file("tesselnet.exe") + "\"",
                                    simhost::ChildOptions::inFolder(elsewhere.path()));
        break;
      case Running::fileHeldOpen:
        heldFile_ = holdOpen(folder, kFileInUse);
        if (heldFile_ == INVALID_HANDLE_VALUE) problem_ = std::string("cannot hold ") + kFileInUse;
        break;
    }
  }
  ~RunningProgram() { stop(); }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  const std::string& problem() const { return problem_; }
  // Still running, as it was when setup started.
  bool runs() const {
    switch (running_) {
      case Running::tesselnet:
      case Running::tesselnetOfAnotherFolder: return !tesselnet_.ended();
      default: return true;
    }
  }
  // The uninstaller refuses while it runs, as setup does; a held file it leaves to the restart.
  bool stopsTheUninstaller() const {
    switch (running_) {
      case Running::host:
      case Running::skyvane:
      case Running::tesselnet:
      case Running::anotherSetup: return true;
      default: return false;
    }
  }
  // Files that it writes to on its own.
  Files writes() const {
    switch (running_) {
      case Running::host: return {"fs9-host.log", "Modules\\Tessel.out"};
      case Running::skyvane: return {"Skyvane.ini"};
      default: return {};
    }
  }
  bool stop() {
    bool stopped = true;
    if (host_) stopped = host_->closeAndWait(30000);
    if (skyvane_) stopped = skyvane_->closeAndWait(30000);
    host_.reset();
    skyvane_.reset();
    tesselnet_.stop(simhost::ChildProcess::kStoppedExitCode, simhost::ChildProcess::kStopLimitMs);
    if (setupMutex_ != nullptr) CloseHandle(setupMutex_);
    setupMutex_ = nullptr;
    if (heldFile_ != INVALID_HANDLE_VALUE) CloseHandle(heldFile_);
    heldFile_ = INVALID_HANDLE_VALUE;
    return stopped;
  }

 private:
  Running running_;
  std::string problem_;
  std::unique_ptr<program_driver::HostProgram> host_;
  std::unique_ptr<program_driver::Skyvane> skyvane_;
  simhost::ChildProcess tesselnet_;
  HANDLE setupMutex_ = nullptr;
  HANDLE heldFile_ = INVALID_HANDLE_VALUE;
};

class SetupTest : public testing::TestWithParam<SetupCase> {
 protected:
  void SetUp() override {
    // A case that failed half-way leaves no entry for the next one to find.
    removeSkyvaneEntries();
    forgetSimulatorFolder();
  }
  void TearDown() override {
    removeSkyvaneEntries();
    forgetSimulatorFolder();
  }

  std::string setupCommand(const ProgramFolder& simulator, const std::string& switches,
                           bool withFolder) {
    std::string command = "\"" + besideThisProgram("setup\\Skyvane-1.6b-Setup.exe") + "\"";
    if (!switches.empty()) command += " " + switches;
    // NSIS takes /D= last and unquoted, spaces and all.
    if (withFolder) command += " /D=" + simulator.path();
    return command;
  }

  int runSetup(const ProgramFolder& simulator, const std::string& switches, bool withFolder) {
    return runProgram(setupCommand(simulator, "/S " + switches, withFolder));
  }

  // Setup with pages, up to its first dialog, the choice of language: nullptr when none came.
  HWND startSetupWithPages(simhost::ChildProcess& setup, const ProgramFolder& simulator) {
    const std::string problem = setup.start(setupCommand(simulator, "", false),
                                            simhost::ChildOptions::inFolder(startFolder_->path()));
    EXPECT_EQ(problem, "");
    HWND dialog = nullptr;
    EXPECT_TRUE(program_driver::waitFor(
        [&] { return (dialog = setup.window("#32770")) != nullptr || setup.ended(); }, 60000))
        << "no language dialog within 60 s";
    return dialog;
  }

  // Its exit code, or -1 when it did not end in time.
  static int exitCodeOf(const simhost::ChildProcess& setup) {
    if (!setup.waitForEnd(kRunLimitMs)) return -1;
    return static_cast<int>(setup.exitCode());
  }

  // Setup with pages: the pilot cancels its first dialog, the choice of language.
  int runSetupCancellingLanguage(const ProgramFolder& simulator) {
    simhost::ChildProcess setup;
    HWND dialog = startSetupWithPages(setup, simulator);
    if (dialog != nullptr) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    return exitCodeOf(setup);
  }

  // Setup with pages, German chosen in its language dialog; its first message box must begin
  // with `start`, and is cancelled.
  int runSetupInGerman(const ProgramFolder& simulator, const std::string& start) {
    simhost::ChildProcess setup;
    HWND dialog = startSetupWithPages(setup, simulator);
    if (dialog == nullptr) return exitCodeOf(setup);
    // The dialog shows before its list is filled.
    HWND languages = nullptr;
    EXPECT_TRUE(program_driver::waitFor(
        [&] {
          languages = FindWindowExA(dialog, nullptr, "ComboBox", nullptr);
          return languages != nullptr && SendMessageA(languages, CB_GETCOUNT, 0, 0) > 0;
        },
        10000))
        << "the language dialog lists no languages";
    EXPECT_NE(SendMessageA(languages, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>("Deutsch")),
              CB_ERR);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    std::string text;
    HWND box = program_driver::waitForMessageBox(setup.id(), 60000, text, dialog);
    EXPECT_NE(box, nullptr) << "no message box within 60 s";
    EXPECT_EQ(text.substr(0, start.size()), start) << text;
    if (box != nullptr) PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
    return exitCodeOf(setup);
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

std::unique_ptr<ProgramFolder> simulatorFolder(const std::string& name) {
  auto simulator = std::make_unique<ProgramFolder>(name, ProgramFolder::Start::empty);
  CopyFileA(besideThisProgram("fs9.exe").c_str(), simulator->file("fs9.exe").c_str(), FALSE);
  return simulator;
}

TEST_P(SetupTest, InstallsKeepsAndUninstalls) {
  const SetupCase& c = GetParam();
  const std::unique_ptr<ProgramFolder> simulatorOwner =
      simulatorFolder(std::string("Flight Simulator 9 ") + c.name);
  const ProgramFolder& simulator = *simulatorOwner;
  ASSERT_TRUE(simulator.exists("fs9.exe"));
  startFolder_ =
      std::make_unique<ProgramFolder>(std::string("start ") + c.name, ProgramFolder::Start::empty);
  ProgramFolder elsewhere(std::string("no simulator ") + c.name, ProgramFolder::Start::empty);
  forgetPendingRemovals(simulator);
  if (c.registry == Registry::namesFolder) recordSimulatorFolder(simulator.path());
  if (c.registry == Registry::namesFolderWithoutSimulator) recordSimulatorFolder(elsewhere.path());

  std::unique_ptr<ProgramFolder> other;
  if (c.alsoInAnotherFolder) {
    other = simulatorFolder(std::string("Flight Simulator 9 test copy ") + c.name);
    ASSERT_EQ(runSetup(*other, "", true), kDone) << "the setup into the other folder";
  }
  if (c.earlierSetup != nullptr) {
    ASSERT_EQ(runSetup(simulator, c.earlierSetup, true), kDone) << "the earlier setup";
    if (c.earlierSetupWroteTheSharedEntry) moveEntryToSharedKey(simulator);
  }
  if (c.olderFiles) {
    for (const std::string& name :
         join({kSkyvane, kGlimra, kTesselnet, {"Modules\\Quillbar.dll"}})) {
      simulator.write(name, "an older version of " + name);
    }
    simulator.write("Skyvane.ini", std::string(1001, '\x5A'));
    if (c.earlierSetup != nullptr) markEntryAsEarlierRelease(simulator);
  }
  if (c.failedRunBefore) {
    HANDLE held = holdOpen(simulator, "Skyvane.exe");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_NE(runSetup(simulator, "", false), kDone) << "the run with Skyvane.exe held open";
    CloseHandle(held);
  }
  if (c.listWithoutFiles) {
    simulator.write(kFileList,
                    "; The files that Skyvane's setup installed in this folder.\r\n"
                    "; Skyvane-Uninstall.exe removes these and nothing else.\r\n");
  }
  const std::string ownMenu = "[MyOwnMenu]\r\nCaption=Mine\r\n";
  switch (c.menus) {
    case Menus::asInstalled: break;
    case Menus::changedSample:
      simulator.write(kSampleMenus, packageFile(kSampleMenus) + ownMenu);
      break;
    case Menus::earlierSample: simulator.write(kSampleMenus, earlierSampleMenus()); break;
    case Menus::changedEarlierSample:
      simulator.write(kSampleMenus, earlierSampleMenus() + ownMenu);
      break;
  }
  if (c.newerInstalled) {
    simulator.write("Skyvane.exe", withNewerVersion(fileContent(simulator.file("Skyvane.exe"))));
  }
  RunningProgram running(c.running, simulator, elsewhere);
  ASSERT_EQ(running.problem(), "");
  const Files ignored = running.writes();

  const Snapshot before = snapshot(simulator, ignored);
  const std::map<std::string, std::string> entryBefore = entryValues(simulator);
  const bool installedEarlier = c.earlierSetup != nullptr;
  const int exitCode = c.cancelLanguage  ? runSetupCancellingLanguage(simulator)
                       : c.germanMessage ? runSetupInGerman(simulator, c.germanMessage)
                                         : runSetup(simulator, c.switches, c.folderOnCommandLine);
  ASSERT_EQ(exitCode, c.exitCode);
  EXPECT_TRUE(running.runs()) << "what ran beside setup ended";
  Snapshot after = snapshot(simulator, ignored);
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
    EXPECT_EQ(hasEntry(simulator), installedEarlier);
    EXPECT_EQ(entryValueDifferences(entryBefore, entryValues(simulator)), "")
        << "setup refused but changed the entry";
  }
  if (c.exitCode != kDone && !installedEarlier) {
    EXPECT_FALSE(simulator.exists(kUninstaller));
    return;
  }

  // The entry in the list of installed programs: one for this folder, and the other folder's
  // beside it, each then with its folder in its name.
  const std::string uninstaller = simulator.file(kUninstaller);
  const std::vector<std::string> entries = entriesOf(simulator);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries.front(), kSharedEntry) << "the folder has no entry of its own";
  EXPECT_EQ(skyvaneEntries().size(), c.alsoInAnotherFolder ? 2u : 1u);
  // A refused upgrade leaves the earlier release's version in the entry.
  const std::string version =
      c.exitCode != kDone && c.olderFiles && installedEarlier ? kEarlierVersion : "1.6 b";
  if (c.alsoInAnotherFolder) {
    EXPECT_EQ(entryText(simulator, "DisplayName"), "Skyvane 1.6 b (" + simulator.path() + ")");
    EXPECT_EQ(entryText(*other, "DisplayName"), "Skyvane 1.6 b (" + other->path() + ")");
  } else {
    EXPECT_EQ(entryText(simulator, "DisplayName"), "Skyvane " + version);
  }
  EXPECT_EQ(entryText(simulator, "DisplayVersion"), version);
  EXPECT_EQ(entryText(simulator, "Publisher"), "The Skyvane project");
  EXPECT_EQ(entryText(simulator, "UninstallString"), "\"" + uninstaller + "\"");
  EXPECT_EQ(entryText(simulator, "QuietUninstallString"), "\"" + uninstaller + "\" /S");
  if (c.exitCode == kDone) {
    std::size_t installedBytes = 0, folderBytes = 0;
    for (const std::string& name : c.removedByUninstall) installedBytes += after[name].size();
    for (const auto& [name, content] : after) folderBytes += content.size();
    EXPECT_GE(entryNumber(simulator, "EstimatedSize"), installedBytes / 1024);
    EXPECT_LE(entryNumber(simulator, "EstimatedSize"), folderBytes / 1024);
  }

  if (c.running == Running::nothing) {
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
  if (running.stopsTheUninstaller()) {
    const Snapshot beside = snapshot(simulator, ignored);
    EXPECT_EQ(runProgram(inPlace), c.exitCode);
    EXPECT_EQ(differences(beside, snapshot(simulator, ignored)), "")
        << "the uninstaller refused but changed the folder";
    EXPECT_TRUE(hasEntry(simulator));
  }
  EXPECT_TRUE(running.stop());
  Snapshot expected = snapshot(simulator);
  for (const std::string& name : c.removedByUninstall) expected.erase(name);
  expected.erase(kUninstaller);
  expected.erase(kFileList);
  if (c.atUninstall == AtUninstall::fileInUse) {
    HANDLE held =
        CreateFileA(simulator.file(kFileInUse).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Removed but for the file in use, which waits for the computer's restart.
    EXPECT_EQ(runProgram(inPlace), kRebootNeeded);
    CloseHandle(held);
  } else if (c.atUninstall == AtUninstall::listDeleted ||
             c.atUninstall == AtUninstall::listDeletedWithOnlySharedEntry) {
    if (c.atUninstall == AtUninstall::listDeletedWithOnlySharedEntry) {
      moveEntryToSharedKey(simulator);
    }
    ASSERT_TRUE(DeleteFileA(simulator.file(kFileList).c_str()));
    // Only the entry and the uninstaller go, and it says so; its exit code counts.
    EXPECT_EQ(runProgram(inPlace), kDone);
  } else {
    // The pilot's way, the command in the list of installed programs.
    EXPECT_EQ(runProgram(entryText(simulator, "QuietUninstallString")), kDone);
  }
  // Done once the uninstaller has removed its entry and, last of all, itself.
  EXPECT_TRUE(program_driver::waitFor(
      [&] { return !hasEntry(simulator) && !simulator.exists(kUninstaller); }, kRunLimitMs))
      << "the uninstaller did not remove its entry and itself within " << kRunLimitMs / 1000
      << " s";
  const Snapshot uninstalled = snapshot(simulator);
  EXPECT_EQ(differences(expected, uninstalled), "");
  if (c.alsoInAnotherFolder) {
    EXPECT_EQ(entryText(*other, "DisplayName"), "Skyvane 1.6 b") << "the other folder's entry";
  }
  EXPECT_EQ(skyvaneEntries().size(), c.alsoInAnotherFolder ? 1u : 0u);

  // A second uninstall: there is nothing of Skyvane's left, and it says so.
  EXPECT_EQ(runProgram(inPlace), kNothingInstalled);
  EXPECT_EQ(differences(uninstalled, snapshot(simulator)), "");

  if (c.reinstallBeforeRestart) {
    // The restart would delete what setup installed now, behind its list and entry.
    ASSERT_TRUE(restartRemovesFrom(simulator)) << "no removal waits for the restart";
    EXPECT_EQ(runSetup(simulator, "", false), kRebootNeeded);
    EXPECT_EQ(differences(uninstalled, snapshot(simulator)), "")
        << "setup refused but changed the folder";
    EXPECT_FALSE(hasEntry(simulator));
  }
  forgetPendingRemovals(simulator);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SetupCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
