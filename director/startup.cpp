/*
 * Builds the main window's caption and the German failure text from plain values, without calling
 * Win32.
 */
#include "director/startup.h"

namespace director {

std::string startupCaption(const DirectorValues& values, bool hostProgramFound) {
  return values.versionText + (hostProgramFound ? kMenuCaption : kErrorCaption);
}

std::string failureText(const char* callName, std::uint32_t errorCode) {
  return std::string(callName) + "() fehlgeschlagen\rFehlercode: " + std::to_string(errorCode);
}

}  // namespace director
