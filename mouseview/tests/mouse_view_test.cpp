/*
 * Exercises MouseView and mulDiv without Windows. A fake host keeps its records in a byte vector
 * and logs the host functions called on it, so a test prepares memory, sends input and compares
 * the log and the changed fields. The active view is found along a chain of addresses, from module
 * 2 through the view window to the view record, and some tests cut that chain. Each test gets a
 * new host and view, but the rows of a table share them, so loops set again what they depend on.
 */
#include "mouseview/mouse_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace mouseview {
namespace {

namespace mod2 = hostmodule::module2;
namespace vw = hostmodule::viewWindowRecord;
namespace vr = hostmodule::viewRecord;
namespace aux = hostmodule::auxViewRecord;

// Host memory is one arena at a fixed 32-bit base holding module 2's interface, one view
// window with its view record and the auxiliary view. Host calls are logged as text.
class FakeHost : public ViewHost {
 public:
  static constexpr HostAddress kBase = 0x00100000;
  static constexpr HostAddress kModule2 = kBase;
  static constexpr HostAddress kWindow = kBase + 0x2000;
  static constexpr HostAddress kView = kBase + 0x2100;
  static constexpr HostAddress kAuxView = kBase + 0x2300;
  static constexpr HostAddress kOtherView = kBase + 0x2400;  // an event's view record
  static constexpr HostAddress kOtherWindow = kBase + 0x2500;
  // A page the probe rejects, as a stale record address would lie in.
  static constexpr HostAddress kUnreadable = 0x00300000;

  // Zeroed memory means no active or auxiliary view until a test links one, since address 0 leads
  // nowhere.
  FakeHost() : memory_(0x2600, 0) {}

  HostAddress module2Interface() const override { return module2_; }
  // The unreadable page is tested before at(), because it lies outside the arena and at() would
  // record a test failure for it.
  bool readHost(HostAddress address, void* out, std::size_t size) const override {
    if (unreadable(address)) return false;
    std::memcpy(out, at(address, size), size);
    return true;
  }
  bool writeHost(HostAddress address, const void* data, std::size_t size) override {
    if (unreadable(address)) return false;
    std::memcpy(at(address, size), data, size);
    return true;
  }
  std::uint16_t getStepScale() override {
    calls.push_back("getStepScale");
    return stepScale;
  }
  void panView(HostAddress window, std::uint32_t degrees) override {
    calls.push_back("pan " + std::to_string(degrees) + windowSuffix(window));
    // A pan that makes another view the active one, as the host may.
    if (activeAfterPan) {
      // The switch happens inside the pan, so MouseView meets a different active window at the
      // second axis. It works for one pan only.
      set<HostAddress>(kModule2 + mod2::kActiveViewWindow, *activeAfterPan);
      activeAfterPan.reset();
    }
  }
  void tiltView(HostAddress window, std::uint32_t degrees) override {
    calls.push_back("tilt " + std::to_string(degrees) + windowSuffix(window));
  }
  std::uint16_t getViewScale() override {
    calls.push_back("getViewScale");
    return viewScale;
  }
  void setViewScale(std::uint16_t scale) override {
    calls.push_back("setViewScale " + std::to_string(scale));
  }

  template <typename T>
  T get(HostAddress address) const {
    T value;
    readHost(address, &value, sizeof value);
    return value;
  }
  template <typename T>
  void set(HostAddress address, T value) {
    writeHost(address, &value, sizeof value);
  }

  // An active view of `kind`: module 2 -> view window -> view record.
  void activate(std::uint32_t kind) {
    // Writing both addresses again also repairs a chain that a test has cut. Adjustments, depth
    // and pitch keep their values.
    set<HostAddress>(kModule2 + mod2::kActiveViewWindow, kWindow);
    set<HostAddress>(kWindow + vw::kViewRecord, kView);
    set<std::uint32_t>(kView + vr::kViewKind, kind);
  }
  void setAuxView(std::uint32_t kind) {
    set<HostAddress>(kModule2 + mod2::kAuxView, kAuxView);
    set<std::uint32_t>(kAuxView + aux::kAuxKind, kind);
  }
  void dropModule2() { module2_ = 0; }

  std::vector<std::string> calls;
  std::optional<HostAddress> activeAfterPan;  // the active view window after the next pan
  std::uint16_t stepScale = 32767;            // a change of 60 per notch
  std::uint16_t viewScale = 1000;

 private:
  static bool unreadable(HostAddress address) {
    return address >= kUnreadable && address < kUnreadable + 0x1000;
  }
  const std::uint8_t* at(HostAddress address, std::size_t size) const {
    // An access outside the arena is reported as a nonfatal failure and then goes on in scratch_,
    // so it must not exceed the 8 bytes there.
    if (address < kBase || address + size > kBase + memory_.size()) {
      ADD_FAILURE() << "host access outside the host's records at 0x" << std::hex << address;
      return scratch_;
    }
    return memory_.data() + (address - kBase);
  }
  std::uint8_t* at(HostAddress address, std::size_t size) {
    return const_cast<std::uint8_t*>(std::as_const(*this).at(address, size));
  }
  static std::string windowSuffix(HostAddress window) {
    return window == kWindow ? "" : " on another window";
  }

  HostAddress module2_ = kModule2;
  std::vector<std::uint8_t> memory_;
  mutable std::uint8_t scratch_[8] = {};
};

using Calls = std::vector<std::string>;

// The conversion to unsigned comes first so that a negative delta shifts in a defined way: Ctrl
// with -120 gives 0xFF880008. The delta must fit 16 signed bits.
std::uint32_t wheel(std::uint32_t keyFlags, std::int32_t delta) {
  return (static_cast<std::uint32_t>(delta) << 16) | keyFlags;
}
// x is masked because the sign bits of a negative value would otherwise spill into the half that
// holds y: (-5, 260) becomes 0x0104FFFB.
std::uint32_t pointParam(std::int32_t x, std::int32_t y) {
  return (static_cast<std::uint32_t>(y) << 16) | (static_cast<std::uint32_t>(x) & 0xFFFF);
}

class MouseViewTest : public ::testing::Test {
 protected:
  void message(std::uint32_t number, std::uint32_t wParam = 0, std::uint32_t lParam = 0) {
    view.handleMessage(number, wParam, lParam);
  }
  // wParam is 0, so no button is reported as held: a move pans because a drag is on, not because
  // of key flags.
  void move(std::int32_t x, std::int32_t y) { message(message::kMouseMove, 0, pointParam(x, y)); }

  // Declared before view, which keeps a reference to it and so must be built later.
  FakeHost host;
  MouseView view{host};
};

// ---- Drag ----

TEST_F(MouseViewTest, DragPansOncePerAxisAfterTheFirstMove) {
  host.activate(2);
  message(message::kMiddleButtonDown);
  ASSERT_TRUE(view.isDragging());
  move(100, 100);
  EXPECT_EQ(host.calls, Calls{}) << "the first move only sets the starting point";
  struct Step {
    std::int32_t x, y;
    Calls calls;
    std::optional<HostAddress> activeAfterFirstPan = std::nullopt;
  };
  // Each row is measured from where the row before it ended. Growing x gives 90 and shrinking x
  // 270, then growing y gives 180 and shrinking y 0. kOtherWindow has no view record, yet it is
  // panned: for the second axis a nonzero window address is enough.
  const Step steps[] = {
      {101, 100, {"pan 90"}},             // one pixel is enough
      {400, 300, {"pan 90", "pan 180"}},  // a long diagonal move still gives one call per axis
      {400, 300, {}},
      {399, 299, {"pan 270", "pan 0"}},
      {399, 250, {"pan 0"}},
      {-5, 260, {"pan 270", "pan 180"}},  // coordinates are signed 16-bit
      // The first pan switches the active view: the second axis pans the new one.
      {5, 270, {"pan 90", "pan 180 on another window"}, FakeHost::kOtherWindow},
      // The view vanished in between: the second axis is skipped.
      {0, 250, {"pan 270"}, HostAddress{0}},
  };
  for (const Step& step : steps) {
    // Makes kWindow active again after a row that switched away; the drag itself goes on.
    host.activate(2);
    host.activeAfterPan = step.activeAfterFirstPan;
    host.calls.clear();
    move(step.x, step.y);
    EXPECT_EQ(host.calls, step.calls) << "move to " << step.x << "," << step.y;
  }
  // The last row skipped its second pan, but its y of 250 was stored all the same.
  EXPECT_EQ(view.lastPoint(), (Point{0, 250}));
}

TEST_F(MouseViewTest, EachEndOfADragStopsThePanning) {
  const std::uint32_t ends[] = {message::kMiddleButtonUp, message::kMouseLeave};
  for (std::uint32_t end : ends) {
    host.activate(2);
    message(message::kMiddleButtonDown);
    // Gives the drag a starting point; without one the move to (50, 50) would pan nothing even
    // with the drag still on.
    move(10, 10);
    message(end);
    EXPECT_FALSE(view.isDragging()) << std::hex << end;
    host.calls.clear();
    move(50, 50);
    EXPECT_EQ(host.calls, Calls{})
        << "a move after the end of the drag, message " << std::hex << end;
  }
}

TEST_F(MouseViewTest, ViewsOfKindOneAndThreeAreNotDragged) {
  for (std::uint32_t kind : {1u, 3u}) {
    host.activate(kind);
    message(message::kMiddleButtonDown);
    EXPECT_FALSE(view.isDragging()) << "kind " << kind;
    // A drag begun in another view does nothing here and is ended by the next press.
    host.activate(2);
    message(message::kMiddleButtonDown);
    move(1, 1);
    host.activate(kind);
    move(9, 9);
    EXPECT_EQ(host.calls, Calls{}) << "kind " << kind;
    EXPECT_TRUE(view.isDragging());
    // The ignored move left the flag set. A press sets it by the kind of the view active now, so
    // here it clears the running drag.
    message(message::kMiddleButtonDown);
    EXPECT_FALSE(view.isDragging()) << "kind " << kind;
  }
}

TEST_F(MouseViewTest, WithoutAnActiveViewADragNeitherStartsNorEnds) {
  message(message::kMiddleButtonDown);  // no view window at all
  EXPECT_FALSE(view.isDragging());

  host.activate(2);
  message(message::kMiddleButtonDown);
  move(10, 10);
  host.set<HostAddress>(FakeHost::kWindow + vw::kViewRecord, 0);  // window without a view
  message(message::kMiddleButtonUp);
  move(20, 20);
  EXPECT_TRUE(view.isDragging()) << "the release came while there was no active view";
  EXPECT_EQ(host.calls, Calls{});

  // Once a view exists again, moves pan it, button held or not.
  host.activate(2);
  // (30, 5) lies right of and above both (10, 10) and (20, 20), so these pans are expected
  // whichever of the two the drag is measured from.
  move(30, 5);
  EXPECT_EQ(host.calls, (Calls{"pan 90", "pan 0"}));

  host.calls.clear();
  host.dropModule2();
  message(message::kMiddleButtonUp);
  move(40, 40);
  EXPECT_TRUE(view.isDragging());
  EXPECT_EQ(host.calls, Calls{});
}

TEST_F(MouseViewTest, MessagesAreToldApartByTheirLowSixteenBits) {
  host.activate(2);
  message(0x00010000 | message::kMiddleButtonDown);
  EXPECT_TRUE(view.isDragging());
  message(0x00020000 | message::kMiddleButtonUp);
  EXPECT_FALSE(view.isDragging());
  EXPECT_TRUE(wantsLeaveNotice(0x00010000 | message::kMiddleButtonDown));
  EXPECT_FALSE(wantsLeaveNotice(message::kMiddleButtonUp));
  EXPECT_FALSE(wantsLeaveNotice(message::kMouseMove));
}

TEST_F(MouseViewTest, ViewEventsEndADrag) {
  struct Case {
    std::uint32_t event;
    HostAddress data;
    std::uint32_t dataKind;
    bool stillDragging;
  };
  // The active view stays at kind 2, so the kind in the event's own record decides: 1 and 3 end
  // the drag, 2 and 4 do not. Address 0 names no view and changes nothing, as do the neighbouring
  // events 351 and 354.
  const Case cases[] = {
      {kDragEndEvent, 0, 0, false},
      {kViewRecordEvent, FakeHost::kOtherView, 1, false},
      {kViewRecordEvent, FakeHost::kOtherView, 3, false},
      {kViewRecordEvent, FakeHost::kOtherView, 2, true},
      {kViewRecordEvent, FakeHost::kOtherView, 4, true},
      {kViewRecordEvent, 0, 0, true},
      {354, FakeHost::kOtherView, 1, true},
      {351, 0, 0, true},
  };
  for (const Case& c : cases) {
    host.activate(2);
    message(message::kMiddleButtonDown);
    host.set<std::uint32_t>(FakeHost::kOtherView + vr::kViewKind, c.dataKind);
    view.viewEventHandler(c.event, c.data);
    EXPECT_EQ(view.isDragging(), c.stillDragging)
        << "event " << c.event << " data kind " << c.dataKind;
  }
  // An end that comes without an active view does not take effect.
  host.set<HostAddress>(FakeHost::kModule2 + mod2::kActiveViewWindow, 0);
  // Relies on the table's last row leaving the drag on.
  view.viewEventHandler(kDragEndEvent, 0);
  EXPECT_TRUE(view.isDragging());
}

// ---- Wheel ----

constexpr std::uint32_t kPlain = 0, kShift = 4, kCtrl = 8, kCtrlShift = 12, kCtrlShiftLeft = 13;

// The active view starts with adjustments of 1000, a depth of 100 and a fraction, pitch 0;
// each case lists the host calls made and the values after the message.
constexpr std::uint32_t kDepth = (100u << 8) | 0x5A;
TEST_F(MouseViewTest, WheelStepByGroupAndViewKind) {
  struct Case {
    std::uint32_t keys;
    std::int32_t delta;
    std::uint32_t kind;
    Calls calls;
    std::int16_t x, y, z;
    std::uint32_t depth;
  };
  const Calls scale = {"getStepScale"};
  constexpr std::uint32_t d = kDepth;
  // Notches are delta / 120 cut toward zero, each worth 60 here, so -240 takes 1000 to 880. A
  // delta of 60 makes no notch: the adjustment stays, though the step scale is still fetched, and
  // the depth loses its fraction (0x645A to 0x6400). Pans and tilts go by the sign alone, so 60
  // and -240 each cause just one. The key flags are compared as a whole: with the left button
  // added, Ctrl or Ctrl+Shift counts as plain.
  const Case cases[] = {
      // plain: kind 2 moves Z, kind 4 the depth, other kinds nothing
      {kPlain, 120, 2, scale, 1000, 1000, 1060, d},
      {kPlain, -240, 2, scale, 1000, 1000, 880, d},
      {kPlain, 60, 2, scale, 1000, 1000, 1000, d},
      {kPlain, -60, 2, scale, 1000, 1000, 1000, d},
      {kPlain, 120, 4, {}, 1000, 1000, 1000, 101u << 8},
      {kPlain, -240, 4, {}, 1000, 1000, 1000, 98u << 8},
      {kPlain, 60, 4, {}, 1000, 1000, 1000, 100u << 8},
      {kPlain, 120, 1, {}, 1000, 1000, 1000, d},
      {kPlain, -120, 3, {}, 1000, 1000, 1000, d},
      {kPlain, 240, 5, {}, 1000, 1000, 1000, d},
      {kPlain, 0, 2, {}, 1000, 1000, 1000, d},
      {kCtrlShiftLeft, 120, 2, scale, 1000, 1000, 1060, d},
      {kCtrlShiftLeft, -120, 4, {}, 1000, 1000, 1000, 99u << 8},
      {kCtrl | 1, 120, 3, {}, 1000, 1000, 1000, d},
      // Ctrl: kind 2 moves X, kind 1 nothing, other kinds pan sideways once per message
      {kCtrl, 120, 2, scale, 1060, 1000, 1000, d},
      {kCtrl, -240, 2, scale, 880, 1000, 1000, d},
      {kCtrl, 60, 2, scale, 1000, 1000, 1000, d},
      {kCtrl, 120, 1, {}, 1000, 1000, 1000, d},
      {kCtrl, -120, 1, {}, 1000, 1000, 1000, d},
      {kCtrl, 120, 3, {"pan 90"}, 1000, 1000, 1000, d},
      {kCtrl, -240, 4, {"pan 270"}, 1000, 1000, 1000, d},
      {kCtrl, 60, 4, {"pan 90"}, 1000, 1000, 1000, d},
      {kCtrl, -60, 5, {"pan 270"}, 1000, 1000, 1000, d},
      {kCtrl, 0, 4, {}, 1000, 1000, 1000, d},
      // Shift: kind 2 moves Y, kind 1 tilts within the pitch limits, other kinds pan up/down
      {kShift, 120, 2, scale, 1000, 1060, 1000, d},
      {kShift, -240, 2, scale, 1000, 880, 1000, d},
      {kShift, 120, 1, {"tilt 180"}, 1000, 1000, 1000, d},
      {kShift, 60, 1, {"tilt 180"}, 1000, 1000, 1000, d},
      {kShift, -120, 1, {}, 1000, 1000, 1000, d},
      {kShift, 240, 3, {"pan 180"}, 1000, 1000, 1000, d},
      {kShift, -120, 4, {"pan 0"}, 1000, 1000, 1000, d},
      {kShift, -60, 5, {"pan 0"}, 1000, 1000, 1000, d},
      // Ctrl+Shift acts on the auxiliary view only (none here)
      {kCtrlShift, 120, 2, {}, 1000, 1000, 1000, d},
      {kCtrlShift, -120, 4, {}, 1000, 1000, 1000, d},
  };
  for (const Case& c : cases) {
    host.activate(c.kind);
    for (std::size_t field : {vr::kAdjustX, vr::kAdjustY, vr::kAdjustZ}) {
      host.set<std::int16_t>(FakeHost::kView + field, 1000);
    }
    host.set<std::uint32_t>(FakeHost::kView + vr::kViewDepth, kDepth);
    // At pitch 0 a forward step may tilt, being within 5461, but a backward one needs at least
    // 60075. Hence no call for Shift with -120 and kind 1.
    host.set<std::uint16_t>(FakeHost::kView + vr::kViewPitch, 0);
    host.calls.clear();
    view.wheelStep(wheel(c.keys, c.delta));
    const std::string where = "keys " + std::to_string(c.keys) + " delta " +
                              std::to_string(c.delta) + " kind " + std::to_string(c.kind);
    EXPECT_EQ(host.calls, c.calls) << where;
    EXPECT_EQ(host.get<std::int16_t>(FakeHost::kView + vr::kAdjustX), c.x) << where;
    EXPECT_EQ(host.get<std::int16_t>(FakeHost::kView + vr::kAdjustY), c.y) << where;
    EXPECT_EQ(host.get<std::int16_t>(FakeHost::kView + vr::kAdjustZ), c.z) << where;
    EXPECT_EQ(host.get<std::uint32_t>(FakeHost::kView + vr::kViewDepth), c.depth) << where;
  }
}

TEST_F(MouseViewTest, AnActiveViewWindowOnAnUnreadablePageLeadsNowhere) {
  host.activate(2);
  // Module 2 is readable and yields a nonzero window address; the next read, of the window's view
  // record, fails. That counts as address 0 and so as no active view.
  host.set<HostAddress>(FakeHost::kModule2 + mod2::kActiveViewWindow, FakeHost::kUnreadable);
  message(message::kMiddleButtonDown);
  move(10, 10);
  move(30, 40);
  for (std::uint32_t keys : {kPlain, kCtrl, kShift}) view.wheelStep(wheel(keys, 120));
  EXPECT_FALSE(view.isDragging());
  EXPECT_EQ(host.calls, Calls{});
}

TEST_F(MouseViewTest, WheelWithoutAnActiveViewOnlyReachesTheAuxiliaryView) {
  // No view is activated, so the active window address stays 0. Kind 5 has its level moved; kind
  // 3, used further down, changes the view scale.
  host.setAuxView(5);
  host.set<std::int16_t>(FakeHost::kAuxView + aux::kAuxLevel, 100);
  for (std::uint32_t keys : {kPlain, kCtrl, kShift}) view.wheelStep(wheel(keys, 120));
  EXPECT_EQ(host.calls, Calls{});
  view.wheelStep(wheel(kCtrlShift, 120));
  EXPECT_EQ(host.get<std::int16_t>(FakeHost::kAuxView + aux::kAuxLevel), 132);
}

TEST_F(MouseViewTest, StepUnitFollowsTheHostsStepScale) {
  struct Case {
    std::uint16_t stepScale;
    std::int32_t unit;  // for d = +2; d = -2 gives the negative
  };
  // The unit for 2 is 60 × step scale / 32767, rounded, and a result of 0 is replaced by the step
  // itself. So the unit is larger just below the threshold, 2 at 273, than just above it, 1 at
  // 274.
  const Case cases[] = {
      {0, 2},        // rounds to 0: the bare step
      {273, 2},      // 60 × 273 / 32767 = 0.4998: still 0
      {274, 1},      // 0.5017 rounds to 1
      {1000, 2},     // 1.83
      {16384, 30},   // 30.0009
      {32767, 60},   // 60 exactly
      {49151, 90},   // 90.0009
      {65535, 120},  // the largest step scale
  };
  for (const Case& c : cases) {
    host.stepScale = c.stepScale;
    EXPECT_EQ(view.stepUnit(2), c.unit) << "step scale " << c.stepScale;
    EXPECT_EQ(view.stepUnit(-2), -c.unit) << "step scale " << c.stepScale;
  }
}

TEST(MulDiv, RoundsHalvesAwayFromZero) {
  struct Case {
    std::int32_t a, b, c, result;
  };
  // 7 / -2 is -3.5 and becomes -4: rounding follows the sign of the exact result. 0x7FFFFFFF × 2
  // needs the 64-bit product; divided by 2 it fits again, divided by 1 it gives -1. That -1 can
  // also be a true result, as in the second row, so the value alone does not show an error.
  const Case cases[] = {
      {1, 1, 2, 1},
      {-1, 1, 2, -1},
      {1, -1, 2, -1},
      {3, 1, 2, 2},
      {5, 1, 3, 2},
      {4, 1, 3, 1},
      {-4, 1, 3, -1},
      {-5, 1, 3, -2},
      {7, 1, -2, -4},
      {-7, 1, -2, 4},
      {2, 1966050, 32767, 120},
      {1, 1, 0, -1},
      {0x7FFFFFFF, 2, 1, -1},
      {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.result) << c.a << " * " << c.b << " / " << c.c;
  }
}

TEST_F(MouseViewTest, AdjustmentsAreClampedAtSixteenThousand) {
  struct Case {
    std::uint16_t stepScale;
    std::int16_t before;
    std::int32_t delta;
    std::int16_t after;
  };
  // A notch is 60 at step scale 32767 and 120 at 65535. 16324 + 60 lands exactly on the limit,
  // 16323 + 60 one short of it. With 273 notches the sum is 16384 + 32760 = 49144, more than the
  // 16-bit field holds, so the clamp has to come before the value is narrowed.
  const Case cases[] = {
      {32767, 16380, 120, 16384},      {32767, 16384, 120, 16384}, {32767, -16380, -120, -16384},
      {32767, 16324, 120, 16384},      {32767, 16323, 120, 16383}, {65535, 16000, 480, 16384},
      {32767, 20000, 60, 16384},     // no notch: a value beyond the limit is still clamped
      {65535, 16384, 32760, 16384},  // 273 notches of 120: stays at the limit
      {65535, -16384, -32760, -16384},
  };
  for (const Case& c : cases) {
    host.activate(2);
    host.stepScale = c.stepScale;
    host.set<std::int16_t>(FakeHost::kView + vr::kAdjustZ, c.before);
    view.wheelStep(wheel(kPlain, c.delta));
    EXPECT_EQ(host.get<std::int16_t>(FakeHost::kView + vr::kAdjustZ), c.after)
        << c.before << " with delta " << c.delta;
  }
}

TEST_F(MouseViewTest, DepthKeepsItsWholePartInRangeAndDropsTheFraction) {
  struct Case {
    std::uint32_t before;
    std::int32_t delta;
    std::uint32_t after;
  };
  // The whole part sits above the low 8 bits. 1 minus 2 notches is -1, which must end at 0 and not
  // wrap. The last row starts at 16777215: clamping before the step would give 1852.
  const Case cases[] = {
      {(0u << 8) | 0x80, -120, 0},
      {(1u << 8) | 0x01, -240, 0},
      {(1853u << 8) | 0xFF, 120, 1853u << 8},
      {(1852u << 8), 240, 1853u << 8},
      {(1853u << 8) | 0x10, -120, 1852u << 8},
      {(7u << 8) | 0x33, 60, 7u << 8},
      {0xFFFFFFFF, -120, 1853u << 8},  // far beyond the range: clamped after the step
  };
  for (const Case& c : cases) {
    host.activate(4);
    host.set<std::uint32_t>(FakeHost::kView + vr::kViewDepth, c.before);
    view.wheelStep(wheel(kPlain, c.delta));
    EXPECT_EQ(host.get<std::uint32_t>(FakeHost::kView + vr::kViewDepth), c.after)
        << std::hex << "0x" << c.before << std::dec << " with delta " << c.delta;
  }
}

TEST_F(MouseViewTest, TiltStopsAtThePitchLimits) {
  struct Case {
    std::uint16_t pitch;
    std::int32_t delta;
    Calls calls;
  };
  // Both limits are inclusive: forward works up to 5461, backward from 65536 - 5461 = 60075.
  // Forward at 65535 is refused because the pitch is compared as an unsigned number. A delta of
  // -240 still tilts once.
  const Case cases[] = {
      {0, 120, {"tilt 180"}},    {0, -120, {}},     {5461, 120, {"tilt 180"}}, {5462, 120, {}},
      {60075, -120, {"tilt 0"}}, {60074, -120, {}}, {65535, -240, {"tilt 0"}}, {65535, 120, {}},
  };
  for (const Case& c : cases) {
    host.activate(1);
    host.set<std::uint16_t>(FakeHost::kView + vr::kViewPitch, c.pitch);
    host.calls.clear();
    view.wheelStep(wheel(kShift, c.delta));
    EXPECT_EQ(host.calls, c.calls) << "pitch " << c.pitch << " delta " << c.delta;
  }
}

TEST_F(MouseViewTest, AuxiliaryLevelMovesByThirtyTwoPerNotchWithinItsRange) {
  struct Case {
    std::int16_t before;
    std::int32_t delta;
    std::int16_t after;
  };
  // -240 takes 100 down two steps of 32 to 36; 20 - 32 ends at 0 and 2550 + 32 at 2560.
  const Case cases[] =
      {
          {100, 120, 132},     {100, -240, 36},   {100, 60, 100},    {0, -120, 0},
          {20, -120, 0},       {2560, 120, 2560}, {2550, 120, 2560}, {2560, -120, 2528},
          {2560, 32760, 2560},  // 273 notches stay at the top instead of wrapping around
      };
  for (const Case& c : cases) {
    host.setAuxView(5);
    host.set<std::int16_t>(FakeHost::kAuxView + aux::kAuxLevel, c.before);
    host.calls.clear();
    view.wheelStep(wheel(kCtrlShift, c.delta));
    EXPECT_EQ(host.get<std::int16_t>(FakeHost::kAuxView + aux::kAuxLevel), c.after)
        << c.before << " with delta " << c.delta;
    EXPECT_EQ(host.calls, Calls{});
  }
}

TEST_F(MouseViewTest, ViewScaleMovesByAboutOneHundredTwentyEighth) {
  struct Case {
    std::uint16_t before;
    std::int32_t delta;
    std::uint16_t after;
  };
  // The change is notches × (scale / 128 without its fraction) + 1, subtracted when rolling
  // forward. For 1000 the division gives 7, so one notch changes it by 8 and two by 15. The extra
  // 1 is why a delta of 60, which is no full notch, still takes 1000 to 999.
  const Case cases[] = {
      {1000, 120, 992},     {1000, -120, 1008},     {1000, 240, 985}, {1000, -240, 1015},
      {1000, 60, 999},      {1000, -60, 1001},      {20, 120, 20},    {21, 120, 20},
      {32767, -120, 32767}, {32700, -120, 32767},   {0, 120, 20},  // no wrap below zero
      {32767, 32760, 20},   {32767, -32760, 32767},                // 273 notches end at the limits
      {40000, 120, 39687},  // a scale above the range is only reduced
  };
  for (const Case& c : cases) {
    host.setAuxView(3);
    host.viewScale = c.before;
    // Cleared so that the 2 checked below comes from this row.
    host.set<std::uint8_t>(FakeHost::kModule2 + mod2::kScaleChanged, 0);
    host.calls.clear();
    view.wheelStep(wheel(kCtrlShift, c.delta));
    // The fake logs the new scale without storing it. A scale that stays put, like 20, is still
    // set and marked.
    EXPECT_EQ(host.calls, (Calls{"getViewScale", "setViewScale " + std::to_string(c.after)}))
        << c.before << " with delta " << c.delta;
    EXPECT_EQ(host.get<std::uint8_t>(FakeHost::kModule2 + mod2::kScaleChanged), 2);
  }
  host.set<HostAddress>(FakeHost::kModule2 + mod2::kAuxView, 0);
  host.calls.clear();
  view.wheelStep(wheel(kCtrlShift, 120));
  EXPECT_EQ(host.calls, Calls{}) << "no auxiliary view";
}

}  // namespace
}  // namespace mouseview
