// Texts of the crash handler: the one-line description of an unhandled exception with the
// faulting thread's call trace, and the text of the box that asks the user what to do.
// Everything writes into a BoundedText, so the crash filter can build its texts without the heap.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/diag/bounded_text.h"

namespace qs {

// Exception codes with a description of their own.
inline constexpr uint32_t CODE_ACCESS_VIOLATION = 0xC0000005;
inline constexpr uint32_t CODE_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;
inline constexpr uint32_t CODE_BREAKPOINT = 0x80000003;
inline constexpr uint32_t CODE_DATATYPE_MISALIGNMENT = 0x80000002;
inline constexpr uint32_t CODE_FLOAT_DENORMAL_OPERAND = 0xC000008D;

// Access flag of an access violation.
inline constexpr uint64_t ACCESS_READ = 0;
inline constexpr uint64_t ACCESS_WRITE = 1;

// What the system reports about an exception, reduced to what the description shows.
struct ExceptionFacts {
  uint32_t code = 0;
  uint64_t access_mode = 0;  // access violations only
  uint64_t address = 0;      // access violations only: the address accessed
  uint32_t thread_id = 0;
};

// Most levels of a call trace shown.
inline constexpr size_t MAX_CALL_TRACE_DEPTH = 32;

// The description: what happened, " inside thread: " + id, CRLF, then "->" + name per level of
// `call_trace` (innermost first).
void DescribeException(const ExceptionFacts& facts, std::span<const std::string_view> call_trace,
                       BoundedText& out);

// The text of the crash box around a description.
void FormatCrashBoxText(std::string_view description, BoundedText& out);

}  // namespace qs
