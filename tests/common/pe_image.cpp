#include "pe_image.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace zktest {
namespace {

struct Reader {
    std::vector<char> bytes;
    const IMAGE_NT_HEADERS64* nt = nullptr;

    const IMAGE_SECTION_HEADER* SectionOf(uint32_t rva) const {
        // Where IMAGE_FIRST_SECTION finds it, without the macro's cast that
        // drops const: the section table follows the optional header.
        const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
            reinterpret_cast<const char*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
            uint32_t size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size) return section;
        }
        return nullptr;
    }
    template <typename T>
    const T* At(uint32_t rva) const {
        auto* section = SectionOf(rva);
        if (section == nullptr) return nullptr;
        size_t offset = rva - section->VirtualAddress + section->PointerToRawData;
        if (offset + sizeof(T) > bytes.size()) return nullptr;
        return reinterpret_cast<const T*>(bytes.data() + offset);
    }
    std::string StringAt(uint32_t rva) const {
        const char* s = At<char>(rva);
        return s ? std::string(s, strnlen(s, bytes.size() - static_cast<size_t>(s - bytes.data()))) : "";
    }
};

}  // namespace

PeImage ReadPeImage(const std::string& path) {
    PeImage image;
    Reader r;
    std::ifstream in(path, std::ios::binary);
    r.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (r.bytes.size() < sizeof(IMAGE_DOS_HEADER)) {
        image.error = "cannot read " + path;
        return image;
    }
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(r.bytes.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE ||
        static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > r.bytes.size()) {
        image.error = "not a PE file";
        return image;
    }
    r.nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(r.bytes.data() + dos->e_lfanew);
    if (r.nt->Signature != IMAGE_NT_SIGNATURE ||
        r.nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        image.error = "not a 64-bit PE file";
        return image;
    }
    const auto& dirs = r.nt->OptionalHeader.DataDirectory;

    const auto& exportDir = dirs[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (exportDir.VirtualAddress != 0) {
        auto* ed = r.At<IMAGE_EXPORT_DIRECTORY>(exportDir.VirtualAddress);
        if (ed == nullptr) {
            image.error = "bad export directory";
            return image;
        }
        image.exportDllName = r.StringAt(ed->Name);
        for (DWORD i = 0; i < ed->NumberOfFunctions; ++i) {
            auto* fn = r.At<DWORD>(ed->AddressOfFunctions + i * 4);
            if (fn == nullptr || *fn == 0) continue;
            PeExport e{"", ed->Base + i, false};
            auto* section = r.SectionOf(*fn);
            e.isData = section == nullptr || (section->Characteristics & IMAGE_SCN_CNT_CODE) == 0;
            for (DWORD n = 0; n < ed->NumberOfNames; ++n) {
                auto* ord = r.At<WORD>(ed->AddressOfNameOrdinals + n * 2);
                auto* nameRva = r.At<DWORD>(ed->AddressOfNames + n * 4);
                if (ord && nameRva && *ord == i) e.name = r.StringAt(*nameRva);
            }
            image.exports.push_back(e);
        }
    }

    const auto& importDir = dirs[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (importDir.VirtualAddress != 0) {
        for (uint32_t rva = importDir.VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            auto* desc = r.At<IMAGE_IMPORT_DESCRIPTOR>(rva);
            if (desc == nullptr || desc->Name == 0) break;
            image.importedDlls.push_back(r.StringAt(desc->Name));
        }
    }
    image.ok = true;
    return image;
}

}  // namespace zktest
