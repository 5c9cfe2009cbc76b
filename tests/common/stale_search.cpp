#include "stale_search.h"

#include <windows.h>
#include <bcrypt.h>

namespace zktest {
namespace {

using GenRandomFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);
GenRandomFn g_realRandom = nullptr;

NTSTATUS WINAPI ZeroOneByteDraws(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG count, ULONG flags) {
    const NTSTATUS status = g_realRandom(algorithm, buffer, count, flags);
    if (count == 1) buffer[0] = 0;
    return status;
}

}  // namespace

StaleSearchOnEveryWrite::StaleSearchOnEveryWrite()
    : random_(GetModuleHandleA("zksupt64.dll"), "bcrypt.dll", "BCryptGenRandom", &ZeroOneByteDraws) {
    g_realRandom = random_.original<GenRandomFn>();
}

}  // namespace zktest
