// libFuzzer target: any ini file is read, its menus loaded, every identifier chosen (which
// reloads the menus where an item says so), and the identifier index checked against the tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "menu/menu_global.h"
#include "menu/tests/fake_platform.h"

namespace {

// Every definition is filed under its identifier, and the identifiers of the tree are
// FirstID and on without a gap, all within what the host can report.
std::size_t CheckFiled(const quillbar::TGlobal& global, const quillbar::TMenuDefs& level) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < level.Count(); ++i) {
    const quillbar::TMenuDef& def = level.Item(i);
    if (global.FindDef(def.ID()) != &def || def.ID() < global.FirstID() || def.ID() > 65535) {
      std::abort();
    }
    count += 1 + CheckFiled(global, def.Children());
  }
  return count;
}

std::size_t CheckIndex(const quillbar::TGlobal& global) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < global.MenuCount(); ++i) {
    if (global.Menu(i).Count() != 1) std::abort();
    count += CheckFiled(global, global.Menu(i));
  }
  const auto first = static_cast<std::size_t>(global.FirstID());
  if (global.FindDef(static_cast<std::int32_t>(first + count)) != nullptr) std::abort();
  for (std::size_t id = first; id < first + count; ++id) {
    if (global.FindDef(static_cast<std::int32_t>(id)) == nullptr) std::abort();
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillbar::FakePlatform platform;
  platform.files["C:\\FS9\\Modules\\Quillbar.ini"] =
      std::string(reinterpret_cast<const char*>(data), size);
  quillbar::TGlobal global(platform);
  const std::size_t count = CheckIndex(global);
  // One past the last identifier too, which must not be ours.
  const std::int32_t first = global.FirstID();
  for (std::int32_t id = first; id <= first + static_cast<std::int32_t>(count); ++id) {
    if (id > 0xFFFF) break;
    if (global.HandleCommand(static_cast<std::uint16_t>(id)) !=
        (id < first + static_cast<std::int32_t>(count))) {
      std::abort();
    }
  }
  CheckIndex(global);
  return 0;
}
