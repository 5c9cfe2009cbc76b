// The benchmark's rows, built over one private registry and one private INI
// folder that stand in for the machine's.
#pragma once

#include <vector>

#include "ini_sandbox.h"
#include "registry_sandbox.h"
#include "report.h"
#include "test_module.h"

namespace zkbench {

struct Context {
    const zktest::RegistrySandbox& registry;
    const zktest::IniSandbox& ini;
    const zktest::Module& dll;  // zktirn64.dll, loaded as a client loads it
};

// Each export against its floor.
std::vector<Row> ExportRows(const Context& context);
// The support library's reads against the profile functions, and its writes
// against a read afresh plus a durable replace (and, for information, the
// replace alone and the profile function), at several file sizes.
std::vector<Row> SupportRows(const Context& context);

}  // namespace zkbench
