// Starts Skyvane in an English and a German installation folder and saves a picture of its main
// window for each: skyvane-english.png and skyvane-german.png in the folder given as argument.
#include <cstdio>
#include <string>

#include "driver/program_driver_win.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: skyvane_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string out = argv[1];
  struct Shot {
    const char* language;
    const char* lesson;
  };
  const Shot shots[] = {{"english", "Lesson 1: take off\r\n"},
                        {"german", "Lektion 1: Ziehen Sie am Steuerhorn\r\n"}};
  int failures = 0;
  for (const Shot& shot : shots) {
    program_driver::ProgramFolder folder(std::string("screenshot-") + shot.language);
    folder.addHostProgram();
    folder.addLessonFile(shot.lesson);
    program_driver::Skyvane app(folder);
    if (!app.started()) {
      std::fprintf(stderr, "%s: %s\n", shot.language, app.problem().c_str());
      ++failures;
      continue;
    }
    // A sent message returns once the program has handled its queue, paints included.
    SetForegroundWindow(app.form());
    RedrawWindow(app.form(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    app.caption();
    const std::string path = out + "\\skyvane-" + shot.language + ".png";
    if (!program_driver::saveWindowPng(app.form(), path)) {
      std::fprintf(stderr, "%s: could not write %s\n", shot.language, path.c_str());
      ++failures;
    } else {
      std::printf("%s\n", path.c_str());
    }
  }
  return failures == 0 ? 0 : 1;
}
