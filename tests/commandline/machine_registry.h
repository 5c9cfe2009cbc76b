// The test prefix's real HKEY_LOCAL_MACHINE, as zktirnctl.exe sees it in a
// process of its own (RegOverridePredefKey acts only in the process that
// calls it). One test at a time holds it, through a mutex named alike in
// every test process of the prefix, and finds the SNMP service's keys and the
// agent's key removed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "prefix_turn.h"
#include "snmp_layout.h"

namespace zktest {

class MachineRegistry {
public:
    MachineRegistry();
    MachineRegistry(const MachineRegistry&) = delete;
    MachineRegistry& operator=(const MachineRegistry&) = delete;
    ~MachineRegistry();

    // ValidCommunities and ExtensionAgents.
    void InstallSnmpService() const;
    void InstallAgent() const;
    // A registration: a value of ExtensionAgents holding the agent key's path.
    void Register(const std::string& valueName) const;
    // The names of the values in ExtensionAgents.
    std::vector<std::string> Registrations() const;
    // Every key and value of the SNMP service and of the agent's maker, for
    // "nothing changed" checks.
    std::string Dump() const;

private:
    void Reset() const;
    PrefixTurn turn_;
};

}  // namespace zktest
