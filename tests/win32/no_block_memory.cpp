#include "support/no_block_memory.h"

#include <windows.h>

#include <stdexcept>

namespace comma2crlf::test_support {
namespace {

using VirtualAllocFunction = LPVOID(WINAPI*)(LPVOID, SIZE_T, DWORD, DWORD);

// What the import table held before: the system's own VirtualAlloc.
VirtualAllocFunction system_virtual_alloc = nullptr;

LPVOID WINAPI refusing_virtual_alloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  if (size >= SIZE_T{1} << 20) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return system_virtual_alloc(address, size, type, protect);
}

// The slot of the program's import table that every call of the program to
// `function` goes through.
VirtualAllocFunction* import_slot(VirtualAllocFunction function) {
  auto* const image = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* const headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* library =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image + imports.VirtualAddress);
       library->Name != 0; ++library) {
    for (auto* slot = reinterpret_cast<VirtualAllocFunction*>(image + library->FirstThunk); *slot;
         ++slot) {
      if (*slot == function) return slot;
    }
  }
  throw std::logic_error("the program does not import that function");
}

void point_import_at(VirtualAllocFunction from, VirtualAllocFunction to) {
  VirtualAllocFunction* const slot = import_slot(from);
  DWORD was = 0;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was);
  *slot = to;
  VirtualProtect(slot, sizeof *slot, was, &was);
}

}  // namespace

NoMemoryForBlocks::NoMemoryForBlocks() {
  system_virtual_alloc = &VirtualAlloc;
  point_import_at(system_virtual_alloc, refusing_virtual_alloc);
}

NoMemoryForBlocks::~NoMemoryForBlocks() {
  point_import_at(refusing_virtual_alloc, system_virtual_alloc);
}

}  // namespace comma2crlf::test_support
