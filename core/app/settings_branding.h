// Branding a built executable: finding its settings block and rewriting the block's key=value
// lines in place. The block keeps its length and markers; the file is replaced atomically.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

// One "key=value" of the branding tool: key lowered and trimmed, value trimmed.
// An empty value removes the key's lines, so the program falls back to the default.
struct SettingAssignment {
  std::string Key;
  std::string Value;
};

// Success when Error is empty; Notes are hints for the user (values the program will read
// differently from how they were written).
struct BrandResult {
  std::string Error;
  std::vector<std::string> Notes;
  bool ok() const { return Error.empty(); }
};

// Splits "key=value"; an error text when there is no "=" or no key.
bool ParseSettingAssignment(std::string_view text, SettingAssignment& out, std::string& error);

// The offset of the settings block in an executable file's bytes: the begin marker with the
// end marker where the block's length puts it. Refuses a file without such a block or with
// more than one.
bool FindSettingsBlock(std::string_view file, size_t& offset, std::string& error);

// The lines of a block between its markers that are neither the shipped notice nor filler.
std::vector<std::string> SettingsBlockLines(std::string_view block);

// Applies `assignments` to `block` (SETTINGS_BLOCK_SIZE bytes): a key's first line is replaced
// and its later lines dropped, new keys are appended, the notice and filler give way to the lines
// and filler fills the rest. Refuses unknown keys (unless `allow_unknown_keys`), "//", CR or LF
// in a key or value, text longer than its field, and lines that do not fit the block.
BrandResult RewriteSettingsBlock(std::string_view block,
                                 const std::vector<SettingAssignment>& assignments,
                                 bool allow_unknown_keys, std::string& rewritten);

// Reads the settings block out of an executable file.
bool ReadExecutableSettingsBlock(const std::filesystem::path& file, std::string& block,
                                 std::string& error);

// Brands `input` into `output` (which may be the same file) through a temporary file in the
// output's folder and a rename; on any refusal or failure the output is left untouched.
BrandResult BrandExecutable(const std::filesystem::path& input,
                            const std::filesystem::path& output,
                            const std::vector<SettingAssignment>& assignments,
                            bool allow_unknown_keys);

}  // namespace qs
