/*
 * Checks the settings block: key=value lines between a begin and an end marker. LookupSetting and
 * GetSetting read those lines, SettingNumber converts values to numbers, and ReadSettingsFromBlock
 * gathers them into a fixed-size Settings record plus the relay and tunnel hosts.
 * SerializeSettings and ParseSettings turn that record into bytes and back.
 * SettingsStore.AcceptPeerSettings replaces the current record with one received from the other
 * side. MakeBlock builds test blocks with CRLF line ends around the given lines.
 */
#include "core/app/settings_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qs {
namespace {

// A block with `lines` between the markers (any length: the reader does not check it).
std::string MakeBlock(const std::vector<std::string>& lines) {
  // Every given line ends in "\r\n" and the end marker follows directly. Lookup reads only lines
  // followed by a break, so the marker line itself is never read.
  std::string block = std::string(SETTINGS_BEGIN_MARKER) + "\r\n";
  for (const auto& line : lines) block += line + "\r\n";
  return block + std::string(SETTINGS_END_MARKER);
}

TEST(SettingsBlock, ShippedBlockHasMarkersNoticeAndFiller) {
  const std::string block = ImageSettingsBlock();
  ASSERT_EQ(block.size(), SETTINGS_BLOCK_SIZE);
  // The shipped block must be exactly the kSettingsBlock bytes. Rebuilding it from the two notice
  // lines and 36 filler lines of 112 'X' pins its layout, so any change in line count or width
  // fails here.
  EXPECT_EQ(std::memcmp(block.data(), kSettingsBlock, SETTINGS_BLOCK_SIZE), 0);
  std::vector<std::string> filler(36, std::string(112, 'X'));
  std::vector<std::string> lines = {std::string(SETTINGS_NOTICE_LINE_1),
                                    std::string(SETTINGS_NOTICE_LINE_2)};
  lines.insert(lines.end(), filler.begin(), filler.end());
  EXPECT_EQ(block, MakeBlock(lines));
  EXPECT_EQ(block.back(), '.');
}

TEST(SettingsBlock, ShippedBlockGivesAllDefaults) {
  SettingsStore store;
  // The shipped block sets no keys, so every value checked below is its default.
  store.ReadSettings();
  Settings s = store.Current();
  EXPECT_EQ(s.Reserved, 0);
  for (int32_t flag : {s.AllowControl, s.AllowFile, s.AllowFileReverse, s.AllowSwitch, s.StartAsk,
                       s.StartControl, s.StartMode}) {
    EXPECT_EQ(flag, 1);
  }
  EXPECT_EQ(s.Warning, 0);
  EXPECT_EQ(s.WarningText, 0);
  EXPECT_EQ(s.AppName, "Quillscope");
  EXPECT_EQ(s.AppProvider, DEFAULT_WEB_HOST);
  EXPECT_EQ(s.Url, DEFAULT_WEB_HOST);
  EXPECT_EQ(s.EndMessage, "");
  EXPECT_EQ(s.ForeColor, 0x000000);
  EXPECT_EQ(s.BackColor, 0x33CCFF);
  EXPECT_EQ(s.BackColor1, 0x03F1FD);
  EXPECT_EQ(s.BackColor2, 0x03B5FF);
  EXPECT_EQ(store.Caption(), "Quillscope 1.70");
  EXPECT_EQ(store.RelayHost(), "localhost");
  EXPECT_EQ(store.TunnelHost(), "localhost");
}

TEST(SettingsBlock, LinesAreReadAsTheLookupRulesSay) {
  struct Case {
    std::vector<std::string> lines;
    std::string key;
    std::optional<std::string> value;  // nothing: the default applies
  };
  // Rows show the rules: keys match case-insensitively and whole, and spaces around key and value
  // are trimmed. Values are lowered, and text after // is dropped. A line is split at its first
  // '=' only. An empty value or a key without '=' gives the default. The first line whose key
  // matches wins, even when it has no value.
  const Case cases[] = {
      {{"AllowControl = 0 // no remote control"}, "allowcontrol", "0"},
      {{"  APPNAME=Acme Support  "}, "appname", "acme support"},
      {{"endmsg="}, "endmsg", std::nullopt},
      {{"appname =   "}, "appname", std::nullopt},
      {{"appname"}, "appname", std::nullopt},
      {{"appname=first", "appname=second"}, "appname", "first"},
      {{"appname // =x", "appname=later"}, "appname", std::nullopt},  // first key line wins
      {{"// appname=x", "appname=real"}, "appname", "real"},
      {{"url=a=b"}, "url", "a=b"},
      {{"appnamex=1", "xappname=2"}, "appname", std::nullopt},
      {{"endmsg=\x8E\x99\x9A\x90\x80\x8F\x92\xA5 \xC4"}, "endmsg",
       "\x84\x94\x81\x82\x87\x86\x91\xA4 \xC4"},  // OEM capitals lowered; ANSI \xC4 untouched
  };
  for (const Case& c : cases) {
    // c.lines[0] labels a failing case.
    EXPECT_EQ(LookupSetting(MakeBlock(c.lines), c.key), c.value) << c.lines[0];
  }
}

TEST(SettingsBlock, FirstLineIsReadButTextAfterTheLastLineBreakIsNot) {
  EXPECT_EQ(LookupSetting("appname=one\r\nrest", "appname"), "one");
  // The last line has no break after it, so it is not read, and GetSetting falls back to
  // "Quillscope".
  EXPECT_EQ(LookupSetting("x\r\nappname=last", "appname"), std::nullopt);
  EXPECT_EQ(LookupSetting("appname=only", "appname"), std::nullopt);
  EXPECT_EQ(GetSetting("x\r\nappname=last", "appname", "Quillscope"), "Quillscope");
}

TEST(SettingsBlock, NumbersConvertLikeTheBlockReaderSays) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    std::string text;
    int32_t value;
  };
  // Worked rows: decimals round halves to even (2.5 to 2, 3.5 to 4, -2.5 to -2), and an exponent
  // is not read (1e5 gives 1). &H is hex, &O or &Q octal and &B binary, read up to the first
  // invalid digit (&H1G gives 1, &b102 gives 2). Hex of 32 bits or more gives -1. Decimal out of
  // range clamps to the int32 limits.
  const Case cases[] = {
      {"1", 1},          {"  42", 42},          {"-7", -7},           {"+3", 3},
      {"12abc", 12},     {"1e5", 1},            {"2.5", 2},           {"3.5", 4},
      {"-2.5", -2},      {"0.6", 1},            {".5", 0},            {"7.", 7},
      {"", 0},           {"red", 0},            {"-", 0},             {"- 5", 0},
      {"&HFF0000", 0xFF0000}, {"&h33ccff", 0x33CCFF}, {"&H1G", 1},   {"&H", 0},
      {"&HFFFFFFFF", -1}, {"&H1FFFFFFFF", -1},  {"&O17", 15},         {"&q17", 15},
      {"&o8", 0},        {"&B101", 5},          {"&b102", 2},         {"&X1", 0},
      {"& H1", 0},       {"99999999999", kMax}, {"-99999999999", kMin},
      {std::string(400, '9'), kMax},
  };
  for (const Case& c : cases) EXPECT_EQ(SettingNumber(c.text), c.value) << c.text;
}

// Texts are cut to fit their fields: app name and tunnel host to 63 characters, end message to
// 255. "red" gives 0, an unset key keeps its default, and the relay host is lowered.
TEST(SettingsBlock, ValuesFillTheRecordAndTheRelayHosts) {
  const std::string long_name(70, 'n');
  BlockSettings read = ReadSettingsFromBlock(MakeBlock({
      "appname=" + long_name,
      "endmsg=" + std::string(300, 'e'),
      "bkcolor=&HFF0000",
      "bkcolor1=red",
      "allowswitch=0",
      "warning=-1",
      "relayhost=Relay.Example.org",
      "tunnelhost=" + std::string(80, 't'),
  }));
  EXPECT_EQ(read.Record.AppName, std::string(63, 'n'));
  EXPECT_EQ(read.Record.Caption, std::string(63, 'n'));
  EXPECT_EQ(read.Record.EndMessage, std::string(255, 'e'));
  EXPECT_EQ(read.Record.BackColor, 0xFF0000);
  EXPECT_EQ(read.Record.BackColor1, 0);
  EXPECT_EQ(read.Record.BackColor2, 0x03B5FF);
  EXPECT_EQ(read.Record.AllowSwitch, 0);
  EXPECT_EQ(read.Record.Warning, -1);
  EXPECT_EQ(read.RelayHost, "relay.example.org");
  EXPECT_EQ(read.TunnelHost, std::string(63, 't'));

  // The caption is the lowered app name followed by " 1.70".
  EXPECT_EQ(ReadSettingsFromBlock(MakeBlock({"appname=Acme Support"})).Record.Caption,
            "acme support 1.70");
}

TEST(SettingsBlock, RecordFieldsSitAtTheirOffsets) {
  // With the defaults plus three changed fields, each checked offset pins one field's place. The
  // texts start 64 bytes apart from 20 to 148, and the record must survive a round trip through
  // ParseSettings.
  Settings s = ReadSettingsFromBlock(MakeBlock({})).Record;
  s.AllowControl = 0;
  s.EndMessage = "Bye";
  s.Warning = -1;
  const Bytes record = SerializeSettings(s);
  ASSERT_EQ(record.size(), SETTINGS_RECORD_SIZE);
  const char* p = record.data();
  EXPECT_EQ(LoadI32(p + 0), 0);
  EXPECT_EQ(LoadI32(p + 4), 0);
  EXPECT_EQ(LoadI32(p + 16), 1);
  EXPECT_STREQ(p + 20, "Quillscope");
  EXPECT_STREQ(p + 84, "www.quillscope.invalid");
  EXPECT_STREQ(p + 148, "Quillscope 1.70");
  EXPECT_STREQ(p + 212, "Bye");
  EXPECT_EQ(LoadI32(p + 472), 0x33CCFF);
  EXPECT_EQ(LoadI32(p + 480), 0x03B5FF);
  EXPECT_EQ(LoadI32(p + 496), -1);
  EXPECT_STREQ(p + 504, "www.quillscope.invalid");
  EXPECT_EQ(ParseSettings(record), s);
}

TEST(SettingsBlock, ParsedTextsStayInsideFieldsWithoutTerminator) {
  // No text field has a terminator, yet the parsed texts stop at 63 or 255 characters. A record
  // one byte short gives nothing.
  Bytes record(SETTINGS_RECORD_SIZE, 'A');
  std::memset(record.data(), 0, 4);
  auto s = ParseSettings(record);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->AppName, std::string(63, 'A'));
  EXPECT_EQ(s->EndMessage, std::string(255, 'A'));
  EXPECT_EQ(s->Url, std::string(63, 'A'));
  EXPECT_EQ(ParseSettings(record.substr(1)), std::nullopt);
}

// The peer record is taken only at exactly SETTINGS_RECORD_SIZE bytes with its first four bytes
// zero; byte 3 lies inside them. A null pointer, a short record or a rejected record leaves the
// current record and caption as they were. The relay host never changes either way.
TEST(SettingsBlock, PeerRecordReplacesOnlyWhenWholeAndReservedIsZero) {
  Settings peer;
  peer.AppName = "peer";
  peer.Caption = "peer 1.70";
  peer.BackColor = 0x123456;
  const Bytes good = SerializeSettings(peer);
  Bytes reserved_set = good;
  reserved_set[3] = 1;
  struct Case {
    const char* what;
    const void* bytes;
    size_t length;
    bool accepted;
  };
  const Case cases[] = {
      {"whole record", good.data(), good.size(), true},
      {"reserved not zero", reserved_set.data(), reserved_set.size(), false},
      {"one byte short", good.data(), good.size() - 1, false},
      {"no bytes", nullptr, SETTINGS_RECORD_SIZE, false},
  };
  for (const Case& c : cases) {
    SettingsStore store;
    store.ReadSettings();
    const Settings before = store.Current();
    EXPECT_EQ(store.AcceptPeerSettings(c.bytes, c.length), c.accepted) << c.what;
    EXPECT_EQ(store.Current(), c.accepted ? peer : before) << c.what;
    EXPECT_EQ(store.Caption(), c.accepted ? "peer 1.70" : "Quillscope 1.70") << c.what;
    EXPECT_EQ(store.RelayHost(), "localhost") << c.what;
  }
  // One byte too many is refused too.
  Bytes longer = good + "x";
  SettingsStore store;
  EXPECT_FALSE(store.AcceptPeerSettings(longer.data(), longer.size()));
}

}  // namespace
}  // namespace qs
