#include "platform/win32/base/registry.h"

#include <algorithm>
#include <vector>

namespace qs {
namespace {

constexpr const char* kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

RegistryKey OpenKey(HKEY root, const std::string& path, REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return {};
  return RegistryKey(key);
}

// The predefined keys are 32-bit values sign-extended to a handle.
HKEY RootKeyFromValue(int32_t value) {
  return reinterpret_cast<HKEY>(static_cast<intptr_t>(value));
}

}  // namespace

std::string GetRegistryString(HKEY root, std::string_view path, std::string_view value_name) {
  const RegistryKey key = OpenKey(root, std::string(path), KEY_QUERY_VALUE);
  if (!key) return {};
  const std::string name(value_name);
  std::vector<char> bytes(MAX_REGISTRY_STRING_BYTES);
  DWORD size = static_cast<DWORD>(bytes.size());
  LONG status = RegQueryValueExA(key.get(), name.c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(bytes.data()), &size);
  // A longer value is read whole and its first bytes kept, so the cut does not depend on what
  // the system leaves in a buffer that was too small.
  if (status == ERROR_MORE_DATA) {
    bytes.resize(size);
    status = RegQueryValueExA(key.get(), name.c_str(), nullptr, nullptr,
                              reinterpret_cast<BYTE*>(bytes.data()), &size);
  }
  if (status != ERROR_SUCCESS) return {};
  std::string_view value(bytes.data(), std::min<size_t>(size, MAX_REGISTRY_STRING_BYTES));
  return std::string(value.substr(0, value.find('\0')));
}

std::string GetDesktopFolder() {
  std::string folder = GetRegistryString(HKEY_CURRENT_USER, kShellFoldersKey, "Desktop");
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

int32_t DeleteRegistryKey(int32_t root_key, std::string_view path) {
  const HKEY root = RootKeyFromValue(root_key);
  const std::string key_path(path.substr(0, MAX_DELETED_KEY_PATH));
  if (!OpenKey(root, key_path, KEY_ALL_ACCESS)) return 0;
  return static_cast<int32_t>(RegDeleteKeyA(root, key_path.c_str()));
}

}  // namespace qs
