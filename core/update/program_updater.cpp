/*
 * Downloads, checks, writes and starts a required program version, with status texts built here.
 * UpdateProgram drives the steps in order: it first refuses when no check is configured, then
 * downloads through Download, runs the verify callback, writes the image to the path from
 * TargetPath, and starts it with the session number. A StatusScope hides the status window on
 * every return once it has been shown, and each refusal or failure is logged and answered with
 * false.
 */
#include "core/update/program_updater.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <random>

#include "core/base/temp_directory.h"
#include "core/base/version.h"
#include "core/diag/transfer_log.h"

namespace qs {
namespace {

constexpr std::string_view EXECUTABLE_MAGIC = "MZ";

// The prefix check needs at least as many bytes as the magic has; shorter data is refused.
bool StartsAsExecutable(std::string_view image) {
  return image.size() >= EXECUTABLE_MAGIC.size() &&
         image.substr(0, EXECUTABLE_MAGIC.size()) == EXECUTABLE_MAGIC;
}

// Closes the status window however the update ends.
class StatusScope {
 public:
  // Holds a reference only, so the UiPort must outlive the scope.
  explicit StatusScope(UiPort& ui) : ui_(ui) {}
  ~StatusScope() { ui_.HideStatus(); }
  StatusScope(const StatusScope&) = delete;
  StatusScope& operator=(const StatusScope&) = delete;

 private:
  UiPort& ui_;
};

}  // namespace

std::string UpdateStartedText(std::string_view required_version) {
  return "Versionsanpassung wird durchgef\xFChrt (" + std::string(PROGRAM_VERSION) + "->" +
         std::string(required_version) + ")";
}

std::string UpdateProgressText(uint64_t bytes) {
  // The kilobytes with as many fraction digits as they need.
  char number[64];
  // to_chars without a format gives the shortest exact form: 1536 bytes give "1.5" and 2048 give
  // "2".
  const auto [end, error] =
      std::to_chars(number, number + sizeof number, static_cast<double>(bytes) / 1024.0);
  const std::string kilobytes = error == std::errc() ? std::string(number, end) : "?";
  return "Versionsanpassung ... " + kilobytes + " KBytes heruntergeladen.";
}

std::string UpdateRestartText() { return "Versionsanpassung ... Programm wird neu gestartet"; }

ProgramUpdater::ProgramUpdater(UpdateDownloadPort& downloads, ProcessStartPort& processes,
                               UiPort& ui, UpdateOptions options)
    : downloads_(downloads), processes_(processes), ui_(ui), options_(std::move(options)) {}

std::string ProgramUpdater::DownloadUrl(std::string_view version) const {
  return "http://" + options_.download_host + "/download/" + std::string(version) +
         "/qsc_k.exe";
}

bool ProgramUpdater::UpdateProgram(std::string_view required_version, int32_t session_id) {
  // The running version needs no update, so nothing is shown or logged.
  if (required_version == PROGRAM_VERSION) return false;
  const std::string target_version(required_version);
  // Refused before the status window opens, so no download ever happens without a check.
  if (!options_.verify) {
    WriteLog("Update to " + target_version + " refused: no publisher key to check it with");
    return false;
  }
  ui_.ShowStatus(UpdateStartedText(required_version), nullptr);
  // Created after ShowStatus, so every later return closes the window.
  StatusScope status(ui_);

  std::string image;
  if (!Download(DownloadUrl(required_version), image)) return false;
  std::string why;
  // The check runs on the whole image in memory, before any byte reaches the disk.
  if (!options_.verify(image, why)) {
    WriteLog("Update to " + target_version + " refused: " + why);
    return false;
  }

  const std::string path = TargetPath();
  {
    // trunc empties any file that already has the random name.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(image.data(), static_cast<std::streamsize>(image.size()));
    file.close();
    ui_.ShowStatus(UpdateRestartText(), nullptr);
    if (!file) {
      WriteLog("Update to " + target_version + ": writing " + path + " failed");
      return false;
    }
  }
  // For example, session 12345 gives the quoted path followed by " /sid:12345", with the path
  // first as StartProcess expects.
  const std::string command_line = "\"" + path + "\" /sid:" + std::to_string(session_id);
  const bool started = processes_.StartProcess(path, command_line);
  WriteLog("Update to " + target_version + (started ? ": started " : ": could not start ") +
           path);
  return started;
}

bool ProgramUpdater::Download(std::string_view url, std::string& image) {
  std::unique_ptr<UpdateDownloadPort::Download> download =
      downloads_.Open(url, options_.user_agent);
  if (download == nullptr) {
    WriteLog("Update download could not be opened: " + std::string(url));
    return false;
  }
  char chunk[UPDATE_READ_SIZE];
  for (;;) {
    const int32_t read = download->Read(chunk, UPDATE_READ_SIZE);
    if (read < 0) {
      WriteLog("Update download failed after " + std::to_string(image.size()) + " bytes");
      return false;
    }
    // An empty body counts as a failure.
    if (read == 0) return !image.empty();
    image.append(chunk, static_cast<size_t>(read));
    // Checked after every chunk, so a body that is not a program is refused after its first read
    // rather than downloaded in full.
    if (!StartsAsExecutable(image)) {
      WriteLog("Update download is no program (it does not start with MZ)");
      return false;
    }
    ui_.ShowStatus(UpdateProgressText(image.size()), nullptr);
  }
}

std::string ProgramUpdater::TargetPath() const {
  // Seeded from the clock, so separate runs are likely to pick different names.
  std::mt19937 random(static_cast<uint32_t>(
      std::chrono::system_clock::now().time_since_epoch().count()));
  const int number = std::uniform_int_distribution<int>(1000, 8999)(random);
  return InDirectory(TempDirectory(options_.temp_directory),
                     "qsc_k[" + std::to_string(number) + "].exe")
      .string();
}

}  // namespace qs
