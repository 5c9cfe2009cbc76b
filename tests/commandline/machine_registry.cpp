#include "machine_registry.h"

#include <stdexcept>

#include "registry_sandbox.h"

namespace zktest {
namespace {

constexpr wchar_t kTurnName[] = L"zktirn-tests-machine-registry";
constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP";
constexpr char kAgentRoot[] = "SOFTWARE\\Quor Computer Corporation\\Kelvatrone\\Mirelstack\\SNMP Agent";

void CreateKey(const char* path) {
    HKEY key = nullptr;
    const LSTATUS status =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) throw std::runtime_error(std::string("cannot create HKLM\\") + path);
    RegCloseKey(key);
}

void DeleteTree(const char* path) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, path);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
}

}  // namespace

MachineRegistry::MachineRegistry() : turn_(kTurnName) { Reset(); }

MachineRegistry::~MachineRegistry() { Reset(); }

void MachineRegistry::Reset() const {
    DeleteTree(kServiceKey);
    DeleteTree(kAgentRoot);
}

void MachineRegistry::InstallSnmpService() const {
    CreateKey(kCommunitiesKey);
    CreateKey(kListKey);
}

void MachineRegistry::InstallAgent() const { CreateKey(kAgentKey); }

void MachineRegistry::Register(const std::string& valueName) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kListKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        throw std::runtime_error("no ExtensionAgents key to register in");
    const LSTATUS status = RegSetValueExA(key, valueName.c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(kAgentKey), sizeof kAgentKey);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot register as " + valueName);
}

std::vector<std::string> MachineRegistry::Registrations() const {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kListKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

std::string MachineRegistry::Dump() const {
    return DumpRegistryTree(HKEY_LOCAL_MACHINE, kServiceKey) + DumpRegistryTree(HKEY_LOCAL_MACHINE, kAgentRoot);
}

}  // namespace zktest
