// Skyvane's entry point: the director runs on this thread until both of its windows are gone.
#include <windows.h>

#include "director/startup_win.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return director::theDirector().run(instance);
}
