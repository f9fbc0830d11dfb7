// The two numbered text tables of the user interface in English, German, French, Italian, Polish
// and Dutch. Texts are single-byte strings in the system's ANSI code page (Windows-1250 for
// Polish, Windows-1252 for the others) and are shown exactly as stored.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace qs {

// The number of a text within table A or table B.
using TextId = int;

enum class Language : int32_t {
  English = 1,
  German = 2,
  French = 3,
  Italian = 4,
  Polish = 5,
  Dutch = 6,
};

// Support address named in text B 73 until branding supplies one.
inline constexpr std::string_view DEFAULT_SUPPORT_ADDRESS = "support@quillscope.invalid";
// The log file that text B 73 names unless the caller knows where the log went.
inline constexpr std::string_view DEFAULT_LOG_FILE_NAME = "c:\\transfer.log";

// The language of the user interface for a system default language identifier
// (GetSystemDefaultLangID); every identifier without its own language gives English.
Language LanguageForSystemLangId(uint16_t lang_id);

// Replaces "%1" and "%2" in one pass (text B 58): a value that itself holds "%2" stays as it is.
std::string FillPlaceholders(std::string_view text, std::string_view first,
                             std::string_view second);

// The texts of one process. The language is fixed when the object is made, from the system
// language identifier the platform passes in; AppName and the support address can be replaced
// later (peer settings, branding). Lookups are thread-safe; the object lives as long as the run.
class LocalizedTexts {
 public:
  LocalizedTexts(uint16_t system_lang_id, std::string app_name,
                 std::string support_address = std::string(DEFAULT_SUPPORT_ADDRESS));

  Language language() const { return language_; }

  // A text of table A or B; a number without a row gives an empty text.
  std::string TextA(TextId id) const;
  std::string TextB(TextId id) const;

  // Text B 73 naming the file the connection log was actually written to.
  std::string ConnectionFailedMessage(std::string_view log_file_path) const;
  // Text B 58 for an existing file on the local (row 56) or remote (row 57) system.
  std::string OverwriteQuestion(std::string_view file_name, bool remote_system) const;

  void SetAppName(std::string app_name);
  void SetSupportAddress(std::string address);

 private:
  std::string Expand(const char* stored, std::string_view log_file_path) const;

  const Language language_;
  mutable std::mutex mutex_;  // guards the two values below
  std::string app_name_;
  std::string support_address_;
};

}  // namespace qs
