// Procedure names of call traces: plain and nested C++ names are shown qualified, everything
// else as the symbol stands.
#include "core/diag/procedure_name.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace qs {
namespace {

std::string Name(std::string_view symbol) {
  std::array<char, 256> storage;
  BoundedText text(storage);
  AppendProcedureName(symbol, text);
  return std::string(text.View());
}

TEST(AppendProcedureName, ShowsPlainAndNestedNamesQualified) {
  EXPECT_EQ(Name("_Z4mainv"), "main");
  EXPECT_EQ(Name("_ZN2qs11CrashFilterEP19_EXCEPTION_POINTERS"), "qs::CrashFilter");
  EXPECT_EQ(Name("_ZN2qs12_GLOBAL__N_117WriteToLowAddressEv"),
            "qs::(anonymous namespace)::WriteToLowAddress");
  EXPECT_EQ(Name("_ZNK2qs11TransferLog8FileOpenEv"), "qs::TransferLog::FileOpen");
  EXPECT_EQ(Name("_ZNSt6thread6_StateD2Ev"), "std::thread::_State::~_State");
  EXPECT_EQ(Name("_ZN2qs11TransferLogC1ENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
            "qs::TransferLog::TransferLog");
  EXPECT_EQ(Name("__ZN2qs3RunEv"), "qs::Run");  // 32-bit symbols carry a leading "_"
}

TEST(AppendProcedureName, LeavesOtherSymbolsAsTheyStand) {
  for (const char* symbol : {"WinMain", "RtlUserThreadStart", "_Z", "_ZN2qs", "_ZN99abcE",
                             "_ZNKSt5ctypeIcE8do_widenEc", "_ZZN2qs3RunEvENKUlvE_clEv", ""}) {
    EXPECT_EQ(Name(symbol), symbol);
  }
}

}  // namespace
}  // namespace qs
