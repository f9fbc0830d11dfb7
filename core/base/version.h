// The program's version: the one place it is written. The build reads it from here for the
// project version and the Windows version resource; the caption, the transfer log, the update
// check and the command-line tools take it from this constant.
#pragma once

#include <string_view>

namespace qs {

constexpr std::string_view PROGRAM_VERSION = "1.70";
// The product's name where branding has not replaced it (the settings key appname).
constexpr std::string_view DEFAULT_APP_NAME = "Quillscope";

}  // namespace qs
