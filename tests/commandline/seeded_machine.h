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

struct IniFile {
    std::string name;
    std::string bytes;
};

inline const IniFile kSetsOn{kSetsFile, Section(kSetsSection, Entry(kSetsKey, "1"))};
inline const IniFile kSetsOff{kSetsFile, Section(kSetsSection, Entry(kSetsKey, "0"))};
inline const IniFile kSetsFive{kSetsFile, Section(kSetsSection, Entry(kSetsKey, "5"))};
inline const IniFile kAccessAdmin{kAccessDynamicFile, Section(kAccessSection, Entry(kAccessKey, "admin"))};
inline const IniFile kStaticPowerUser{kAccessStaticFile, Section(kAccessSection, Entry(kAccessKey, "poweruser"))};
inline const IniFile kGroup1MayBeSet{kGroupStaticFile,
                                     Section(kPermissionSection, Entry(FindAgentGroup(1)->permissionKey, "1"))};
inline const IniFile kGroup3MayNotBeSet{kGroupStaticFile,
                                        Section(kPermissionSection, Entry(FindAgentGroup(3)->permissionKey, "0"))};
inline const IniFile kGroup3Admin{kGroupDynamicFile, Section(kGroupSection, Entry(FindAgentGroup(3)->levelKey, "admin"))};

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
