// The crash handler's texts: descriptions by code, access mode and address, the call trace,
// the box text, and cutting where the storage ends.
#include "core/diag/exception_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "core/diag/bounded_text.h"

namespace qs {
namespace {

std::string Describe(const ExceptionFacts& facts, std::span<const std::string_view> trace = {}) {
  std::array<char, 1024> storage;
  BoundedText text(storage);
  DescribeException(facts, trace, text);
  return std::string(text.View());
}

TEST(DescribeException, NamesEachKnownCodeAndAnyOtherAsUnsignedDecimal) {
  struct Case {
    uint32_t code;
    std::string expected;
  };
  const Case cases[] = {
      {0xC000008C, "Array bounds exceeded inside thread: 77\r\n"},
      {0x80000003, "Breakpoint inside thread: 77\r\n"},
      {0x80000002, "Datatype misalignment inside thread: 77\r\n"},
      {0xC000008D, "FP: Denormal operand inside thread: 77\r\n"},
      {0xE0000001, "Code: 3758096385 inside thread: 77\r\n"},
      {0xC0000094, "Code: 3221225620 inside thread: 77\r\n"},
      {0, "Code: 0 inside thread: 77\r\n"},
  };
  for (const Case& c : cases) {
    // Access facts of codes other than an access violation are not shown.
    EXPECT_EQ(Describe({c.code, ACCESS_WRITE, 0x10, 77}), c.expected) << std::hex << c.code;
  }
}

TEST(DescribeException, AccessViolationShowsModeAndAddressInUpperCaseHex) {
  struct Case {
    uint64_t mode;
    uint64_t address;
    std::string expected;
  };
  const Case cases[] = {
      {ACCESS_WRITE, 0x10, "Access violation while writing to 10h inside thread: 4660\r\n"},
      {ACCESS_READ, 0, "Access violation while reading from 0h inside thread: 4660\r\n"},
      {8, 0x7FFE0000ABCDEF,
       "Access violation while accessing (unknown mode) 7FFE0000ABCDEFh inside thread: 4660\r\n"},
      {ACCESS_READ, 0xFFFFFFFFFFFFFFFF,
       "Access violation while reading from FFFFFFFFFFFFFFFFh inside thread: 4660\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe({CODE_ACCESS_VIOLATION, c.mode, c.address, 4660}), c.expected);
  }
}

TEST(DescribeException, CallTraceFollowsTheLineBreakOneArrowPerLevel) {
  const std::string_view trace[] = {"Inner", "quillscope.exe+0x1f2a", "Outer"};
  EXPECT_EQ(Describe({CODE_BREAKPOINT, 0, 0, 5}, trace),
            "Breakpoint inside thread: 5\r\n->Inner->quillscope.exe+0x1f2a->Outer");
}

TEST(FormatCrashBoxText, WrapsTheDescriptionInTheQuestion) {
  std::array<char, 512> storage;
  BoundedText text(storage);
  FormatCrashBoxText("Breakpoint inside thread: 5\r\n->Main", text);
  EXPECT_EQ(text.View(),
            "An exception occurred: Breakpoint inside thread: 5\r\n->Main\r\n"
            "Click \"Yes\" to continue, \"No\" to terminate or \"Cancel\" to invoke error msg");
}

TEST(BoundedText, CutsWhatDoesNotFitAndStaysTerminated) {
  std::array<char, 8> storage;
  storage.fill('x');
  BoundedText text(storage);
  text.Append("abc");
  text.AppendHex(0xDEADBEEF);
  EXPECT_EQ(text.View(), "abcDEAD");
  EXPECT_EQ(std::string(text.CStr()), "abcDEAD");
  text.Append("more");
  EXPECT_EQ(text.Size(), 7u);
  text.Clear();
  text.AppendDecimal(0);
  EXPECT_EQ(std::string(text.CStr()), "0");
}

}  // namespace
}  // namespace qs
