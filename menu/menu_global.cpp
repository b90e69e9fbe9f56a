#include "menu/menu_global.h"

#include <stdexcept>
#include <utility>

#include "menu/ansi_text.h"

namespace quillbar {
namespace {

constexpr std::string_view kMain = "Main";
constexpr std::string_view kAboutText =
    "Quillbar\n\nAdds the menus of its ini file to the simulator's menu bar.";

// Everything up to and including the last folder separator.
std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/:");
  return std::string(slash == std::string_view::npos ? std::string_view{}
                                                     : path.substr(0, slash + 1));
}

std::string MenuKey(int index) { return "Menu" + std::to_string(index); }

}  // namespace

TMenuDefs::TMenuDefs(std::string sectionName) : sectionName_(std::move(sectionName)) {}

TMenuDefs::~TMenuDefs() = default;

TMenuDef& TMenuDefs::Add(std::int32_t id, std::string_view caption, std::string_view open) {
  items_.push_back(std::make_unique<TMenuDef>(id, caption, open));
  return *items_.back();
}

void TMenuDefs::Clear() { items_.clear(); }

TMenuDef::TMenuDef(std::int32_t id, std::string_view caption, std::string_view open)
    : id_(id), caption_(caption), isSeparator_(caption == "-") {
  if (!open.empty() && open.front() == '!') {
    command_ = UpperCaseAscii(open);
  } else {
    open_ = open;
  }
}

TGlobal::TGlobal(TPlatform& platform) : platform_(platform) {
  try {
    SetPaths();
    ini_ = TIniFile(platform_.ReadWholeFile(iniFileName_).value_or(std::string()));
    debugFile_ = ini_.ReadString(kMain, "Debug", "");
    Log(std::string(49, '-'));
    Log("Ini=" + iniFileName_);

    // An empty value names no folder: the ini file's folder serves as for a missing one.
    defPath_ = ini_.ReadString(kMain, "DefPath", "");
    if (defPath_.empty()) defPath_ = iniPath_;
    if (defPath_.empty() || defPath_.back() != '\\') defPath_ += '\\';

    // Identifiers outside what the host can report would reach the wrong item.
    const auto first = ParseNumber(ini_.ReadString(kMain, "FirstID", ""));
    firstID_ = first && *first >= 1 && *first <= static_cast<std::uint32_t>(kLastID)
                   ? static_cast<std::int32_t>(*first)
                   : kDefaultFirstID;
    Log("FirstID=" + std::to_string(firstID_));
    nextID_ = firstID_;
    LoadMenus();
  } catch (const std::exception& e) {
    ClearMenus();
    Log(std::string(".Create-ERROR: ") + e.what());
  }
}

TGlobal::~TGlobal() { ClearMenus(); }

void TGlobal::SetPaths() {
  fs9Path_ = FolderOf(platform_.HostProgramPath());
  dllPath_ = fs9Path_ + "Modules\\";
  const std::optional<std::string> module = platform_.ModuleFileName();
  if (module && EndsWithText(*module, ".dll")) {
    iniFileName_ = module->substr(0, module->size() - 4) + ".ini";
  } else {
    iniFileName_ = dllPath_ + "Quillbar.ini";
  }
  iniPath_ = FolderOf(iniFileName_);
}

void TGlobal::ClearMenus() {
  nextID_ = firstID_;
  idIndex_.clear();
  menus_.clear();
}

void TGlobal::LoadMenus() {
  std::int32_t keptBelow = firstID_;  // identifiers of the menus that stay after an error
  try {
    ClearMenus();
    entryBudget_ = kEntryBudget;
    for (int i = 0;; ++i) {
      keptBelow = nextID_;
      const std::string name = ini_.ReadString(kMain, MenuKey(i), "");
      if (name.empty()) break;
      auto menu = std::make_unique<TMenuDefs>(name);
      std::vector<std::string> path;
      ParseSection(name, *menu, path);
      menus_.push_back(std::move(menu));
      --entryBudget_;
      if (entryBudget_ <= 0) break;
    }
  } catch (const std::exception& e) {
    // The menu being read is dropped: no identifier may lead to a freed definition.
    idIndex_.erase(idIndex_.lower_bound(keptBelow), idIndex_.end());
    Log(std::string(".LoadMenu-ERROR: ") + e.what());
  }
}

void TGlobal::ParseSection(const std::string& name, TMenuDefs& target,
                           std::vector<std::string>& path) {
  // A section already open on this path would be read again without end.
  for (const std::string& open : path) {
    if (!SameText(open, name)) continue;
    std::string chain;
    for (const std::string& section : path) chain += section + " -> ";
    Log("Section loop: " + chain + name);
    AddItem(target, name, "");
    return;
  }
  if (path.size() >= kMaxNesting) {
    Log("Sections nested too deep: " + name);
    AddItem(target, name, "");
    return;
  }

  if (ini_.ReadString(name, "Menu0", "").empty()) {
    AddItem(target, ini_.ReadString(name, "Caption", name), ini_.ReadString(name, "Open", ""));
    return;
  }

  const std::string caption = ini_.ReadString(name, "Caption", name);
  const std::int32_t id = TakeID();
  Log("Menu ID=" + std::to_string(id) + ", Caption=" + caption);
  TMenuDef& popup = target.Add(id, caption, "");
  idIndex_[id] = &popup;
  --entryBudget_;

  path.push_back(name);
  for (int j = 0;; ++j) {
    const std::string value(TrimBlanks(ini_.ReadString(name, MenuKey(j), "")));
    if (value.empty()) break;
    if (value.front() == '>') {
      const std::string_view rest = TrimBlanks(std::string_view(value).substr(1));
      const std::size_t semicolon = rest.find(';');
      if (semicolon == std::string_view::npos) {
        AddItem(popup.Children(), rest, "");
      } else {
        AddItem(popup.Children(), TrimBlanks(rest.substr(0, semicolon)),
                TrimBlanks(rest.substr(semicolon + 1)));
      }
    } else {
      ParseSection(value, popup.Children(), path);
    }
    if (entryBudget_ <= 0) break;
  }
  path.pop_back();
}

void TGlobal::AddItem(TMenuDefs& target, std::string_view caption, std::string_view open) {
  const std::int32_t id = TakeID();
  Log("Item ID=" + std::to_string(id) + ", Caption=" + std::string(caption) +
      ", Open=" + std::string(open));
  idIndex_[id] = &target.Add(id, caption, open);
  --entryBudget_;
}

std::int32_t TGlobal::TakeID() {
  if (nextID_ > kLastID) {
    throw std::runtime_error("Command identifier " + std::to_string(nextID_) + " is above 65535");
  }
  return nextID_++;
}

const TMenuDef* TGlobal::FindDef(std::int32_t id) const {
  const auto it = idIndex_.find(id);
  return it == idIndex_.end() ? nullptr : it->second;
}

void TGlobal::Log(std::string_view message) {
  if (debugFile_.empty()) return;
  try {
    platform_.AppendToFile(debugFile_,
                           platform_.LocalDateTime() + ": " + std::string(message) + "\r\n");
  } catch (...) {
    // A line that cannot be written is dropped.
  }
}

void TGlobal::ShowError(std::string_view message) {
  Log(message);
  try {
    platform_.ShowMessage(std::string(message), TMessageIcon::Warning);
  } catch (...) {
    // Called while handling an error: nothing more may escape to the host.
  }
}

// A lasting fault (a popup that cannot be made) fails again at every frame paint, and the box's
// own message loop paints the frame: the text is marked before its box shows.
void TGlobal::ReportMessageError(std::string_view what) {
  try {
    const std::string text = "ERROR: " + std::string(what);
    if (reportedMessageErrors_.insert(text).second) ShowError(text);
  } catch (...) {
    // No memory left to report with: the host's message goes on all the same.
  }
}

bool TGlobal::HandleCommand(std::uint16_t id) {
  const TMenuDef* def = FindDef(id);
  if (def == nullptr) return false;
  Log("Start " + std::to_string(id) + ": " + def->Open());
  Execute(*def);
  return true;
}

void TGlobal::Execute(const TMenuDef& def) {
  // `def` is not touched after "!RELOAD" has freed it or a message box has let the host run.
  if (def.IsSeparator() || def.Children().Count() > 0) return;
  if (def.Command() == "!RELOAD") {
    LoadMenus();
    return;
  }
  if (def.Command() == "!ABOUT") {
    platform_.ShowMessage(std::string(kAboutText), TMessageIcon::Information);
    return;
  }
  if (def.Open().empty()) return;
  try {
    const std::intptr_t result = platform_.ShellOpen(ExpandPlaceholders(def.Open()));
    if (result <= 32) Log("ShellExecute-Error: " + std::to_string(result));
  } catch (const std::exception& e) {
    ShowError(std::string("ERROR: ") + e.what());
  }
}

std::string TGlobal::ExpandPlaceholders(std::string_view open) const {
  std::string text = ReplaceAllText(open, "<$DEFPATH$>", defPath_);
  text = ReplaceAllText(text, "<$INIPATH$>", iniPath_);
  text = ReplaceAllText(text, "<$DLLPATH$>", dllPath_);
  return ReplaceAllText(text, "<$FS9PATH$>", fs9Path_);
}

}  // namespace quillbar
