#include "random_hex.h"

#include <windows.h>

#include <bcrypt.h>

#include <stdexcept>
#include <vector>

namespace zktest {

std::wstring RandomHex(std::size_t bytes) {
    std::vector<unsigned char> random(bytes);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random.data(), static_cast<ULONG>(random.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        throw std::runtime_error("BCryptGenRandom failed");
    constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring hex;
    for (const unsigned char b : random) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0xF]);
    }
    return hex;
}

}  // namespace zktest
