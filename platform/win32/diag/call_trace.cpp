/*
 * Walks a faulting thread's stack and turns code addresses into names, without heap allocation.
 * CaptureCallTrace follows the x64 unwind data from the given context, bounded by the stack region
 * around Rsp; other builds take the current thread's own frames. AppendCodeAddressName finds the
 * module that holds an address and maps that module's file to search its COFF symbol table for the
 * nearest function symbol. If that fails it uses the loaded image's export names through
 * ForEachExport, and last of all it prints the module name plus an offset. No state is kept
 * between calls.
 */
#include "platform/win32/diag/call_trace.h"

#include <cstring>

#include "core/diag/procedure_name.h"
#include "platform/win32/base/handles.h"

namespace qs {
namespace {

// Bits 4 and 5 of a symbol's type hold the derived type, so the type is masked with 0x30 before it
// is compared with this value.
constexpr uint8_t kFunctionType = 0x20;  // COFF symbol type: "function" derived type

// The NT headers of a PE image at `base` (loaded, or a file's first bytes), or nullptr.
const IMAGE_NT_HEADERS* NtHeaders(const uint8_t* base, size_t size) {
  // A MappedFile that failed gives null data with size 0, which is stopped here before any read.
  if (size < sizeof(IMAGE_DOS_HEADER)) return nullptr;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) return nullptr;
  const size_t offset = static_cast<size_t>(dos->e_lfanew);
  // The offset is tested against size first so that size - offset cannot wrap. For example, a
  // 0x400-byte file with e_lfanew 0x3F0 leaves 0x10 bytes, which is too few for the headers, so
  // the result is null.
  if (offset > size || size - offset < sizeof(IMAGE_NT_HEADERS)) return nullptr;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + offset);
  return nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
}

// A file mapped read-only for the time of one look-up.
class MappedFile {
 public:
  // The wide share flags let the file open while the loader or others hold it. Any failure leaves
  // the view null and the size 0, and an empty file is never mapped.
  explicit MappedFile(const char* path) {
    file_.Reset(CreateFileA(path, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file_ || !GetFileSizeEx(file_.get(), &size) || size.QuadPart <= 0) return;
    mapping_.Reset(CreateFileMappingA(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping_) return;
    view_ = static_cast<const uint8_t*>(MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0));
    // size_ is set only together with the view, so data() and size() always agree.
    if (view_ != nullptr) size_ = static_cast<size_t>(size.QuadPart);
  }
  ~MappedFile() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const uint8_t* data() const { return view_; }
  size_t size() const { return size_; }

 private:
  KernelHandle file_;
  KernelHandle mapping_;
  const uint8_t* view_ = nullptr;
  size_t size_ = 0;
};

#pragma pack(push, 1)
// Packed to the 18-byte on-disk record. The name is either up to 8 inline characters, or zero
// bytes followed by an offset into the string table.
struct CoffSymbol {
  union {
    char short_name[8];
    struct {
      uint32_t zeroes;
      uint32_t offset;  // into the string table
    } long_name;
  } name;
  uint32_t value;
  int16_t section;
  uint16_t type;
  uint8_t storage_class;
  uint8_t aux_count;
};
#pragma pack(pop)
static_assert(sizeof(CoffSymbol) == 18);

// Appends the name of the function symbol nearest at or below `rva` in the COFF symbol table of
// the image file `path`; false when the file has no table or no such symbol.
bool AppendCoffSymbolName(const char* path, uintptr_t rva, BoundedText& out) {
  const MappedFile file(path);
  const IMAGE_NT_HEADERS* nt = NtHeaders(file.data(), file.size());
  if (nt == nullptr) return false;
  const IMAGE_FILE_HEADER& header = nt->FileHeader;
  const size_t table = header.PointerToSymbolTable;
  const size_t count = header.NumberOfSymbols;
  // Dividing instead of multiplying keeps count * 18 from overflowing. For example, a 1000-byte
  // file with the table at 900 has room for 100 / 18 = 5 symbols.
  if (table == 0 || count == 0 || table > file.size() ||
      (file.size() - table) / sizeof(CoffSymbol) < count) {
    return false;
  }
  const auto* sections = IMAGE_FIRST_SECTION(nt);
  const auto* symbols = reinterpret_cast<const CoffSymbol*>(file.data() + table);
  // The string table follows the symbol records directly, and its size is taken as the rest of the
  // file.
  const uint8_t* strings = file.data() + table + count * sizeof(CoffSymbol);
  const size_t strings_size = file.size() - table - count * sizeof(CoffSymbol);

  const CoffSymbol* best = nullptr;
  uintptr_t best_rva = 0;
  // Each record is followed by aux_count auxiliary records, which are stepped over rather than
  // read as symbols.
  for (size_t i = 0; i < count; i += 1 + symbols[i].aux_count) {
    const CoffSymbol& symbol = symbols[i];
    // Section numbers are 1-based, and zero or negative values do not name a section, so those
    // symbols are skipped.
    if (symbol.section <= 0 || symbol.section > header.NumberOfSections) continue;
    if ((symbol.type & 0x30) != kFunctionType) continue;
    // The symbol's RVA is its section's address plus its value. For example, section 1 at 0x1000
    // with value 0x234 gives 0x1234, which is compared with rva.
    const uintptr_t start = sections[symbol.section - 1].VirtualAddress + symbol.value;
    // Keeps the highest start not above rva; on a tie the first symbol found is kept.
    if (start <= rva && (best == nullptr || start > best_rva)) {
      best = &symbol;
      best_rva = start;
    }
  }
  if (best == nullptr) return false;
  // Nonzero first four bytes mean the name is inline. It may fill all 8 bytes with no terminator,
  // hence strnlen limited to 8.
  if (best->name.long_name.zeroes != 0) {
    AppendProcedureName({best->name.short_name, strnlen(best->name.short_name, 8)}, out);
    return true;
  }
  const size_t offset = best->name.long_name.offset;
  if (offset >= strings_size) return false;
  const char* name = reinterpret_cast<const char*>(strings + offset);
  // The length is bounded by the end of the file in case the string has no terminator.
  AppendProcedureName({name, strnlen(name, strings_size - offset)}, out);
  return true;
}

// The export directory of a loaded image, or nullptr.
const IMAGE_EXPORT_DIRECTORY* ExportDirectory(HMODULE module, DWORD& directory_rva,
                                              DWORD& directory_size) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  // A loaded image's headers are already in memory with no file size to bound them, so SIZE_MAX is
  // passed to satisfy the size tests.
  const IMAGE_NT_HEADERS* nt = NtHeaders(base, SIZE_MAX);
  // The data directory array can be shorter than the export entry's index.
  if (nt == nullptr || nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) {
    return nullptr;
  }
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (entry.VirtualAddress == 0 || entry.Size == 0) return nullptr;
  directory_rva = entry.VirtualAddress;
  directory_size = entry.Size;
  return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
}

// Calls `visit(name, rva)` for every name the loaded image exports for code or data of its own.
template <typename Visit>
void ForEachExport(HMODULE module, Visit visit) {
  DWORD directory_rva = 0;
  DWORD directory_size = 0;
  const IMAGE_EXPORT_DIRECTORY* exports = ExportDirectory(module, directory_rva, directory_size);
  if (exports == nullptr) return;
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  // In a loaded image every RVA is an offset from the module base. The name-ordinals table maps
  // each name's index to an index into the functions table.
  const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    if (ordinals[i] >= exports->NumberOfFunctions) continue;
    const DWORD rva = functions[ordinals[i]];
    // An export whose RVA falls inside the export directory points to a forwarding string, not to
    // code or data.
    if (rva >= directory_rva && rva < directory_rva + directory_size) continue;  // a forwarder
    visit(std::string_view(reinterpret_cast<const char*>(base + names[i])), rva);
  }
}

}  // namespace

size_t CaptureCallTrace(const CONTEXT& context, std::span<uintptr_t> addresses) {
#if defined(__x86_64__) || defined(_M_X64)
  // The faulting thread's stack: reserved from its allocation base, committed from the pages in
  // use up to its top.
  MEMORY_BASIC_INFORMATION stack{};
  if (VirtualQuery(reinterpret_cast<const void*>(context.Rsp), &stack, sizeof stack) == 0) {
    return 0;
  }
  const auto stack_low = reinterpret_cast<DWORD64>(stack.AllocationBase);
  const auto stack_high = reinterpret_cast<DWORD64>(stack.BaseAddress) + stack.RegionSize;
  CONTEXT frame = context;
  size_t count = 0;
  // The walk ends when the buffer is full or unwinding yields a zero instruction pointer.
  while (count < addresses.size() && frame.Rip != 0) {
    addresses[count++] = static_cast<uintptr_t>(frame.Rip);
    DWORD64 image_base = 0;
    // With unwind data for the address, RtlVirtualUnwind rewrites frame to the caller's registers,
    // including Rip and Rsp.
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(frame.Rip, &image_base, nullptr);
    if (function != nullptr) {
      void* handler_data = nullptr;
      DWORD64 establisher_frame = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, frame.Rip, function, &frame, &handler_data,
                       &establisher_frame, nullptr);
    } else {
      // A leaf procedure: the return address is on top of the stack.
      if (frame.Rsp < stack_low || frame.Rsp + sizeof(DWORD64) > stack_high) break;
      frame.Rip = *reinterpret_cast<const DWORD64*>(frame.Rsp);
      frame.Rsp += sizeof(DWORD64);
    }
    // Each step must leave Rsp inside the stack range found above; otherwise the walk would read
    // memory that is not the stack.
    if (frame.Rsp < stack_low || frame.Rsp >= stack_high) break;
  }
  return count;
#else
  // Without unwind tables the frames of the current thread are taken as they stand; the first
  // ones are the crash filter's own.
  (void)context;
  void* frames[62];
  // The request is clamped to the 62-slot local array. Frame 0 is this function itself, since none
  // are skipped.
  const size_t wanted = addresses.size() < 62 ? addresses.size() : 62;
  const size_t count = RtlCaptureStackBackTrace(0, static_cast<DWORD>(wanted), frames, nullptr);
  for (size_t i = 0; i < count; ++i) addresses[i] = reinterpret_cast<uintptr_t>(frames[i]);
  return count;
#endif
}

void AppendCodeAddressName(uintptr_t address, bool return_address, BoundedText& out) {
  // A return address can be the first byte of the next procedure. Stepping back one byte lands
  // inside the call instruction, so 0x401000 is looked up as 0x400FFF.
  const uintptr_t looked_up = return_address && address > 0 ? address - 1 : address;
  HMODULE module = nullptr;
  // The unchanged reference count means no FreeLibrary is owed. Outside every module, the original
  // address is printed.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<const char*>(looked_up), &module)) {
    out.Append("0x");
    out.AppendHex(address);
    return;
  }
  const uintptr_t rva = looked_up - reinterpret_cast<uintptr_t>(module);
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  // A name that fills the buffer may not be terminated, so a terminator is always written.
  path[length < MAX_PATH ? length : MAX_PATH] = '\0';
  // A zero length leaves the path empty and skips the file look-up.
  if (length > 0 && AppendCoffSymbolName(path, rva, out)) return;
  const std::string_view exported = NearestExportName(module, rva);
  if (!exported.empty()) {
    out.Append(exported);
    return;
  }
  const char* file_name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '\\' || *c == '/') file_name = c + 1;
  }
  out.Append(file_name);
  out.Append("+0x");
  // The offset is taken from the original address, so for a return address it is one more than the
  // rva looked up.
  out.AppendHex(address - reinterpret_cast<uintptr_t>(module));
}

// The returned view points into the loaded image and is empty when no export lies at or below rva.
// On equal starts the first name visited is kept.
std::string_view NearestExportName(HMODULE module, uintptr_t rva) {
  std::string_view best;
  uintptr_t best_rva = 0;
  ForEachExport(module, [&](std::string_view name, uintptr_t start) {
    if (start <= rva && (best.empty() || start > best_rva)) {
      best = name;
      best_rva = start;
    }
  });
  return best;
}

bool ExportsName(HMODULE module, std::string_view name) {
  bool found = false;
  // Every export is visited; the loop has no early exit once a match is found.
  ForEachExport(module, [&](std::string_view exported, uintptr_t) { found |= exported == name; });
  return found;
}

}  // namespace qs
