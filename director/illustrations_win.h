// The schematic drawings of the main window: one per view beside its frame, the keypad picture
// and the information block. Plain GDI, drawn on each paint.
#pragma once

#include <windows.h>

#include "director/labels.h"

namespace director {

// picture 1: airport view, 2: fly-by view, 3: approach view.
void drawViewIllustration(HDC dc, const RECT& area, int picture, LabelLanguage language,
                          HFONT font);
void drawKeypadPicture(HDC dc, const RECT& area, HFONT font);
void drawInfoBlock(HDC dc, const RECT& area, HFONT titleFont, HFONT textFont);

}  // namespace director
