// Prints the settings this executable reads from its own settings block, one key=value line per
// key, so that tests can brand a copy of it and see what the branded copy reads. On Windows it
// then prints the file and product versions of its own version resource.
#include <cstdio>
#include <string>
#include <utility>

#include "core/app/settings_block.h"

#ifdef _WIN32
#include <windows.h>

namespace {

// "major.minor" from the fixed part of the version resource of this executable; empty when it
// has none.
std::pair<std::string, std::string> OwnVersions() {
  wchar_t path[MAX_PATH];
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return {};
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return {};
  std::string block(size, '\0');
  if (!GetFileVersionInfoW(path, 0, size, block.data())) return {};
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return {};
  }
  auto text = [](DWORD most_significant) {
    return std::to_string(HIWORD(most_significant)) + "." + std::to_string(LOWORD(most_significant));
  };
  return {text(fixed->dwFileVersionMS), text(fixed->dwProductVersionMS)};
}

}  // namespace
#endif

int main() {
  qs::SettingsStore store;
  store.ReadSettings();
  qs::BlockSettings settings{store.Current(), store.RelayHost(), store.TunnelHost()};
  for (const auto& [key, value] : qs::SettingValueTexts(settings)) {
    std::printf("%s=%s\n", key.c_str(), value.c_str());
  }
#ifdef _WIN32
  const auto [file_version, product_version] = OwnVersions();
  std::printf("file_version=%s\nproduct_version=%s\n", file_version.c_str(),
              product_version.c_str());
#endif
  return 0;
}
