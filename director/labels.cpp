/*
 * Chooses between two constant tables of editor texts by searching a lesson file for two German
 * words. decideLabelLanguage reads the file and passes its bytes to languageOfLessonText, and the
 * value that comes back selects a table in labelTexts. Nothing is cached, so each decision reads
 * the file again.
 */
#include "director/labels.h"

#include <fstream>
#include <iterator>

namespace director {

namespace {

// ANSI bytes: 0xF6 o with two dots, 0xFC u with two dots.
const LabelTexts kEnglish = {
    {
        "maximum camera distance [m]",
        "start angle of the camera to the airplane [degree]",
        "height of the camera over ground  [m]",
        "height for the start of the fly-by view [m]",
        "maximum camera distance [m]",
        "start angle of the camera to the airplane [degree]",
        "height of the camera to the airplane  [m]",
        "reaction to banking of the airplane [%]",
        "height for the start of the approach view [m]",
        "camera distance to the runway [m]",
        "height of the camera over ground  [m]",
        "longitudinal offset to the touchdown point [m]",
        "camera fixed after touchdown [s]",
    },
    "Airport view",
    "Approach view",
    "Fly-by view",
    {"  Camera pan 180 degrees to the airplane", "  Camera pan 180 degrees to the airplane",
     "  Camera fixed, mouse-controlled (all views)"},
    "0 - [-]10.000 m (negative sign =  left in the fly direction)",
};

// A literal is split where a hex escape is followed by a letter from a to f: "\xFCber" would take
// the b and the e as further hex digits. "f\xFCr" needs no split, because r is not a hex digit.
const LabelTexts kGerman = {
    {
        "maximale Kameradistanz [m]",
        "Anfangswinkel der Kamera zum Flugzeug [Grad]",
        "H\xF6he der Kamera \xFC"
        "ber der Erde [m]",
        "H\xF6he f\xFCr den \xDC"
        "bergang zur Ansicht Flug [m]",
        "maximale Kameradistanz [m]",
        "Anfangswinkel der Kamera zum Flugzeug [Grad]",
        "H\xF6he der Kamera zum Flugzeug [m]",
        "Reaktion auf Schr\xE4glage des Flugzeuges [%]",
        "H\xF6he f\xFCr den \xDC"
        "bergang zur Ansicht Landeanflug [m]",
        "Kameraentfernung zur Start/Landebahn [m]",
        "H\xF6he der Kamera \xFC"
        "ber der Erde [m]",
        "Versatz zum Aufsetzpunkt in Flugrichtung [m]",
        "Fixierung der Kamera nach dem Aufsetzen [s]",
    },
    "Ansicht Flughafen",
    "Ansicht Landeanflug",
    "Ansicht Flug",
    {"  Kameraversatz 180 Grad zum Flugzeug", "  Kameraversatz 180 Grad zum Flugzeug",
     "  Kamera fest, mausgesteuert (alle Ansichten) "},
    "0 - [-]10.000 m (negatives Vorzeichen = links in Flugrichtung)",
};

// Changes ASCII letters only, whatever the locale; bytes such as 0xFC pass through as they are.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Matches parts of words too, and one hit is enough. Empty text gives English.
LabelLanguage languageOfLessonText(std::string_view text) {
  std::string upperText(text.size(), ' ');
  for (std::size_t i = 0; i < text.size(); ++i) upperText[i] = upper(text[i]);
  const bool german = upperText.find("FLIEGEN") != std::string::npos ||
                      upperText.find("ZIEHEN") != std::string::npos;
  return german ? LabelLanguage::German : LabelLanguage::English;
}

LabelLanguage decideLabelLanguage(const std::string& lessonPath) {
  std::ifstream file(lessonPath, std::ios::binary);
  if (!file) return LabelLanguage::English;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return languageOfLessonText(text);
}

// The reference is to a constant with static lifetime, so callers may keep it and its pointers.
const LabelTexts& labelTexts(LabelLanguage language) {
  return language == LabelLanguage::German ? kGerman : kEnglish;
}

}  // namespace director
