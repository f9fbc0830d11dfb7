// quillscope-cli's arguments: headless options taken out, the rest joined into the Windows
// client's command line as the system would pass it.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "apps/quillscope-cli/cli_options.h"

namespace qs::cli {
namespace {

// Puts the program name in slot 0 and copies the given arguments after it, so ParseCliArguments
// sees an argv as a real start would give.
bool Parse(const std::vector<const char*>& arguments, CliOptions& options, std::string& error) {
  const char* argv[8] = {"quillscope-cli"};
  size_t argc = 1;
  for (const char* a : arguments) {
    // With eight slots, at most seven arguments reach the parser; any beyond that are left out.
    if (argc < std::size(argv)) argv[argc++] = a;
  }
  return ParseCliArguments(static_cast<int>(argc), argv, options, error);
}

// --quiet is taken out; a blank makes the part after the colon quoted, or the whole argument when
// it has no colon.
TEST(CliOptions, ClientOptionsPassThroughWithBlanksQuoted) {
  struct Case {
    std::vector<const char*> arguments;
    const char* command_line;
  } cases[] = {
      {{"/sid:12345", "--quiet", "/record"}, "/sid:12345 /record"},
      {{"/record:/tmp/my recs", "/port:4700"}, "/record:\"/tmp/my recs\" /port:4700"},
      {{"/log:/var/a b"}, "/log:\"/var/a b\""},
      {{"/home/me/session one.qsc"}, "\"/home/me/session one.qsc\""},
  };
  for (const Case& c : cases) {
    CliOptions options;
    std::string error;
    ASSERT_TRUE(Parse(c.arguments, options, error)) << error;
    EXPECT_EQ(options.client_command_line, c.command_line);
  }
}

TEST(CliOptions, HeadlessOptions) {
  CliOptions options;
  std::string error;
  // A comma list of files selects the "pictures" screen, and 2.5 seconds becomes 2500 ms.
  ASSERT_TRUE(Parse({"--screen", "a.png,b.png", "--exit-after", "2.5", "--snapshot", "s.png"},
                    options, error));
  EXPECT_EQ(options.screen, "pictures");
  EXPECT_EQ(options.pictures, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(options.exit_after, std::chrono::milliseconds(2500));
  EXPECT_EQ(options.snapshot, "s.png");
  // Reuses the same options object, so only the screen kind and width are checked afterwards.
  ASSERT_TRUE(Parse({"--screen", "synthetic:640x400"}, options, error));
  EXPECT_EQ(options.screen, "synthetic");
  EXPECT_EQ(options.screen_width, 640);

  const std::vector<const char*> bad[] = {
      {"--screen"}, {"--exit-after", "soon"}, {"--exit-after", "-1"},
      {"--screen", "synthetic:10x10"}, {"--screen", ","}};
  for (const auto& arguments : bad) {
    // A fresh object and a cleared error per case, so a non-empty error can only come from this
    // parse.
    CliOptions rejected;
    error.clear();
    EXPECT_FALSE(Parse(arguments, rejected, error)) << arguments.back();
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace qs::cli
