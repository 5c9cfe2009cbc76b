/*
 * Sets up registry state for a test, runs one export against it and reads back what is left.
 * Construction loads the library and only then attaches the probe, whose record of opens, queries
 * and scratch blocks is judged at teardown. Values are written and read through the sandbox, while
 * listing them and restoring a DACL open the sandbox's real path below HKEY_CURRENT_USER. Failed
 * checks are recorded without stopping the test, whereas setup that cannot go on throws.
 */
#include "registration_fixture.h"

#include <algorithm>
#include <iomanip>
#include <stdexcept>

namespace zktest {

const char* ExportName(Export e) {
    switch (e) {
        case Export::Enable: return "Enable";
        case Export::Disable: return "Disable";
        case Export::Status: return "Status";
    }
    return "?";
}

bool operator==(const Value& a, const Value& b) {
    return a.name == b.name && a.type == b.type && a.data == b.data;
}

std::ostream& operator<<(std::ostream& os, const Value& v) {
    os << '"' << v.name << "\" type " << v.type << ", " << v.data.size() << " bytes:";
    const size_t shown = v.data.size() < 100 ? v.data.size() : 100;
    // At most 100 bytes are printed, so a failing 1 MB value stays readable. Printable ASCII
    // appears as is and the rest as two hex digits, so a NUL shows as \x00. The int conversion
    // prints a number rather than a character, and std::dec keeps later sizes decimal.
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = v.data[i];
        if (c >= 0x20 && c < 0x7f)
            os << static_cast<char>(c);
        else
            os << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int{c} << std::dec;
    }
    if (shown < v.data.size()) os << "...";
    return os;
}

std::vector<Value> Sorted(std::vector<Value> values) {
    // Names compare as text, not as numbers: "10" sorts before "7".
    std::sort(values.begin(), values.end(), [](const Value& a, const Value& b) { return a.name < b.name; });
    return values;
}

std::vector<unsigned char> Bytes(const std::string& text, bool withNul) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    if (withNul) bytes.push_back(0);
    return bytes;
}

std::vector<unsigned char> AgentPathBytes(bool withNul) { return Bytes(kAgentKey, withNul); }

std::vector<unsigned char> AgentPathPadded(size_t size) {
    std::vector<unsigned char> bytes = AgentPathBytes();
    // The path with its NUL is 83 bytes, so size 82 drops just the NUL, 83 changes nothing, and
    // 8193 appends 8110 filler bytes.
    bytes.resize(size, 0xbd);
    return bytes;
}

RegistrationFixture::RegistrationFixture() {
    // The probe needs a loaded module, so a failed load has to stop here.
    if (!library) throw std::runtime_error(library.error());
    probe = std::make_unique<ImportProbe>(library.module());
}

RegistrationFixture::~RegistrationFixture() = default;

void RegistrationFixture::CheckEveryPath() const {
    EXPECT_EQ(probe->OpenHandles(), 0) << "a key was left open";
    EXPECT_EQ(probe->StrayCloses(), 0) << "a key was closed that no open gave";
    EXPECT_EQ(probe->LiveBlocks(), 0) << "a scratch buffer was not freed";
    EXPECT_EQ(probe->StrayFrees(), 0) << "a block was freed that SMAllocMem did not give";
    for (const OpenCall& open : probe->Opens()) {
        SCOPED_TRACE(open.path);
        EXPECT_EQ(open.root, HKEY_LOCAL_MACHINE);
        EXPECT_EQ(open.options, 0u);
        EXPECT_EQ(open.access, static_cast<REGSAM>(KEY_ALL_ACCESS));
    }
    for (const QueryCall& query : probe->Queries()) {
        SCOPED_TRACE(query.name);
        // A query overwrites the size it is given with the value's own size, so a search over
        // several names must set it again each time.
        EXPECT_EQ(query.sizeAtEntry, kScratchSize) << "data size not reset before a query";
    }
    for (DWORD size : probe->AllocSizes()) EXPECT_EQ(size, kScratchSize);
}

void RegistrationFixture::InstallService() const {
    sandbox.CreateKey(kCommunitiesKey);
    sandbox.CreateKey(kListKey);
    sandbox.CreateKey(kAgentKey);
}

void RegistrationFixture::Put(const Value& v) const {
    // For a string type the registry counts a NUL that lies just past the
    // data as part of it; a guard byte there keeps the value exactly as given.
    std::vector<unsigned char> guarded = v.data;
    // The size passed below leaves the guard out. With empty data it also keeps the pointer
    // non-null.
    guarded.push_back('x');
    sandbox.SetValue(kListKey, v.name, v.type, guarded.data(), static_cast<DWORD>(v.data.size()));
}

std::optional<Value> RegistrationFixture::Get(const std::string& name) const {
    Value v{name, REG_NONE, {}};
    if (!sandbox.GetValue(kListKey, name, &v.type, &v.data)) return std::nullopt;
    return v;
}

std::vector<Value> RegistrationFixture::ListValues() const {
    std::vector<Value> values;
    HKEY key = nullptr;
    const std::string path = sandbox.path() + "\\" + kListKey;
    // A list key that cannot be opened gives the same empty result as one without values.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // Set again on each pass, because the call replaces the buffer's size with the name's
        // length.
        DWORD nameLength = sizeof name;
        if (RegEnumValueA(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (auto v = Get(std::string(name, nameLength))) values.push_back(*v);
    }
    RegCloseKey(key);
    return values;
}

Outcome RegistrationFixture::Call(Export e) const {
    uint16_t done = 0;
    // Enable and Disable are never handed this flag, so their Outcome always carries kUntouched.
    uint16_t registered = kUntouched;
    int32_t result = 0;
    switch (e) {
        case Export::Enable: result = tirn.enableSnmp(&done); break;
        case Export::Disable: result = tirn.disableSnmp(&done); break;
        case Export::Status: result = tirn.getSnmp(&done, &registered); break;
    }
    EXPECT_EQ(done, 1) << ExportName(e) << ": the first flag is set on every path";
    if (result != 0) {
        EXPECT_EQ(registered, kUntouched) << ExportName(e) << " failed but wrote the flag";
    }
    return {result, registered};
}

NarrowedKey::NarrowedKey(const RegistrySandbox& sandbox, std::string path, const std::string& sddl)
    : fullPath_(sandbox.path() + "\\" + path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, fullPath_.c_str(), 0, READ_CONTROL, &key) != ERROR_SUCCESS)
        throw std::runtime_error("cannot read the DACL of " + fullPath_);
    DWORD size = 0;
    // With no buffer this call only reports the size needed; the second call's status is the one
    // that counts.
    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    original_.resize(size);
    const LSTATUS status = RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, original_.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot read the DACL of " + fullPath_);
    // Comes last, so that the old DACL is already saved when the key is narrowed.
    sandbox.SetKeySddl(path, sddl);
}

NarrowedKey::~NarrowedKey() {
    HKEY key = nullptr;
    // Asks for WRITE_DAC alone, since the narrowed DACL may refuse broader access. Failures are
    // recorded, not thrown, because an exception leaving a destructor would end the process.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, fullPath_.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot restore the DACL of " << fullPath_;
        return;
    }
    if (RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, original_.data()) != ERROR_SUCCESS)
        ADD_FAILURE() << "cannot restore the DACL of " << fullPath_;
    RegCloseKey(key);
}

}  // namespace zktest
