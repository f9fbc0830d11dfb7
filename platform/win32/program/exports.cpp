// Functions quillscope.exe exports by name for callers that load it as a library. Arguments
// come by reference, as such callers pass them.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "platform/win32/base/registry.h"

// Deletes the registry key named by the NUL-terminated text `key_path` points to (at most 254
// characters are used) below the root key whose 32-bit handle value is `root_key`;
// RegDeleteKeyA's result, or 0 when the key does not open.
extern "C" __declspec(dllexport) int32_t WINAPI
    DELREGKEY(const int32_t& root_key, const char* const& key_path) {
  if (key_path == nullptr) return 0;
  return qs::DeleteRegistryKey(root_key, {key_path, strnlen(key_path, qs::MAX_DELETED_KEY_PATH)});
}
