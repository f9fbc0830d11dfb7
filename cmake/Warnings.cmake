# Project-wide warning set, the same for gcc and mingw-w64 gcc (and clang for fuzzing).
add_library(qs_warnings INTERFACE)
target_compile_options(qs_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
if(QS_WERROR)
  target_compile_options(qs_warnings INTERFACE -Werror)
endif()
