// Registry look-ups on keys the test makes below HKCU\Software\QuillscopeTest, and DELREGKEY
// called through the export table.
#include "platform/win32/base/registry.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/win32/base/handles.h"
#include "platform/win32/diag/call_trace.h"
#include "tests/unit/win32diag/diag_paths.h"

namespace qs {
namespace {

// The value of the predefined HKEY_CURRENT_USER handle as a signed 32-bit integer, the form in
// which DELREGKEY and DeleteRegistryKey take their root key.
constexpr int32_t kCurrentUserValue = static_cast<int32_t>(0x80000001);
// Each test's keys live below this path under HKEY_CURRENT_USER, one subkey per test.
const std::string kTestRoot = "Software\\QuillscopeTest";
// Relative path of the key whose "Desktop" value the desktop-folder test stores below its
// redirected user root.
const std::string kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Opens or creates the key with full access. A failure is only an EXPECT, so the test goes on and
// the returned RegistryKey holds null. Callers that only need the key to exist drop the result.
RegistryKey CreateKey(const std::string& path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS)
      << path;
  return RegistryKey(key);
}

// Writes exactly bytes.size() bytes, so a terminating NUL is stored only when the caller appends
// one; that is how "Exact" stores 256 bytes with none. The ASSERT inside returns from this helper
// only, not from the test.
void SetBytes(const std::string& path, const char* name, const std::string& bytes,
              DWORD type = REG_SZ) {
  const RegistryKey key = CreateKey(path);
  ASSERT_EQ(RegSetValueExA(key.get(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
}

// Opens read-only, and any failure counts as absent, whatever the reason.
bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// Each test works below a key of its own, removed afterwards.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test's own name keeps the subtrees of different tests apart. Deleting it first clears
    // what an earlier run left behind if it stopped before TearDown.
    base_ = kTestRoot + "\\" + testing::UnitTest::GetInstance()->current_test_info()->name();
    RegDeleteTreeA(HKEY_CURRENT_USER, base_.c_str());
    CreateKey(base_);
  }
  void TearDown() override {
    // Ends any redirection first, so the deletion reaches the real HKEY_CURRENT_USER even when a
    // test stopped between its override and its restore.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegDeleteTreeA(HKEY_CURRENT_USER, base_.c_str());
  }

  std::string base_;
};

TEST_F(RegistryTest, ReadsValuesUpToTheFirstNulAndAtMost256Bytes) {
  const std::string long_value(300, 'v');
  // An empty name writes the key's default value.
  SetBytes(base_, "", std::string("default text") + '\0');
  SetBytes(base_, "Plain", std::string("C:\\Users\\me\\Desktop") + '\0');
  SetBytes(base_, "Embedded", std::string("first\0second", 12) + '\0');
  SetBytes(base_, "Long", long_value + '\0');
  SetBytes(base_, "Exact", std::string(256, 'e'));  // no NUL at all
  SetBytes(base_, "Empty", std::string(1, '\0'));
  struct Case {
    std::string key;
    std::string name;
    std::string expected;
  };
  // Traced: "first\0second\0" reads as "first"; 300 'v' plus a NUL gives the first 256; 256 'e'
  // with no NUL comes back whole; a lone NUL, a missing value and a missing key all give "".
  const Case cases[] = {
      {base_, "", "default text"},
      {base_, "Plain", "C:\\Users\\me\\Desktop"},
      {base_, "Embedded", "first"},
      {base_, "Long", long_value.substr(0, 256)},
      {base_, "Exact", std::string(256, 'e')},
      {base_, "Empty", ""},
      {base_, "Missing", ""},
      {base_ + "\\NoSuchKey", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, c.key, c.name), c.expected)
        << c.key << " / " << c.name;
  }
}

// The desktop folder, with HKEY_CURRENT_USER redirected to a key of the test's for this process.
TEST_F(RegistryTest, DesktopFolderEndsInOneBackslash) {
  struct Case {
    const char* stored;  // nullptr: no value
    std::string expected;
  };
  // One backslash is appended when missing and kept when present; an empty or absent value gives a
  // lone backslash.
  const Case cases[] = {
      {"C:\\users\\me\\Desktop", "C:\\users\\me\\Desktop\\"},
      {"C:\\users\\me\\Desktop\\", "C:\\users\\me\\Desktop\\"},
      {"", "\\"},
      {nullptr, "\\"},
  };
  const std::string fake_user = base_ + "\\User";
  for (const Case& c : cases) {
    // Each case starts from an empty fake user tree, so the previous case's value cannot be read
    // again.
    RegDeleteTreeA(HKEY_CURRENT_USER, fake_user.c_str());
    if (c.stored != nullptr) {
      SetBytes(fake_user + "\\" + kShellFolders, "Desktop", std::string(c.stored) + '\0');
    } else {
      // Only the fake user root exists, without the Shell Folders path, so the value is absent.
      CreateKey(fake_user);
    }
    const RegistryKey user = CreateKey(fake_user);
    // From here on, this process's HKEY_CURRENT_USER means fake_user. It is restored before the
    // EXPECT so that the next iteration's CreateKey and SetBytes use the real key again.
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, user.get()), ERROR_SUCCESS);
    const std::string folder = GetDesktopFolder();
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(folder, c.expected) << (c.stored != nullptr ? c.stored : "(none)");
  }
}

TEST(DesktopFolder, IsTheUsersDesktopDirectory) {
  char shell_path[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, shell_path), S_OK);
  // The real value must equal the shell's desktop directory, with the trailing backslash
  // GetDesktopFolder adds.
  EXPECT_EQ(GetDesktopFolder(), std::string(shell_path) + "\\");
}

using DeleteKeyFunction = int32_t(WINAPI*)(const int32_t&, const char* const&);

// Looks the name up in the test executable's own exports and gives null when it is not there. The
// cast goes through void(*)() to convert between unrelated function pointer types.
DeleteKeyFunction ExportedDeleteKey() {
  FARPROC proc = GetProcAddress(GetModuleHandleA(nullptr), "DELREGKEY");
  return reinterpret_cast<DeleteKeyFunction>(reinterpret_cast<void (*)()>(proc));
}

TEST_F(RegistryTest, DelRegKeyDeletesALeafKeyAndLeavesAKeyWithSubkeys) {
  const DeleteKeyFunction delete_key = ExportedDeleteKey();
  ASSERT_NE(delete_key, nullptr);
  CreateKey(base_ + "\\Leaf");
  CreateKey(base_ + "\\Parent\\Child");

  const std::string leaf = base_ + "\\Leaf";
  EXPECT_EQ(delete_key(kCurrentUserValue, leaf.c_str()), 0);
  EXPECT_FALSE(KeyExists(leaf));

  const std::string parent = base_ + "\\Parent";
  // A key that still has subkeys is refused with a non-zero result, and its child remains.
  EXPECT_NE(delete_key(kCurrentUserValue, parent.c_str()), 0);
  EXPECT_TRUE(KeyExists(parent + "\\Child"));

  // A key that does not open counts as deleted.
  const std::string missing = base_ + "\\Missing";
  EXPECT_EQ(delete_key(kCurrentUserValue, missing.c_str()), 0);
}

TEST_F(RegistryTest, DelRegKeyUsesAtMost254CharactersOfThePath) {
  // The key named by the first 254 characters goes; the rest of a longer path is not read.
  const std::string prefix = base_ + "\\";
  // Sized so that kept_path is exactly 254 characters; with a 40-character prefix, 214 'k's are
  // appended.
  const std::string kept_path = prefix + std::string(254 - prefix.size(), 'k');
  CreateKey(kept_path);
  const std::string long_path = kept_path + "\\ignored";
  // If the whole path were used, the missing kept_path\ignored would be the target and kept_path
  // would survive, so its absence shows the cut at 254.
  EXPECT_EQ(DeleteRegistryKey(kCurrentUserValue, long_path), 0);
  EXPECT_FALSE(KeyExists(kept_path));
}

TEST(ProgramExports, QuillscopeExportsDelRegKeyAndWinMainByName) {
  // Loaded as an image and data file, so none of its code runs and its imports are not resolved;
  // only its export table is read.
  HMODULE image = LoadLibraryExA(test::ProgramPath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr) << test::ProgramPath() << " error " << GetLastError();
  // A module loaded as a resource image comes back with its low bits marking it.
  const auto base = reinterpret_cast<HMODULE>(reinterpret_cast<uintptr_t>(image) & ~uintptr_t{3});
  EXPECT_TRUE(ExportsName(base, "DELREGKEY"));
  EXPECT_TRUE(ExportsName(base, "WINMAIN"));
  // Only the uppercase export names exist, not the C++ function name.
  EXPECT_FALSE(ExportsName(base, "DeleteRegistryKey"));
  // Freed through the original handle with its marking bits, not through the masked base.
  FreeLibrary(image);
}

}  // namespace
}  // namespace qs
