/*
 * Tests the branding of a program's fixed-size settings block: parsing key=value assignments,
 * rewriting the block in memory, reading it back, finding the block inside a file and rewriting
 * that file. Assign and Rewrite turn text assignments into a rewritten block and record a test
 * failure on any parse or rewrite error. ExpectWellFormed checks the layout every rewritten block
 * must keep. The later tests move from the in-memory functions to BrandExecutable, which must keep
 * the bytes around the block, the file's permissions and the directory's contents as they were,
 * even when it refuses.
 */
#include "core/app/settings_branding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/app/settings_block.h"
#include "tests/support/scratch_dir.h"

namespace qs {
namespace {

// Parses each text as an assignment; a text that fails to parse still adds an entry, so the result
// keeps one entry per text.
std::vector<SettingAssignment> Assign(const std::vector<std::string>& texts) {
  std::vector<SettingAssignment> out;
  for (const auto& text : texts) {
    SettingAssignment a;
    std::string error;
    EXPECT_TRUE(ParseSettingAssignment(text, a, error)) << text << ": " << error;
    out.push_back(a);
  }
  return out;
}

// The shape every rewritten block must keep: its size, both markers, CR LF line ends
// only, filler lines of at most 112 letters.
void ExpectWellFormed(const std::string& block) {
  // Asserted rather than expected because the substr offsets below assume the full block size.
  ASSERT_EQ(block.size(), SETTINGS_BLOCK_SIZE);
  EXPECT_EQ(block.substr(0, SETTINGS_BEGIN_MARKER.size() + 2),
            std::string(SETTINGS_BEGIN_MARKER) + "\r\n");
  EXPECT_EQ(block.substr(block.size() - SETTINGS_END_MARKER.size() - 2),
            "\r\n" + std::string(SETTINGS_END_MARKER));
  size_t line_start = 0;
  for (size_t i = 0; i < block.size(); ++i) {
    if (block[i] == '\n') {
      // Each LF must close a CR LF pair; the CR is left out of the line taken below.
      ASSERT_TRUE(i > 0 && block[i - 1] == '\r') << "bare LF at " << i;
      std::string line = block.substr(line_start, i - 1 - line_start);
      // Only lines made wholly of 'X' count as filler and are length-checked; settings lines may
      // be longer.
      if (!line.empty() && line.find_first_not_of('X') == std::string::npos) {
        EXPECT_LE(line.size(), SETTINGS_FILLER_LINE_LENGTH);
      }
      line_start = i + 1;
    } else if (block[i] == '\r') {
      // A CR must be followed by LF; this catches a CR at the very end of the block.
      ASSERT_TRUE(i + 1 < block.size() && block[i + 1] == '\n') << "bare CR at " << i;
    }
  }
}

// Without force, unknown keys are refused, as the refusal test shows with "colour".
std::string Rewrite(std::string_view block, const std::vector<std::string>& texts,
                    bool force = false) {
  std::string out;
  BrandResult result = RewriteSettingsBlock(block, Assign(texts), force, out);
  EXPECT_TRUE(result.ok()) << result.Error;
  return out;
}

TEST(SettingsBranding, RewriteRoundTripsThroughTheReader) {
  // The shipped block has no settings lines, so the reader's defaults fill every field not
  // assigned here.
  const std::string shipped = ImageSettingsBlock();
  std::string block = Rewrite(shipped, {"AppName = Acme Support", "bkcolor=&HFF0000",
                                        "relayhost=relay.acme.example", "url=www.acme.example"});
  ExpectWellFormed(block);
  // Keys come out lower-cased and trimmed ("AppName = Acme Support" becomes "appname=Acme
  // Support"), while values keep their case in the block.
  EXPECT_EQ(SettingsBlockLines(block),
            (std::vector<std::string>{"appname=Acme Support", "bkcolor=&HFF0000",
                                      "relayhost=relay.acme.example", "url=www.acme.example"}));
  BlockSettings read = ReadSettingsFromBlock(block);
  // The reader lower-cases the value and the caption gets " 1.70" appended.
  EXPECT_EQ(read.Record.Caption, "acme support 1.70");
  EXPECT_EQ(read.Record.BackColor, 0xFF0000);
  EXPECT_EQ(read.Record.Url, "www.acme.example");
  EXPECT_EQ(read.RelayHost, "relay.acme.example");
  // TunnelHost and AllowControl were never assigned; these are the reader's defaults.
  EXPECT_EQ(read.TunnelHost, "localhost");
  EXPECT_EQ(read.Record.AllowControl, 1);

  // Branding again replaces a key in place, keeps the others, and an empty value removes a key.
  block = Rewrite(block, {"appname=Other", "bkcolor=", "endmsg=Thanks"});
  ExpectWellFormed(block);
  EXPECT_EQ(SettingsBlockLines(block),
            (std::vector<std::string>{"appname=Other", "relayhost=relay.acme.example",
                                      "url=www.acme.example", "endmsg=Thanks"}));
  // With bkcolor gone, the reader falls back to its default colour.
  EXPECT_EQ(ReadSettingsFromBlock(block).Record.BackColor, 0x33CCFF);

  // Removing every key gives a block that reads as the shipped one.
  block = Rewrite(block, {"appname=", "relayhost=", "url=", "endmsg="});
  ExpectWellFormed(block);
  EXPECT_TRUE(SettingsBlockLines(block).empty());
  // Only the parsed record is compared with the shipped one, not the raw bytes.
  EXPECT_EQ(ReadSettingsFromBlock(block).Record, ReadSettingsFromBlock(shipped).Record);
}

TEST(SettingsBranding, DuplicateAndCommentLinesOfAHandEditedBlock) {
  std::string edited = std::string(SETTINGS_BEGIN_MARKER) +
                       "\r\n// branded by hand\r\nAPPNAME=One\r\nappname=Two\r\n";
  // Fills with 'X' so the hand-made block reaches the full size once the CR LF and end marker are
  // added.
  edited += std::string(SETTINGS_BLOCK_SIZE - edited.size() - SETTINGS_END_MARKER.size() - 2, 'X');
  edited += "\r\n" + std::string(SETTINGS_END_MARKER);
  std::string block = Rewrite(edited, {"appname=Three"});
  ExpectWellFormed(block);
  // The comment line survives, and "APPNAME=One" and "appname=Two" collapse into one line holding
  // the new value.
  EXPECT_EQ(SettingsBlockLines(block),
            (std::vector<std::string>{"// branded by hand", "appname=Three"}));
}

TEST(SettingsBranding, FillerTakesUpEveryLeftoverSize) {
  // Lines sized so that the room left for filler runs through the awkward sizes.
  const size_t fixed = SETTINGS_BEGIN_MARKER.size() + 2 + SETTINGS_END_MARKER.size();
  // A filler line of up to 112 letters costs 114 bytes with its CR LF, so these sizes sit just
  // below and above one and two full filler lines (114, 228).
  for (size_t room : {0, 1, 2, 3, 4, 113, 114, 115, 116, 117, 229, 230}) {
    const size_t line_bytes = SETTINGS_BLOCK_SIZE - fixed - room;  // lines with their CR LF
    std::vector<std::string> texts;
    size_t left = line_bytes, n = 0;
    while (left > 0) {
      size_t len = std::min<size_t>(left, 200);
      // Keeps any remainder at 10 bytes or more so the next line can hold its key, '=' and CR LF;
      // for example left 205 gives 195 instead of 200, leaving 10.
      if (left - len > 0 && left - len < 10) len = left - 10;
      std::string key = "k";  // appended: gcc 12 -O3 misreads "k" + std::string (-Wrestrict)
      key += std::to_string(n++);
      // Each line with its CR LF is exactly len bytes: the key, '=', the 'v's and the two line-end
      // bytes.
      texts.push_back(key + "=" + std::string(len - key.size() - 3, 'v'));
      left -= len;
    }
    // force is needed because the "k" keys are unknown.
    std::string block = Rewrite(ImageSettingsBlock(), texts, /*force=*/true);
    SCOPED_TRACE(room);
    ExpectWellFormed(block);
    EXPECT_EQ(SettingsBlockLines(block).size(), texts.size());
    // substr(3) drops "k0="; LookupSetting is expected to return the value lower-cased.
    EXPECT_EQ(LookupSetting(block, "k0"), LowerSettingText(texts[0].substr(3)));
  }
}

TEST(SettingsBranding, RefusesWhatTheProgramCouldNotReadBack) {
  struct Case {
    std::vector<SettingAssignment> assignments;
    bool force;
    std::string error_part;
  };
  const Case cases[] = {
      {{{"colour", "1"}}, false, "unknown key \"colour\""},
      {{{"url", "http://www.acme.example"}}, false, "\"//\""},
      {{{"endmsg", "one\r\ntwo"}}, false, "CR or LF"},
      {{{"endmsg", "one\rtwo"}}, false, "CR or LF"},
      {{{"end\nmsg", "x"}}, true, "CR or LF"},
      {{{"", "x"}}, true, "is no key"},
      {{{"appname", std::string(64, 'a')}}, false, "64 characters do not fit its field of 63"},
      {{{"relayhost", std::string(64, 'r')}}, false, "do not fit its field of 63"},
      {{{"endmsg", std::string(256, 'e')}}, false, "256 characters do not fit its field of 255"},
      {{{"a", std::string(2000, 'a')}, {"b", std::string(2000, 'b')}, {"c", std::string(300, 'c')}},
       true, "the settings lines need 4350 bytes; the block holds 4317"},
  };
  const std::string shipped = ImageSettingsBlock();
  for (const Case& c : cases) {
    // Preset so the test can show that a refused rewrite writes nothing to the output.
    std::string out = "untouched";
    BrandResult result = RewriteSettingsBlock(shipped, c.assignments, c.force, out);
    // Only a part of each message is matched, so the rest of the wording may change.
    EXPECT_NE(result.Error.find(c.error_part), std::string::npos) << result.Error;
    EXPECT_EQ(out, "untouched");
  }
  std::string out;
  // force admits an unknown key, yet the CR, LF, empty-key and size cases above fail even with
  // force.
  EXPECT_TRUE(RewriteSettingsBlock(shipped, {{"colour", "1"}}, true, out).ok());
  // The limits are inclusive: 63 characters fit appname and 255 fit endmsg.
  EXPECT_TRUE(RewriteSettingsBlock(shipped, {{"appname", std::string(63, 'a')},
                                             {"endmsg", std::string(255, 'e')}},
                                   false, out).ok());
}

TEST(SettingsBranding, AssignmentsNeedAKeyAndAnEqualsSign) {
  SettingAssignment a;
  std::string error;
  EXPECT_FALSE(ParseSettingAssignment("appname", a, error));
  EXPECT_EQ(error, "\"appname\" is not key=value");
  EXPECT_FALSE(ParseSettingAssignment(" =x", a, error));
  EXPECT_EQ(error, "\" =x\" has no key");
  // Surrounding spaces are trimmed from key and value, the key is lower-cased, and only the first
  // '=' splits, so the value keeps "a = b".
  ASSERT_TRUE(ParseSettingAssignment(" EndMsg = a = b ", a, error));
  EXPECT_EQ(a.Key, "endmsg");
  EXPECT_EQ(a.Value, "a = b");
}

TEST(SettingsBranding, NotesTellHowTheProgramWillReadAValue) {
  std::string out;
  BrandResult result = RewriteSettingsBlock(
      ImageSettingsBlock(), Assign({"appname=Acme", "bkcolor=red", "bkcolor1=&H00FF00"}), false,
      out);
  ASSERT_TRUE(result.ok());
  // Notes come with a successful rewrite; "&H00FF00" reads as a number, so bkcolor1 earns no note.
  EXPECT_EQ(result.Notes,
            (std::vector<std::string>{
                "appname: the program reads values in lower case: \"acme\"",
                "bkcolor: \"red\" is no number; the program reads 0"}));
}

TEST(SettingsBranding, FindsExactlyOneWholeBlock) {
  const std::string block = ImageSettingsBlock();
  // The explicit length keeps the embedded NUL; the junk also holds a begin marker, so a marker
  // without a whole block must not count.
  const std::string junk = std::string("MZ\0\1", 4) + std::string(SETTINGS_BEGIN_MARKER) + "junk";
  struct Case {
    std::string file;
    bool found;
    size_t offset;
  };
  const Case cases[] = {
      {junk + block + junk, true, junk.size()},
      {block, true, 0},
      {junk + block.substr(0, SETTINGS_BLOCK_SIZE - 1), false, 0},
      {std::string(SETTINGS_BEGIN_MARKER), false, 0},
      {junk + block + block, false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // A sentinel, so a found block must have its offset written.
    size_t offset = 99;
    std::string error;
    EXPECT_EQ(FindSettingsBlock(c.file, offset, error), c.found) << error;
    if (c.found) {
      EXPECT_EQ(offset, c.offset);
    }
  }
}

TEST(SettingsBranding, BrandsAFileAtomicallyAndLeavesItAloneOnRefusal) {
  ScratchDir scratch;
  const std::string head = std::string("MZ\x90\0", 4) + std::string(1000, '\x01');
  const std::string tail(3000, '\x02');
  const std::string original = head + ImageSettingsBlock() + tail;
  const auto exe = scratch.Write("client.exe", original);
  const auto copy = scratch.path() / "branded.exe";

  BrandResult result = BrandExecutable(exe, copy, Assign({"appname=Acme"}), false);
  ASSERT_TRUE(result.ok()) << result.Error;
  // Branding to a different path leaves the source file byte for byte as it was.
  EXPECT_EQ(ReadFileBytes(exe), original);
  std::string branded = ReadFileBytes(copy);
  ASSERT_EQ(branded.size(), original.size());
  EXPECT_EQ(branded.substr(0, head.size()), head);
  // Only the block's bytes may change; what lies before and after it is copied unchanged, and the
  // size stays the same.
  EXPECT_EQ(branded.substr(head.size() + SETTINGS_BLOCK_SIZE), tail);
  std::string block;
  std::string error;
  ASSERT_TRUE(ReadExecutableSettingsBlock(copy, block, error)) << error;
  EXPECT_EQ(ReadSettingsFromBlock(block).Record.Caption, "acme 1.70");

  // In place, then refusals: the file keeps its bytes and no temporary file is left behind.
  ASSERT_TRUE(BrandExecutable(copy, copy, Assign({"endmsg=Bye"}), false).ok());
  branded = ReadFileBytes(copy);
  ASSERT_TRUE(ReadExecutableSettingsBlock(copy, block, error));
  EXPECT_EQ(ReadSettingsFromBlock(block).Record.EndMessage, "bye");
  // An unknown key without force and a URL with "//" are both refused, and the in-place file must
  // keep its bytes.
  EXPECT_FALSE(BrandExecutable(copy, copy, Assign({"nokey=1"}), false).ok());
  EXPECT_FALSE(BrandExecutable(copy, copy, Assign({"url=http://x"}), false).ok());
  EXPECT_EQ(ReadFileBytes(copy), branded);

  const auto plain = scratch.Write("plain.exe", head + tail);
  result = BrandExecutable(plain, scratch.path() / "out.exe", Assign({"appname=x"}), false);
  EXPECT_NE(result.Error.find("no settings block found"), std::string::npos);
  // A missing source fails without touching the existing destination.
  result = BrandExecutable(scratch.path() / "missing.exe", copy, Assign({"appname=x"}), false);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(ReadFileBytes(copy), branded);

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // No out.exe from the refused run and no temporary file from any run remain in the directory.
  EXPECT_EQ(names, (std::vector<std::string>{"branded.exe", "client.exe", "plain.exe"}));
}

#ifndef _WIN32
TEST(SettingsBranding, BrandedFileKeepsItsPermissions) {
  ScratchDir scratch;
  // The leading bytes only put the block away from the start of the file.
  const auto exe = scratch.Write("client", "ELF" + ImageSettingsBlock());
  namespace fs = std::filesystem;
  const fs::perms mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
  fs::permissions(exe, mode);
  ASSERT_TRUE(BrandExecutable(exe, exe, Assign({"appname=x"}), false).ok());
  // In-place branding keeps the mode bits set above (owner all, group read and execute).
  EXPECT_EQ(fs::status(exe).permissions(), mode);
}
#endif

}  // namespace
}  // namespace qs
