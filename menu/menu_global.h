// Quillbar's state: the paths, the ini settings, the debug log and the tree of menu
// definitions with their command identifiers. Each class owns what it holds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "menu/ini_file.h"
#include "menu/menu_platform.h"

namespace quillbar {

class TMenuDef;

// The entries of one menu level, in file order.
class TMenuDefs {
 public:
  explicit TMenuDefs(std::string sectionName = {});
  ~TMenuDefs();
  TMenuDefs(const TMenuDefs&) = delete;
  TMenuDefs& operator=(const TMenuDefs&) = delete;

  TMenuDef& Add(std::int32_t id, std::string_view caption, std::string_view open);
  void Clear();
  std::size_t Count() const { return items_.size(); }
  const TMenuDef& Item(std::size_t index) const { return *items_.at(index); }
  // The section this level was created for; empty for a popup's children.
  const std::string& SectionName() const { return sectionName_; }

 private:
  std::string sectionName_;
  std::vector<std::unique_ptr<TMenuDef>> items_;
};

// One popup, item or separator.
class TMenuDef {
 public:
  TMenuDef(std::int32_t id, std::string_view caption, std::string_view open);

  std::int32_t ID() const { return id_; }
  const std::string& Caption() const { return caption_; }
  // What the item opens; empty for popups and commands.
  const std::string& Open() const { return open_; }
  bool IsSeparator() const { return isSeparator_; }
  const TMenuDefs& Children() const { return children_; }
  TMenuDefs& Children() { return children_; }
  // The upper-cased "!" command, or empty.
  const std::string& Command() const { return command_; }

 private:
  std::int32_t id_;
  std::string caption_;
  std::string open_;
  bool isSeparator_;
  TMenuDefs children_;
  std::string command_;
};

class TGlobal {
 public:
  static constexpr std::int32_t kDefaultFirstID = 50700;
  // The host reports a chosen command with 16 bits.
  static constexpr std::int32_t kLastID = 65535;
  static constexpr int kEntryBudget = 1000;
  // Deeper section references become single items: the host's stack stays safe.
  static constexpr std::size_t kMaxNesting = 64;

  // Sets the paths, reads the ini file and the menus; errors are logged, never raised.
  explicit TGlobal(TPlatform& platform);
  ~TGlobal();
  TGlobal(const TGlobal&) = delete;
  TGlobal& operator=(const TGlobal&) = delete;

  const std::string& FS9Path() const { return fs9Path_; }
  const std::string& DllPath() const { return dllPath_; }
  const std::string& IniFileName() const { return iniFileName_; }
  const std::string& IniPath() const { return iniPath_; }
  const std::string& DefPath() const { return defPath_; }
  const std::string& DebugFile() const { return debugFile_; }
  std::int32_t FirstID() const { return firstID_; }

  // Rebuilds the definitions from the settings read at load, with the same identifiers.
  void LoadMenus();
  void ClearMenus();
  std::size_t MenuCount() const { return menus_.size(); }
  const TMenuDefs& Menu(std::size_t index) const { return *menus_.at(index); }
  const TMenuDef* FindDef(std::int32_t id) const;

  void Log(std::string_view message);
  // Logs, then shows the text in a warning box.
  void ShowError(std::string_view message);
  // An error raised while handling a host message: "ERROR: " and its text, shown once per text.
  void ReportMessageError(std::string_view what);

  // A chosen command: when it is one of ours, logs "Start ", runs it and returns true.
  bool HandleCommand(std::uint16_t id);
  void Execute(const TMenuDef& def);
  std::string ExpandPlaceholders(std::string_view open) const;

 private:
  void SetPaths();
  void ParseSection(const std::string& name, TMenuDefs& target, std::vector<std::string>& path);
  void AddItem(TMenuDefs& target, std::string_view caption, std::string_view open);
  std::int32_t TakeID();

  TPlatform& platform_;
  std::string fs9Path_;
  std::string dllPath_;
  std::string iniFileName_;
  std::string iniPath_;
  std::string defPath_;
  TIniFile ini_;
  std::string debugFile_;
  std::int32_t firstID_ = kDefaultFirstID;
  std::int32_t nextID_ = kDefaultFirstID;
  int entryBudget_ = kEntryBudget;
  std::vector<std::unique_ptr<TMenuDefs>> menus_;
  std::map<std::int32_t, const TMenuDef*> idIndex_;
  std::set<std::string> reportedMessageErrors_;
};

}  // namespace quillbar
