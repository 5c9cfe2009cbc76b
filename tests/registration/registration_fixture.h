// What every registration test stands on: a private stand-in for
// HKEY_LOCAL_MACHINE, zktirn64.dll loaded as a client loads it, and a probe on
// its imports. After each test the fixture checks what must hold on every
// path: each key opened was closed, each scratch buffer freed, and every open
// and every query asked for what the registry layout demands.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import_probe.h"
#include "registry_sandbox.h"
#include "snmp_layout.h"
#include "tirn_library.h"

namespace zktest {

inline constexpr DWORD kScratchSize = 8193;
// Preset in the registration flag to show that a call left it alone.
inline constexpr uint16_t kUntouched = 0xBDBD;

enum class Export { Enable, Disable, Status };
const char* ExportName(Export e);

struct Outcome {
    int32_t result;
    uint16_t registered;  // Status only; kUntouched when not written
};

// A registry value as the tests set it up and read it back.
struct Value {
    std::string name;
    DWORD type;
    std::vector<unsigned char> data;
};
bool operator==(const Value& a, const Value& b);
std::ostream& operator<<(std::ostream& os, const Value& v);
// By name, so that lists compare whatever order the registry keeps.
std::vector<Value> Sorted(std::vector<Value> values);

// The agent key's path as registration data: the 82 characters, then the NUL
// when withNul.
std::vector<unsigned char> AgentPathBytes(bool withNul = true);
std::vector<unsigned char> Bytes(const std::string& text, bool withNul = true);
// `size` bytes: the agent key's path with its NUL, cut off or padded with
// 0xbd to that size.
std::vector<unsigned char> AgentPathPadded(size_t size);

class RegistrationFixture {
protected:
    RegistrationFixture();
    virtual ~RegistrationFixture();
    // The checks that hold after every call; run from each test's TearDown.
    void CheckEveryPath() const;

    // The SNMP service's two keys and the agent's key, all empty.
    void InstallService() const;
    void Put(const Value& v) const;
    std::optional<Value> Get(const std::string& name) const;
    // Every value of the list key, in the registry's order.
    std::vector<Value> ListValues() const;

    // Calls one export with a first flag preset to 0 and a registration flag
    // preset to kUntouched, and checks that the first flag came back 1 and the
    // registration flag was written only on success.
    Outcome Call(Export e) const;

    RegistrySandbox sandbox;
    TirnLibrary library;
    const TirnExports& tirn = library.exports();
    std::unique_ptr<ImportProbe> probe;
};

class RegistrationTest : public RegistrationFixture, public ::testing::Test {
protected:
    void TearDown() override { CheckEveryPath(); }
};

template <typename Row>
class RegistrationTableTest : public RegistrationFixture, public ::testing::TestWithParam<Row> {
protected:
    void TearDown() override { CheckEveryPath(); }
};

// Test names for tables whose rows carry a name.
template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& param) {
    return param.param.name;
}

// Narrows a key's DACL for one test and puts the old one back before the
// sandbox wipes itself. Declare it after the sandbox it belongs to.
class NarrowedKey {
public:
    NarrowedKey(const RegistrySandbox& sandbox, std::string path, const std::string& sddl);
    NarrowedKey(const NarrowedKey&) = delete;
    NarrowedKey& operator=(const NarrowedKey&) = delete;
    ~NarrowedKey();

private:
    std::string fullPath_;  // below HKEY_CURRENT_USER
    std::vector<unsigned char> original_;
};

}  // namespace zktest
