// A machine for zktirnctl.exe run in a process of its own: the test
// prefix's HKEY_LOCAL_MACHINE seeded one of a few ways, and a private INI
// folder holding the given files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ini_layout.h"
#include "ini_sandbox.h"
#include "machine_registry.h"

namespace zktest {

// The registry a case starts from. Untouched: the command must not need the
// registry, and the case runs without the machine lock.
enum class Registry { Untouched, NoService, ServiceOnly, Installed, Named, Numbered3And5, NamedAnd3And5, Hundred };

// A file of one section with one entry. Built at compile time: the tables
// of cases that copy these are built as the program starts, and nothing
// orders that before the building of another header's objects (with lld,
// they were read while still empty).
struct IniFile {
    const char* name;
    const char* section;
    const char* key;
    const char* value;

    std::string Bytes() const { return Section(section, Entry(key, value)); }
};

inline constexpr IniFile kSetsOn{kSetsFile, kSetsSection, kSetsKey, "1"};
inline constexpr IniFile kSetsOff{kSetsFile, kSetsSection, kSetsKey, "0"};
inline constexpr IniFile kSetsFive{kSetsFile, kSetsSection, kSetsKey, "5"};
inline constexpr IniFile kAccessAdmin{kAccessDynamicFile, kAccessSection, kAccessKey, "admin"};
inline constexpr IniFile kStaticPowerUser{kAccessStaticFile, kAccessSection, kAccessKey, "poweruser"};
inline constexpr IniFile kGroup1MayBeSet{kGroupStaticFile, kPermissionSection, FindAgentGroup(1)->permissionKey, "1"};
inline constexpr IniFile kGroup3MayNotBeSet{kGroupStaticFile, kPermissionSection, FindAgentGroup(3)->permissionKey,
                                            "0"};
inline constexpr IniFile kGroup3Admin{kGroupDynamicFile, kGroupSection, FindAgentGroup(3)->levelKey, "admin"};

class Machine {
public:
    Machine(Registry registry, const std::vector<IniFile>& files);
    // Null for Registry::Untouched.
    const MachineRegistry* registry() const { return registry_.get(); }
    const IniSandbox& ini() const { return ini_; }

private:
    void Seed(Registry r);

    std::unique_ptr<MachineRegistry> registry_;
    IniSandbox ini_;
};

}  // namespace zktest
