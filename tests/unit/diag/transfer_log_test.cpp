#include "core/diag/transfer_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

const std::string kFirstFileLine = "transfer log started for version 1.70\r\n";
const std::regex kFileLine(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d@\d+: (.*))");
const std::regex kMemoryHeader(
    R"(Transfer\.LOG file for Acme 1\.70 created on \d\d-\d\d-\d{4}\r\n\r\n)");
const std::regex kMemoryLine(R"(\d\d:\d\d:\d\d (.*))");

// The lines of a text whose every line ends in CR LF; a missing final CR LF fails the test.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text does not end in CR LF";
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// The text after the date, time and thread id of a file line; nothing when the line is not one.
std::optional<std::string> FileLineText(const std::string& line) {
  std::smatch match;
  if (!std::regex_match(line, match, kFileLine)) return std::nullopt;
  return match[1].str();
}

// Sets TEMP, or removes it for nothing.
void SetTempVariable(const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s("TEMP", value.value_or("").c_str());
#else
  if (value) {
    setenv("TEMP", value->c_str(), 1);
  } else {
    unsetenv("TEMP");
  }
#endif
}

// Each test gets its own directory, pointed to by TEMP; a primary path below a missing folder
// cannot be opened.
class TransferLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* temp = std::getenv("TEMP");
    saved_temp_ = temp != nullptr ? std::optional<std::string>(temp) : std::nullopt;
    SetTempVariable(dir_.path().string());
  }
  void TearDown() override { SetTempVariable(saved_temp_); }
  std::string PrimaryPath() const { return (dir_ / "primary.log").string(); }
  std::string UnwritablePath() const { return (dir_ / "missing" / "transfer.log").string(); }
  fs::path TempLogPath() const { return dir_ / "transfer.log"; }

  ScratchDir dir_;
  std::optional<std::string> saved_temp_;
};

TEST_F(TransferLogTest, FileStartsWithVersionLineThenStampedLines) {
  TransferLog log(PrimaryPath());
  log.SetLogToFile(true);
  log.Write("first step");
  SetLogThreadIdSource([]() -> uint32_t { return 4242; });
  log.Write("");
  SetLogThreadIdSource(nullptr);
  log.CloseFile();

  const std::string text = ReadFileBytes(PrimaryPath());
  ASSERT_EQ(text.substr(0, kFirstFileLine.size()), kFirstFileLine);
  const auto lines = CrLfLines(text.substr(kFirstFileLine.size()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(FileLineText(lines[0]), "first step") << lines[0];
  EXPECT_EQ(lines[1].substr(19), "@4242: ") << lines[1];
  EXPECT_EQ(log.MemoryLog(), "");
}

TEST_F(TransferLogTest, ReportHookReentersFromOwningThreadAndIsNotCounted) {
  TransferLog log(PrimaryPath());
  TransferLog* previous = SetCurrentTransferLog(&log);
  int hook_runs = 0;
  log.SetReportHook([&](TransferLog& self) {
    ++hook_runs;
    self.Write("PROCESS INFO");
    WriteLog("    1.00.           c:\\windows\\system32\\kernel32.dll");
  });
  log.SetLogToFile(true);
  WriteLog("after report");
  WriteLog("again");
  SetCurrentTransferLog(previous);

  EXPECT_EQ(hook_runs, 1);
  EXPECT_EQ(log.FileBytes(), 17);  // "after report" and "again" only
  const std::string text = ReadFileBytes(PrimaryPath());
  ASSERT_EQ(text.substr(0, kFirstFileLine.size()), kFirstFileLine);
  const auto lines = CrLfLines(text.substr(kFirstFileLine.size()));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(FileLineText(lines[0]), "PROCESS INFO");
  EXPECT_EQ(FileLineText(lines[2]), "after report");
}

TEST_F(TransferLogTest, FileLimitWritesTheLineThatPassesItThenUsesMemory) {
  struct Case { std::vector<size_t> sizes; bool still_to_file; };
  const Case cases[] = {
      {{400001}, false},
      {{400000}, true},
      {{399999, 1}, true},
      {{400000, 1}, false},
  };
  for (const Case& c : cases) {
    TransferLog log(PrimaryPath());
    log.SetLogToFile(true);
    for (size_t size : c.sizes) log.Write(std::string(size, 'a'));
    EXPECT_EQ(log.LogToFile(), c.still_to_file) << c.sizes.size();
    log.Write("next");
    const size_t file_lines = CrLfLines(ReadFileBytes(PrimaryPath())).size() - 1;
    EXPECT_EQ(file_lines, c.sizes.size() + (c.still_to_file ? 1 : 0)) << c.sizes.size();
    EXPECT_EQ(log.MemoryLog().find("next") != std::string::npos, !c.still_to_file);
  }
}

TEST_F(TransferLogTest, FileLoggingSwitchedOnAgainContinuesWithoutHeader) {
  TransferLog log(PrimaryPath());
  log.SetLogToFile(true);
  log.Write(std::string(400001, 'a'));
  log.Write("to memory");
  log.SetLogToFile(true);
  log.Write("back in file");
  log.Write("memory again");

  const auto lines = CrLfLines(ReadFileBytes(PrimaryPath()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(FileLineText(lines[2]), "back in file");
  EXPECT_EQ(log.MemoryLog().find("back in file"), std::string::npos);
  EXPECT_NE(log.MemoryLog().find("memory again"), std::string::npos);
}

TEST_F(TransferLogTest, MemoryLogHeaderLinesAndLimit) {
  TransferLog log(PrimaryPath());
  log.SetCaption("Acme 1.70");
  log.Write("one");
  std::string memory = log.MemoryLog();
  std::smatch header;
  ASSERT_TRUE(std::regex_search(memory, header, kMemoryHeader)) << memory;
  ASSERT_EQ(header.position(0), 0);
  const size_t header_size = static_cast<size_t>(header.length(0));
  const auto lines = CrLfLines(memory.substr(header_size));
  ASSERT_EQ(lines.size(), 1u);
  std::smatch line;
  ASSERT_TRUE(std::regex_match(lines[0], line, kMemoryLine)) << lines[0];
  EXPECT_EQ(line[1].str(), "one");

  // Fill to 399999 bytes: a line is still taken while the text is below the limit.
  const size_t line_overhead = 9 + 2;  // "hh:mm:ss " and CR LF
  log.Write(std::string(399999 - memory.size() - line_overhead, 'm'));
  ASSERT_EQ(log.MemoryLog().size(), 399999u);
  log.Write("passes the limit");
  memory = log.MemoryLog();
  EXPECT_EQ(memory.size(), 399999u + line_overhead + 16);
  log.Write("dropped");
  EXPECT_EQ(log.MemoryLog(), memory);
  EXPECT_FALSE(log.FileOpen());
  EXPECT_FALSE(fs::exists(PrimaryPath()));
}

TEST_F(TransferLogTest, UnwritablePrimaryFallsBackToTempDirectory) {
  const std::string separator = fs::path::preferred_separator == '\\' ? "\\" : "/";
  for (const std::string& temp : {dir_.path().string(), dir_.path().string() + separator}) {
    SetTempVariable(temp);
    fs::remove(TempLogPath());
    TransferLog log(UnwritablePath());
    log.SetLogToFile(true);
    log.Write("via temp");
    EXPECT_EQ(log.FilePath(), dir_.path().string() + separator + "transfer.log") << temp;
    log.CloseFile();
    const auto lines = CrLfLines(ReadFileBytes(TempLogPath()));
    ASSERT_EQ(lines.size(), 2u) << temp;
    EXPECT_EQ(FileLineText(lines[1]), "via temp");
  }
}

TEST_F(TransferLogTest, LinesAreLostWhenNoFileCanBeOpened) {
  SetTempVariable((dir_ / "missing").string());
  TransferLog log(UnwritablePath());
  log.SetLogToFile(true);
  log.Write("lost");
  EXPECT_FALSE(log.FileOpen());
  EXPECT_EQ(log.MemoryLog(), "");
}

TEST_F(TransferLogTest, ConcurrentWritersKeepEachLineWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  for (bool to_file : {true, false}) {
    TransferLog log(PrimaryPath());
    log.SetLogToFile(to_file);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&log, t] {
        for (int i = 0; i < kLines; ++i) {
          log.Write("writer " + std::to_string(t) + " line " + std::to_string(i) + " " +
                    std::string(static_cast<size_t>(50 + i % 7), static_cast<char>('a' + t)));
        }
      });
    }
    for (auto& w : writers) w.join();
    log.CloseFile();

    const std::string text = to_file ? ReadFileBytes(PrimaryPath()) : log.MemoryLog();
    auto lines = CrLfLines(text);
    ASSERT_EQ(lines.size(), 2u + kThreads * kLines - (to_file ? 1 : 0));
    lines.erase(lines.begin(), lines.begin() + (to_file ? 1 : 2));
    std::vector<int> next(kThreads, 0);
    const std::regex pattern(R"(writer (\d) line (\d+) ([a-h])\3*)");
    for (const std::string& line : lines) {
      std::smatch body;
      const std::string content = to_file ? FileLineText(line).value_or("") : line.substr(9);
      ASSERT_TRUE(std::regex_match(content, body, pattern)) << line;
      const int t = std::stoi(body[1].str());
      EXPECT_EQ(std::stoi(body[2].str()), next[t]++);
      EXPECT_EQ(body[3].str()[0], 'a' + t);
    }
  }
}

TEST(TransferLogRedaction, RemovesCredentialsAndKeepsTheRest) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"Proxy-Authorization: Basic dXNlcjpwYXNz", "Proxy-Authorization: <redacted>"},
      {"Headers being sent: GET /x HTTP/1.1\r\nHost: relay\r\nauthorization: Bearer t0k\r\n"
       "Accept: */*\r\n",
       "Headers being sent: GET /x HTTP/1.1\r\nHost: relay\r\nauthorization: <redacted>\r\n"
       "Accept: */*\r\n"},
      {"PROXY-AUTHORIZATION:NTLM abc\nAuthorization:\tBasic xyz\rCookie: c=1",
       "PROXY-AUTHORIZATION:<redacted>\nAuthorization:\t<redacted>\rCookie: c=1"},
      {"Authorization: <redacted>\\x0D\\x0AHost: h", "Authorization: <redacted>\\x0D\\x0AHost: h"},
      {"Authorization:", "Authorization:"},
      {"Url: http://user:s3cret@proxy:8080/x", "Url: http://<redacted>@proxy:8080/x"},
      {"proxy http://u:p@ss@host:3128 and https://a:b@c",
       "proxy http://<redacted>@host:3128 and https://<redacted>@c"},
      {"Url: http://relay:80/qs?id=a@b", "Url: http://relay:80/qs?id=a@b"},
      {"Url: http://user@relay/", "Url: http://user@relay/"},
      {"Status: 407", "Status: 407"},
      // The query of a relay request is its whole request record.
      {"Headers being sent: GET /req?AgAAAEnu+/8=:785663 HTTP/1.1\r\nHost: relay\r\n",
       "Headers being sent: GET /req?<redacted> HTTP/1.1\r\nHost: relay\r\n"},
      {"Failed: http://relay/req?Bw==:100000 and /req?CA==",
       "Failed: http://relay/req?<redacted> and /req?<redacted>"},
      {"/req? /req?<redacted>", "/req? /req?<redacted>"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactSecrets(c.in), c.out) << c.in;
  EXPECT_EQ(RedactedField("password", "hunter2"), "password=<redacted>");
  EXPECT_EQ(RedactedField("password", ""), "password=<empty>");
}

TEST(TransferLogRedaction, EscapesRawBytesBoundedAndRedacted) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"QSCPKT10", "QSCPKT10"},
      {std::string("\x00\x01\x7f\x80\xff\\ ~", 8), "\\x00\\x01\\x7F\\x80\\xFF\\x5C ~"},
      {"POST /t HTTP/1.1\r\nProxy-Authorization: Basic c2VjcmV0\r\nHost: h\r\n",
       "POST /t HTTP/1.1\\x0D\\x0AProxy-Authorization: <redacted>\\x0D\\x0AHost: h\\x0D\\x0A"},
      {std::string(256, 'z'), std::string(256, 'z')},
      {std::string(300, 'z'), std::string(256, 'z') + "... (300 bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeBytesForLog(c.in), c.out) << c.in;
  EXPECT_EQ(EscapeBytesForLog("abcdef", 2), "ab... (6 bytes)");
}

// Secrets never reach either sink, whichever helper the caller used.
TEST_F(TransferLogTest, SinksNeverReceiveCredentials) {
  const std::string request =
      "GET / HTTP/1.1\r\nProxy-Authorization: Basic c2VjcmV0\r\nHost: relay\r\n";
  for (bool to_file : {true, false}) {
    TransferLog log(PrimaryPath());
    TransferLog* previous = SetCurrentTransferLog(&log);
    log.SetLogToFile(to_file);
    WriteLog("Headers being sent: " + request);
    LogEscapedBytes("Writing: ", request);
    SetCurrentTransferLog(previous);
    log.CloseFile();
    const std::string text = to_file ? ReadFileBytes(PrimaryPath()) : log.MemoryLog();
    EXPECT_EQ(text.find("c2VjcmV0"), std::string::npos) << text;
    EXPECT_NE(text.find("Writing: GET / HTTP/1.1\\x0D\\x0AProxy-Authorization: <redacted>"
                        "\\x0D\\x0AHost: relay\\x0D\\x0A"),
              std::string::npos)
        << text;
  }
}

TEST_F(TransferLogTest, SaveMemoryLogWritesTheMemoryTextUnlessLinesWentToAFile) {
  for (const bool file_open : {false, true}) {
    fs::remove(PrimaryPath());
    TransferLog log(PrimaryPath());
    log.Write("Trying to connect to: relay:4663");
    if (file_open) {
      log.SetLogToFile(true);
      log.Write("to file");
    }
    const std::string memory = log.MemoryLog();
    const std::optional<std::string> saved = log.SaveMemoryLog();
    if (file_open) {
      EXPECT_FALSE(saved);
      continue;
    }
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, PrimaryPath());
    EXPECT_EQ(ReadFileBytes(PrimaryPath()), memory);
  }
}

TEST_F(TransferLogTest, SaveMemoryLogNamesTheFileActuallyWritten) {
  {
    TransferLog log(UnwritablePath());
    log.Write("Failed. Trying HTTP...");
    const std::optional<std::string> saved = log.SaveMemoryLog();
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, TempLogPath().string());
    EXPECT_EQ(ReadFileBytes(TempLogPath()), log.MemoryLog());
  }
  {
    SetTempVariable((dir_ / "missing").string());
    TransferLog log(UnwritablePath());
    log.Write("Failed. Trying HTTP...");
    EXPECT_FALSE(log.SaveMemoryLog());
  }
}

}  // namespace
}  // namespace qs
