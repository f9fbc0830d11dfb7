// quillscope-brand: shows and rewrites the settings block inside a built client executable, so
// that a relay operator can brand it without rebuilding. The block logic lives in core/app.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "core/app/settings_block.h"
#include "core/app/settings_branding.h"

namespace {

using namespace qs;

// Builds the footer text from SETTING_KEYS. Each key line is padded to 20 columns so the defaults
// line up: "  url" plus 15 spaces.
std::string KeyHelp() {
  std::string text = "Keys (values are read in lower case; an empty value restores the default):\n";
  for (const auto& key : SETTING_KEYS) {
    std::string line = "  " + std::string(key.Key);
    // resize also cuts a longer line, so a key name over 18 characters would be truncated here.
    line.resize(20, ' ');
    line += "default \"" + std::string(key.DefaultText) + "\": " + std::string(key.Meaning);
    if (key.Kind == SettingKind::kText) {
      line += " (at most " + std::to_string(key.Width - 1) + " characters)";
    }
    text += line + "\n";
  }
  text +=
      "Numbers: decimal, or &H hexadecimal, &O octal, &B binary. Colours: &HBBGGRR.\n"
      "Example: quillscope-brand set quillscope.exe \"appname=Acme Support\" "
      "url=www.acme.example \"bkcolor=&H8B4513\" relayhost=relay.acme.example";
  return text;
}

// Prints the block's raw lines first, then the values the program would read from it, and returns
// 1 if the executable's block cannot be read.
int Show(const std::string& exe) {
  std::string block, error;
  if (!ReadExecutableSettingsBlock(exe, block, error)) {
    std::cerr << "quillscope-brand: " << error << "\n";
    return 1;
  }
  std::cout << "Lines in the settings block:\n";
  std::vector<std::string> lines = SettingsBlockLines(block);
  if (lines.empty()) std::cout << "  (none: the block is as shipped)\n";
  for (const auto& line : lines) std::cout << "  " << line << "\n";

  std::cout << "Values the program reads:\n";
  for (const auto& [key, value] : SettingValueTexts(ReadSettingsFromBlock(block))) {
    // A key counts as default when the block holds no line for it. "caption" is never marked
    // default, whatever the block holds.
    const bool is_default = key != "caption" && !LookupSetting(block, key).has_value();
    std::cout << "  " << key << "=" << value << (is_default ? "  (default)" : "") << "\n";
  }
  return 0;
}

// Every assignment is parsed before BrandExecutable runs, so one bad argument returns 1 with
// nothing written. `output` is taken by value so it can fall back to `exe`.
int Set(const std::string& exe, const std::vector<std::string>& texts, std::string output,
        bool force) {
  std::vector<SettingAssignment> assignments;
  for (const auto& text : texts) {
    SettingAssignment assignment;
    std::string error;
    if (!ParseSettingAssignment(text, assignment, error)) {
      std::cerr << "quillscope-brand: " << error << "\n";
      return 1;
    }
    assignments.push_back(assignment);
  }
  // With no --output the executable is rewritten in place.
  if (output.empty()) output = exe;
  BrandResult result = BrandExecutable(exe, output, assignments, force);
  // Notes are printed whether or not the branding succeeded.
  for (const auto& note : result.Notes) std::cerr << "note: " << note << "\n";
  if (!result.ok()) {
    std::cerr << "quillscope-brand: " << result.Error << "; nothing written\n";
    return 1;
  }
  std::cout << "branded " << output << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Shows and rewrites the settings block inside a built Quillscope client."};
  // Exactly one subcommand must be given, so main can dispatch on whether `show` was parsed.
  app.require_subcommand(1);
  app.footer(KeyHelp());

  // Both subcommands bind their EXE to the same `exe` string.
  std::string exe, output;
  std::vector<std::string> assignments;
  bool force = false;
  CLI::App* show = app.add_subcommand("show", "print the block's lines and the values read");
  show->add_option("EXE", exe, "client executable")->required();
  CLI::App* set = app.add_subcommand("set", "rewrite the block with key=value lines");
  set->add_option("EXE", exe, "client executable")->required();
  set->add_option("ASSIGNMENTS", assignments, "key=value ...")->required();
  set->add_option("-o,--output", output, "write the branded copy here; EXE stays as it is");
  set->add_flag("--force", force, "also write keys the program does not know");
  set->footer(KeyHelp());

  // On a parse error or a help request this returns from main with CLI11's exit code.
  CLI11_PARSE(app, argc, argv);
  if (show->parsed()) return Show(exe);
  // Reached only when `set` was the subcommand parsed.
  return Set(exe, assignments, output, force);
}
