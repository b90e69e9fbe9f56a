// Where the views, the host activation and the keypad plug into the director's window events.
// The director runs them on its window thread; until they are attached, the timers that would
// run them stay off.
#pragma once

namespace director {

class ViewHooks {
 public:
  virtual ~ViewHooks() = default;
  // Timer1 to Timer5.
  virtual void viewTimerTick(int timer) = 0;
  // Timer6 while no shutdown is pending.
  virtual void activateHost() = 0;
  virtual void registerNumpadKeys() = 0;
  virtual void unregisterNumpadKeys() = 0;
};

}  // namespace director
