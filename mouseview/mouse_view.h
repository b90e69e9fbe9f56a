// glimra's view control: the middle-button drag and the wheel steps, as plain calls on the
// host's data and functions. The hook decodes each message and hands it here; everything that
// decides lives in this file's class, which knows nothing of Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "hostmodule/host_module.h"

namespace mouseview {

using hostmodule::HostAddress;

// The messages the hook looks at, by the low 16 bits of the message number.
namespace message {
constexpr std::uint32_t kMouseMove = 0x0200;
constexpr std::uint32_t kMiddleButtonDown = 0x0207;
constexpr std::uint32_t kMiddleButtonUp = 0x0208;
constexpr std::uint32_t kMouseWheel = 0x020A;
constexpr std::uint32_t kMouseLeave = 0x02A3;
}  // namespace message

// The host's view events; the handler is registered for their class.
constexpr std::uint32_t kViewEventClass = 16;
constexpr std::uint32_t kViewRecordEvent = 352;  // data: a view record, may be 0
constexpr std::uint32_t kDragEndEvent = 353;

// Directions of panView and tiltView, in degrees.
namespace direction {
constexpr std::uint32_t kUp = 0;
constexpr std::uint32_t kRight = 90;
constexpr std::uint32_t kDown = 180;
constexpr std::uint32_t kLeft = 270;
}  // namespace direction

// Limits of the values the wheel changes.
constexpr std::int32_t kAdjustLimit = 16384;
constexpr std::int32_t kMaxDepth = 1853;
constexpr std::int32_t kMaxAuxLevel = 2560;
constexpr std::int32_t kAuxLevelStep = 32;
constexpr std::int32_t kMinViewScale = 20;
constexpr std::int32_t kMaxViewScale = 32767;
constexpr std::uint16_t kTiltForwardMaxPitch = 5461;
constexpr std::uint16_t kTiltBackwardMinPitch = 65536 - 5461;
constexpr std::uint8_t kScaleChangedMark = 2;

// What the view control needs of the host: its data, reached by 32-bit addresses, and the
// host functions it calls. The module implements it on the imported interfaces; tests fake it.
class ViewHost {
 public:
  virtual ~ViewHost() = default;
  virtual HostAddress module2Interface() const = 0;  // 0 when the host gave none
  // False, with nothing moved, when the range is not readable (writable) host memory.
  virtual bool readHost(HostAddress address, void* out, std::size_t size) const = 0;
  virtual bool writeHost(HostAddress address, const void* data, std::size_t size) = 0;
  virtual std::uint16_t getStepScale() = 0;
  virtual void panView(HostAddress viewWindow, std::uint32_t degrees) = 0;
  virtual void tiltView(HostAddress viewWindow, std::uint32_t degrees) = 0;
  virtual std::uint16_t getViewScale() = 0;
  virtual void setViewScale(std::uint16_t scale) = 0;
};

struct Point {
  std::int32_t x;
  std::int32_t y;
  friend bool operator==(const Point&, const Point&) = default;
};

// Windows' MulDiv: a × b / c with a 64-bit product, rounded half away from zero; -1 when c is 0
// or the result does not fit 32 bits.
std::int32_t mulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// True for the message whose handling starts with a request for a leave notice.
inline bool wantsLeaveNotice(std::uint32_t messageNumber) {
  return (messageNumber & 0xFFFF) == message::kMiddleButtonDown;
}

class MouseView {
 public:
  explicit MouseView(ViewHost& host) : host_(host) {}

  // One message of the host thread as the hook sees it.
  void handleMessage(std::uint32_t messageNumber, std::uint32_t wParam, std::uint32_t lParam);

  void setDragging(bool on);
  void dragStep(Point p);
  void viewEventHandler(std::uint32_t event, HostAddress data);
  void wheelStep(std::uint32_t wParam);
  std::int32_t stepUnit(std::int32_t d);

  bool isDragging() const { return isDragging_ == 1; }
  Point lastPoint() const { return lastPoint_; }
  void reset();

 private:
  struct ActiveView {
    HostAddress window;
    HostAddress record;
    std::uint32_t kind;
  };

  // A field that cannot be read counts as 0: an address read so leads nowhere.
  template <typename T>
  T load(HostAddress record, std::size_t offset) const {
    T value;
    if (!host_.readHost(record + static_cast<HostAddress>(offset), &value, sizeof value)) {
      return T{};
    }
    return value;
  }
  template <typename T>
  void store(HostAddress record, std::size_t offset, T value) {
    host_.writeHost(record + static_cast<HostAddress>(offset), &value, sizeof value);
  }

  HostAddress activeViewWindow() const;
  std::optional<ActiveView> activeView() const;
  void adjustStep(HostAddress record, std::size_t field, bool forward, std::int32_t notches);
  void depthStep(HostAddress record, bool forward, std::int32_t notches);
  void tiltStep(const ActiveView& view, bool forward);
  void auxStep(bool forward, std::int32_t notches);
  void viewScaleStep(bool forward, std::int32_t notches);

  ViewHost& host_;
  std::uint32_t isDragging_ = 0;
  Point lastPoint_{-1, -1};
};

}  // namespace mouseview
