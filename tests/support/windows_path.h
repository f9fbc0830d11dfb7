// A path of the build tree (a Unix path when built on Linux) as Wine's drive Z: sees it.
#pragma once

#include <string>

namespace qs::test {

inline std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace qs::test
