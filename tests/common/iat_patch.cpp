#include "iat_patch.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace zktest {
namespace {

template <typename T>
T* AtRva(HMODULE module, DWORD rva) {
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + rva);
}

const IMAGE_DATA_DIRECTORY* ImportDirectory(HMODULE module) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    const auto* nt = AtRva<const IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
    if (nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    return dir.VirtualAddress == 0 ? nullptr : &dir;
}

void WriteSlot(void** slot, void* value) {
    DWORD oldProtect = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &oldProtect))
        throw std::runtime_error("VirtualProtect failed: " + std::to_string(GetLastError()));
    InterlockedExchangePointer(slot, value);
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof *slot, oldProtect, &ignored);
}

}  // namespace

std::vector<void**> FindImportSlots(HMODULE module, const char* dllName, const char* functionName) {
    std::vector<void**> slots;
    if (module == nullptr) return slots;
    const IMAGE_DATA_DIRECTORY* dir = ImportDirectory(module);
    if (dir == nullptr) return slots;
    for (auto* desc = AtRva<const IMAGE_IMPORT_DESCRIPTOR>(module, dir->VirtualAddress); desc->Name != 0;
         ++desc) {
        if (_stricmp(AtRva<const char>(module, desc->Name), dllName) != 0) continue;
        // The name table lies beside the address table; without it the
        // loader has already replaced the names with addresses.
        if (desc->OriginalFirstThunk == 0) continue;
        const auto* names = AtRva<const IMAGE_THUNK_DATA>(module, desc->OriginalFirstThunk);
        auto* addresses = AtRva<IMAGE_THUNK_DATA>(module, desc->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                AtRva<const IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), functionName) == 0)
                slots.push_back(reinterpret_cast<void**>(&addresses->u1.Function));
        }
    }
    return slots;
}

ImportPatch::ImportPatch(HMODULE module, const char* dllName, const char* functionName, void* replacement)
    : slots_(FindImportSlots(module, dllName, functionName)) {
    if (slots_.empty())
        throw std::runtime_error(std::string("no import of ") + dllName + "!" + functionName);
    original_ = *slots_.front();
    for (void** slot : slots_) WriteSlot(slot, replacement);
}

ImportPatch::~ImportPatch() {
    for (void** slot : slots_) {
        try {
            WriteSlot(slot, original_);
        } catch (const std::exception&) {
            // Nothing sensible to do in a destructor; the test fails elsewhere.
        }
    }
}

}  // namespace zktest
