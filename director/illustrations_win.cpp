/*
 * Paints the program's pictures with GDI: three sketches of the camera views, a keypad and an
 * information block. Each draw function at the end wraps the caller's device context, area and
 * font in a Canvas, and everything visible is built from that class's few primitives. Later
 * strokes cover earlier ones, so backgrounds come first and the frame, where there is one, last.
 * The sketches use fixed example distances and angles, not the user's settings. Angle parameters
 * are degrees counter-clockwise from the right; as screen y grows downwards, their sines change
 * sign.
 */
#include "director/illustrations_win.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "director/startup.h"
#include "units/host_units.h"

namespace director {

namespace {

constexpr COLORREF kSky = RGB(214, 232, 248);
constexpr COLORREF kGrass = RGB(178, 212, 156);
constexpr COLORREF kGround = RGB(150, 128, 96);
constexpr COLORREF kRunway = RGB(110, 110, 116);
constexpr COLORREF kMarking = RGB(250, 250, 250);
constexpr COLORREF kAircraft = RGB(24, 64, 140);
constexpr COLORREF kCamera = RGB(196, 40, 30);
constexpr COLORREF kMeasure = RGB(40, 40, 40);
constexpr COLORREF kPath = RGB(70, 90, 120);

// The two tables below fill these fields by position, so a new or moved field must change at the
// same place in the struct and in both tables; swapped labels would still compile.
struct Texts {
  const char* topView;
  const char* sideView;
  const char* distance;
  const char* angle;
  const char* cameraHeight;
  const char* flyByFrom;
  const char* heightToAircraft;
  const char* bank;
  const char* runwayDistance;
  const char* touchdownOffset;
  const char* approachFrom;
  const char* hold;
  const char* touchdown;
};

// ANSI bytes: 0xF6 o with two dots.
constexpr Texts kEnglish = {"top view",
                            "side view",
                            "max. distance",
                            "start angle",
                            "camera height",
                            "fly-by view from here",
                            "height to airplane",
                            "bank",
                            "sideways",
                            "offset",
                            "approach view from here",
                            "fixed after touchdown",
                            "touchdown"};
// The byte 0xE4 is a with two dots. A hex escape takes in every hex digit that follows, so the
// next character must not be 0 to 9 or a to f; here h and g end the escapes.
constexpr Texts kGerman = {"von oben",
                           "von der Seite",
                           "max. Distanz",
                           "Anfangswinkel",
                           "Kamerah\xF6he",
                           "ab hier Ansicht Flug",
                           "H\xF6he zum Flugzeug",
                           "Schr\xE4glage",
                           "seitlich",
                           "Versatz",
                           "ab hier Landeanflug",
                           "fest nach Aufsetzen",
                           "Aufsetzpunkt"};

// One drawing pass: pens and brushes made here are released at the end.
class Canvas {
 public:
  // The font stays selected until the destructor puts the former one back, so the caller may
  // delete its font only after the canvas is gone. Transparent mode lets labels stand on coloured
  // areas without a box behind them. Nothing is clipped to the area: what is placed past its edge
  // is still drawn if the device context allows it.
  Canvas(HDC dc, const RECT& area, HFONT font) : dc_(dc), x0_(area.left), y0_(area.top) {
    savedFont_ = SelectObject(dc_, font);
    SetBkMode(dc_, TRANSPARENT);
  }
  ~Canvas() { SelectObject(dc_, savedFont_); }
  // A copy would put the former font back twice, the first time while the other canvas may still
  // be drawing.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // FillRect leaves out the right column and the bottom row, so two fills that share an edge, as
  // at the split of the views, neither overlap nor leave a gap.
  void fill(int left, int top, int right, int bottom, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r = {x0_ + left, y0_ + top, x0_ + right, y0_ + bottom};
    FillRect(dc_, &r, brush);
    DeleteObject(brush);
  }
  // A pen from CreatePen is dashed or dotted only at width 1, so a style other than PS_SOLID needs
  // the default width.
  void line(double x1, double y1, double x2, double y2, COLORREF colour, int width = 1,
            int style = PS_SOLID) {
    HPEN pen = CreatePen(style, width, colour);
    HGDIOBJ old = SelectObject(dc_, pen);
    MoveToEx(dc_, px(x1), py(y1), nullptr);
    LineTo(dc_, px(x2), py(y2));
    // The pen must leave the device context before it can be deleted.
    SelectObject(dc_, old);
    DeleteObject(pen);
  }
  // Takes at most 16 points, the size of the buffer; the largest shape here has eight. The outline
  // gets the fill colour, since Polygon would otherwise draw it with whatever pen the device
  // context holds.
  void polygon(std::initializer_list<POINT> points, COLORREF colour) {
    POINT shifted[16];
    int n = 0;
    for (POINT p : points) shifted[n++] = {x0_ + p.x, y0_ + p.y};
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = SelectObject(dc_, brush);
    HGDIOBJ oldPen = SelectObject(dc_, pen);
    Polygon(dc_, shifted, n);
    SelectObject(dc_, oldBrush);
    SelectObject(dc_, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
  }
  // Depending on `align`, x is the left end, the middle or the right end of the text; y is its
  // top.
  void text(int x, int y, const char* s, COLORREF colour = kMeasure, UINT align = TA_LEFT) {
    SetTextColor(dc_, colour);
    SetTextAlign(dc_, align | TA_TOP);
    TextOutA(dc_, x0_ + x, y0_ + y, s, static_cast<int>(std::strlen(s)));
  }
  // A measured distance: a line with arrow heads at both ends.
  void measure(double x1, double y1, double x2, double y2) {
    line(x1, y1, x2, y2, kMeasure);
    arrowHead(x1, y1, x2, y2);
    // The ends are swapped, so that this head points the opposite way.
    arrowHead(x2, y2, x1, y1);
  }
  void arrowHead(double tipX, double tipY, double fromX, double fromY, COLORREF c = kMeasure) {
    // Direction from the tip back along the shaft; the two strokes leave it 0.45 radians, about 26
    // degrees, to either side. With the tip at (100, 50) and the shaft from (0, 50), a is pi and
    // the strokes end near (94, 53) and (94, 47).
    const double a = std::atan2(fromY - tipY, fromX - tipX);
    for (double side : {-0.45, 0.45}) {
      line(tipX, tipY, tipX + 7 * std::cos(a + side), tipY + 7 * std::sin(a + side), c);
    }
  }
  void arc(double cx, double cy, double radius, double fromDeg, double toDeg) {
    // Sixteen chords stand in for the curve; an arc from 0 to 24 degrees turns 1.5 degrees per
    // chord.
    const int steps = 16;
    for (int i = 0; i < steps; ++i) {
      const double a1 = units::radians(fromDeg + (toDeg - fromDeg) * i / steps);
      const double a2 = units::radians(fromDeg + (toDeg - fromDeg) * (i + 1) / steps);
      line(cx + radius * std::cos(a1), cy - radius * std::sin(a1), cx + radius * std::cos(a2),
           cy - radius * std::sin(a2), kMeasure);
    }
  }
  // An aircraft seen from above, nose towards `headingDeg` (0 = right, counter-clockwise).
  void aircraftTop(double x, double y, double headingDeg, double size) {
    // The sine is negated once here, so that `at` can use a plain rotation: at heading 0 `along`
    // runs right and positive `across` runs down, the aircraft's right-hand side.
    const double c = std::cos(units::radians(headingDeg)),
                 s = -std::sin(units::radians(headingDeg));
    auto at = [&](double along, double across) {
      return POINT{px(x + along * c - across * s), py(y + along * s + across * c)};
    };
    // The nose lies 20 units ahead, so `size` is the distance in pixels from the centre to the
    // nose: size 22 gives k = 1.1 and wing tips 19.8 pixels out on each side.
    const double k = size / 20;
    polygon({at(20 * k, 0), at(14 * k, 2.5 * k), at(-16 * k, 2 * k), at(-18 * k, 0),
             at(-16 * k, -2 * k), at(14 * k, -2.5 * k)},
            kAircraft);
    polygon({at(4 * k, 2 * k), at(-6 * k, 18 * k), at(-10 * k, 18 * k), at(-4 * k, 2 * k),
             at(-4 * k, -2 * k), at(-10 * k, -18 * k), at(-6 * k, -18 * k), at(4 * k, -2 * k)},
            kAircraft);
    polygon({at(-13 * k, 1.5 * k), at(-18 * k, 7 * k), at(-20 * k, 7 * k), at(-18 * k, 0),
             at(-20 * k, -7 * k), at(-18 * k, -7 * k), at(-13 * k, -1.5 * k)},
            kAircraft);
  }
  // An aircraft seen from the side, nose to the right, pitched up by `pitchDeg`.
  void aircraftSide(double x, double y, double pitchDeg, double size) {
    // As in the view from above, but `up` is positive towards the sky, hence its subtraction in y.
    // A positive pitch lifts the nose, a negative one lowers it.
    const double c = std::cos(units::radians(pitchDeg)), s = -std::sin(units::radians(pitchDeg));
    auto at = [&](double along, double up) {
      return POINT{px(x + along * c + up * s), py(y + along * s - up * c)};
    };
    const double k = size / 20;
    polygon({at(20 * k, 0), at(16 * k, 2.5 * k), at(-14 * k, 2.5 * k), at(-20 * k, 9 * k),
             at(-22 * k, 9 * k), at(-20 * k, 0), at(-14 * k, -1.5 * k), at(16 * k, -1.5 * k)},
            kAircraft);
    polygon({at(4 * k, -0.5 * k), at(-6 * k, -2.5 * k), at(-2 * k, -0.5 * k)}, kAircraft);
  }
  // A camera looking towards `lookDeg`.
  void camera(double x, double y, double lookDeg) {
    const double c = std::cos(units::radians(lookDeg)), s = -std::sin(units::radians(lookDeg));
    auto at = [&](double along, double across) {
      return POINT{px(x + along * c - across * s), py(y + along * s + across * c)};
    };
    // Unlike the aircraft, the camera has one fixed size. Its lens widens from 4 to 10 pixels
    // towards `lookDeg`, which shows where it points.
    polygon({at(-7, -5), at(3, -5), at(3, 5), at(-7, 5)}, kCamera);
    polygon({at(3, -2), at(9, -5), at(9, 5), at(3, 2)}, kCamera);
  }

 private:
  int px(double x) const { return x0_ + static_cast<int>(std::lround(x)); }
  int py(double y) const { return y0_ + static_cast<int>(std::lround(y)); }

  HDC dc_;
  int x0_, y0_;
  HGDIOBJ savedFont_;
};

// LineTo leaves out its end pixel, but each side starts on the pixel the one before left out, so
// the four corners close.
void frame(Canvas& c, int width, int height) {
  c.line(0, 0, width - 1, 0, kMeasure);
  c.line(width - 1, 0, width - 1, height - 1, kMeasure);
  c.line(width - 1, height - 1, 0, height - 1, kMeasure);
  c.line(0, height - 1, 0, 0, kMeasure);
}

// Top half seen from above, bottom part from the side.
void backgrounds(Canvas& c, int width, int split, int height, const Texts& t) {
  c.fill(0, 0, width, split, kGrass);
  c.fill(0, split, width, height, kSky);
  c.line(0, split, width, split, kMeasure);
  c.text(4, 2, t.topView, RGB(60, 80, 50));
  c.text(4, split + 2, t.sideView, RGB(60, 80, 90));
}

// y is the surface things stand on; the strip reaches six pixels below it.
void groundLine(Canvas& c, int width, int y) {
  c.fill(0, y, width, y + 6, kGround);
  c.line(0, y, width, y, RGB(90, 70, 50));
}

void airportView(Canvas& c, int w, int h, const Texts& t) {
  const int split = 112;
  backgrounds(c, w, split, h, t);
  c.fill(0, 58, w, 82, kRunway);
  for (int x = 8; x < w; x += 24) c.line(x, 70, x + 12, 70, kMarking);
  // Aircraft on the runway, camera ahead and to the side at the start angle.
  const double ax = 64, ay = 70, angle = 24, distance = 140;
  // 140 pixels at 24 degrees put the camera near (192, 13), well above the runway's first row, 58.
  const double cx = ax + distance * std::cos(units::radians(angle));
  const double cy = ay - distance * std::sin(units::radians(angle));
  // The zero side of the start angle, drawn on past the camera; the arc below joins it to the line
  // of sight.
  c.line(ax, ay, ax + distance + 20, ay, kMeasure, 1, PS_DOT);
  // Starts 14 pixels out along the line of sight and stops short of the camera, so that the shapes
  // painted later do not hide the arrow heads.
  c.measure(ax + 14 * std::cos(units::radians(angle)), ay - 14 * std::sin(units::radians(angle)),
            cx - 10, cy + 5);
  c.arc(ax, ay, 56, 0, angle);
  c.aircraftTop(ax, ay, 0, 22);
  c.camera(cx, cy, 180 + angle);
  c.text(static_cast<int>((ax + cx) / 2) - 14, static_cast<int>((ay + cy) / 2) - 20, t.distance);
  c.text(static_cast<int>(ax + 60), static_cast<int>(ay) - 14, t.angle);

  // Side view: the camera on its height above the ground; the height where fly-by takes over.
  const int ground = h - 14;
  groundLine(c, w, ground);
  // This row hangs on the split while the ground hangs on the bottom edge, so a taller area only
  // stretches the space between; h must be well over 142 to hold both.
  const int flyBy = split + 30;
  c.line(4, flyBy, w - 4, flyBy, kPath, 1, PS_DASH);
  c.text(4, flyBy - 14, t.flyByFrom, kPath);
  c.line(120, ground - 4, 236, flyBy - 14, kPath, 1, PS_DOT);
  // The arrow rises from the ground to just past the dashed line, showing a height counted from
  // the ground up.
  c.arrowHead(w - 8, flyBy - 4, w - 8, ground, kPath);
  c.line(w - 8, flyBy - 4, w - 8, ground, kPath, 1, PS_DOT);
  c.aircraftSide(236, flyBy - 14, 14, 18);
  const int cameraX = 40, cameraY = ground - 28;
  // Starts five pixels below the centre, at the camera's lower side, like a mast under it.
  c.line(cameraX, cameraY + 5, cameraX, ground, kMeasure, 1, PS_DOT);
  c.camera(cameraX, cameraY, 0);
  c.measure(cameraX + 20, cameraY, cameraX + 20, ground);
  c.text(cameraX + 26, ground - 20, t.cameraHeight);
}

void flyByView(Canvas& c, int w, int h, const Texts& t) {
  const int split = 112;
  backgrounds(c, w, split, h, t);
  // Aircraft flying right along its track; the camera waits ahead of it, off the track.
  const double ax = 46, ay = 72, angle = 24, distance = 170;
  c.line(ax, ay, w - 6, ay, kPath, 1, PS_DASH);
  c.arrowHead(w - 6, ay, ax, ay, kPath);
  const double cx = ax + distance * std::cos(units::radians(angle));
  const double cy = ay - distance * std::sin(units::radians(angle));
  c.measure(ax + 16, ay - 7, cx - 9, cy + 4);
  c.arc(ax, ay, 60, 0, angle);
  c.aircraftTop(ax, ay, 0, 20);
  c.camera(cx, cy, 180 + angle);
  c.text(static_cast<int>((ax + cx) / 2) - 14, static_cast<int>((ay + cy) / 2) - 20, t.distance);
  c.text(static_cast<int>(ax + 64), static_cast<int>(ay) - 13, t.angle);
  // Banking turns the placement with the aircraft.
  c.arc(ax + 150, ay + 70, 56, 95, 130);
  // The head sits at the 95 degree end and takes its direction from the point at 110 degrees, so
  // that it follows the curve clockwise.
  c.arrowHead(
      ax + 150 + 56 * std::cos(units::radians(95)), ay + 70 - 56 * std::sin(units::radians(95)),
      ax + 150 + 56 * std::cos(units::radians(110)), ay + 70 - 56 * std::sin(units::radians(110)));
  c.text(static_cast<int>(ax + 104), static_cast<int>(ay) + 16, t.bank);

  // Side view: the camera stands higher or lower than the aircraft by a set amount.
  const int ground = h - 8;
  groundLine(c, w, ground);
  const double sideAy = split + 54, sideCx = 238, sideCy = split + 28;
  c.line(30, sideAy, w - 6, sideAy, kPath, 1, PS_DASH);
  c.aircraftSide(62, sideAy, 0, 20);
  // 195 degrees looks left and 15 degrees down, as the camera stands 26 rows above the aircraft.
  c.camera(sideCx, sideCy, 195);
  c.measure(sideCx + 22, sideCy, sideCx + 22, sideAy);
  // Aligned to the right, so that a longer translation grows to the left, away from the measure.
  c.text(static_cast<int>(sideCx) - 16, static_cast<int>(sideAy) + 4, t.heightToAircraft, kMeasure,
         TA_RIGHT);
}

void approachView(Canvas& c, int w, int h, const Texts& t) {
  const int split = 116;
  backgrounds(c, w, split, h, t);
  // Runway from the threshold to the right; the aircraft comes in from the left.
  c.fill(100, 70, w, 92, kRunway);
  for (int x = 110; x < w; x += 24) c.line(x, 81, x + 12, 81, kMarking);
  // Row 81 is the middle of the runway filled from 70 to 92; the path, the aircraft and the cross
  // follow touchY, but the runway and its markings do not.
  const double touchX = 130, touchY = 81;
  c.line(10, touchY, touchX, touchY, kPath, 1, PS_DASH);
  c.aircraftTop(40, touchY, 0, 18);
  c.line(touchX - 5, touchY - 5, touchX + 5, touchY + 5, RGB(250, 220, 60), 2);
  c.line(touchX - 5, touchY + 5, touchX + 5, touchY - 5, RGB(250, 220, 60), 2);
  c.text(static_cast<int>(touchX) - 8, 96, t.touchdown);
  // Camera beside the runway: sideways distance and offset along the flight direction.
  const double cx = touchX + 76, cy = 34;
  // 250 degrees looks across the runway and a little back towards the arriving aircraft.
  c.camera(cx, cy, 250);
  // Ends at row 69, just above the runway's edge at 70.
  c.measure(cx + 16, cy, cx + 16, touchY - 12);
  c.text(static_cast<int>(cx) + 22, 44, t.runwayDistance);
  c.measure(touchX, cy - 14, cx, cy - 14);
  // Carries the touchdown point up to the measure, which runs 76 pixels from there to the camera,
  // parallel to the runway.
  c.line(touchX, cy - 20, touchX, touchY - 8, kMeasure, 1, PS_DOT);
  c.text(static_cast<int>(touchX + cx) / 2, static_cast<int>(cy) - 30, t.touchdownOffset, kMeasure,
         TA_CENTER);

  // Side view: descent below the approach height; camera height; fixed after touchdown.
  const int ground = h - 10;
  groundLine(c, w, ground);
  const int approach = split + 24;
  c.line(4, approach, w - 4, approach, kPath, 1, PS_DASH);
  c.text(w - 6, approach - 14, t.approachFrom, kPath, TA_RIGHT);
  // The path starts 12 rows above the approach line, so that the descent visibly crosses it.
  const double startX = 14, startY = split + 12, endX = 110;
  c.line(startX, startY, endX, ground - 1, kPath, 1, PS_DOT);
  const double planeX = 44;
  // The path's row at planeX by linear interpolation, less 3 to lift the aircraft off the dots.
  // With h = 200 the path falls from 128 to 189; 30 of 96 columns along, that is 147.1, so the
  // aircraft stands at 144.1.
  c.aircraftSide(planeX, startY + (ground - 1 - startY) * (planeX - startX) / (endX - startX) - 3,
                 -12, 15);
  c.line(endX - 4, ground - 4, endX + 4, ground + 4, RGB(250, 220, 60), 2);
  c.line(endX - 4, ground + 4, endX + 4, ground - 4, RGB(250, 220, 60), 2);
  c.text(static_cast<int>(endX) + 8, ground - 15, t.hold);
  const double camX = 250, camY = ground - 22;
  c.line(camX, camY + 5, camX, ground, kMeasure, 1, PS_DOT);
  c.camera(camX, camY, 200);
  c.measure(camX + 18, camY, camX + 18, ground);
  c.text(w - 6, static_cast<int>(camY) - 22, t.cameraHeight, kMeasure, TA_RIGHT);
}

}  // namespace

void drawViewIllustration(HDC dc, const RECT& area, int picture, LabelLanguage language,
                          HFONT font) {
  const Texts& t = language == LabelLanguage::German ? kGerman : kEnglish;
  const int w = area.right - area.left, h = area.bottom - area.top;
  Canvas c(dc, area, font);
  // Numbers other than 1 and 2 all give the approach sketch, so there is a picture for any value.
  switch (picture) {
    case 1: airportView(c, w, h, t); break;
    case 2: flyByView(c, w, h, t); break;
    default: approachView(c, w, h, t); break;
  }
  // Comes last, because the backgrounds fill the area up to its edges and would cover the border.
  frame(c, w, h);
}

void drawKeypadPicture(HDC dc, const RECT& area, HFONT font) {
  Canvas c(dc, area, font);
  const int w = area.right - area.left, h = area.bottom - area.top;
  // The system's button colour, read at each painting, so that the ground follows the user's
  // colour scheme.
  c.fill(0, 0, w, h, GetSysColor(COLOR_BTNFACE));
  // The keypad keys that move the camera while the mode is on.
  const char* keys[4][4] = {
      {"", "", "", "-"}, {"", "8", "9", "+"}, {"4", "5", "6", ""}, {"", "2", "3", ""}};
  const int keyTop = 30, keySize = 19, gap = 3;
  // Four keys and three gaps are 85 pixels wide, so the fourth gap is added back. For w = 100 this
  // gives (100 - 88 + 3) / 2 = 7 pixels on the left and leaves 8 on the right.
  const int keyLeft = (w - 4 * (keySize + gap) + gap) / 2;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      const int x = keyLeft + col * (keySize + gap), y = keyTop + row * (keySize + gap);
      // An empty string marks a key without a function here: it is painted grey and gets no label.
      const bool used = keys[row][col][0] != '\0';
      c.fill(x, y, x + keySize, y + keySize, used ? RGB(250, 250, 250) : RGB(210, 210, 210));
      // This line and the next fall just outside the fill, in the gap, and give the key a shadow.
      c.line(x, y + keySize, x + keySize, y + keySize, RGB(120, 120, 120));
      c.line(x + keySize, y, x + keySize, y + keySize, RGB(120, 120, 120));
      if (used) c.text(x + keySize / 2, y + 3, keys[row][col], kMeasure, TA_CENTER);
    }
  }
  c.text(w / 2, keyTop + 4 * (keySize + gap) + 2, "Shift+Tab", kMeasure, TA_CENTER);
  frame(c, w, h);
}

void drawInfoBlock(HDC dc, const RECT& area, HFONT titleFont, HFONT textFont) {
  const int w = area.right - area.left, h = area.bottom - area.top;
  {
    // A canvas holds one font, so the inner block ends this one, and gives the former font back,
    // before the title's canvas begins.
    Canvas c(dc, area, textFont);
    c.fill(0, 0, w, h, RGB(24, 40, 72));
    c.fill(0, h - 4, w, h, kCamera);
    c.text(12, 44, "Camera director for", RGB(210, 222, 240));
    c.text(12, 60, "Microsoft Flight Simulator 2004", RGB(210, 222, 240));
    c.text(12, 82, "Tessel link", RGB(150, 170, 200));
  }
  // Must follow the fill above, which would paint over the title.
  Canvas title(dc, area, titleFont);
  title.text(12, 12, kVersionText, RGB(255, 255, 255));
}

}  // namespace director
