// quillscope-brand on real executables: a native settings printer here, and the Windows build's
// print_settings.exe under Wine when the environment provides Wine.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

struct ProcessResult {
  int exit_code;
  std::string output;  // stdout and stderr together
};

// Wraps a word in single quotes for the shell, turning each embedded quote into '\'' (close,
// escaped quote, reopen), so "it's" becomes 'it'\''s' and spaces or metacharacters reach the
// program as one literal argument.
std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the quoted words through the shell with input from /dev/null and stderr merged into the
// pipe, so a program that waits for input still ends and one read captures all of its output.
ProcessResult RunCommand(const std::vector<std::string>& words) {
  std::string command;
  for (const auto& word : words) command += Quote(word) + " ";
  command += "</dev/null 2>&1";
  // The exit code stays -1 when popen fails; output stays empty.
  ProcessResult run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  // pclose gives a wait status, not an exit code; a child killed by a signal is reported as -1,
  // which no test takes as success.
  int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Puts the branding tool's path before the given arguments; quoting happens later, in RunCommand.
ProcessResult Brand(const std::vector<std::string>& args) {
  std::vector<std::string> words = {QS_BRAND_TOOL};
  words.insert(words.end(), args.begin(), args.end());
  return RunCommand(words);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Mixed-case values and one containing a dot, so the checks below can tell stored text from the
// lower-case text the program prints.
const std::vector<std::string> kBranding = {"appname=Acme Support", "bkcolor=&HFF0000",
                                            "relayhost=relay.acme.example", "endmsg=Thank You"};

// Each pattern starts and ends with a newline so that it matches whole lines only; callers prepend
// "\n" so the first printed line can match too. The caption follows appname with " 1.70" appended.
void ExpectBrandedValues(const std::string& printed) {
  EXPECT_TRUE(Has(printed, "\nappname=acme support\ncaption=acme support 1.70\n")) << printed;
  EXPECT_TRUE(Has(printed, "\nbkcolor=&HFF0000\n")) << printed;
  EXPECT_TRUE(Has(printed, "\nendmsg=thank you\n")) << printed;
  EXPECT_TRUE(Has(printed, "\nrelayhost=relay.acme.example\ntunnelhost=localhost\n")) << printed;
}

void ExpectDefaults(const std::string& printed) {
  EXPECT_TRUE(Has(printed, "\nappname=Quillscope\ncaption=Quillscope 1.70\n")) << printed;
  EXPECT_TRUE(Has(printed, "\nbkcolor=&H33CCFF\n")) << printed;
  EXPECT_TRUE(Has(printed, "\nrelayhost=localhost\ntunnelhost=localhost\n")) << printed;
}

TEST(BrandTool, BrandedNativeCopyReadsTheNewValues) {
  ScratchDir scratch;
  const fs::path plain = scratch.path() / "print_settings";
  const fs::path branded = scratch.path() / "branded";
  fs::copy_file(QS_PRINT_SETTINGS, plain);
  // Kept to prove that set with -o leaves its input untouched.
  const std::string original = ReadFileBytes(plain);

  ProcessResult show = Brand({"show", plain.string()});
  EXPECT_EQ(show.exit_code, 0) << show.output;
  // An unbranded copy reports no changes and marks every value as the default.
  EXPECT_TRUE(Has(show.output, "(none: the block is as shipped)")) << show.output;
  EXPECT_TRUE(Has(show.output, "  appname=Quillscope  (default)\n")) << show.output;

  std::vector<std::string> args = {"set", plain.string()};
  args.insert(args.end(), kBranding.begin(), kBranding.end());
  args.insert(args.end(), {"-o", branded.string()});
  ProcessResult set = Brand(args);
  ASSERT_EQ(set.exit_code, 0) << set.output;
  // The lower-case note is only a warning: the run still exits 0.
  EXPECT_TRUE(Has(set.output, "note: appname: the program reads values in lower case")) << set.output;
  EXPECT_EQ(ReadFileBytes(plain), original);

  show = Brand({"show", branded.string()});
  EXPECT_EQ(show.exit_code, 0) << show.output;
  // show prints the value as stored, while the program itself prints it in lower case.
  EXPECT_TRUE(Has(show.output, "  appname=Acme Support\n")) << show.output;
  EXPECT_TRUE(Has(show.output, "  relayhost=relay.acme.example\n")) << show.output;
  // Keys not given in the set command keep their defaults.
  EXPECT_TRUE(Has(show.output, "  tunnelhost=localhost  (default)\n")) << show.output;

  ProcessResult printed = RunCommand({branded.string()});
  ASSERT_EQ(printed.exit_code, 0) << printed.output;
  ExpectBrandedValues("\n" + printed.output);
  // The plain copy still prints the defaults, so -o wrote a separate file.
  ProcessResult unbranded = RunCommand({plain.string()});
  ASSERT_EQ(unbranded.exit_code, 0) << unbranded.output;
  ExpectDefaults("\n" + unbranded.output);
}

TEST(BrandTool, RefusalsExitNonZeroAndLeaveTheFileAlone) {
  ScratchDir scratch;
  const fs::path exe = scratch.path() / "print_settings";
  fs::copy_file(QS_PRINT_SETTINGS, exe);
  const std::string original = ReadFileBytes(exe);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Four refusals: an unknown key, a value with "//", 64 characters for a 63-character field, and
  // an argument without '='.
  const Case cases[] = {
      {{"colour=1"}, "unknown key \"colour\" (--force writes it anyway); nothing written"},
      {{"url=http://www.acme.example"}, "may not contain \"//\""},
      {{"appname=" + std::string(64, 'a')}, "do not fit its field of 63"},
      {{"appname"}, "is not key=value"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"set", exe.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult run = Brand(args);
    EXPECT_NE(run.exit_code, 0) << c.args[0];
    EXPECT_TRUE(Has(run.output, c.message)) << run.output;
    // A refused set must not touch the file, byte for byte.
    EXPECT_EQ(ReadFileBytes(exe), original) << c.args[0];
  }
  EXPECT_NE(Brand({"show", (scratch.path() / "missing").string()}).exit_code, 0);
  EXPECT_NE(Brand({"set", exe.string()}).exit_code, 0);  // no key=value given

  // With --force the unknown key that was refused above is written, and show lists it.
  ProcessResult forced = Brand({"set", exe.string(), "--force", "colour=1"});
  EXPECT_EQ(forced.exit_code, 0) << forced.output;
  ProcessResult show = Brand({"show", exe.string()});
  EXPECT_EQ(show.exit_code, 0) << show.output;
  EXPECT_TRUE(Has(show.output, "  colour=1\n")) << show.output;
}

TEST(BrandTool, HelpListsKeysWithDefaultsAndMeanings) {
  ProcessResult help = Brand({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(Has(help.output, "  bkcolor           default \"&H33CCFF\": background colour"))
      << help.output;
  EXPECT_TRUE(Has(help.output, "  relayhost         default \"localhost\": relay host")) << help.output;
  // No arguments at all is an error, unlike --help.
  EXPECT_NE(Brand({}).exit_code, 0);
}

TEST(BrandTool, BrandedWindowsCopyReadsTheNewValuesUnderWine) {
  const fs::path windows_exe = QS_WINDOWS_PRINT_SETTINGS;
  // Skips unless both WINEPREFIX and DISPLAY are set in the environment.
  if (std::getenv("WINEPREFIX") == nullptr || std::getenv("DISPLAY") == nullptr) {
    GTEST_SKIP() << "needs Wine: run inside the environment ./run test prepares for Windows tests";
  }
  if (!fs::exists(windows_exe)) {
    GTEST_SKIP() << "no Windows build at " << windows_exe << " (cmake --preset windows)";
  }
  ScratchDir scratch;
  const fs::path plain = scratch.path() / "print_settings.exe";
  const fs::path branded = scratch.path() / "branded.exe";
  fs::copy_file(windows_exe, plain);
  // Here -o comes before the key=value pairs, the reverse of the native test, so both argument
  // orders are exercised.
  std::vector<std::string> args = {"set", plain.string(), "-o", branded.string()};
  args.insert(args.end(), kBranding.begin(), kBranding.end());
  ProcessResult set = Brand(args);
  ASSERT_EQ(set.exit_code, 0) << set.output;

  // The branded Windows executable runs through the QS_WINE_RUN command and must print the same
  // lines as the native printer.
  ProcessResult printed = RunCommand({QS_WINE_RUN, branded.string()});
  ASSERT_EQ(printed.exit_code, 0) << printed.output;
  ExpectBrandedValues("\n" + printed.output);
  ProcessResult unbranded = RunCommand({QS_WINE_RUN, plain.string()});
  ASSERT_EQ(unbranded.exit_code, 0) << unbranded.output;
  ExpectDefaults("\n" + unbranded.output);
}

}  // namespace
}  // namespace qs
