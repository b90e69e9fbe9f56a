/*
 * Runs the map server as a child process and gets a picture of its page through files in the
 * report folder. The Tesselnet constructor copies the program, starts it with its output in a log,
 * and reads that log until the address appears; failures end up in `problem_` with `url_` empty.
 * LiveMapPicture then passes an address on: construct it first, since that clears old files, then
 * call request(), then poll() or wait(). The first answer found is kept.
 */
#include "demo/live_map_win.h"

#include <fstream>
#include <utility>

namespace demo {
namespace {

constexpr DWORD kStartLimitMs = 30000;
constexpr const char* kAddressLine = "tesselnet: live map at ";

bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The address after "tesselnet: live map at " up to the line's end, or nothing.
std::string addressIn(const std::string& output) {
  const std::size_t at = output.find(kAddressLine);
  if (at == std::string::npos) return "";
  const std::size_t begin = at + std::char_traits<char>::length(kAddressLine);
  const std::size_t end = output.find_first_of("\r\n", begin);
  if (end == std::string::npos) return "";  // the line is still being written
  return output.substr(begin, end - begin);
}

}  // namespace

Tesselnet::Tesselnet(const program_driver::ProgramFolder& folder, const std::string& listen) {
  const std::string program = folder.file("tesselnet.exe");
  // FALSE lets the copy replace one left by an earlier run.
  if (!CopyFileA(program_driver::besideThisProgram("tesselnet.exe").c_str(), program.c_str(),
                 FALSE)) {
    problem_ = "tesselnet.exe could not be copied into the host folder (error " +
               std::to_string(GetLastError()) + ")";
    return;
  }
  const std::string logPath = folder.file("tesselnet.log");
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  // The handle is inheritable so that the child can write to it, and read sharing lets the log be
  // read meanwhile. CREATE_ALWAYS empties an old log, whose address would otherwise be taken for
  // the new one.
  HANDLE log = CreateFileA(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) {
    problem_ = "tesselnet.log could not be made (error " + std::to_string(GetLastError()) + ")";
    return;
  }
  // Whatever happens to this program, tesselnet does not outlive it.
  job_ = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  // Windows closes `job_` when this process ends, even by a crash, and closing the job's last
  // handle kills what is in it. The handle is not inheritable, so the child cannot keep the job
  // open.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job_ != nullptr) {
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  const std::string error = process_.start("\"" + program + "\" --listen " + listen,
                                           {.folder = folder.path(),
                                            .input = GetStdHandle(STD_INPUT_HANDLE),
                                            .output = log,
                                            .error = log});
  CloseHandle(log);
  if (!error.empty()) {
    problem_ = "tesselnet.exe could not be started (" + error + ")";
    return;
  }
  if (job_ != nullptr) AssignProcessToJobObject(job_, process_.handle());

  const bool said = program_driver::waitFor(
      [&] {
        url_ = addressIn(program_driver::fileContent(logPath));
        return !url_.empty() || process_.ended();
      },
      kStartLimitMs);
  // The address decides, not `said`: a child that printed it and then ended still counts as
  // started. Past this line, `said` can only mean that the child ended.
  if (!url_.empty()) return;
  const DWORD code = process_.exitCode();
  problem_ = said ? "tesselnet ended at start with exit code " + std::to_string(code)
                  : "tesselnet did not say where its live map is within " +
                        std::to_string(kStartLimitMs / 1000) + " s";
  const std::string output = program_driver::fileContent(logPath);
  if (!output.empty()) problem_ += "; it wrote: " + output.substr(0, output.find_first_of("\r\n"));
}

Tesselnet::~Tesselnet() {
  // A console program without a console of its own has no window to close.
  process_.stop(0, 10000);
  if (job_ != nullptr) CloseHandle(job_);
}

LiveMapPicture::LiveMapPicture(std::string reportFolder, DWORD limitMs)
    : reportFolder_(std::move(reportFolder)), limitMs_(limitMs) {
  for (const char* name : {kLiveMapRequestFile, kLiveMapPictureFile, kLiveMapFailedFile}) {
    // The old request goes too, so that a watcher does not answer it. An old picture left here
    // would make poll() report Taken at once.
    DeleteFileA(file(name).c_str());
  }
}

void LiveMapPicture::request(const std::string& url) {
  // Written under another name and renamed: the watcher never reads half an address.
  const std::string writing = file(kLiveMapRequestFile) + ".part";
  {
    // The inner scope closes the stream before the rename, so the whole address is written out and
    // the file is no longer open.
    std::ofstream out(writing, std::ios::binary);
    out << url << "\n";
  }
  MoveFileExA(writing.c_str(), file(kLiveMapRequestFile).c_str(), MOVEFILE_REPLACE_EXISTING);
  requested_ = true;
  // GetTickCount wraps to 0 after about 49.7 days. The unsigned subtraction in poll() still gives
  // the right time: from 0xFFFFFF00 to 0x100 is 512 ms.
  requestedAt_ = GetTickCount();
}

LiveMapPicture::Answer LiveMapPicture::poll() {
  if (!requested_ || answer_ != Answer::None) return answer_;
  if (exists(file(kLiveMapPictureFile))) {
    // Checked before the failure file and the time limit, so a picture that arrives late still
    // counts if no earlier poll gave up.
    answer_ = Answer::Taken;
  } else if (exists(file(kLiveMapFailedFile))) {
    answer_ = Answer::Failed;
    std::string reason = program_driver::fileContent(file(kLiveMapFailedFile));
    reason = reason.substr(0, reason.find_first_of("\r\n"));
    problem_ = "the live map's picture could not be taken: " +
               (reason.empty() ? std::string("no reason given") : reason);
  } else if (GetTickCount() - requestedAt_ > limitMs_) {
    answer_ = Answer::Failed;
    problem_ = "the live map's picture was asked for but not taken within " +
               std::to_string(limitMs_ / 1000) + " s (nothing answered " + kLiveMapRequestFile +
               ")";
  }
  return answer_;
}

LiveMapPicture::Answer LiveMapPicture::wait() {
  if (!requested_) return answer_;
  // The extra second lets poll() reach its own limit first and set `problem_`; with equal limits
  // the wait could end with the answer still None.
  program_driver::waitFor([&] { return poll() != Answer::None; }, limitMs_ + 1000);
  return answer_;
}

}  // namespace demo
