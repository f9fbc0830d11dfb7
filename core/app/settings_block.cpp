/*
 * Maps a text block of key = value lines onto a fixed 568-byte settings record and back.
 * ReadSettingsFromBlock looks up every SETTING_KEYS entry, falling back to its default text,
 * writes texts and parsed 32-bit numbers at the entry's offset, derives the caption from appname,
 * keeps the two relay hosts outside the record, then parses the bytes into Settings. SettingsStore
 * guards the current Settings and hosts with one mutex: ReadSettingsFrom replaces all three,
 * AcceptPeerSettings only the record, and the getters return copies. SettingValueTexts renders
 * every key's current value as text.
 */
#include "core/app/settings_block.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qs {
namespace {

// Field offsets of the 568-byte record.
constexpr size_t OFFSET_RESERVED = 0;
// Number fields take 4 bytes; the text fields take 64 bytes each except the end message, which
// spans 256 bytes from 212 to 468.
constexpr size_t OFFSET_ALLOW_CONTROL = 4;
constexpr size_t OFFSET_ALLOW_FILE = 8;
constexpr size_t OFFSET_ALLOW_FILE_REVERSE = 12;
constexpr size_t OFFSET_ALLOW_SWITCH = 16;
constexpr size_t OFFSET_APP_NAME = 20;
constexpr size_t OFFSET_APP_PROVIDER = 84;
constexpr size_t OFFSET_CAPTION = 148;
constexpr size_t OFFSET_END_MESSAGE = 212;
constexpr size_t OFFSET_FORE_COLOR = 468;
constexpr size_t OFFSET_BACK_COLOR = 472;
constexpr size_t OFFSET_BACK_COLOR_1 = 476;
constexpr size_t OFFSET_BACK_COLOR_2 = 480;
constexpr size_t OFFSET_START_ASK = 484;
constexpr size_t OFFSET_START_CONTROL = 488;
constexpr size_t OFFSET_START_MODE = 492;
constexpr size_t OFFSET_WARNING = 496;
constexpr size_t OFFSET_WARNING_TEXT = 500;
constexpr size_t OFFSET_URL = 504;
// Ties the last field's end to the record size, so a changed offset or width stops the build
// instead of misplacing fields.
static_assert(OFFSET_URL + SETTINGS_SHORT_TEXT_WIDTH == SETTINGS_RECORD_SIZE);

constexpr std::string_view NO_EFFECT = "read, no effect";

// Strips only the space character; tabs stay part of the text.
constexpr std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Splits `text` at its first CR LF; without one, all of it is the line and nothing is left.
void NextLine(std::string_view text, std::string_view& line, std::string_view& rest) {
  size_t end = text.find("\r\n");
  if (end == std::string_view::npos) {
    line = text;
    rest = {};
  } else {
    line = text.substr(0, end);
    rest = text.substr(end + 2);
  }
}

// The width counts the terminating NUL, so a 64-byte field yields at most 63 characters.
std::string ReadText(const ByteReader& reader, size_t offset, size_t width) {
  std::string text;
  reader.Text(offset, width, text);
  if (text.size() > width - 1) text.resize(width - 1);  // a field without its NUL
  return text;
}

int32_t ReadI32(const ByteReader& reader, size_t offset) {
  int32_t value = 0;
  reader.I32(offset, value);
  return value;
}

// 99 exceeds every base used here, so the scan loop's test against the base stops at any
// non-digit; a digit too big for the base stops it too, as '8' in an octal value.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// "&H1F", "&O17", "&Q17", "&B101" (text after the ampersand); the low 32 bits as signed.
std::optional<double> ScanPrefixedNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int base = 0;
  switch (text[0]) {
    case 'H': case 'h': base = 16; break;
    case 'O': case 'o': case 'Q': case 'q': base = 8; break;
    case 'B': case 'b': base = 2; break;
    default: return std::nullopt;
  }
  uint32_t bits = 0;  // wraps: only the low 32 bits are kept
  size_t pos = 1;
  while (pos < text.size() && DigitValue(text[pos]) < base) {
    bits = bits * static_cast<uint32_t>(base) + static_cast<uint32_t>(DigitValue(text[pos]));
    ++pos;
  }
  // A prefix letter without a valid digit after it, as in "&H" or "&HZ", is no number.
  if (pos == 1) return std::nullopt;
  // The kept bits are read as signed: &HFFFFFFFF gives -1 and &H80000000 gives -2147483648.
  return static_cast<double>(static_cast<int32_t>(bits));
}

// Optional sign, digits, optional fraction.
std::optional<double> ScanDecimalNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Digits on either side of the point count, so "5." and ".5" are numbers while a lone "." is
  // not.
  size_t end = 0, digits = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end, ++digits;
  if (end < text.size() && text[end] == '.') {
    ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end, ++digits;
  }
  if (digits == 0) return std::nullopt;
  double value = 0;
  // The sign was removed first because from_chars rejects a leading '+'; only the scanned prefix
  // is parsed, so "3.5kg" reads as 3.5.
  auto result = std::from_chars(text.data(), text.data() + end, value, std::chars_format::fixed);
  // An out-of-range result becomes the largest double, which SettingNumber clamps to INT32_MAX.
  if (result.ec == std::errc::result_out_of_range) value = std::numeric_limits<double>::max();
  return negative ? -value : value;
}

// A 32-bit number field of the record.
constexpr SettingKey NumberKey(std::string_view key, std::string_view default_text, size_t offset,
                     std::string_view meaning, SettingKind kind = SettingKind::kNumber) {
  // Width 4 matches the StoreI32 and ReadI32 fields; colour keys pass kColour so SettingValueTexts
  // prints them in &H hex.
  return SettingKey{key, default_text, kind, offset, 4, meaning};
}

}  // namespace

// The order matters: SettingValueTexts lists the entries in it and inserts "caption" right after
// appname. No key targets the caption or Reserved fields, and the two NOT_IN_RECORD hosts go to
// BlockSettings' strings, not the record.
const std::array<SettingKey, 19> SETTING_KEYS = {
    NumberKey("allowcontrol", "1", OFFSET_ALLOW_CONTROL,
              "0: remote control of this machine is not allowed"),
    NumberKey("allowfile", "1", OFFSET_ALLOW_FILE, NO_EFFECT),
    NumberKey("allowfilereverse", "1", OFFSET_ALLOW_FILE_REVERSE, NO_EFFECT),
    NumberKey("allowswitch", "1", OFFSET_ALLOW_SWITCH,
              "nonzero: the windows offer the switch-view command"),
    SettingKey{"appname", DEFAULT_APP_NAME, SettingKind::kText, OFFSET_APP_NAME,
               SETTINGS_SHORT_TEXT_WIDTH,
               "program name in captions and texts; the caption adds a blank and the version"},
    SettingKey{"appprovider", DEFAULT_WEB_HOST, SettingKind::kText, OFFSET_APP_PROVIDER,
               SETTINGS_SHORT_TEXT_WIDTH, "second link of the end dialog (a host name)"},
    SettingKey{"endmsg", "", SettingKind::kText, OFFSET_END_MESSAGE, SETTINGS_END_MESSAGE_WIDTH,
               "text of the end dialog"},
    NumberKey("frcolor", "&H000000", OFFSET_FORE_COLOR, NO_EFFECT, SettingKind::kColour),
    NumberKey("bkcolor", "&H33CCFF", OFFSET_BACK_COLOR,
              "background colour of the windows, &HBBGGRR", SettingKind::kColour),
    NumberKey("bkcolor1", "&H03F1FD", OFFSET_BACK_COLOR_1,
              "first colour of the window gradients, &HBBGGRR", SettingKind::kColour),
    NumberKey("bkcolor2", "&H03B5FF", OFFSET_BACK_COLOR_2,
              "second colour of the window gradients, &HBBGGRR", SettingKind::kColour),
    NumberKey("startask", "1", OFFSET_START_ASK, NO_EFFECT),
    NumberKey("startcontrol", "1", OFFSET_START_CONTROL,
              "0: remote control starts switched off"),
    NumberKey("startmode", "1", OFFSET_START_MODE, NO_EFFECT),
    NumberKey("warning", "0", OFFSET_WARNING,
              "nonzero: the session-ID dialog asks for confirmation before connecting"),
    NumberKey("warningtext", "0", OFFSET_WARNING_TEXT, NO_EFFECT),
    SettingKey{"url", DEFAULT_WEB_HOST, SettingKind::kText, OFFSET_URL,
               SETTINGS_SHORT_TEXT_WIDTH,
               "first link of the end dialog, opened as http://<value> (write no scheme)"},
    SettingKey{"relayhost", DEFAULT_RELAY_HOST, SettingKind::kText, NOT_IN_RECORD,
               RELAY_HOST_WIDTH, "relay host for direct TCP when no /server: is given"},
    SettingKey{"tunnelhost", DEFAULT_RELAY_HOST, SettingKind::kText, NOT_IN_RECORD,
               RELAY_HOST_WIDTH, "relay host for the HTTP tunnel when no /server: is given"},
};

const SettingKey* FindSettingKey(std::string_view key) {
  for (const auto& entry : SETTING_KEYS) {
    if (entry.Key == key) return &entry;
  }
  return nullptr;
}

Bytes SerializeSettings(const Settings& s) {
  Bytes record(SETTINGS_RECORD_SIZE, '\0');
  char* p = record.data();
  StoreI32(p + OFFSET_RESERVED, s.Reserved);
  StoreI32(p + OFFSET_ALLOW_CONTROL, s.AllowControl);
  StoreI32(p + OFFSET_ALLOW_FILE, s.AllowFile);
  StoreI32(p + OFFSET_ALLOW_FILE_REVERSE, s.AllowFileReverse);
  StoreI32(p + OFFSET_ALLOW_SWITCH, s.AllowSwitch);
  StoreText(p + OFFSET_APP_NAME, SETTINGS_SHORT_TEXT_WIDTH, s.AppName);
  StoreText(p + OFFSET_APP_PROVIDER, SETTINGS_SHORT_TEXT_WIDTH, s.AppProvider);
  StoreText(p + OFFSET_CAPTION, SETTINGS_SHORT_TEXT_WIDTH, s.Caption);
  StoreText(p + OFFSET_END_MESSAGE, SETTINGS_END_MESSAGE_WIDTH, s.EndMessage);
  StoreI32(p + OFFSET_FORE_COLOR, s.ForeColor);
  StoreI32(p + OFFSET_BACK_COLOR, s.BackColor);
  StoreI32(p + OFFSET_BACK_COLOR_1, s.BackColor1);
  StoreI32(p + OFFSET_BACK_COLOR_2, s.BackColor2);
  StoreI32(p + OFFSET_START_ASK, s.StartAsk);
  StoreI32(p + OFFSET_START_CONTROL, s.StartControl);
  StoreI32(p + OFFSET_START_MODE, s.StartMode);
  StoreI32(p + OFFSET_WARNING, s.Warning);
  StoreI32(p + OFFSET_WARNING_TEXT, s.WarningText);
  StoreText(p + OFFSET_URL, SETTINGS_SHORT_TEXT_WIDTH, s.Url);
  return record;
}

std::optional<Settings> ParseSettings(std::string_view record) {
  // Any size other than 568 bytes is rejected; Reserved is read too so AcceptPeerSettings can
  // check it.
  if (record.size() != SETTINGS_RECORD_SIZE) return std::nullopt;
  ByteReader r(record);
  Settings s;
  s.Reserved = ReadI32(r, OFFSET_RESERVED);
  s.AllowControl = ReadI32(r, OFFSET_ALLOW_CONTROL);
  s.AllowFile = ReadI32(r, OFFSET_ALLOW_FILE);
  s.AllowFileReverse = ReadI32(r, OFFSET_ALLOW_FILE_REVERSE);
  s.AllowSwitch = ReadI32(r, OFFSET_ALLOW_SWITCH);
  s.AppName = ReadText(r, OFFSET_APP_NAME, SETTINGS_SHORT_TEXT_WIDTH);
  s.AppProvider = ReadText(r, OFFSET_APP_PROVIDER, SETTINGS_SHORT_TEXT_WIDTH);
  s.Caption = ReadText(r, OFFSET_CAPTION, SETTINGS_SHORT_TEXT_WIDTH);
  s.EndMessage = ReadText(r, OFFSET_END_MESSAGE, SETTINGS_END_MESSAGE_WIDTH);
  s.ForeColor = ReadI32(r, OFFSET_FORE_COLOR);
  s.BackColor = ReadI32(r, OFFSET_BACK_COLOR);
  s.BackColor1 = ReadI32(r, OFFSET_BACK_COLOR_1);
  s.BackColor2 = ReadI32(r, OFFSET_BACK_COLOR_2);
  s.StartAsk = ReadI32(r, OFFSET_START_ASK);
  s.StartControl = ReadI32(r, OFFSET_START_CONTROL);
  s.StartMode = ReadI32(r, OFFSET_START_MODE);
  s.Warning = ReadI32(r, OFFSET_WARNING);
  s.WarningText = ReadI32(r, OFFSET_WARNING_TEXT);
  s.Url = ReadText(r, OFFSET_URL, SETTINGS_SHORT_TEXT_WIDTH);
  return s;
}

std::string LowerSettingText(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // The cast keeps bytes 0x80 and above from turning negative where char is signed, so the case
    // labels can match them; all bytes not listed and outside A-Z pass unchanged.
    switch (static_cast<unsigned char>(c)) {
      case 0x80: c = '\x87'; break;  // C cedilla
      case 0x8E: c = '\x84'; break;  // A diaeresis
      case 0x8F: c = '\x86'; break;  // A ring
      case 0x90: c = '\x82'; break;  // E acute
      case 0x92: c = '\x91'; break;  // AE
      case 0x99: c = '\x94'; break;  // O diaeresis
      case 0x9A: c = '\x81'; break;  // U diaeresis
      case 0xA5: c = '\xA4'; break;  // N tilde
      default:
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

// The first line whose key matches wins, so a later duplicate is ignored. Everything from // on is
// dropped, so a value holding // is cut there. Key and value come from the lowered line: "AppName
// = My Tool" yields "my tool". A match with no '=' or an empty value yields nothing.
std::optional<std::string> LookupSetting(std::string_view block, std::string_view key) {
  std::string_view line, rest;
  NextLine(block, line, rest);
  while (!rest.empty()) {
    size_t comment = line.find("//");
    std::string lowered = LowerSettingText(TrimBlanks(line.substr(0, comment)));
    std::string_view text = lowered;
    size_t equals = text.find('=');
    if (TrimBlanks(text.substr(0, equals)) == key) {
      if (equals == std::string_view::npos) return std::nullopt;
      std::string_view value = TrimBlanks(text.substr(equals + 1));
      if (value.empty()) return std::nullopt;
      return std::string(value);
    }
    NextLine(rest, line, rest);
  }
  return std::nullopt;
}

std::string GetSetting(std::string_view block, std::string_view key,
                       std::string_view default_text) {
  auto value = LookupSetting(block, key);
  return value ? *value : std::string(default_text);
}

std::optional<double> ScanSettingNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // Values arrive lowered from LookupSetting, which is why the prefix letters are accepted in
  // lower case as well.
  if (!text.empty() && text.front() == '&') return ScanPrefixedNumber(text.substr(1));
  return ScanDecimalNumber(text);
}

int32_t SettingNumber(std::string_view text) {
  auto value = ScanSettingNumber(text);
  if (!value) return 0;
  double rounded = std::nearbyint(*value);  // the default rounding: half to even
  // "2.5" gives 2 and "3.5" gives 4; "9999999999" clamps to 2147483647, and the largest double
  // from an out-of-range scan does too.
  if (rounded >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (rounded <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

BlockSettings ReadSettingsFromBlock(std::string_view block) {
  BlockSettings result;
  // Built as bytes and then parsed, so the result holds exactly what the record fields store;
  // Reserved has no key and stays 0, the value AcceptPeerSettings demands of a peer.
  Bytes record(SETTINGS_RECORD_SIZE, '\0');
  for (const auto& entry : SETTING_KEYS) {
    // Absent keys take their default text: with no bkcolor line, "&H33CCFF" is scanned as hex and
    // stores 3394815.
    std::string value = GetSetting(block, entry.Key, entry.DefaultText);
    if (entry.Offset == NOT_IN_RECORD) {
      // Host values keep at most Width - 1 characters, the same limit ReadText applies to record
      // texts.
      value.resize(std::min(value.size(), entry.Width - 1));
      (entry.Key == "relayhost" ? result.RelayHost : result.TunnelHost) = value;
    } else if (entry.Kind == SettingKind::kText) {
      StoreText(&record[entry.Offset], entry.Width, value);
      // The caption is always appname, a blank and PROGRAM_VERSION, rewritten whenever appname is
      // stored.
      if (entry.Offset == OFFSET_APP_NAME) {
        std::string caption = value + " " + std::string(PROGRAM_VERSION);
        StoreText(&record[OFFSET_CAPTION], SETTINGS_SHORT_TEXT_WIDTH, caption);
      }
    } else {
      StoreI32(&record[entry.Offset], SettingNumber(value));
    }
  }
  // ParseSettings cannot fail here: the record was made exactly SETTINGS_RECORD_SIZE bytes long.
  result.Record = *ParseSettings(record);
  return result;
}

std::vector<std::pair<std::string, std::string>> SettingValueTexts(const BlockSettings& settings) {
  std::vector<std::pair<std::string, std::string>> texts;
  // Number and text fields are read back from a serialized record, so one loop over SETTING_KEYS
  // serves every field by offset; the result has 20 pairs, the 19 keys plus the caption.
  const Bytes record = SerializeSettings(settings.Record);
  const ByteReader fields(record);
  for (const auto& entry : SETTING_KEYS) {
    std::string value;
    if (entry.Key == "relayhost") {
      value = settings.RelayHost;
    } else if (entry.Key == "tunnelhost") {
      value = settings.TunnelHost;
    } else if (entry.Kind == SettingKind::kText) {
      value = ReadText(fields, entry.Offset, entry.Width);
    } else if (entry.Kind == SettingKind::kColour) {
      char hex[16];
      // At least six hex digits: 3394815 prints as &H33CCFF, and -1 as &HFFFFFFFF through the
      // unsigned cast.
      std::snprintf(hex, sizeof hex, "&H%06X", static_cast<unsigned>(ReadI32(fields, entry.Offset)));
      value = hex;
    } else {
      value = std::to_string(ReadI32(fields, entry.Offset));
    }
    texts.emplace_back(entry.Key, value);
    if (entry.Offset == OFFSET_APP_NAME) texts.emplace_back("caption", settings.Record.Caption);
  }
  return texts;
}

void SettingsStore::ReadSettings() { ReadSettingsFrom(ImageSettingsBlock()); }

void SettingsStore::ReadSettingsFrom(std::string_view block) {
  // Parses outside the lock, then replaces the record and both hosts together under it.
  BlockSettings read = ReadSettingsFromBlock(block);
  std::lock_guard<std::mutex> lock(lock_);
  settings_ = std::move(read.Record);
  relay_host_ = std::move(read.RelayHost);
  tunnel_host_ = std::move(read.TunnelHost);
}

bool SettingsStore::AcceptPeerSettings(const void* bytes, size_t length) {
  // Null, a wrong length or a nonzero Reserved word leaves the current settings unchanged; on
  // success only the record is replaced, and the relay and tunnel hosts keep the values read from
  // the block.
  if (bytes == nullptr || length != SETTINGS_RECORD_SIZE) return false;
  auto received = ParseSettings(std::string_view(static_cast<const char*>(bytes), length));
  if (!received || received->Reserved != 0) return false;
  std::lock_guard<std::mutex> lock(lock_);
  settings_ = std::move(*received);
  return true;
}

Settings SettingsStore::Current() const {
  std::lock_guard<std::mutex> lock(lock_);
  return settings_;
}

std::string SettingsStore::Caption() const {
  std::lock_guard<std::mutex> lock(lock_);
  return settings_.Caption;
}

std::string SettingsStore::RelayHost() const {
  std::lock_guard<std::mutex> lock(lock_);
  return relay_host_;
}

std::string SettingsStore::TunnelHost() const {
  std::lock_guard<std::mutex> lock(lock_);
  return tunnel_host_;
}

}  // namespace qs
