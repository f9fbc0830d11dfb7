/*
 * Checks LocalizedTexts on several fronts. It covers the language chosen from a system language
 * identifier, the two text tables A and B indexed by row number, and the code page each language's
 * bytes are stored in. It also covers fallback to English for rows a language lacks, empty results
 * for unknown rows, and the insertion of app name, support address, file name and side into texts.
 * Each test builds fresh LocalizedTexts objects and compares raw single-byte strings.
 */
#include "core/ui/localized_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qs {
namespace {

// Language identifiers used throughout; kOneIdPerLanguage holds one for each of the six languages.
constexpr uint16_t kEnglishUs = 1033;
constexpr uint16_t kGerman = 1031;
constexpr uint16_t kFrench = 1036;
constexpr uint16_t kItalian = 1040;
constexpr uint16_t kPolish = 1045;
constexpr uint16_t kDutch = 1043;
const std::vector<uint16_t> kOneIdPerLanguage = {kEnglishUs, kGerman, kFrench,
                                                 kItalian,   kPolish, kDutch};

TEST(LocalizedTexts, LanguageFollowsSystemLanguageIdentifier) {
  struct Case { uint16_t id; Language language; std::string row1; };
  // Several identifiers map to each language, while an unlisted one such as 1049, and the bare
  // values 7 and 0, fall back to English. Row 1 reads the same in both tables.
  const Case cases[] = {
      {1031, Language::German, "Sitzungsnummer"},  {2055, Language::German, "Sitzungsnummer"},
      {3079, Language::German, "Sitzungsnummer"},  {4103, Language::German, "Sitzungsnummer"},
      {5127, Language::German, "Sitzungsnummer"},  {1036, Language::French, "s\xE9" "ance id"},
      {2060, Language::French, "s\xE9" "ance id"}, {3084, Language::French, "s\xE9" "ance id"},
      {4108, Language::French, "s\xE9" "ance id"}, {5132, Language::French, "s\xE9" "ance id"},
      {1040, Language::Italian, "identificazione di sessione"},
      {2064, Language::Italian, "identificazione di sessione"},
      {1045, Language::Polish, "ID Sesji"},        {1043, Language::Dutch, "Sessie ID"},
      {2067, Language::Dutch, "Sessie ID"},        {1033, Language::English, "Session ID"},
      {2057, Language::English, "Session ID"},     {3081, Language::English, "Session ID"},
      {1049, Language::English, "Session ID"},     {6156, Language::English, "Session ID"},
      {7, Language::English, "Session ID"},        {0, Language::English, "Session ID"},
  };
  for (const Case& c : cases) {
    LocalizedTexts texts(c.id, "Quillscope");
    EXPECT_EQ(texts.language(), c.language) << c.id;
    EXPECT_EQ(texts.TextA(1), c.row1) << c.id;
    EXPECT_EQ(texts.TextB(1), c.row1) << c.id;
  }
}

TEST(LocalizedTexts, StoresEachLanguageInItsCodePage) {
  struct Case { uint16_t id; TextId row; std::string text; };
  const Case cases[] = {
      {kPolish, 3, "\xA3\xB9" "cz\xB9"},  // Windows-1250 "Łączą"
      {kPolish, 16, "Zako\xF1" "cz sesj\xEA i program"},
      {kFrench, 4, "r\xE9silier"},
      {kGerman, 10,
       "Ung\xFCltige Sitzungsnummer. Bitte \xFC" "berpr\xFC" "fen und erneut versuchen."},
      {kItalian, 19, "Presentazione"},
      {kDutch, 5, "De sessie is be\xEBindigd."},
  };
  // Polish text is stored in Windows-1250 and the others in Windows-1252, so the same byte value
  // can stand for different letters across languages.
  for (const Case& c : cases) EXPECT_EQ(LocalizedTexts(c.id, "Q").TextB(c.row), c.text) << c.row;
}

TEST(LocalizedTexts, RowsWithoutOwnTextFallBackToEnglish) {
  struct Case { char table; TextId row; uint16_t id; std::string text; };
  // Which rows fall back depends on table and language. Dutch has its own B 50 and Polish its own
  // A 25, while French gets English for both, and French B 37 and German B 56 are their own.
  const Case cases[] = {
      {'B', 56, kFrench, "local"},
      {'B', 56, kGerman, "lokalen"},
      {'B', 24, kFrench, "If you continue this and confirm with \"Yes\", then your screen will be "
                         "transmitted to your support engineer. Do you want to continue?"},
      {'B', 25, kItalian, "Too many files. Please compress the files or transfer them in "
                          "multiple parts."},
      {'B', 36, kPolish, "Upload"},
      {'B', 37, kFrench, "Recevoir"},
      {'B', 50, kFrench, "Save record as"},
      {'B', 50, kDutch, "Opname opslaan als"},
      {'B', 69, kDutch, "Yes"},
      {'A', 24, kDutch, "If you continue this and confirm with \"Yes\", then your screen will be "
                        "transmitted to your support engineer. Do you want to continue?"},
      {'A', 25, kFrench, "Please enter a valid 5-digit session ID"},
      {'A', 25, kPolish, "Niewa\xBFna ID sesji. Prosz\xEA zkontrolowac ID sesji i pr\xF3"
                         "bowa\xE6 znowu. "},
      {'A', 31, kPolish, "Connecting to session ..."},
      {'A', 34, kGerman, "Verbinde && Erstelle Sitzung ..."},
      {'A', 5, kGerman, "Das Programm wird jetzt beendet."},
  };
  for (const Case& c : cases) {
    LocalizedTexts texts(c.id, "Q");
    EXPECT_EQ(c.table == 'A' ? texts.TextA(c.row) : texts.TextB(c.row), c.text)
        << c.table << c.row << " lang " << c.id;
  }
}

TEST(LocalizedTexts, TableASharesTableBRowsExceptItsOwn) {
  for (uint16_t id : kOneIdPerLanguage) {
    LocalizedTexts texts(id, "Q");
    // These rows hold the same text in both tables. Row 5 always differs, and row 24 differs only
    // for Dutch, whose table A row 24 falls back to English.
    for (TextId row : {1, 2, 3, 4, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22}) {
      EXPECT_EQ(texts.TextA(row), texts.TextB(row)) << row << " lang " << id;
    }
    EXPECT_NE(texts.TextA(5), texts.TextB(5)) << id;
    if (id != kDutch) {
      EXPECT_EQ(texts.TextA(24), texts.TextB(24)) << id;
    }
  }
  EXPECT_NE(LocalizedTexts(kDutch, "Q").TextA(24), LocalizedTexts(kDutch, "Q").TextB(24));
}

TEST(LocalizedTexts, NumbersWithoutRowGiveEmptyText) {
  for (uint16_t id : kOneIdPerLanguage) {
    LocalizedTexts texts(id, "Q");
    // Rows 9 and 23 exist in neither table and table B has nothing past 73. Table A also lacks 26,
    // 30, 37, 56 and 73.
    for (TextId row : {-1, 0, 9, 23, 74, 1000}) EXPECT_EQ(texts.TextB(row), "") << row;
    for (TextId row : {-1, 0, 9, 23, 26, 30, 37, 56, 73}) EXPECT_EQ(texts.TextA(row), "") << row;
  }
}

// Every row 1 to 22 exists in all six languages, and every text is a single-byte string in its
// code page: no bytes a code page leaves undefined and no UTF-8 sequences written by mistake.
TEST(LocalizedTexts, EveryTextIsSingleByteInItsCodePage) {
  for (uint16_t id : kOneIdPerLanguage) {
    LocalizedTexts texts(id, "Q");
    // The byte values the language's code page leaves undefined; Polish is checked against the
    // Windows-1250 set, the rest against the Windows-1252 set.
    const std::string undefined = id == kPolish ? std::string("\x81\x83\x88\x90\x98", 5)
                                                : std::string("\x81\x8D\x8F\x90\x9D", 5);
    for (TextId row = 1; row <= 73; ++row) {
      // Rows 1 to 22, except 9, must have text in every language; higher rows may be empty.
      if (row <= 22 && row != 9) {
        EXPECT_FALSE(texts.TextB(row).empty()) << row << " lang " << id;
      }
      for (const std::string& text : {texts.TextA(row), texts.TextB(row)}) {
        EXPECT_EQ(text.find_first_of(undefined), std::string::npos) << row << " lang " << id;
        for (size_t i = 0; i + 1 < text.size(); ++i) {
          const auto lead = static_cast<unsigned char>(text[i]);
          const auto next = static_cast<unsigned char>(text[i + 1]);
          // A lead byte 0xC2 to 0xC5 followed by 0x80 to 0xBF is how UTF-8 encodes accented Latin
          // letters such as umlauts and Polish letters. Such a pair marks text written as UTF-8.
          EXPECT_FALSE(lead >= 0xC2 && lead <= 0xC5 && next >= 0x80 && next <= 0xBF)
              << "UTF-8 in row " << row << " lang " << id;
        }
      }
    }
  }
}

TEST(LocalizedTexts, DutchScreenRowsSpellEDiaeresis) {
  LocalizedTexts texts(kDutch, "Q");
  // 0xEB is e with diaeresis in Windows-1252.
  EXPECT_EQ(texts.TextB(26), "Beeldscherm wordt gekopie\xEBrd naar");
  EXPECT_EQ(texts.TextB(27), "Beeldschermkopi\xEBren inactief.");
  for (uint16_t id : kOneIdPerLanguage) {
    LocalizedTexts any(id, "Q");
    for (TextId row = 1; row <= 73; ++row) {
      // No table B row in any language may contain byte 0x89.
      EXPECT_EQ(any.TextB(row).find('\x89'), std::string::npos) << row << " lang " << id;
    }
  }
}

TEST(LocalizedTexts, InsertsAppNameWhenProduced) {
  LocalizedTexts english(kEnglishUs, "Acme Support");
  // Table A's English row 17 has no blank before the dash while table B's does; both German rows
  // have it.
  EXPECT_EQ(english.TextA(17), "Acme Support- select mode");
  EXPECT_EQ(english.TextB(17), "Acme Support - select mode");
  LocalizedTexts german(kGerman, "Acme");
  EXPECT_EQ(german.TextA(17), "Acme - Modus w\xE4hlen");
  EXPECT_EQ(german.TextB(17), "Acme - Modus w\xE4hlen");
  EXPECT_EQ(LocalizedTexts(kFrench, "Acme").TextA(17), "Acme - choisir le mode");

  // The app name is inserted literally, and braces in it are not taken as a placeholder.
  english.SetAppName("{SupportAddress} from the peer");
  EXPECT_EQ(english.TextB(17), "{SupportAddress} from the peer - select mode");
}

TEST(LocalizedTexts, OverwriteQuestionFillsFileNameAndSide) {
  LocalizedTexts english(kEnglishUs, "Q");
  EXPECT_EQ(english.TextB(58),
            "The file: \r\n%1\r\nalready exists on the %2 system. Do you want to overwrite it?");
  // false selects the local side and true the remote one; French row 58 falls back to English, and
  // so does its side word.
  EXPECT_EQ(english.OverwriteQuestion("a.txt", false),
            "The file: \r\na.txt\r\nalready exists on the local system. Do you want to "
            "overwrite it?");
  EXPECT_EQ(LocalizedTexts(kGerman, "Q").OverwriteQuestion("b.doc", true),
            "Die Datei: \r\nb.doc\r\nexistiert bereits auf dem Remote - System. M\xF6"
            "chten Sie sie \xFC" "berschreiben?");
  EXPECT_EQ(LocalizedTexts(kFrench, "Q").OverwriteQuestion("c", true),
            "The file: \r\nc\r\nalready exists on the remote system. Do you want to overwrite it?");
  // A file name holding a placeholder is inserted as it is.
  EXPECT_EQ(FillPlaceholders("[%1|%2|%3%]", "%2%1", "x"), "[%2%1|x|%3%]");
}

TEST(LocalizedTexts, ConnectionFailedMessageNamesLogFileAndSupportAddress) {
  // Row 73 carries the default log path and support address until they are replaced.
  LocalizedTexts english(kPolish, "Q");  // row 73 is English for Polish
  EXPECT_EQ(english.TextB(73),
            "The connection has failed. Please send the file c:\\transfer.log, which contains "
            "information about the connection attempt, to support@quillscope.invalid");
  english.SetSupportAddress("help@example.org");
  // ConnectionFailedMessage substitutes the given log path and the address set by
  // SetSupportAddress.
  EXPECT_EQ(english.ConnectionFailedMessage("C:\\Temp\\transfer.log"),
            "The connection has failed. Please send the file C:\\Temp\\transfer.log, which "
            "contains information about the connection attempt, to help@example.org");
  // The third constructor argument sets the support address, which the German row 73 then already
  // contains.
  LocalizedTexts german(kGerman, "Q", "hilfe@example.org");
  EXPECT_EQ(german.TextB(73),
            "Die Verbindung ist fehlgeschlagen. Bitte schicken Sie die Datei c:\\transfer.log an "
            "die Adresse hilfe@example.org, diese enth\xE4lt Informationen \xFC"
            "ber den gescheiterten Verbindungsversuch.");
}

}  // namespace
}  // namespace qs
