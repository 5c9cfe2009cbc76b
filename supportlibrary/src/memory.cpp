// Memory blocks handed across the DLL boundary come from the process heap, so
// that they do not depend on which C runtime either side carries.
#include <windows.h>

#include "zksupt.h"

extern "C" void* SMAllocMem(uint32_t byteCount) {
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, byteCount);
}

extern "C" void SMFreeMem(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}
