// ProgramUpdater: replaces this program with the version the relay requires. It downloads
// "/download/" + version + "/qsc_k.exe" from the download host, keeping the user informed in the
// status window, refuses anything that does not start with "MZ" or does not pass the check of
// its publisher, writes it to a fresh "qsc_k[" n "].exe" in the TEMP folder and starts it with
// the same session number. Every failure leaves this program to join as before.
// Threading: UpdateProgram runs on the session client's controlling thread. The ports must
// outlive the updater.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/ui/ui_port.h"
#include "core/update/process_start_port.h"
#include "core/update/update_download_port.h"

namespace qs {

constexpr int32_t UPDATE_READ_SIZE = 8192;

struct UpdateOptions {
  std::string user_agent;     // the AppName setting
  std::string download_host;  // "host" or "host:port"
  std::string temp_directory;  // empty: the TEMP environment variable, else the system's
  // Checks a downloaded program before anything is written or started; false refuses it with
  // the reason in `why`. Without a check every update is refused: downloaded code is never run
  // unchecked.
  std::function<bool(std::string_view image, std::string& why)> verify;
};

// Status texts (German in every language, Windows-1252).
std::string UpdateStartedText(std::string_view required_version);
std::string UpdateProgressText(uint64_t bytes);
std::string UpdateRestartText();

class ProgramUpdater {
 public:
  ProgramUpdater(UpdateDownloadPort& downloads, ProcessStartPort& processes, UiPort& ui,
                 UpdateOptions options);

  // True when `required_version` was downloaded, checked and started (this program must end
  // now); false when nothing needs doing or anything failed.
  bool UpdateProgram(std::string_view required_version, int32_t session_id);

  // The URL the version is downloaded from.
  std::string DownloadUrl(std::string_view version) const;

 private:
  bool Download(std::string_view url, std::string& image);
  // "qsc_k[" n "].exe" in the TEMP folder, n a clock-seeded number from 1000 to 8999.
  std::string TargetPath() const;

  UpdateDownloadPort& downloads_;
  ProcessStartPort& processes_;
  UiPort& ui_;
  const UpdateOptions options_;
};

}  // namespace qs
