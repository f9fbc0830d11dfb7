// The transfer log: every connection step, to a file or to a size-limited text in memory.
// Thread-safe; one lock (re-entrant from its owning thread) makes each line one unit.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qs {

#ifdef _WIN32
inline constexpr std::string_view DEFAULT_TRANSFER_LOG_PATH = "c:\\transfer.log";
#else
inline constexpr std::string_view DEFAULT_TRANSFER_LOG_PATH = "/var/log/quillscope-transfer.log";
#endif
// Name of the log file in the TEMP directory when the primary path cannot be opened.
inline constexpr std::string_view TRANSFER_LOG_FILE_NAME = "transfer.log";
// Text bytes the file takes (and the size the memory text grows to) before lines stop.
inline constexpr int32_t TRANSFER_LOG_LIMIT = 400000;

// Decimal id of the calling thread for file lines. The default numbers threads 1, 2, 3, ... in
// the order they first log; the Windows layer installs GetCurrentThreadId.
using LogThreadIdSource = uint32_t (*)();
void SetLogThreadIdSource(LogThreadIdSource source);

// One process's transfer log. Lines go to the file while file logging is on (the file is opened
// by the first such line: the primary path, else TEMP/transfer.log), otherwise to a text in
// memory. All members are thread-safe; the lock is held while the report hook runs so that the
// hook's lines, written from the same thread, land right after the first line. Lives for the
// whole run; the file closes when the object goes.
class TransferLog {
 public:
  explicit TransferLog(std::string primary_path = std::string(DEFAULT_TRANSFER_LOG_PATH));
  ~TransferLog();
  TransferLog(const TransferLog&) = delete;
  TransferLog& operator=(const TransferLog&) = delete;

  // Appends one line after redacting secrets (RedactSecrets). Never fails visibly.
  void Write(std::string_view text);

  // gLogToFile: lines go to the file.
  void SetLogToFile(bool on) { log_to_file_ = on; }
  // The file tried first when a file is opened (the TEMP folder is the fall-back). Takes
  // effect for the next file opened.
  void SetPrimaryPath(std::string path);
  bool LogToFile() const { return log_to_file_; }

  // gCaption, named in the first text of the memory log.
  void SetCaption(std::string caption);
  // Runs after the first line of a newly opened file (the process report); it may write lines.
  void SetReportHook(std::function<void(TransferLog&)> hook);

  bool FileOpen() const;
  // Path of the open file, or empty.
  std::string FilePath() const;
  std::string MemoryLog() const;
  int64_t FileBytes() const;
  void CloseFile();

  // Writes the text kept in memory to a newly opened log file (the primary path, else
  // TEMP/transfer.log) and returns the path written. Nothing when lines already went to a
  // file or no file could be written.
  std::optional<std::string> SaveMemoryLog();

 private:
  // Opens the primary path for output (emptying the file), else TEMP/transfer.log; on success
  // `path` names the file opened.
  std::FILE* OpenLogFile(std::string& path) const;
  void WriteToFile(std::string_view text);
  void WriteToMemory(std::string_view text);

  std::string primary_path_;
  std::atomic<bool> log_to_file_{false};
  mutable std::recursive_mutex mutex_;  // guards everything below
  std::FILE* file_ = nullptr;
  std::string path_;
  int64_t file_bytes_ = 0;  // gLogBytes
  std::string memory_;      // gMemoryLog
  std::string caption_;
  std::function<void(TransferLog&)> report_hook_;
};

// The log WriteLog writes to: a process-wide instance unless one has been installed.
TransferLog& CurrentTransferLog();
// Installs `log` as the current log (nullptr restores the process-wide one); returns the previous
// one. The caller keeps an installed log alive until it is replaced.
TransferLog* SetCurrentTransferLog(TransferLog* log);

// Appends one line to the process's transfer log. Never fails visibly.
void WriteLog(std::string_view text);

// Replaces the values of "Authorization:" and "Proxy-Authorization:" header lines (any case,
// also several headers in one text), the user:password part of URLs and the query of relay
// request paths ("/req?...", which carries the request record) with "<redacted>".
std::string RedactSecrets(std::string_view text);
// "name=<redacted>" (or "name=<empty>"): logs that a secret was present without its value.
std::string RedactedField(std::string_view name, std::string_view secret);
// Raw bytes as log text: printable ASCII as it is, other bytes and "\" as \xHH; secrets
// redacted first; at most `max_bytes` bytes shown, then "..." and the full length.
std::string EscapeBytesForLog(std::string_view bytes, size_t max_bytes = 256);
// WriteLog(prefix + EscapeBytesForLog(bytes)). Protocol text only: request records and stream
// bytes carry key material and typed input, and are logged by code and length instead.
void LogEscapedBytes(std::string_view prefix, std::string_view bytes);

}  // namespace qs
