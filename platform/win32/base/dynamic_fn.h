// System functions bound at run time by name, for functions that older systems lack.
// A DynamicFn is looked up once when constructed and is immutable after: safe to share.
#pragma once

#include <windows.h>

namespace qs {

template <typename Signature>
class DynamicFn;

template <typename Result, typename... Args>
class DynamicFn<Result WINAPI(Args...)> {
 public:
  using Pointer = Result(WINAPI*)(Args...);

  // Looks `name` up in the module `module` (loaded already or loaded now); empty when either
  // is missing.
  DynamicFn(const char* module, const char* name) {
    HMODULE handle = GetModuleHandleA(module);
    if (handle == nullptr) handle = LoadLibraryA(module);
    if (handle == nullptr) return;
    FARPROC proc = GetProcAddress(handle, name);
    // Through the generic function pointer type, which converts to any function type.
    pointer_ = reinterpret_cast<Pointer>(reinterpret_cast<void (*)()>(proc));
  }

  explicit operator bool() const { return pointer_ != nullptr; }
  Result operator()(Args... args) const { return pointer_(args...); }

 private:
  Pointer pointer_ = nullptr;
};

}  // namespace qs
