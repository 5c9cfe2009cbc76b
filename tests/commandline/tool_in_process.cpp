/*
 * Calls the tool's entry points inside the test process with string streams for its output, and
 * counts loads of zktirn64.dll through a loader callback. The fixture's SetUp resets the double
 * and requires that the DLL is absent and the callback registered before a test body runs.
 * TearDown then checks that the DLL is gone and that the double reports no live block and no bad
 * free.
 */
#include "tool_in_process.h"

#include <sstream>

#include "snmp_layout.h"
#include "tool.h"

namespace zktest {
namespace {

// ntdll's DLL load notification (documented with LdrRegisterDllNotification).
struct DllName {
    USHORT length;
    USHORT capacity;
    PWSTR text;
};
struct DllLoaded {
    ULONG flags;
    const DllName* fullName;
    const DllName* baseName;
    PVOID base;
    ULONG size;
};
constexpr ULONG kDllLoadedReason = 1;
using DllCallback = VOID(CALLBACK*)(ULONG reason, const DllLoaded* data, PVOID context);
using RegisterFn = LONG(NTAPI*)(ULONG flags, DllCallback callback, PVOID context, PVOID* cookie);

VOID CALLBACK OnLoad(ULONG reason, const DllLoaded* data, PVOID context) {
    if (reason != kDllLoadedReason) return;
    // The length counts bytes, and the text need not end in a null: 24 bytes give the 12
    // characters of "zktirn64.dll".
    const std::wstring name(data->baseName->text, data->baseName->length / sizeof(wchar_t));
    if (CompareStringOrdinal(name.c_str(), -1, L"zktirn64.dll", -1, TRUE) == CSTR_EQUAL) ++*static_cast<int*>(context);
}

}  // namespace

InProcessRun RunInProcess(const std::vector<std::string>& args, void (*justBefore)()) {
    std::vector<const char*> argv{"zktirnctl"};
    // The pointers borrow from args, which outlives the call.
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    if (justBefore != nullptr) justBefore();
    const int code = zktirnctl::Run(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

InProcessRun RunWideInProcess(const std::vector<std::wstring>& args) {
    std::vector<const wchar_t*> argv{L"zktirnctl"};
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = zktirnctl::RunWide(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

LibraryLoads::LibraryLoads() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto reg =
        reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrRegisterDllNotification")));
    unregister_ =
        reinterpret_cast<UnregisterFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnregisterDllNotification")));
    // Zero means success. On failure the cookie is cleared, so watching() is false and the
    // destructor unregisters nothing. The loader keeps the address of count_, so this object must
    // stay where it is.
    if (reg != nullptr && unregister_ != nullptr && reg(0, &OnLoad, &count_, &cookie_) != 0) cookie_ = nullptr;
}

LibraryLoads::~LibraryLoads() {
    // Must come before count_ goes away, since a later load would still increment it.
    if (cookie_ != nullptr) unregister_(cookie_);
}

void ToolContract::SetUp() {
    ZKDoubleReset();
    ASSERT_EQ(GetModuleHandleA("zktirn64.dll"), nullptr) << "zktirn64.dll is loaded before the run";
    ASSERT_TRUE(loads_.watching());
}

void ToolContract::TearDown() {
    EXPECT_EQ(GetModuleHandleA("zktirn64.dll"), nullptr) << "the tool did not unload zktirn64.dll";
    EXPECT_EQ(ZKDoubleLiveBlocks(), 0);
    EXPECT_EQ(ZKDoubleBadFrees(), 0);
}

std::vector<int32_t> ToolContract::Functions() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < ZKDoubleCallCount(); ++i) {
        ZKDoubleCall call;
        if (ZKDoubleGetCall(i, &call)) out.push_back(call.function);
    }
    return out;
}

ZKDoubleCall ToolContract::Call(int32_t index) {
    // Zeroed, so that a failed lookup, which does not stop the test, still returns defined values.
    ZKDoubleCall call{};
    EXPECT_TRUE(ZKDoubleGetCall(index, &call));
    return call;
}

void ToolRegistrationContract::SetUp() {
    ToolContract::SetUp();
    registry_.CreateKey(kCommunitiesKey);
    registry_.CreateKey(kListKey);
    registry_.CreateKey(kAgentKey);
}

}  // namespace zktest
