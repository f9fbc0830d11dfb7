// Recorder: records what a support role run receives. StartRecording opens a temporary file
// ("qscrecord[" n "].tmp" in the TEMP directory); RecordMessage appends the screen-related
// messages with their arrival times; StopRecording closes the file and hands it to a save
// thread, which copies it to its automatic name in the record directory, or asks the user for a
// name through the save dialog. At most 16 save threads are started per process; WaitForSaves
// waits for all of them at exit. Every write is checked: after the first failure (a full disk)
// nothing more is appended, and the save thread tells the user with text 54 and the error number
// instead of saving, so the temporary file stays where it is.
// Threading: RecordMessage runs on the receive thread, Start/StopRecording on the main thread;
// the recorder lock serialises them. Save threads run on their own and outlive the role; the
// UI port and texts must outlive WaitForSaves (also run by the destructor).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/thread_affinity.h"
#include "core/record/record_file.h"
#include "core/session/dispatch_ports.h"
#include "core/ui/localized_texts.h"
#include "core/ui/ui_port.h"

namespace qs {

constexpr int MAX_SAVE_THREADS = 16;
constexpr TextId TEXT_SAVE_RECORD_AS = 50;
constexpr TextId TEXT_FILE_NOT_SAVED = 54;
constexpr std::string_view RECORD_FILE_FILTER = "Quillscope-Files";
constexpr std::string_view RECORD_FILE_PATTERN = "*.qsc";
constexpr std::string_view TOO_MANY_SAVES_TEXT = "Too many save threads";

// Only these message types are recorded.
bool IsRecordedType(int32_t type);

// The automatic file name: "Session " id " " yyyy-mm-dd " " hh.mm.ss ".qsc".
std::string AutomaticRecordName(int32_t session_id, const DateTime& start);
// A chosen save name without a "." after its last path separator gets ".qsc".
std::string WithRecordExtension(std::string name);

struct RecorderOptions {
  std::string temp_directory;    // empty: the TEMP environment variable, else the system's
  std::string record_directory;  // "/record:" value; empty: the save dialog asks
  std::string caption;           // gCaption
};

class Recorder final : public RecorderPort {
 public:
  Recorder(UiPort& ui, const LocalizedTexts& texts, RecorderOptions options);
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The session the automatic name names.
  void SetSessionId(int32_t session_id);

  bool StartRecording();
  // `message` is the whole PeerMessage, its Length field first.
  void RecordMessage(std::string_view message);
  // RecorderPort: the message from its Type field on.
  void RecordMessage(const PeerMessageView& message) override;
  void StopRecording();
  void WaitForSaves();

  bool recording() const;
  // The temporary file of the running (or last) recording.
  std::string TemporaryPath() const;
  int saves_started() const;
  // The error number of the first failed write of the running (or last) recording; 0 if none.
  int write_error() const;

 private:
  void Append(std::string_view length_field, std::string_view from_type);
  // Under the lock: false (and the error noted) when not every byte reached the file.
  bool Write(std::string_view bytes);
  void SaveThread(std::string temp_path, DateTime start, int32_t session_id, int write_error);
  void ShowNotSaved(int error_number);
  bool CopyRecording(const std::string& from, const std::string& to);

  UiPort& ui_;
  const LocalizedTexts& texts_;
  const RecorderOptions options_;

  mutable std::mutex lock_;  // the recorder lock: everything below
  bool recording_ = false;
  std::FILE* file_ = nullptr;
  int write_error_ = 0;
  std::string temp_path_;
  std::chrono::steady_clock::time_point start_time_;
  DateTime start_date_;
  int32_t session_id_ = 0;
  std::vector<std::thread> saves_;
  ThreadAffinity main_thread_;  // StartRecording and StopRecording
};

}  // namespace qs
