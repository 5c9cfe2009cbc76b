// A machine for zktirnctl.exe run in a process of its own: the test
// prefix's HKEY_LOCAL_MACHINE seeded one of a few ways, and a private INI
// folder holding the given files.
#pragma once

#include <memory>
#include <string>
#include <vector>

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

inline const IniFile kSetsOn{"zksndy64.ini", "[MIB Manager]\r\nsnmpsets.enabled=1\r\n"};
inline const IniFile kSetsOff{"zksndy64.ini", "[MIB Manager]\r\nsnmpsets.enabled=0\r\n"};
inline const IniFile kSetsFive{"zksndy64.ini", "[MIB Manager]\r\nsnmpsets.enabled=5\r\n"};
inline const IniFile kAccessAdmin{"zkdmdy64.ini", "[ZKSMIL]\r\nuseraccess.rpl=admin\r\n"};
inline const IniFile kStaticPowerUser{"zkdmst64.ini", "[ZKSMIL]\r\nuseraccess.rpl=poweruser\r\n"};
inline const IniFile kGroup1MayBeSet{"zksmst64.ini", "[SC]\r\nHk3vRm8QzL=1\r\n"};
inline const IniFile kGroup3MayNotBeSet{"zksmst64.ini", "[SC]\r\nWc5nTq2XeJ=0\r\n"};
inline const IniFile kGroup3Admin{"zksmdy64.ini", "[UGC]\r\nJa9ZeP3wYc=admin\r\n"};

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
