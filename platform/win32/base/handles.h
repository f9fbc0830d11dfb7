// Owners of Win32 handles: each frees its handle once, when it goes or is reset.
// Threading: an owner is a plain value; use one from one thread at a time. Kernel handles and
// atoms may be freed on any thread; GDI objects, icons and cursors on any thread once no DC or
// window still uses them.
// Lifetime: non-copyable, movable; a moved-from owner is empty.
#pragma once

#include <windows.h>

#include <utility>

namespace qs {

template <typename Traits>
class OwnedHandle {
 public:
  using Handle = typename Traits::Handle;

  OwnedHandle() = default;
  explicit OwnedHandle(Handle handle) : handle_(handle) {}
  ~OwnedHandle() { Reset(); }

  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.Release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  Handle get() const { return handle_; }
  explicit operator bool() const { return Traits::Holds(handle_); }

  // Gives the handle up without freeing it.
  Handle Release() { return std::exchange(handle_, Traits::kEmpty); }
  // Frees the handle held, if any, and takes `handle`.
  void Reset(Handle handle = Traits::kEmpty) {
    Handle old = std::exchange(handle_, handle);
    if (Traits::Holds(old)) Traits::Free(old);
  }

 private:
  Handle handle_ = Traits::kEmpty;
};

// Kernel objects (events, threads, files, ...). Both NULL and INVALID_HANDLE_VALUE mean "none",
// since the Win32 functions return one or the other on failure.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static constexpr Handle kEmpty = nullptr;
  static bool Holds(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Free(Handle h) { CloseHandle(h); }
};
using KernelHandle = OwnedHandle<KernelHandleTraits>;

// GDI objects, typed so that a brush owner only takes a brush. A GDI object must not be
// selected into a DC when its owner frees it (see SelectObjectScope).
template <typename GdiHandle>
struct GdiObjectTraits {
  using Handle = GdiHandle;
  static constexpr Handle kEmpty = nullptr;
  static bool Holds(Handle h) { return h != nullptr; }
  static void Free(Handle h) { DeleteObject(h); }
};
using GdiBrush = OwnedHandle<GdiObjectTraits<HBRUSH>>;
using GdiPen = OwnedHandle<GdiObjectTraits<HPEN>>;
using GdiFont = OwnedHandle<GdiObjectTraits<HFONT>>;
using GdiBitmap = OwnedHandle<GdiObjectTraits<HBITMAP>>;
using GdiRegion = OwnedHandle<GdiObjectTraits<HRGN>>;

// Icons and cursors made at run time (CreateIconIndirect, CreateCursor, CopyIcon); not for
// shared ones from LoadIcon/LoadCursor.
struct IconTraits {
  using Handle = HICON;
  static constexpr Handle kEmpty = nullptr;
  static bool Holds(Handle h) { return h != nullptr; }
  static void Free(Handle h) { DestroyIcon(h); }
};
using IconHandle = OwnedHandle<IconTraits>;

struct CursorTraits {
  using Handle = HCURSOR;
  static constexpr Handle kEmpty = nullptr;
  static bool Holds(Handle h) { return h != nullptr; }
  static void Free(Handle h) { DestroyCursor(h); }
};
using OwnedCursor = OwnedHandle<CursorTraits>;

// A module loaded with LoadLibrary; freeing drops the reference this owner took.
struct LoadedModuleTraits {
  using Handle = HMODULE;
  static constexpr Handle kEmpty = nullptr;
  static bool Holds(Handle h) { return h != nullptr; }
  static void Free(Handle h) { FreeLibrary(h); }
};
using LoadedModule = OwnedHandle<LoadedModuleTraits>;

// One reference to a global atom from GlobalAddAtom.
struct GlobalAtomTraits {
  using Handle = ATOM;
  static constexpr Handle kEmpty = 0;
  static bool Holds(Handle h) { return h != 0; }
  static void Free(Handle h) { GlobalDeleteAtom(h); }
};
using GlobalAtom = OwnedHandle<GlobalAtomTraits>;

}  // namespace qs
