/*
 * Turns mouse messages into changes of the host's views. Middle-button drags pan the active view;
 * the wheel pans, tilts or edits host records, depending on the held keys and the view's kind.
 * Host addresses are looked up afresh for each message, because the active view can change in
 * between. Only the drag flag and the last point persist, and host events can end a drag as well.
 */
#include "mouseview/mouse_view.h"

#include <algorithm>
#include <limits>

namespace mouseview {

namespace mod2 = hostmodule::module2;
namespace vw = hostmodule::viewWindowRecord;
namespace vr = hostmodule::viewRecord;
namespace aux = hostmodule::auxViewRecord;

namespace {

constexpr std::int32_t kNotch = 120;

// Views of these kinds are never dragged.
bool dragExcluded(std::uint32_t kind) { return kind == 1 || kind == 3; }

enum class WheelGroup { kPlain, kCtrl, kShift, kCtrlShift };

// The key flags are compared as a whole: any mouse button held makes a wheel message plain.
WheelGroup wheelGroup(std::uint32_t keyFlags) {
  // 8 is MK_CONTROL and 4 is MK_SHIFT; Ctrl with the left button held gives 9 and so falls to the
  // default.
  switch (keyFlags) {
    case 8: return WheelGroup::kCtrl;
    case 4: return WheelGroup::kShift;
    case 12: return WheelGroup::kCtrlShift;
    default: return WheelGroup::kPlain;
  }
}

// The cast through 16 bits restores the sign: 0xFFFF becomes -1, not 65535.
std::int32_t signedLow16(std::uint32_t value) { return static_cast<std::int16_t>(value & 0xFFFF); }
std::int32_t signedHigh16(std::uint32_t value) { return static_cast<std::int16_t>(value >> 16); }

}  // namespace

// Rounds to nearest with halves away from zero: 7 * 1 / 2 gives 4, and -7 * 1 / 2 gives -4. A zero
// divisor or a result beyond 32 bits gives -1.
std::int32_t mulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  std::int64_t product = static_cast<std::int64_t>(a) * b;
  std::int64_t divisor = c;
  if (divisor < 0) {
    // Moving the sign into the product lets the rounding below look at one sign only.
    product = -product;
    divisor = -divisor;
  }
  const std::int64_t half = divisor / 2;
  const std::int64_t result = (product >= 0 ? product + half : product - half) / divisor;
  if (result > std::numeric_limits<std::int32_t>::max() ||
      result < std::numeric_limits<std::int32_t>::min()) {
    return -1;
  }
  return static_cast<std::int32_t>(result);
}

void MouseView::handleMessage(std::uint32_t messageNumber, std::uint32_t wParam,
                              std::uint32_t lParam) {
  switch (messageNumber & 0xFFFF) {
    case message::kMouseMove:
      if (isDragging_ == 1) dragStep({signedLow16(lParam), signedHigh16(lParam)});
      break;
    case message::kMiddleButtonDown: setDragging(true); break;
    case message::kMiddleButtonUp:
    // Leaving ends the drag too, since a release outside the window may not arrive here.
    case message::kMouseLeave: setDragging(false); break;
    case message::kMouseWheel: wheelStep(wParam); break;
    default: break;
  }
}

HostAddress MouseView::activeViewWindow() const {
  const HostAddress module2 = host_.module2Interface();
  return module2 == 0 ? 0 : load<HostAddress>(module2, mod2::kActiveViewWindow);
}

std::optional<MouseView::ActiveView> MouseView::activeView() const {
  const HostAddress window = activeViewWindow();
  if (window == 0) return std::nullopt;
  const auto record = load<HostAddress>(window, vw::kViewRecord);
  if (record == 0) return std::nullopt;
  return ActiveView{window, record, load<std::uint32_t>(record, vr::kViewKind)};
}

void MouseView::setDragging(bool on) {
  // Without an active view neither the start nor the end of a drag takes effect.
  const auto view = activeView();
  if (!view) return;
  if (on && !dragExcluded(view->kind)) {
    // Marks the starting point as unset, so dragStep doesn't measure from the previous drag.
    lastPoint_ = {-1, -1};
    isDragging_ = 1;
  } else {
    // A press in a view of an excluded kind also ends up here and stops a running drag.
    isDragging_ = 0;
  }
}

void MouseView::dragStep(Point p) {
  const auto view = activeView();
  if (!view || dragExcluded(view->kind)) return;
  // The first move of a drag only sets the starting point.
  if (lastPoint_.x == -1) {
    lastPoint_ = p;
    return;
  }
  // Only the direction counts, not the distance: a move from (10,10) to (14,7) pans right once and
  // up once.
  if (p.x > lastPoint_.x) host_.panView(view->window, direction::kRight);
  if (p.x < lastPoint_.x) host_.panView(view->window, direction::kLeft);
  // The first pan may have changed the active view window.
  const HostAddress window = activeViewWindow();
  if (window != 0) {
    if (p.y > lastPoint_.y) host_.panView(window, direction::kDown);
    if (p.y < lastPoint_.y) host_.panView(window, direction::kUp);
  }
  lastPoint_ = p;
}

void MouseView::viewEventHandler(std::uint32_t event, HostAddress data) {
  if (isDragging_ != 1) return;
  if (event == kDragEndEvent) {
    setDragging(false);
  } else if (event == kViewRecordEvent && data != 0 &&
             dragExcluded(load<std::uint32_t>(data, vr::kViewKind))) {
    setDragging(false);
  }
}

// Scales d by 30 * s / 32767, keeping its sign. With s = 10922 a d of 2 becomes 20; with s = 100
// the quotient rounds to 0 and d itself is used, so a step never vanishes.
std::int32_t MouseView::stepUnit(std::int32_t d) {
  const std::int32_t s = host_.getStepScale();
  const std::int32_t u = mulDiv(d, 30 * s, 32767);
  return u == 0 ? d : u;
}

void MouseView::wheelStep(std::uint32_t wParam) {
  const std::int32_t delta = signedHigh16(wParam);
  if (delta == 0) return;
  const bool forward = delta > 0;
  // Dividing by the negated notch keeps the count non-negative: -240 gives 2. The direction
  // travels separately in forward.
  const std::int32_t notches = forward ? delta / kNotch : delta / -kNotch;
  const WheelGroup group = wheelGroup(wParam & 0xFFFF);
  // Handled before the lookup below because this group works without an active view.
  if (group == WheelGroup::kCtrlShift) {
    auxStep(forward, notches);
    return;
  }
  const auto view = activeView();
  if (!view) return;
  switch (group) {
    case WheelGroup::kPlain:
      if (view->kind == 2) adjustStep(view->record, vr::kAdjustZ, forward, notches);
      if (view->kind == 4) depthStep(view->record, forward, notches);
      break;
    case WheelGroup::kCtrl:
      if (view->kind == 2) {
        adjustStep(view->record, vr::kAdjustX, forward, notches);
      } else if (view->kind != 1) {
        // One pan per message, whatever the notch count. Kind 3 pans here although it can't be
        // dragged.
        host_.panView(view->window, forward ? direction::kRight : direction::kLeft);
      }
      break;
    case WheelGroup::kShift:
      if (view->kind == 2) {
        adjustStep(view->record, vr::kAdjustY, forward, notches);
      } else if (view->kind == 1) {
        tiltStep(*view, forward);
      } else {
        host_.panView(view->window, forward ? direction::kDown : direction::kUp);
      }
      break;
    case WheelGroup::kCtrlShift: break;
  }
}

// Sums are formed wide and then clamped, so a message of many notches ends at the limit in
// its own direction instead of wrapping around to the other one.
void MouseView::adjustStep(HostAddress record, std::size_t field, bool forward,
                           std::int32_t notches) {
  // The unit already carries the direction, so notches is not negated: with a unit of -20, three
  // notches subtract 60.
  const std::int32_t unit = stepUnit(forward ? 2 : -2);
  const std::int32_t value = load<std::int16_t>(record, field) + unit * notches;
  store(record, field, static_cast<std::int16_t>(std::clamp(value, -kAdjustLimit, kAdjustLimit)));
}

void MouseView::depthStep(HostAddress record, bool forward, std::int32_t notches) {
  // The whole depth sits above the low 8 bits. Those bits are dropped here and stored as zero, so
  // 0x580 counts as 5.
  const auto whole = static_cast<std::int32_t>(load<std::uint32_t>(record, vr::kViewDepth) >> 8);
  const std::int32_t changed = std::clamp(whole + (forward ? notches : -notches), 0, kMaxDepth);
  store(record, vr::kViewDepth, static_cast<std::uint32_t>(changed) << 8);
}

void MouseView::tiltStep(const ActiveView& view, bool forward) {
  // Nothing is written here: the pitch only decides whether the host is asked to tilt, with a
  // separate bound for each direction.
  const auto pitch = load<std::uint16_t>(view.record, vr::kViewPitch);
  if (forward && pitch <= kTiltForwardMaxPitch) host_.tiltView(view.window, direction::kDown);
  if (!forward && pitch >= kTiltBackwardMinPitch) host_.tiltView(view.window, direction::kUp);
}

void MouseView::auxStep(bool forward, std::int32_t notches) {
  const HostAddress module2 = host_.module2Interface();
  if (module2 == 0) return;
  const auto auxView = load<HostAddress>(module2, mod2::kAuxView);
  if (auxView == 0) return;
  // Kind 5 has its own level to change; with other kinds the wheel changes the view scale.
  if (load<std::uint32_t>(auxView, aux::kAuxKind) == 5) {
    const std::int32_t step = kAuxLevelStep * notches;
    const std::int32_t level =
        load<std::int16_t>(auxView, aux::kAuxLevel) + (forward ? step : -step);
    store(auxView, aux::kAuxLevel, static_cast<std::int16_t>(std::clamp(level, 0, kMaxAuxLevel)));
  } else {
    viewScaleStep(forward, notches);
  }
}

// Forward makes the scale smaller, backward larger, by about 1/128 plus one per message.
void MouseView::viewScaleStep(bool forward, std::int32_t notches) {
  const std::int32_t scale = host_.getViewScale();
  // At scale 1280 two notches give 10 * 2 + 1 = 21. The added one keeps the step from being zero
  // for scales below 128.
  const std::int32_t step = (scale >> 7) * notches + 1;
  const std::int32_t changed =
      forward ? std::max(scale - step, kMinViewScale) : std::min(scale + step, kMaxViewScale);
  host_.setViewScale(static_cast<std::uint16_t>(changed));
  // Set after the new scale is in place, even if the limit left it unchanged. auxStep has already
  // ruled out a zero module2 address.
  store(host_.module2Interface(), mod2::kScaleChanged, kScaleChangedMark);
}

// Clears the drag without consulting the host, unlike setDragging, so it also works when there is
// no active view.
void MouseView::reset() {
  isDragging_ = 0;
  lastPoint_ = {-1, -1};
}

}  // namespace mouseview
