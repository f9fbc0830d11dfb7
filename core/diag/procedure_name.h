// Readable procedure names for call traces, made without the heap.
#pragma once

#include <string_view>

#include "core/diag/bounded_text.h"

namespace qs {

// Appends the procedure named by a linker symbol: a C++ symbol whose name is a plain or nested
// name ("_ZN2qs5Crash3RunEv") becomes its qualified name ("qs::Crash::Run"), without the
// parameter list; other symbols (C names, templates, lambdas, operators) appear as they stand.
void AppendProcedureName(std::string_view symbol, BoundedText& out);

}  // namespace qs
