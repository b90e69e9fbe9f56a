/*
 * Drives the menu core through its public calls on a fake system and checks what it leaves behind:
 * the tree of definitions, the identifier index, the log, the boxes and the shell calls. A test
 * usually stores an ini text, builds a TGlobal that reads it at once, and then sends commands or
 * asks for definitions. The fake outlives reloads within a test, so its log and recorded calls
 * pile up unless the test erases them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "menu/menu_global.h"
#include "menu/tests/fake_platform.h"

namespace quillbar {
namespace {

// The fake's default module path with .dll replaced by .ini; a text stored under another key would
// not be found by default.
const std::string kIni = "C:\\FS9\\Modules\\Quillbar.ini";
// The fake keeps appended files in the same map as the ini, so the log is read back under this key
// once an ini names it in Debug.
const std::string kLog = "C:\\FS9\\quillbar.log";

// The worked example of the menu file, with a log.
const std::string kExample =
    "[Main]\r\nDebug=" + kLog +
    "\r\nMenu0=Tools\r\n[Tools]\r\nCaption=&Tools\r\nMenu0=>Notes;notepad.exe\r\nMenu1=>-\r\n"
    "Menu2=Manual\r\nMenu3=>About;!ABOUT\r\n[Manual]\r\nOpen=<$DEFPATH$>manual.pdf\r\n";

// Holds one system and one core for each test. Tests that need other paths change platform_ first
// and build their own TGlobal instead of calling Load.
class MenuGlobalTest : public ::testing::Test {
 protected:
  // Reads `ini` as the module's ini file.
  TGlobal& Load(const std::string& ini) {
    // Must be stored before the next line, because the constructor already reads the file and
    // builds the menus from it.
    platform_.files[kIni] = ini;
    // Replacing the object destroys the previous one, so references and definitions obtained from
    // an earlier Load are invalid from here on.
    global_ = std::make_unique<TGlobal>(platform_);
    return *global_;
  }

  // The log's messages without the time stamp; each line must have it and end with CR LF.
  std::vector<std::string> LogMessages() {
    std::vector<std::string> messages;
    // A log that was never written, or was erased, is created empty here and gives no messages.
    const std::string& text = platform_.files[kLog];
    // Built from the clock as it is now, so a test that changed the clock between writing and
    // reading would fail the stamp check.
    const std::string stamp = platform_.clock + ": ";
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t end = text.find("\r\n", pos);
      EXPECT_NE(end, std::string::npos) << "log line without CR LF";
      // Going on would add 2 to npos, which wraps round to 1, and the loop would start over near
      // the beginning of the text.
      if (end == std::string::npos) break;
      const std::string line = text.substr(pos, end - pos);
      EXPECT_EQ(line.compare(0, stamp.size(), stamp), 0) << line;
      // The minimum keeps substr from throwing when a faulty line is shorter than the stamp; the
      // check above has then already failed.
      messages.push_back(line.substr(std::min(stamp.size(), line.size())));
      pos = end + 2;
    }
    return messages;
  }

  // A one-menu file whose [Main] has `mainExtra` and whose menu section is `menu`.
  static std::string OneMenu(const std::string& menu, const std::string& mainExtra = "") {
    // mainExtra lands inside [Main], ahead of the [M] header, so it has to bring its own line end.
    // Without one the header would become part of its last value.
    return "[Main]\nDebug=" + kLog + "\nMenu0=M\n" + mainExtra + "[M]\n" + menu;
  }

  // The captions of every menu, children in parentheses: "A(x,B(y)),C".
  static std::string Tree(const TMenuDefs& level) {
    // Walks depth first, in the order in which identifiers are given. An item and a popup without
    // entries look the same here, since parentheses are written for a definition with children.
    std::string text;
    for (std::size_t i = 0; i < level.Count(); ++i) {
      const TMenuDef& def = level.Item(i);
      text += (i > 0 ? "," : "") + def.Caption();
      if (def.Children().Count() > 0) text += "(" + Tree(def.Children()) + ")";
    }
    return text;
  }
  static std::string Tree(const TGlobal& g) {
    std::string text;
    for (std::size_t i = 0; i < g.MenuCount(); ++i) text += (i > 0 ? "," : "") + Tree(g.Menu(i));
    return text;
  }

  // Declared before global_ and so destroyed after it. The core goes on using this object after
  // construction, which is why tests can change shellResult or files later.
  FakePlatform platform_;
  std::unique_ptr<TGlobal> global_;
};

TEST_F(MenuGlobalTest, WorkedExampleGivesIdentifiersInReadingOrder) {
  TGlobal& g = Load(kExample);
  ASSERT_EQ(g.MenuCount(), 1u);
  EXPECT_EQ(g.Menu(0).SectionName(), "Tools");
  ASSERT_EQ(g.Menu(0).Count(), 1u);
  const TMenuDef& tools = g.Menu(0).Item(0);
  // The popup takes its identifier before its entries do, so the first entry gets 50701.
  EXPECT_EQ(tools.ID(), 50700);
  EXPECT_EQ(tools.Caption(), "&Tools");
  EXPECT_EQ(tools.Open(), "");
  // The section name belongs to the top-level list that was read from [Main]; the list of entries
  // below it carries none.
  EXPECT_EQ(tools.Children().SectionName(), "");

  struct Expected {
    std::int32_t id;
    const char* caption;
    const char* open;
    const char* command;
    bool separator;
  };
  const Expected expected[] = {
      {50701, "Notes", "notepad.exe", "", false},
      {50702, "-", "", "", true},
      {50703, "Manual", "<$DEFPATH$>manual.pdf", "", false},
      {50704, "About", "", "!ABOUT", false},
  };
  ASSERT_EQ(tools.Children().Count(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const TMenuDef& def = tools.Children().Item(i);
    EXPECT_EQ(def.ID(), expected[i].id);
    EXPECT_EQ(def.Caption(), expected[i].caption);
    EXPECT_EQ(def.Open(), expected[i].open);
    EXPECT_EQ(def.Command(), expected[i].command);
    EXPECT_EQ(def.IsSeparator(), expected[i].separator);
    EXPECT_EQ(def.Children().Count(), 0u);
    // Compares addresses, not contents: the index must lead to the very object in the tree.
    EXPECT_EQ(g.FindDef(expected[i].id), &def);
  }
  EXPECT_EQ(g.FindDef(50700), &tools);
  // The neighbours on both sides of 50700 to 50704 must be unknown, or the host's own commands
  // would be taken for ours.
  EXPECT_EQ(g.FindDef(50699), nullptr);
  EXPECT_EQ(g.FindDef(50705), nullptr);

  // The popup's line comes before those of its entries. The last line shows the text !ABOUT after
  // Open=, although the definition keeps it in Command() and leaves Open() empty.
  const std::vector<std::string> log = {
      std::string(49, '-'),
      "Ini=" + kIni,
      "FirstID=50700",
      "Menu ID=50700, Caption=&Tools",
      "Item ID=50701, Caption=Notes, Open=notepad.exe",
      "Item ID=50702, Caption=-, Open=",
      "Item ID=50703, Caption=Manual, Open=<$DEFPATH$>manual.pdf",
      "Item ID=50704, Caption=About, Open=!ABOUT",
  };
  EXPECT_EQ(LogMessages(), log);
}

TEST_F(MenuGlobalTest, FirstID) {
  struct Case {
    const char* line;
    std::int32_t first;
  };
  // 65535 is the highest value accepted. 0, 65536 and text that is no number fall back to 50700,
  // as a missing line does. The key is found in any case.
  const Case cases[] = {
      {"", 50700},
      {"FirstID=0x100\n", 256},
      {"FirstID=$100\n", 256},
      {"FirstID=abc\n", 50700},
      {"FirstID=1000\n", 1000},
      {"FirstID=65535\n", 65535},
      {"FirstID=0\n", 50700},
      {"FirstID=65536\n", 50700},
      {"firstid=0X2A\n", 42},
  };
  for (const Case& c : cases) {
    // The menu is a single item and uses one identifier, so even a first identifier of 65535
    // leaves room for it. A popup with an entry would need 65536 and be dropped.
    TGlobal& g = Load(OneMenu("Open=a.txt\n", c.line));
    EXPECT_EQ(g.FirstID(), c.first) << c.line;
    ASSERT_EQ(g.MenuCount(), 1u) << c.line;
    EXPECT_EQ(g.Menu(0).Item(0).ID(), c.first) << c.line;
  }
}

TEST_F(MenuGlobalTest, PopupEntries) {
  struct Child {
    std::string caption, open, command;
  };
  struct Case {
    const char* what;
    std::string section;
    std::vector<Child> children;
  };
  // Entries are read from Menu0 upward until a key is absent or blank, so in the gap row Menu2 is
  // never reached. Text after the first ; goes to the command, upper-cased, when it starts with an
  // exclamation mark, and otherwise to the target. A name without a section becomes an item that
  // opens nothing.
  const Case cases[] = {
      {"inline without ;", "Menu0=>Calc\n", {{"Calc", "", ""}}},
      {"inline with spaces around ;", "Menu0=>Calc ; calc.exe\n", {{"Calc", "calc.exe", ""}}},
      {"command upper-cased", "Menu0=>Help;!about\n", {{"Help", "", "!ABOUT"}}},
      {"unknown command", "Menu0=>X;!Zap me\n", {{"X", "", "!ZAP ME"}}},
      {"first ; splits", "Menu0=>a;b;c\n", {{"a", "b;c", ""}}},
      {"entry value trimmed", "Menu0=\t >Calc;calc.exe \n", {{"Calc", "calc.exe", ""}}},
      {"gap in the keys", "Menu0=>a\nMenu2=>c\n", {{"a", "", ""}}},
      {"empty key ends", "Menu0=>a\nMenu1=\nMenu2=>c\n", {{"a", "", ""}}},
      {"blank key ends", "Menu0=>a\nMenu1=  \nMenu2=>c\n", {{"a", "", ""}}},
      {"missing section", "Menu0=Nowhere\n", {{"Nowhere", "", ""}}},
      {"section name trimmed", "Menu0= S \n[S]\nOpen=x.txt\n", {{"S", "x.txt", ""}}},
      {"caption and open untrimmed", "Menu0=S\n[S]\nCaption= c \nOpen= o\n", {{" c ", " o", ""}}},
      {"keys in another case", "MENU0=s\n[s]\ncaption=C\nOPEN=o\n", {{"C", "o", ""}}},
  };
  for (const Case& c : cases) {
    TGlobal& g = Load(OneMenu(c.section));
    ASSERT_EQ(g.MenuCount(), 1u) << c.what;
    const TMenuDefs& children = g.Menu(0).Item(0).Children();
    // Stops the test on a wrong count, since the loop below uses the same index for both lists.
    ASSERT_EQ(children.Count(), c.children.size()) << c.what;
    for (std::size_t i = 0; i < children.Count(); ++i) {
      EXPECT_EQ(children.Item(i).Caption(), c.children[i].caption) << c.what;
      EXPECT_EQ(children.Item(i).Open(), c.children[i].open) << c.what;
      EXPECT_EQ(children.Item(i).Command(), c.children[i].command) << c.what;
    }
  }
}

TEST_F(MenuGlobalTest, TopLevelSingleItems) {
  // A space after "=" in [Main] names a section that begins with the space.
  TGlobal& g = Load(
      "[Main]\nmenu0= Tools\nMenu1=Bare\nMenu2=Item\n[Tools]\nMenu0=>a\n"
      "[Bare]\n[item]\nCaption=Go\nOpen=go.exe\n");
  ASSERT_EQ(g.MenuCount(), 3u);
  struct Expected {
    const char* section;
    const char* caption;
    const char* open;
  };
  // The first row shows that [Tools] was not matched: the caption falls back to the name with its
  // space, and the entry a is missing. Inside a popup section the same name would have been
  // trimmed and found.
  const Expected expected[] = {
      {" Tools", " Tools", ""}, {"Bare", "Bare", ""}, {"Item", "Go", "go.exe"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g.Menu(i).SectionName(), expected[i].section);
    ASSERT_EQ(g.Menu(i).Count(), 1u);
    EXPECT_EQ(g.Menu(i).Item(0).Caption(), expected[i].caption);
    EXPECT_EQ(g.Menu(i).Item(0).Open(), expected[i].open);
    EXPECT_EQ(g.Menu(i).Item(0).Children().Count(), 0u);
    // Single items in the bar use up one identifier each: 50700, 50701 and 50702.
    EXPECT_EQ(g.Menu(i).Item(0).ID(), 50700 + static_cast<int>(i));
  }
}

TEST_F(MenuGlobalTest, NestedSectionsAreReadWhereReferenced) {
  // Sub is read to its end before the entry that follows it. M takes 50700, Sub 50701, x 50702,
  // Leaf 50703, and after gets 50704 although it is only the second entry of M.
  TGlobal& g = Load(OneMenu("Menu0=Sub\nMenu1=>after\n[Sub]\nMenu0=>x\nMenu1=Leaf\n[Leaf]\n"));
  const TMenuDef& top = g.Menu(0).Item(0);
  ASSERT_EQ(top.Children().Count(), 2u);
  const TMenuDef& sub = top.Children().Item(0);
  EXPECT_EQ(sub.ID(), 50701);
  ASSERT_EQ(sub.Children().Count(), 2u);
  EXPECT_EQ(sub.Children().Item(0).ID(), 50702);
  EXPECT_EQ(sub.Children().Item(1).Caption(), "Leaf");
  EXPECT_EQ(sub.Children().Item(1).ID(), 50703);
  EXPECT_EQ(top.Children().Item(1).ID(), 50704);
}

TEST_F(MenuGlobalTest, SectionChainsThatComeBackBecomeItems) {
  struct Case {
    const char* what;
    std::string sections;
    const char* tree;
    std::string loopLine;
    std::int32_t loopItem;
  };
  // The chain is compared without regard to case, so a inside [A] closes it. In the first row A is
  // 50700, x 50701 and the closing item 50702; in the second A, B and C take 50700 to 50702 and
  // the inner A 50703. Reading then goes on: y and Next still appear.
  const Case cases[] = {
      {"names itself", "[A]\nOpen=a.exe\nMenu0=>x\nMenu1=a\n", "A(x,a),Next",
       "Section loop: A -> a", 50702},
      {"through others", "[A]\nOpen=a.exe\nMenu0=B\n[B]\nMenu0=C\n[C]\nMenu0=A\nMenu1=>y\n",
       "A(B(C(A,y))),Next", "Section loop: A -> B -> C -> A", 50703},
  };
  for (const Case& c : cases) {
    // The fake lives through the whole loop and its log is appended to, so a line from the row
    // before could otherwise satisfy the search.
    platform_.files.erase(kLog);
    TGlobal& g =
        Load("[Main]\nDebug=" + kLog + "\nMenu0=A\nMenu1=Next\n" + c.sections + "[Next]\n");
    EXPECT_EQ(Tree(g), c.tree) << c.what;
    const auto log = LogMessages();
    EXPECT_NE(std::find(log.begin(), log.end(), c.loopLine), log.end()) << c.what;
    // The item that ends the chain opens nothing, though section A names something to open.
    const TMenuDef* loopItem = g.FindDef(c.loopItem);
    ASSERT_NE(loopItem, nullptr) << c.what;
    EXPECT_TRUE(loopItem->Caption() == "A" || loopItem->Caption() == "a") << c.what;
    EXPECT_EQ(loopItem->Open(), "") << c.what;
  }
}

TEST_F(MenuGlobalTest, DeepChainOfDistinctSectionsStopsNesting) {
  std::string sections;
  // No name repeats, so the loop check never stops this chain; the nesting limit has to, long
  // before the recursion gets 5000 levels deep.
  for (int i = 0; i < 5000; ++i) {
    sections += "[S" + std::to_string(i) + "]\nMenu0=S" + std::to_string(i + 1) + "\n";
  }
  TGlobal& g = Load("[Main]\nMenu0=S0\n" + sections);
  ASSERT_EQ(g.MenuCount(), 1u);
  std::size_t depth = 0;
  const TMenuDef* def = &g.Menu(0).Item(0);
  // Follows the first child down to a definition without children. S0 counts as depth 0, so the
  // last one reached at depth 64 is S64, which stays an item although its section exists.
  while (def->Children().Count() > 0) {
    def = &def->Children().Item(0);
    ++depth;
  }
  EXPECT_EQ(depth, TGlobal::kMaxNesting);
  EXPECT_EQ(def->Caption(), "S64");
}

TEST_F(MenuGlobalTest, EntryBudget) {
  std::string entries;
  for (int i = 0; i < 1200; ++i) entries += "Menu" + std::to_string(i) + "=>e\n";
  TGlobal& g = Load("[Main]\nMenu0=M\nMenu1=N\n[M]\n" + entries + "[N]\n");
  // The popup and 999 entries spend the budget; no further top-level menu is read.
  ASSERT_EQ(g.MenuCount(), 1u);
  EXPECT_EQ(g.Menu(0).Item(0).Children().Count(), 999u);
  // The popup is 50700 and its 999 entries are 50701 to 51699, which makes 1000 definitions; 51700
  // must be unknown.
  EXPECT_NE(g.FindDef(50700 + 999), nullptr);
  EXPECT_EQ(g.FindDef(50700 + 1000), nullptr);
}

TEST_F(MenuGlobalTest, IdentifiersPast65535DropTheMenuBeingRead) {
  TGlobal& g = Load("[Main]\nDebug=" + kLog +
                    "\nFirstID=65532\nMenu0=A\nMenu1=B\n[A]\nMenu0=>a\n"
                    "[B]\nMenu0=>b\nMenu1=>c\n");
  // A takes 65532 and its entry 65533. B would take 65534 and b 65535, but c needs 65536, so B
  // goes as a whole and its two identifiers leave the index again. A, already complete, stays.
  ASSERT_EQ(g.MenuCount(), 1u);
  EXPECT_EQ(g.Menu(0).SectionName(), "A");
  EXPECT_NE(g.FindDef(65533), nullptr);
  EXPECT_EQ(g.FindDef(65534), nullptr);
  EXPECT_EQ(g.FindDef(65535), nullptr);
  EXPECT_EQ(LogMessages().back(), ".LoadMenu-ERROR: Command identifier 65536 is above 65535");
}

TEST_F(MenuGlobalTest, Paths) {
  struct Case {
    std::optional<std::string> module;
    std::string defPathLine;
    std::string iniFile, iniPath, defPath;
  };
  // A module path that is unknown or does not end in .dll, in any case, leads to Quillbar.ini in
  // the host's Modules folder. An absent or empty DefPath means the ini's folder, and a missing
  // closing backslash is added, never doubled.
  const Case cases[] = {
      {"C:\\FS9\\Modules\\Quillbar.dll", "", "C:\\FS9\\Modules\\Quillbar.ini", "C:\\FS9\\Modules\\",
       "C:\\FS9\\Modules\\"},
      {"D:\\Addons\\Tools.DLL", "DefPath=E:\\Docs\n", "D:\\Addons\\Tools.ini", "D:\\Addons\\",
       "E:\\Docs\\"},
      {std::nullopt, "DefPath=E:\\Docs\\\n", "C:\\FS9\\Modules\\Quillbar.ini", "C:\\FS9\\Modules\\",
       "E:\\Docs\\"},
      {"D:\\Addons\\Quillbar.exe", "DefPath=\n", "C:\\FS9\\Modules\\Quillbar.ini",
       "C:\\FS9\\Modules\\", "C:\\FS9\\Modules\\"},
  };
  for (const Case& c : cases) {
    platform_.moduleFile = c.module;
    // Leaves the expected path as the sole file, so a core that looked elsewhere would find no
    // DefPath.
    platform_.files.clear();
    platform_.files[c.iniFile] = "[Main]\n" + c.defPathLine;
    TGlobal g(platform_);
    EXPECT_EQ(g.FS9Path(), "C:\\FS9\\");
    // Follows from the host program's folder, not from where the module lies: it is the same for
    // the rows with a module on D:.
    EXPECT_EQ(g.DllPath(), "C:\\FS9\\Modules\\");
    EXPECT_EQ(g.IniFileName(), c.iniFile);
    EXPECT_EQ(g.IniPath(), c.iniPath);
    EXPECT_EQ(g.DefPath(), c.defPath) << c.defPathLine;
  }
}

TEST_F(MenuGlobalTest, NoIniFileLogsNothingAndHasNoMenus) {
  platform_.files.clear();
  TGlobal g(platform_);
  // Building the core without an ini must not create a log or any other file.
  EXPECT_TRUE(platform_.files.empty());
  EXPECT_EQ(g.MenuCount(), 0u);
  EXPECT_EQ(g.DefPath(), g.IniPath());
  EXPECT_EQ(g.FirstID(), 50700);
  EXPECT_FALSE(g.HandleCommand(50700));
  // Without a Debug line there is no log to write to, so the message is dropped.
  g.Log("anything");
  EXPECT_TRUE(platform_.files.empty());
}

TEST_F(MenuGlobalTest, PlaceholdersInOrderAndAnyCase) {
  TGlobal& g = Load("[Main]\nDefPath=D:\\Def\n");
  // Paths end with a backslash, so the text after a placeholder starts with the bare file name.
  EXPECT_EQ(g.ExpandPlaceholders("<$fs9path$>fs9.exe"), "C:\\FS9\\fs9.exe");
  EXPECT_EQ(g.ExpandPlaceholders("<$DefPath$>a|<$INIPATH$>b|<$dllpath$>c|<$DEFPATH$>d"),
            "D:\\Def\\a|C:\\FS9\\Modules\\b|C:\\FS9\\Modules\\c|D:\\Def\\d");
  // A later placeholder is also found in what an earlier one put in.
  TGlobal& h = Load("[Main]\nDefPath=<$FS9PATH$>Docs\n");
  // DEFPATH is replaced first and gives <$FS9PATH$>Docs\x, in which FS9PATH then becomes C:\FS9\.
  EXPECT_EQ(h.ExpandPlaceholders("<$DEFPATH$>x"), "C:\\FS9\\Docs\\x");
}

TEST_F(MenuGlobalTest, RunningItems) {
  TGlobal& g = Load(kExample);
  // Drops the lines written while loading, so the list at the end holds just those of the
  // commands.
  platform_.files.erase(kLog);

  EXPECT_TRUE(g.HandleCommand(50701));
  EXPECT_TRUE(g.HandleCommand(50703));
  EXPECT_EQ(platform_.opened,
            (std::vector<std::string>{"notepad.exe", "C:\\FS9\\Modules\\manual.pdf"}));
  EXPECT_TRUE(platform_.boxes.empty());

  // Separators and popups run nothing but are ours.
  EXPECT_TRUE(g.HandleCommand(50702));
  EXPECT_TRUE(g.HandleCommand(50700));
  EXPECT_EQ(platform_.opened.size(), 2u);
  // False tells the caller that the identifier is not ours. Such a command leaves no line in the
  // log either.
  EXPECT_FALSE(g.HandleCommand(50705));
  EXPECT_FALSE(g.HandleCommand(1));

  EXPECT_TRUE(g.HandleCommand(50704));
  ASSERT_EQ(platform_.boxes.size(), 1u);
  EXPECT_EQ(platform_.boxes[0].icon, TMessageIcon::Information);
  EXPECT_NE(platform_.boxes[0].text.find("Quillbar"), std::string::npos);

  // A result of 32 or less is a failure of ShellExecute. It is logged but shows no box, so the
  // count stays at the one from About.
  platform_.shellResult = 2;
  EXPECT_TRUE(g.HandleCommand(50701));
  EXPECT_EQ(platform_.boxes.size(), 1u);

  // Targets are logged as written in the ini, before placeholders are replaced. Separators, popups
  // and commands have no target, which leaves the text after the colon empty.
  const std::vector<std::string> log = {
      "Start 50701: notepad.exe",
      "Start 50703: <$DEFPATH$>manual.pdf",
      "Start 50702: ",
      "Start 50700: ",
      "Start 50704: ",
      "Start 50701: notepad.exe",
      "ShellExecute-Error: 2",
  };
  EXPECT_EQ(LogMessages(), log);
}

TEST_F(MenuGlobalTest, ReloadRebuildsWithTheSameIdentifiers) {
  TGlobal& g =
      Load(OneMenu("Menu0=>Reload;!reload\nMenu1=>Notes;notepad.exe\n", "FirstID=$1000\n"));
  platform_.files[kIni] = "[Main]\nMenu0=Changed\n";  // the file is not read again
  platform_.files.erase(kLog);
  // $1000 is 4096: M has that identifier, Reload 4097 and Notes 4098.
  EXPECT_TRUE(g.HandleCommand(0x1001));
  ASSERT_EQ(g.MenuCount(), 1u);
  // Looked up after the command, because the reload builds the definitions anew and a pointer
  // taken earlier would refer to the old ones.
  const TMenuDef* notes = g.FindDef(0x1002);
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->Caption(), "Notes");
  // A reload logs the menus alone; the dashes, the ini name and the first identifier belong to the
  // start. The log still goes to the old file although the changed ini has no Debug line.
  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{"Start 4097: ", "Menu ID=4096, Caption=M",
                                      "Item ID=4097, Caption=Reload, Open=!reload",
                                      "Item ID=4098, Caption=Notes, Open=notepad.exe"}));
}

// The sample shipped with the module reads without error into the menus it describes.
TEST_F(MenuGlobalTest, SampleIniFile) {
  // Binary mode keeps the line ends as they are in the file, so the core reads the same bytes as
  // from disk.
  std::ifstream in(QUILLBAR_SAMPLE_INI, std::ios::binary);
  ASSERT_TRUE(in) << QUILLBAR_SAMPLE_INI;
  std::ostringstream text;
  text << in.rdbuf();
  TGlobal& g = Load(text.str());
  EXPECT_EQ(Tree(g),
            "&Tools(&Notepad,&Calculator,-,&Checklists(Before start,Before landing),"
            "Flight &planner,-,Flight documents folder),"
            "&Charts(Airport charts folder,Flight plans folder,Simulator folder),"
            "&Quillbar(&About Quillbar,&Reload menus,-,&Edit these menus,&Modules folder),"
            "&Live map");
  EXPECT_EQ(g.DefPath(), "C:\\Flight Documents\\");
  EXPECT_EQ(g.FirstID(), 50700);
  // Gives the target with its placeholders replaced; the marker text keeps an unknown identifier
  // apart from an item that opens nothing.
  auto opens = [&](std::int32_t id) {
    const TMenuDef* def = g.FindDef(id);
    return def == nullptr ? std::string("<none>") : g.ExpandPlaceholders(def->Open());
  };
  // Counting along the tree above: &Tools is 50700, its first three entries 50701 to 50703,
  // &Checklists 50704, and so Before start 50705. Separators count too, so adding or moving an
  // entry in the sample shifts the numbers below.
  EXPECT_EQ(opens(50705), "C:\\Flight Documents\\Checklists\\Before start.txt");
  EXPECT_EQ(opens(50718), "C:\\FS9\\Modules\\Quillbar.ini");
  EXPECT_EQ(opens(50719), "C:\\FS9\\Modules\\");
  EXPECT_EQ(opens(50720), "C:\\FS9\\tesselnet-map.cmd");
  EXPECT_EQ(opens(50721), "<none>");
  ASSERT_NE(g.FindDef(50716), nullptr);
  EXPECT_EQ(g.FindDef(50716)->Command(), "!RELOAD");
}

TEST_F(MenuGlobalTest, ShowErrorLogsAndWarns) {
  TGlobal& g = Load("[Main]\nDebug=" + kLog + "\n");
  platform_.files.erase(kLog);
  g.ShowError("ERROR: FS window not found!");
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"ERROR: FS window not found!"});
  ASSERT_EQ(platform_.boxes.size(), 1u);
  EXPECT_EQ(platform_.boxes[0].text, "ERROR: FS window not found!");
  EXPECT_EQ(platform_.boxes[0].icon, TMessageIcon::Warning);
}

// A fault that lasts comes back at every frame paint: each text warns once, another one warns.
TEST_F(MenuGlobalTest, MessageErrorsWarnOncePerText) {
  TGlobal& g = Load("[Main]\nDebug=" + kLog + "\n");
  platform_.files.erase(kLog);
  // The first text comes back after a different one, which shows that every text already warned
  // about is remembered, not just the latest.
  for (const char* what : {"CreatePopupMenu failed", "CreatePopupMenu failed", "unknown error",
                           "CreatePopupMenu failed"}) {
    g.ReportMessageError(what);
  }
  // The prefix is added to the text passed in, whereas ShowError shows its text as it is.
  const std::vector<std::string> expected = {"ERROR: CreatePopupMenu failed",
                                             "ERROR: unknown error"};
  EXPECT_EQ(LogMessages(), expected);
  ASSERT_EQ(platform_.boxes.size(), 2u);
  EXPECT_EQ(platform_.boxes[0].text, expected[0]);
  EXPECT_EQ(platform_.boxes[1].text, expected[1]);
}

}  // namespace
}  // namespace quillbar
