// tesselnet beside the demo flight, started from the host folder as a pilot starts it, and the
// picture of its live map. A browser is a program outside Wine, so the picture is asked for
// through the report folder: the flight writes the page's address into "live-map.request", and
// whoever watches the folder (./run, or the browser test) answers with "live-map.png", or with
// "live-map.failed" holding one line that says why.
#pragma once

#include <windows.h>

#include <string>

#include "driver/program_driver_win.h"
#include "simhost/child_process_win.h"

namespace demo {

inline constexpr const char* kLiveMapRequestFile = "live-map.request";
inline constexpr const char* kLiveMapPictureFile = "live-map.png";
inline constexpr const char* kLiveMapFailedFile = "live-map.failed";

// tesselnet.exe, copied from beside this program into the host folder and started there with
// --listen `listen`; its console output goes to "tesselnet.log" in that folder. It is stopped
// when this ends, and with this program when that ends first.
class Tesselnet {
 public:
  Tesselnet(const program_driver::ProgramFolder& folder, const std::string& listen);
  ~Tesselnet();
  Tesselnet(const Tesselnet&) = delete;
  Tesselnet& operator=(const Tesselnet&) = delete;

  // False when it did not say where its live map is; `problem` says why.
  bool started() const { return !url_.empty(); }
  const std::string& problem() const { return problem_; }
  // The live map's address as tesselnet printed it, with its token.
  const std::string& url() const { return url_; }

 private:
  HANDLE job_ = nullptr;
  simhost::ChildProcess process_;
  std::string url_;
  std::string problem_;
};

class LiveMapPicture {
 public:
  enum class Answer { None, Taken, Failed };

  // Clears the answers of an earlier run from the folder.
  LiveMapPicture(std::string reportFolder, DWORD limitMs);
  void request(const std::string& url);
  bool requested() const { return requested_; }
  // The answer so far; `problem` is set when it failed or the time is up.
  Answer poll();
  // Waits for an answer until the time since the request is up.
  Answer wait();
  const std::string& problem() const { return problem_; }

 private:
  std::string file(const char* name) const { return reportFolder_ + "\\" + name; }

  std::string reportFolder_;
  DWORD limitMs_;
  bool requested_ = false;
  DWORD requestedAt_ = 0;
  Answer answer_ = Answer::None;
  std::string problem_;
};

}  // namespace demo
