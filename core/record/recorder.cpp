/*
 * Records selected incoming peer messages into a temporary file and saves that file once recording
 * stops. StartRecording picks an unused temporary name and opens it. Both RecordMessage overloads
 * turn their input into a four-byte Length field plus the bytes from Type on. Append filters these
 * by type and writes one entry under lock_ through Write, which keeps the first failure in
 * write_error_. StopRecording closes the file and starts SaveThread with copies of that
 * recording's path, start date, session id and error. SaveThread reports the error, copies the
 * file to its automatic name, or asks for a name until a copy succeeds or the user cancels.
 */
#include "core/record/recorder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

#include "core/base/temp_directory.h"
#include "core/diag/transfer_log.h"
#include "core/session/peer_message.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

// Upper bound on random candidates tried for the temporary name.
constexpr int TEMP_NAME_ATTEMPTS = 100;

// On Windows path::c_str() yields wide characters, so _wfopen is needed; binary mode keeps the
// bytes unaltered.
std::FILE* CreateForWriting(const fs::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

// errno of a failed write; a failure that left none is still a failure.
int LastWriteError() { return errno != 0 ? errno : EIO; }

}  // namespace

// Six types pass; any other value, known or not, returns false, and Append drops the message.
bool IsRecordedType(int32_t type) {
  switch (type) {
    case MSG_SCREEN_FORMAT:
    case MSG_SCREEN_UPDATE:
    case MSG_CURSOR_POSITION:
    case MSG_CURSOR_SHAPE:
    case MSG_SESSION_HALTED:
    case MSG_SESSION_RESUMED:
      return true;
    default:
      return false;
  }
}

std::string AutomaticRecordName(int32_t session_id, const DateTime& start) {
  char text[96];
  // Session 7 started at hour 9, minute 5, second 1 gives a name ending "Session 7 …-…
  // 09.05.01.qsc", with dots rather than colons between the time parts.
  std::snprintf(text, sizeof text, "Session %d %04u-%02u-%02u %02u.%02u.%02u.qsc", session_id,
                unsigned{start.year}, unsigned{start.month}, unsigned{start.day},
                unsigned{start.hour}, unsigned{start.minute}, unsigned{start.second});
  return text;
}

std::string WithRecordExtension(std::string name) {
  const size_t separator = name.find_last_of("\\/");
  // Only a dot after the last separator counts, so "C:\dir.x\rec" gets ".qsc" while "rec.bin"
  // keeps its name.
  const size_t dot = name.find('.', separator == std::string::npos ? 0 : separator + 1);
  if (dot == std::string::npos) name += ".qsc";
  return name;
}

Recorder::Recorder(UiPort& ui, const LocalizedTexts& texts, RecorderOptions options)
    : ui_(ui), texts_(texts), options_(std::move(options)) {}

// Stopping first hands a running recording to a save thread, which WaitForSaves then waits for
// too.
Recorder::~Recorder() {
  StopRecording();
  WaitForSaves();
}

void Recorder::SetSessionId(int32_t session_id) {
  std::lock_guard<std::mutex> hold(lock_);
  session_id_ = session_id;
}

bool Recorder::StartRecording() {
  QS_ASSERT_OWNER_THREAD(main_thread_);
  std::lock_guard<std::mutex> hold(lock_);
  // Already recording: returns true and keeps writing to the open file.
  if (recording_) return true;
  // Seeded from the clock; the distribution gives four digits, so names run from
  // qscrecord[1000].tmp to qscrecord[9999].tmp.
  std::mt19937 random(static_cast<uint32_t>(
      std::chrono::system_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> number(1000, 9999);
  const std::string directory = TempDirectory(options_.temp_directory);
  // A name nobody uses: a temporary file left by an earlier save that was cancelled is kept.
  fs::path path;
  std::error_code error;
  for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
    path = fs::path(directory) / ("qscrecord[" + std::to_string(number(random)) + "].tmp");
    // The loop stops at the first candidate that exists reports absent; an error from exists also
    // reads as absent.
    if (!fs::exists(path, error)) break;
  }
  // The steady time is the base for each entry's elapsed seconds; the local date goes to the
  // automatic name.
  start_time_ = std::chrono::steady_clock::now();
  start_date_ = LocalDateTimeNow();
  file_ = CreateForWriting(path);
  // On failure recording_ stays false and temp_path_ keeps the previous recording's path.
  if (file_ == nullptr) {
    WriteLog("Recording disabled: cannot create " + path.string());
    return false;
  }
  temp_path_ = path.string();
  // Clears the previous recording's error so that Append writes again.
  write_error_ = 0;
  recording_ = true;
  return true;
}

void Recorder::RecordMessage(std::string_view message) {
  // Input shorter than a peer message header is dropped; otherwise it is split into the four-byte
  // Length field and the rest from Type on.
  if (message.size() < PEER_MESSAGE_HEADER_SIZE) return;
  Append(message.substr(0, 4), message.substr(4));
}

void Recorder::RecordMessage(const PeerMessageView& message) {
  char length_field[4];
  // The view holds no Length bytes, so the field is built here from Length().
  StoreI32(length_field, static_cast<int32_t>(message.Length()));
  Append(std::string_view(length_field, 4), message.Bytes());
}

void Recorder::Append(std::string_view length_field, std::string_view from_type) {
  // The type filter runs before the lock, so messages that are not recorded never contend for it.
  if (from_type.size() < 4 || !IsRecordedType(LoadI32(from_type.data()))) return;
  std::lock_guard<std::mutex> hold(lock_);
  // After a failed write the file ends in a cut entry; appending more would only hide where.
  if (!recording_ || write_error_ != 0) return;
  // Measured on the steady clock, so a wall-clock change does not alter elapsed.
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time_).count();
  char header[RECORD_ENTRY_HEADER_SIZE];
  StoreRecordEntryHeader(header, LocalDateTimeNow(), elapsed,
                         static_cast<int32_t>(length_field.size() + from_type.size()));
  // The && chain stops at the first failed write, which leaves a cut entry at the end of the file.
  if (Write(std::string_view(header, sizeof header)) && Write(length_field)) Write(from_type);
}

bool Recorder::Write(std::string_view bytes) {
  // Cleared so that a stale errno from an earlier call is not reported; LastWriteError falls back
  // to EIO.
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) return true;
  write_error_ = LastWriteError();
  WriteLog("Recording cut short: writing " + temp_path_ + " failed with error " +
           std::to_string(write_error_));
  return false;
}

void Recorder::StopRecording() {
  QS_ASSERT_OWNER_THREAD(main_thread_);
  std::lock_guard<std::mutex> hold(lock_);
  if (!recording_) return;
  // The file is closed here, under the lock, so that nothing is appended once the role ended
  // and a new recording can start while this one is being saved.
  recording_ = false;
  errno = 0;
  // Buffered bytes reach the disk here, so this is a write like any other.
  const bool flushed = std::fflush(file_) == 0;
  // Only the first error is kept: a flush or close failure after an earlier write failure does not
  // replace it.
  if (!flushed && write_error_ == 0) write_error_ = LastWriteError();
  if (std::fclose(file_) != 0 && write_error_ == 0) write_error_ = LastWriteError();
  file_ = nullptr;
  // saves_ never shrinks, so this limit counts every save thread this recorder has started,
  // finished or not.
  if (static_cast<int>(saves_.size()) >= MAX_SAVE_THREADS) {
    ui_.ShowMessage(TOO_MANY_SAVES_TEXT, options_.caption, MB_STYLE_OK);
    return;  // the temporary file stays where it is
  }
  // The thread gets copies of this recording's values, so a new StartRecording can overwrite the
  // members while the save runs.
  saves_.emplace_back(&Recorder::SaveThread, this, temp_path_, start_date_, session_id_,
                      write_error_);
}

bool Recorder::CopyRecording(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error == std::errc::file_exists) {
    // Some standard libraries (mingw's) will not overwrite: copy beside the target, then
    // replace it.
    const fs::path beside = fs::path(to).concat(".part");
    error.clear();
    // Clears a leftover .part from an earlier attempt before copying onto that name.
    fs::remove(beside, error);
    fs::copy_file(from, beside, error);
    if (!error) fs::rename(beside, to, error);
  }
  if (!error) {
    // The temporary file is removed only after a successful copy; a failure to remove it still
    // counts as saved.
    fs::remove(from, error);
    return true;
  }
  ShowNotSaved(error.value());
  return false;
}

void Recorder::ShowNotSaved(int error_number) {
  ui_.ShowMessage(texts_.TextB(TEXT_FILE_NOT_SAVED) + std::to_string(error_number),
                  options_.caption, MB_STYLE_ICON_STOP);
}

void Recorder::SaveThread(std::string temp_path, DateTime start, int32_t session_id,
                          int write_error) {
  if (write_error != 0) {
    ShowNotSaved(write_error);  // what was written stays in the temporary file
    return;
  }
  // With a record directory there is a single attempt and no dialog; a failed copy shows the error
  // and leaves the temporary file.
  if (!options_.record_directory.empty()) {
    const fs::path target =
        InDirectory(options_.record_directory, AutomaticRecordName(session_id, start));
    CopyRecording(temp_path, target.string());
    return;
  }
  // After a failed copy the dialog asks again, so the user can choose another place.
  for (;;) {
    const auto chosen = ui_.AskSaveFileName(texts_.TextB(TEXT_SAVE_RECORD_AS),
                                            RECORD_FILE_FILTER, RECORD_FILE_PATTERN);
    if (!chosen || chosen->empty()) return;  // the temporary file stays
    if (CopyRecording(temp_path, WithRecordExtension(*chosen))) return;
  }
}

void Recorder::WaitForSaves() {
  // Threads are moved out under the lock and joined after it is released, so a save waiting on a
  // dialog does not block Append or the accessors; moved-from entries still count in saves_started
  // and are not joined twice.
  std::vector<std::thread> saves;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& save : saves_) {
      if (save.joinable()) saves.push_back(std::move(save));
    }
  }
  for (auto& save : saves) save.join();
}

bool Recorder::recording() const {
  std::lock_guard<std::mutex> hold(lock_);
  return recording_;
}

std::string Recorder::TemporaryPath() const {
  std::lock_guard<std::mutex> hold(lock_);
  return temp_path_;
}

int Recorder::write_error() const {
  std::lock_guard<std::mutex> hold(lock_);
  return write_error_;
}

int Recorder::saves_started() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(saves_.size());
}

}  // namespace qs
