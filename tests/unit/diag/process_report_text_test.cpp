// Version texts, module lines and the choice of process listing of the process report.
#include "core/diag/process_report_text.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

TEST(FormatFileVersion, PadsTheMiddlePartsAndEndsInADotWithoutTheLowHalf) {
  struct Case {
    uint32_t ms, ls;
    const char* expected;
  };
  const Case cases[] = {
      {0x00050001, 0x001A0007, "5.01.26.7"},
      {0x00010000, 0x00000000, "1.00."},
      {0x00010000, 0x00000001, "1.00.00.1"},  // only the whole low half being 0 drops it
      {0x00000000, 0x00010000, "0.00.01.0"},
      {0x000A0064, 0x0C350000, "10.100.3125.0"},
      {0xFFFFFFFF, 0xFFFFFFFF, "65535.65535.65535.65535"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFileVersion(c.ms, c.ls), c.expected);
}

TEST(FormatModuleLine, PadsOrCutsTheVersionToSixteenCharacters) {
  EXPECT_EQ(FormatModuleLine("5.01.26.7", "C:\\windows\\system32\\kernel32.dll"),
            "    5.01.26.7       C:\\windows\\system32\\kernel32.dll");
  EXPECT_EQ(FormatModuleLine("", "C:\\a.dll"), "                    C:\\a.dll");
  EXPECT_EQ(FormatModuleLine("65535.65535.65535.65535", "C:\\a.dll"),
            "    65535.65535.6553C:\\a.dll");
  EXPECT_EQ(FormatModuleLine("1234567890123456", "p"), "    1234567890123456p");
}

TEST(ChooseProcessListing, Nt4IsNotSupportedOtherNtUsesProcessStatusTheRestToolHelp) {
  EXPECT_EQ(ChooseProcessListing(true, 4), ProcessListing::kNotSupported);
  EXPECT_EQ(ChooseProcessListing(true, 5), ProcessListing::kProcessStatus);
  EXPECT_EQ(ChooseProcessListing(true, 10), ProcessListing::kProcessStatus);
  EXPECT_EQ(ChooseProcessListing(true, 3), ProcessListing::kProcessStatus);
  EXPECT_EQ(ChooseProcessListing(false, 4), ProcessListing::kToolHelp);
}

}  // namespace
}  // namespace qs
