// Handle owners free what they own exactly when they go, and moves hand ownership over.
#include "platform/win32/base/handles.h"

#include <gtest/gtest.h>

#include <utility>

namespace qs {
namespace {

// GetHandleInformation fails on a handle that is no longer open, which makes it a check that has
// no side effects.
bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != 0;
}

HANDLE NewEvent() {
  // A manual-reset, unsignalled, unnamed event, used only as a cheap kernel handle to own.
  return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// GetIconInfo copies the icon's bitmaps; they are ours to delete.
bool IconExists(HICON icon) {
  ICONINFO info{};
  // Fails once the icon has been destroyed; this failure is what the tests read as "gone".
  if (!GetIconInfo(icon, &info)) return false;
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  // hbmColor is null for a monochrome icon, so each bitmap is freed only if one was returned.
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  return true;
}

TEST(KernelHandle, ClosesItsHandleWhenItGoes) {
  HANDLE raw = NewEvent();
  ASSERT_NE(raw, nullptr);
  {
    KernelHandle owner(raw);
    EXPECT_TRUE(owner);
    EXPECT_TRUE(IsOpen(raw));
  }
  // The same raw value is checked after the owner's scope ends, to show its destructor closed the
  // handle.
  EXPECT_FALSE(IsOpen(raw));
}

TEST(KernelHandle, MovesHandOwnershipOverAndReleaseGivesItUp) {
  HANDLE first_raw = NewEvent();
  HANDLE second_raw = NewEvent();
  KernelHandle first(first_raw);
  KernelHandle second(second_raw);

  second = std::move(first);  // closes what `second` held
  EXPECT_FALSE(IsOpen(second_raw));
  // The source of a move is left empty, not sharing the handle.
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), first_raw);

  KernelHandle third(std::move(second));
  EXPECT_FALSE(second);
  EXPECT_EQ(third.get(), first_raw);

  // Release hands back the handle and leaves the owner empty, so it no longer closes anything.
  EXPECT_EQ(third.Release(), first_raw);
  EXPECT_FALSE(third);
  // Reset on an empty owner must not touch `first_raw`, which the next check confirms.
  third.Reset();
  EXPECT_TRUE(IsOpen(first_raw));  // released, so not closed by its former owner
  CloseHandle(first_raw);
}

TEST(KernelHandle, BothFailureValuesAreEmpty) {
  EXPECT_FALSE(KernelHandle(nullptr));
  // Both null and INVALID_HANDLE_VALUE count as empty; an owner's truth value does not test for
  // null alone.
  EXPECT_FALSE(KernelHandle(INVALID_HANDLE_VALUE));
  // CreateFile fails with INVALID_HANDLE_VALUE, not NULL.
  KernelHandle file(CreateFileW(L"C:\\quillscope-no-such-dir\\none.txt", GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  // An owner of a failure value still keeps that raw value, yet converts to false.
  EXPECT_EQ(file.get(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(file);
}

TEST(IconHandle, DestroysTheIconWhenItGoes) {
  // A 32 x 32 one-bit mask has 4 bytes per row, so 32 * 4 = 128 bytes; all zero is enough for a
  // valid icon.
  const BYTE and_mask[32 * 4] = {};
  const BYTE xor_mask[32 * 4] = {};
  HICON raw = CreateIcon(GetModuleHandleW(nullptr), 32, 32, 1, 1, and_mask, xor_mask);
  ASSERT_NE(raw, nullptr);
  {
    IconHandle icon(raw);
    EXPECT_TRUE(IconExists(raw));
  }
  EXPECT_FALSE(IconExists(raw));
}

TEST(OwnedCursor, DestroysTheCursorWhenItGoes) {
  const BYTE and_mask[32 * 4] = {};
  const BYTE xor_mask[32 * 4] = {};
  HCURSOR raw = CreateCursor(GetModuleHandleW(nullptr), 0, 0, 32, 32, and_mask, xor_mask);
  ASSERT_NE(raw, nullptr);
  {
    OwnedCursor cursor(raw);
    EXPECT_TRUE(IconExists(raw));
  }
  EXPECT_FALSE(IconExists(raw));
}

TEST(LoadedModule, UnloadsTheModuleWhenItGoes) {
  const wchar_t* const name = L"msimg32.dll";  // not linked in, so only this test loads it
  // The module must not already be loaded, otherwise the final check could not show that the owner
  // unloaded it.
  ASSERT_EQ(GetModuleHandleW(name), nullptr);
  {
    LoadedModule module(LoadLibraryW(name));
    ASSERT_TRUE(module);
    EXPECT_EQ(GetModuleHandleW(name), module.get());
  }
  // The count reaches zero only because nothing else loaded the module, so this check shows that
  // FreeLibrary ran exactly once.
  EXPECT_EQ(GetModuleHandleW(name), nullptr);
}

TEST(GlobalAtom, DeletesItsAtomWhenItGoes) {
  const wchar_t* const name = L"Quillscope.Test.Atom";
  {
    GlobalAtom atom(GlobalAddAtomW(name));
    ASSERT_TRUE(atom);
    EXPECT_EQ(GlobalFindAtomW(name), atom.get());
  }
  // GlobalFindAtomW answers 0 once the atom has been deleted.
  EXPECT_EQ(GlobalFindAtomW(name), 0);
}

}  // namespace
}  // namespace qs
