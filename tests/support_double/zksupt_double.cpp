// Records every call of the support library's functions and answers from a
// script, so that contract tests can check exactly what zktirn64.dll asks.
#include "zksupt_double.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

namespace {

struct ReadScript {
    int32_t status;
    bool store;
    uint16_t value;
};

constexpr int32_t kDefaultReadStatus = SM_STATUS_NOT_FOUND;

struct State {
    std::mutex lock;
    std::vector<ZKDoubleCall> calls;
    int32_t callCount = 0;
    int32_t recordLimit = 100000;
    std::set<uint32_t> failPaths, failAllocs;
    uint32_t pathBuilds = 0, allocs = 0;
    std::deque<ReadScript> reads;
    std::deque<uint32_t> enums;
    std::deque<int32_t> writes;
    std::set<void*> live;
    int32_t badFrees = 0;
    uint32_t pathSerial = 0;
};

State& state() {
    static State s;
    return s;
}

// Runs fn on the state under its lock: calls may come from many threads.
template <typename Fn>
auto Locked(Fn fn) {
    State& s = state();
    std::lock_guard guard(s.lock);
    return fn(s);
}

void CopyText(char* dest, size_t capacity, const char* src, int32_t* isNull) {
    *isNull = src == nullptr;
    if (src == nullptr) {
        dest[0] = '\0';
        return;
    }
    std::snprintf(dest, capacity, "%s", src);
}

ZKDoubleCall NewCall(int32_t function) {
    ZKDoubleCall call;
    std::memset(&call, 0, sizeof call);
    call.function = function;
    call.thread = GetCurrentThreadId();
    return call;
}

void Record(State& s, const ZKDoubleCall& call) {
    ++s.callCount;
    if (static_cast<int32_t>(s.calls.size()) < s.recordLimit) s.calls.push_back(call);
}

void CopyBytes(ZKDoubleCall* call, const void* from, int32_t count) {
    if (from == nullptr || count <= 0) return;
    call->valueCount = std::min(count, ZKD_BYTES);
    std::memcpy(call->valueBytes, from, static_cast<size_t>(call->valueCount));
}

void RecordIniNames(ZKDoubleCall* call, const char* section, const char* key, const char* path) {
    CopyText(call->section, sizeof call->section, section, &call->sectionNull);
    CopyText(call->key, sizeof call->key, key, &call->keyNull);
    CopyText(call->path, sizeof call->path, path, &call->pathNull);
    call->pathPointer = path;
}

// Blocks are filled with a marker so that a caller relying on zeroed memory,
// or reading what it never wrote, shows up in its tests.
constexpr unsigned char kFillByte = 0xBD;

}  // namespace

extern "C" {

void* SMAllocMem(uint32_t byteCount) {
    State& s = state();
    std::lock_guard guard(s.lock);
    ZKDoubleCall call = NewCall(ZKD_ALLOC);
    call.byteCount = byteCount;
    void* block = nullptr;
    if (!s.failAllocs.count(++s.allocs)) {
        block = HeapAlloc(GetProcessHeap(), 0, byteCount == 0 ? 1 : byteCount);
        if (block != nullptr) {
            std::memset(block, kFillByte, byteCount);
            s.live.insert(block);
        }
    }
    call.block = block;
    call.result = reinterpret_cast<intptr_t>(block);
    Record(s, call);
    return block;
}

void SMFreeMem(void* block) {
    State& s = state();
    std::lock_guard guard(s.lock);
    ZKDoubleCall call = NewCall(ZKD_FREE);
    call.block = block;
    if (block != nullptr && s.live.erase(block) == 1) {
        HeapFree(GetProcessHeap(), 0, block);
    } else {
        ++s.badFrees;
    }
    Record(s, call);
}

char* SMMakePathFileNameByPIDAndType(int32_t productId, int32_t pathType, const char* extension,
                                     const char* fileName) {
    State& s = state();
    std::lock_guard guard(s.lock);
    ZKDoubleCall call = NewCall(ZKD_MAKE_PATH);
    call.productId = productId;
    call.pathType = pathType;
    CopyText(call.extension, sizeof call.extension, extension, &call.extensionNull);
    CopyText(call.fileName, sizeof call.fileName, fileName, &call.fileNameNull);
    char* path = nullptr;
    if (!s.failPaths.count(++s.pathBuilds)) {
        char text[ZKD_TEXT];
        std::snprintf(text, sizeof text, "C:\\double\\%u\\%s", ++s.pathSerial,
                      fileName != nullptr ? fileName : "(null)");
        size_t size = std::strlen(text) + 1;
        path = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size));
        if (path != nullptr) {
            std::memcpy(path, text, size);
            s.live.insert(path);
        }
    }
    call.block = path;
    call.result = reinterpret_cast<intptr_t>(path);
    Record(s, call);
    return path;
}

int32_t SMReadINIPathFileValue(const char* section, const char* key, int32_t valueType, void* value,
                               int32_t* size, const void* defaultValue, int32_t defaultSize,
                               const char* path, uint16_t flags) {
    State& s = state();
    std::lock_guard guard(s.lock);
    ZKDoubleCall call = NewCall(ZKD_READ_VALUE);
    RecordIniNames(&call, section, key, path);
    call.valueType = valueType;
    call.value = value;
    call.sizePointer = size;
    call.size = size != nullptr ? *size : -1;
    call.defaultValue = defaultValue;
    call.defaultSize = defaultSize;
    call.flags = flags;
    CopyBytes(&call, value, size != nullptr ? *size : 0);

    ReadScript script{kDefaultReadStatus, false, 0};
    if (!s.reads.empty()) {
        script = s.reads.front();
        s.reads.pop_front();
    }
    if (script.store && value != nullptr) std::memcpy(value, &script.value, sizeof script.value);
    call.result = script.status;
    Record(s, call);
    return script.status;
}

int32_t SMWriteINIPathFileValue(const char* section, const char* key, int32_t valueType,
                                const void* value, int32_t size, const char* path, uint16_t flags) {
    State& s = state();
    std::lock_guard guard(s.lock);
    ZKDoubleCall call = NewCall(ZKD_WRITE_VALUE);
    RecordIniNames(&call, section, key, path);
    call.valueType = valueType;
    call.value = value;
    call.size = size;
    call.flags = flags;
    CopyBytes(&call, value, size);
    int32_t status = SM_STATUS_OK;
    if (!s.writes.empty()) {
        status = s.writes.front();
        s.writes.pop_front();
    }
    call.result = status;
    Record(s, call);
    return status;
}

uint32_t SMReadINIEnums32Value(const char* section, const char* key, const SMEnumEntry* table,
                               int32_t rowCount, uint16_t matchFlags, const char* path,
                               uint16_t flags) {
    State& s = state();
    std::lock_guard guard(s.lock);
    ZKDoubleCall call = NewCall(ZKD_READ_ENUM);
    RecordIniNames(&call, section, key, path);
    call.table = table;
    call.rowCount = rowCount;
    call.matchFlags = matchFlags;
    call.flags = flags;
    if (table != nullptr) {
        call.rowsCopied = std::clamp(rowCount, 0, ZKD_ROWS);
        for (int32_t i = 0; i < call.rowsCopied; ++i) {
            CopyText(call.rows[i].name, sizeof call.rows[i].name, table[i].name, &call.rows[i].nameNull);
            call.rows[i].value = table[i].value;
        }
    }
    uint32_t result = 0;
    if (!s.enums.empty()) {
        result = s.enums.front();
        s.enums.pop_front();
    }
    call.result = result;
    Record(s, call);
    return result;
}

void ZKDoubleReset(void) {
    Locked([](State& s) {
        s.calls.clear();
        s.callCount = 0;
        s.failPaths.clear();
        s.failAllocs.clear();
        s.pathBuilds = s.allocs = 0;
        s.reads.clear();
        s.enums.clear();
        s.writes.clear();
        s.badFrees = 0;
    });
}

void ZKDoubleFailPathBuild(uint32_t n) {
    Locked([n](State& s) { s.failPaths.insert(n); });
}

void ZKDoubleFailAlloc(uint32_t n) {
    Locked([n](State& s) { s.failAllocs.insert(n); });
}

void ZKDoublePushRead(int32_t status, int32_t store, uint16_t value) {
    Locked([=](State& s) { s.reads.push_back({status, store != 0, value}); });
}

void ZKDoublePushEnum(uint32_t value) {
    Locked([value](State& s) { s.enums.push_back(value); });
}

void ZKDoublePushWrite(int32_t status) {
    Locked([status](State& s) { s.writes.push_back(status); });
}

void ZKDoubleSetRecordLimit(int32_t limit) {
    Locked([limit](State& s) { s.recordLimit = limit; });
}

int32_t ZKDoubleCallCount(void) {
    return Locked([](State& s) { return s.callCount; });
}

int32_t ZKDoubleGetCall(int32_t index, ZKDoubleCall* out) {
    return Locked([=](State& s) {
        if (index < 0 || index >= static_cast<int32_t>(s.calls.size()) || out == nullptr) return 0;
        *out = s.calls[static_cast<size_t>(index)];
        return 1;
    });
}

int32_t ZKDoubleLiveBlocks(void) {
    return Locked([](State& s) { return static_cast<int32_t>(s.live.size()); });
}

int32_t ZKDoubleBadFrees(void) {
    return Locked([](State& s) { return s.badFrees; });
}

}  // extern "C"
