// The process report written into a transfer log kept in memory: the header, this test's own
// process with its modules and their versions, both ways of listing, and the report written
// when the log file opens.
#include "platform/win32/diag/process_report.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "core/diag/process_report_text.h"
#include "platform/win32/base/handles.h"
#include "tests/unit/win32diag/diag_paths.h"

namespace qs {
namespace {

std::string ModulePath(HMODULE module) {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  return std::string(path, length);
}

// The texts of a memory log's lines ("hh:mm:ss text" each; a text may hold line breaks), its
// first text left out.
std::vector<std::string> MemoryLines(const std::string& memory) {
  static const std::regex kLineStart(R"(\d\d:\d\d:\d\d (.*))");
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < memory.size()) {
    size_t end = memory.find("\r\n", pos);
    if (end == std::string::npos) end = memory.size();
    const std::string piece = memory.substr(pos, end - pos);
    std::smatch match;
    if (std::regex_match(piece, match, kLineStart)) {
      lines.push_back(match[1].str());
    } else if (!lines.empty()) {
      lines.back() += "\r\n" + piece;
    }
    pos = end + 2;
  }
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::ranges::find(lines, line) != lines.end();
}

TEST(GetFileVersionText, ReadsTheFixedFileVersion) {
  EXPECT_EQ(GetFileVersionText(test::ProgramPath()), "1.70.");  // our own version resource
  EXPECT_TRUE(std::regex_match(GetFileVersionText(ModulePath(GetModuleHandleA("kernel32.dll"))),
                               std::regex(R"(\d+\.\d\d+\.(\d\d+\.\d+)?)")));
  EXPECT_EQ(GetFileVersionText(ModulePath(nullptr)), "");  // test programs carry none
  EXPECT_EQ(GetFileVersionText("C:\\no\\such\\file.dll"), "");
}

// This process, with a module that has no version resource loaded beside the system's.
class ProcessReportTest : public testing::Test {
 protected:
  void SetUp() override {
    unversioned_.Reset(
        LoadLibraryExA(test::CrashChildPath().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
    ASSERT_TRUE(unversioned_) << test::CrashChildPath();
  }

  LoadedModule unversioned_;
};

TEST_F(ProcessReportTest, ListsThisProcessWithItsModulesAndTheirVersions) {
  TransferLog log;
  WriteProcessReport(log);
  const std::string memory = log.MemoryLog();
  const std::vector<std::string> lines = MemoryLines(memory);
  ASSERT_FALSE(lines.empty()) << memory;
  EXPECT_EQ(lines.front(), "\r\n\r\nPROCESS INFO\r\n============");

  // The executable alone, then a line per module, then the separator.
  const auto own = std::ranges::find(lines, ModulePath(nullptr));
  ASSERT_NE(own, lines.end()) << memory;
  const auto separator = std::find(own, lines.end(), std::string(28, '-'));
  ASSERT_NE(separator, lines.end());
  const std::vector<std::string> modules(own + 1, separator);
  const std::string kernel32 = ModulePath(GetModuleHandleA("kernel32.dll"));
  EXPECT_TRUE(Contains(modules, FormatModuleLine(GetFileVersionText(kernel32), kernel32)))
      << kernel32;
  const std::string unversioned = ModulePath(unversioned_.get());
  EXPECT_TRUE(Contains(modules, "    " + std::string(16, ' ') + unversioned)) << unversioned;
  for (const std::string& line : modules) {
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(    [0-9. ]{16}[A-Za-z]:\\.+)"))) << line;
  }
  // Other processes of the prefix (its services) are listed too.
  EXPECT_GE(std::ranges::count(lines, std::string(28, '-')), 2);
}

TEST_F(ProcessReportTest, ToolHelpListsProcessNamesAndModulesBetweenLongerSeparators) {
  TransferLog log;
  WriteToolHelpReport(log);
  const std::vector<std::string> lines = MemoryLines(log.MemoryLog());
  const std::string own_path = ModulePath(nullptr);
  const std::string own_name = own_path.substr(own_path.rfind('\\') + 1);
  const auto own = std::ranges::find(lines, own_name);
  ASSERT_NE(own, lines.end()) << log.MemoryLog();
  const auto separator = std::find(own, lines.end(), std::string(32, '-'));
  ASSERT_NE(separator, lines.end());
  const std::string unversioned = ModulePath(unversioned_.get());
  EXPECT_NE(std::find(own, separator, "    " + std::string(16, ' ') + unversioned), separator);
}

TEST(ProcessReport, IsWrittenAfterTheFirstLineOfANewLogFile) {
  char temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
  const std::string path = std::string(temp) + "qs_report_test.log";
  {
    TransferLog log(path);
    InstallProcessReport(log);
    log.SetLogToFile(true);
    log.Write("after the report");
  }
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, got);
    std::fclose(file);
  }
  DeleteFileA(path.c_str());
  EXPECT_TRUE(text.starts_with("transfer log started for version 1.70\r\n")) << text.substr(0, 200);
  const size_t header = text.find("PROCESS INFO\r\n============\r\n");
  const size_t own = text.find(": " + ModulePath(nullptr) + "\r\n");
  const size_t last = text.find(": after the report\r\n");
  ASSERT_NE(header, std::string::npos);
  ASSERT_NE(own, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  EXPECT_LT(header, own);
  EXPECT_LT(own, last);
  EXPECT_TRUE(text.ends_with(": after the report\r\n"));
}

}  // namespace
}  // namespace qs
