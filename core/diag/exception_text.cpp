#include "core/diag/exception_text.h"

namespace qs {
namespace {

struct CodeText {
  uint32_t code;
  std::string_view text;
};

constexpr CodeText kCodeTexts[] = {
    {CODE_ACCESS_VIOLATION, "Access violation"},
    {CODE_ARRAY_BOUNDS_EXCEEDED, "Array bounds exceeded"},
    {CODE_BREAKPOINT, "Breakpoint"},
    {CODE_DATATYPE_MISALIGNMENT, "Datatype misalignment"},
    {CODE_FLOAT_DENORMAL_OPERAND, "FP: Denormal operand"},
};

std::string_view AccessModeText(uint64_t mode) {
  if (mode == ACCESS_READ) return " while reading from ";
  if (mode == ACCESS_WRITE) return " while writing to ";
  return " while accessing (unknown mode) ";
}

}  // namespace

void DescribeException(const ExceptionFacts& facts, std::span<const std::string_view> call_trace,
                       BoundedText& out) {
  bool known = false;
  for (const CodeText& entry : kCodeTexts) {
    if (entry.code != facts.code) continue;
    out.Append(entry.text);
    known = true;
  }
  if (!known) {
    out.Append("Code: ");
    out.AppendDecimal(facts.code);
  } else if (facts.code == CODE_ACCESS_VIOLATION) {
    out.Append(AccessModeText(facts.access_mode));
    out.AppendHex(facts.address);
    out.Append("h");
  }
  out.Append(" inside thread: ");
  out.AppendDecimal(facts.thread_id);
  out.Append("\r\n");
  for (const std::string_view name : call_trace) {
    out.Append("->");
    out.Append(name);
  }
}

void FormatCrashBoxText(std::string_view description, BoundedText& out) {
  out.Append("An exception occurred: ");
  out.Append(description);
  out.Append(
      "\r\nClick \"Yes\" to continue, \"No\" to terminate or \"Cancel\" to invoke error msg");
}

}  // namespace qs
