// The call trace of a thread that raised an exception, and names for code addresses. Made for
// the crash filter: nothing here allocates from the heap; texts go into caller storage.
// Threading: every function may run on any thread; they keep no state.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/diag/bounded_text.h"

namespace qs {

// Walks the stack from `context` (the state of the faulting thread): the faulting instruction
// first, then each return address, innermost first. Fills at most `addresses.size()` entries and
// stops where the stack leaves the calling thread's stack or no return address is found; the
// result is the number filled. Any thread of the process may walk it while the thread
// `context` belongs to stands still. 32-bit builds, which have no unwind tables, take the
// calling thread's own frames instead.
size_t CaptureCallTrace(const CONTEXT& context, std::span<uintptr_t> addresses);

// Appends the name of the procedure holding `address`: from the COFF symbol table of the
// module's file when it has one, else the nearest name the module exports at or below it, else
// "module+0xOFFSET" (or the bare address outside every module). `return_address` says that
// `address` follows a call, so the instruction looked up is the one before it.
void AppendCodeAddressName(uintptr_t address, bool return_address, BoundedText& out);

// The exported name nearest at or below `rva` in the loaded image `module` (forwarders left
// out), or empty.
std::string_view NearestExportName(HMODULE module, uintptr_t rva);

// Whether the loaded image `module` exports `name`.
bool ExportsName(HMODULE module, std::string_view name);

}  // namespace qs
