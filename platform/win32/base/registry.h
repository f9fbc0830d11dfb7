// Registry look-ups: string values read with query-only access, the user's desktop folder, and
// the key deletion behind the exported DELREGKEY. Every call opens and closes its own key:
// safe from any thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/base/handles.h"

namespace qs {

// An open registry key.
struct RegistryKeyTraits {
  using Handle = HKEY;
  static constexpr Handle kEmpty = nullptr;
  static bool Holds(Handle h) { return h != nullptr; }
  static void Free(Handle h) { RegCloseKey(h); }
};
using RegistryKey = OwnedHandle<RegistryKeyTraits>;

// Most bytes of a value GetRegistryString reads.
inline constexpr size_t MAX_REGISTRY_STRING_BYTES = 256;
// Most characters of a key path DeleteRegistryKey takes; longer paths are cut.
inline constexpr size_t MAX_DELETED_KEY_PATH = 254;

// The value `value_name` (empty: the key's default value) of the key `path` below `root`: at
// most 256 bytes, up to the first NUL. Empty when the key cannot be opened or the value is
// missing. The key is opened for querying only.
std::string GetRegistryString(HKEY root, std::string_view path, std::string_view value_name);

// The current user's desktop folder from the Explorer "Shell Folders" key, ending in "\"; a
// single "\" when the value is missing.
std::string GetDesktopFolder();

// Deletes the key `path` below the root key whose 32-bit handle value is `root_key` (as the
// predefined keys are numbered: 0x80000001 is HKEY_CURRENT_USER). When the key opens with full
// access, the result is RegDeleteKeyA's (0 on success; an error for a key with subkeys, which
// stays); when it does not open, nothing is deleted and the result is 0.
int32_t DeleteRegistryKey(int32_t root_key, std::string_view path);

}  // namespace qs
