#include "seeded_machine.h"

namespace zktest {

Machine::Machine(Registry registry, const std::vector<IniFile>& files) {
    if (registry != Registry::Untouched) Seed(registry);
    for (const auto& f : files) ini_.Write(f.name, f.Bytes());
}

void Machine::Seed(Registry r) {
    registry_ = std::make_unique<MachineRegistry>();
    if (r == Registry::NoService) return;
    registry_->InstallSnmpService();
    if (r == Registry::ServiceOnly) return;
    registry_->InstallAgent();
    if (r == Registry::Named || r == Registry::NamedAnd3And5 || r == Registry::Hundred)
        registry_->Register("SysMgmtMirelstack");
    if (r == Registry::Numbered3And5 || r == Registry::NamedAnd3And5) {
        registry_->Register("3");
        registry_->Register("5");
    }
    if (r == Registry::Hundred)
        for (int n = 1; n <= 99; ++n) registry_->Register(std::to_string(n));
}

}  // namespace zktest
