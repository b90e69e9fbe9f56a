// Host activation: bring the running host to the front, or start it, and let the connect
// probe take over.
#include "director/camera_director.h"

namespace director {

void CameraDirector::startViews() {
  // Pressed again while a view runs: the sequence starts over from the activation, so that
  // the probe never finds a view timer still running beside the one it starts.
  for (TimerId timer :
       {TimerId::Timer1, TimerId::Timer2, TimerId::Timer3, TimerId::Timer4, TimerId::Timer5}) {
    ports_.timers.disable(timer);
  }
  ports_.timers.enable(TimerId::Timer6);
  reinitView = 1;
  viewsStarted = true;
}

void CameraDirector::activateHost() {
  Timers& timers = ports_.timers;
  HostWindows& host = ports_.host;
  timers.disable(TimerId::Timer6);
  const std::string title = host.findHostWindow();
  if (!title.empty()) {
    host.restoreHostWindow(title);
    timers.enable(TimerId::Timer5);
    host.sendKeystroke('p');
    return;
  }
  host.launchHost();
  hostLaunched = true;
  timers.enable(TimerId::Timer5);
}

}  // namespace director
