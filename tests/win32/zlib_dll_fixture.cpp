// Needs zlib1.dll on purpose: the import check (cmake/check_imports.cmake) must refuse it.
#include <zlib.h>

#include <cstdio>

int main() {
  std::puts(zlibVersion());
  return 0;
}
