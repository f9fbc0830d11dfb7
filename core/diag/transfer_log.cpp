#include "core/diag/transfer_log.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <utility>

#include "core/base/version.h"

namespace qs {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kRedacted = "<redacted>";

uint32_t CountedThreadId() {
  static std::atomic<uint32_t> next{1};
  thread_local const uint32_t id = next.fetch_add(1);
  return id;
}

std::atomic<LogThreadIdSource> gThreadIdSource{&CountedThreadId};
std::atomic<TransferLog*> gCurrentLog{nullptr};

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

// MM-DD-YYYY
std::string FormatDate(const std::tm& t) {
  char text[48];  // room for any int fields, so the compiler sees no truncation
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return text;
}

// hh:mm:ss
std::string FormatTime(const std::tm& t) {
  char text[48];  // room for any int fields, so the compiler sees no truncation
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < needle.size() && match; ++k) {
      match = LowerAscii(text[i + k]) == needle[k];
    }
    if (match) return i;
  }
  return std::string_view::npos;
}

// Header values run to the end of their line; "Proxy-Authorization:" ends in the same name.
std::string RedactAuthorizationHeaders(std::string_view text) {
  constexpr std::string_view kHeader = "authorization:";
  std::string out;
  size_t copied = 0;
  for (size_t at = FindNoCase(text, kHeader, 0); at != std::string_view::npos;
       at = FindNoCase(text, kHeader, copied)) {
    size_t value = at + kHeader.size();
    while (value < text.size() && (text[value] == ' ' || text[value] == '\t')) ++value;
    size_t end = text.find_first_of(kCrLf, value);
    if (end == std::string_view::npos) end = text.size();
    out.append(text.substr(copied, value - copied));
    if (end > value && text.substr(value, kRedacted.size()) != kRedacted) {
      out.append(kRedacted);
      copied = end;
    } else {
      copied = value;
    }
  }
  out.append(text.substr(copied));
  return out;
}

// "scheme://user:password@host" keeps the scheme and the host. The authority runs to the first
// "/", "?" or "#"; an unencoded "@" in the password is taken in by using its last "@".
std::string RedactUrlCredentials(std::string_view text) {
  constexpr std::string_view kSchemeEnd = "://";
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find(kSchemeEnd); at != std::string_view::npos;
       at = text.find(kSchemeEnd, at + kSchemeEnd.size())) {
    const size_t user = at + kSchemeEnd.size();
    if (user < copied) continue;
    size_t authority_end = text.find_first_of("/?# \t\r\n\"'<>", user);
    if (authority_end == std::string_view::npos) authority_end = text.size();
    const size_t at_sign = text.substr(user, authority_end - user).rfind('@');
    if (at_sign == std::string_view::npos) continue;
    if (text.substr(user, at_sign).find(':') == std::string_view::npos) continue;
    out.append(text.substr(copied, user - copied));
    out.append(kRedacted);
    copied = user + at_sign;
  }
  out.append(text.substr(copied));
  return out;
}

// A relay request over HTTP carries its whole request record (key offers among them) in the
// query of "/req?": the query runs to the next blank, quote, angle bracket or line end.
std::string RedactRequestRecords(std::string_view text) {
  constexpr std::string_view kRequestPath = "/req?";
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find(kRequestPath); at != std::string_view::npos;
       at = text.find(kRequestPath, copied)) {
    const size_t query = at + kRequestPath.size();
    size_t end = text.find_first_of(" \t\r\n\"'<>", query);
    if (end == std::string_view::npos) end = text.size();
    out.append(text.substr(copied, query - copied));
    copied = query;
    if (end > query) {  // an empty query, or one already redacted ("<"), stays as it is
      out.append(kRedacted);
      copied = end;
    }
  }
  out.append(text.substr(copied));
  return out;
}

TransferLog& ProcessLog() {
  // Never destroyed: threads may still log while the process exits.
  static TransferLog* const log = new TransferLog();
  return *log;
}

}  // namespace

void SetLogThreadIdSource(LogThreadIdSource source) {
  gThreadIdSource = source != nullptr ? source : &CountedThreadId;
}

TransferLog::TransferLog(std::string primary_path)
    : primary_path_(std::move(primary_path)),
      caption_(std::string(DEFAULT_APP_NAME) + " " +
               std::string(PROGRAM_VERSION)) {}  // the unbranded caption until SetCaption

TransferLog::~TransferLog() { CloseFile(); }

void TransferLog::Write(std::string_view text) {
  const std::string line = RedactSecrets(text);
  std::lock_guard lock(mutex_);
  if (log_to_file_) {
    WriteToFile(line);
  } else {
    WriteToMemory(line);
  }
}

void TransferLog::WriteToFile(std::string_view text) {
  if (file_ == nullptr) {
    file_ = OpenLogFile(path_);
    if (file_ == nullptr) return;  // not reported; the line is lost
    const std::string first =
        "transfer log started for version " + std::string(PROGRAM_VERSION) + std::string(kCrLf);
    std::fwrite(first.data(), 1, first.size(), file_);
    if (report_hook_) {
      const auto hook = report_hook_;  // the hook may replace itself
      hook(*this);
    }
    file_bytes_ = 0;
    log_to_file_ = true;
  }
  file_bytes_ += static_cast<int64_t>(text.size());
  if (file_bytes_ > TRANSFER_LOG_LIMIT) log_to_file_ = false;  // this line is still written
  const std::tm now = LocalTimeNow();
  std::string line = FormatDate(now) + " " + FormatTime(now) + "@" +
                     std::to_string(gThreadIdSource.load()()) + ": ";
  line.append(text);
  line.append(kCrLf);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);  // the crash handler may end the process at any moment
}

void TransferLog::WriteToMemory(std::string_view text) {
  const std::tm now = LocalTimeNow();
  if (memory_.empty()) {
    memory_ = "Transfer.LOG file for " + caption_ + " created on " + FormatDate(now) +
              std::string(kCrLf) + std::string(kCrLf);
  }
  if (memory_.size() < static_cast<size_t>(TRANSFER_LOG_LIMIT)) {
    memory_ += FormatTime(now) + " ";
    memory_.append(text);
    memory_.append(kCrLf);
  }
}

std::FILE* TransferLog::OpenLogFile(std::string& path) const {
  if (std::FILE* file = std::fopen(primary_path_.c_str(), "wb")) {
    path = primary_path_;
    return file;
  }
  const char* temp = std::getenv("TEMP");
  if (temp == nullptr || *temp == '\0') return nullptr;
  std::string fallback = temp;
#ifdef _WIN32
  const bool has_separator = fallback.back() == '\\' || fallback.back() == '/';
  const char separator = '\\';
#else
  const bool has_separator = fallback.back() == '/';
  const char separator = '/';
#endif
  if (!has_separator) fallback += separator;
  fallback.append(TRANSFER_LOG_FILE_NAME);
  std::FILE* file = std::fopen(fallback.c_str(), "wb");
  if (file != nullptr) path = fallback;
  return file;
}

void TransferLog::SetCaption(std::string caption) {
  std::lock_guard lock(mutex_);
  caption_ = std::move(caption);
}

void TransferLog::SetReportHook(std::function<void(TransferLog&)> hook) {
  std::lock_guard lock(mutex_);
  report_hook_ = std::move(hook);
}

bool TransferLog::FileOpen() const {
  std::lock_guard lock(mutex_);
  return file_ != nullptr;
}

std::string TransferLog::FilePath() const {
  std::lock_guard lock(mutex_);
  return file_ != nullptr ? path_ : std::string();
}

std::string TransferLog::MemoryLog() const {
  std::lock_guard lock(mutex_);
  return memory_;
}

int64_t TransferLog::FileBytes() const {
  std::lock_guard lock(mutex_);
  return file_bytes_;
}

void TransferLog::SetPrimaryPath(std::string path) {
  std::lock_guard lock(mutex_);
  primary_path_ = std::move(path);
}

void TransferLog::CloseFile() {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  path_.clear();
}

std::optional<std::string> TransferLog::SaveMemoryLog() {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) return std::nullopt;
  std::string path;
  std::FILE* file = OpenLogFile(path);
  if (file == nullptr) return std::nullopt;
  const bool written = std::fwrite(memory_.data(), 1, memory_.size(), file) == memory_.size();
  if (std::fclose(file) != 0 || !written) return std::nullopt;
  return path;
}

TransferLog& CurrentTransferLog() {
  TransferLog* log = gCurrentLog.load();
  return log != nullptr ? *log : ProcessLog();
}

TransferLog* SetCurrentTransferLog(TransferLog* log) { return gCurrentLog.exchange(log); }

void WriteLog(std::string_view text) { CurrentTransferLog().Write(text); }

std::string RedactSecrets(std::string_view text) {
  return RedactRequestRecords(RedactUrlCredentials(RedactAuthorizationHeaders(text)));
}

std::string RedactedField(std::string_view name, std::string_view secret) {
  return std::string(name) + (secret.empty() ? "=<empty>" : "=<redacted>");
}

std::string EscapeBytesForLog(std::string_view bytes, size_t max_bytes) {
  const std::string clean = RedactSecrets(bytes);
  const size_t shown = std::min(clean.size(), max_bytes);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(shown * 4 + 32);
  for (size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(clean[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  if (shown < clean.size()) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

void LogEscapedBytes(std::string_view prefix, std::string_view bytes) {
  std::string line(prefix);
  line += EscapeBytesForLog(bytes);
  WriteLog(line);
}

}  // namespace qs
