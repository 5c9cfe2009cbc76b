// The reliability suite's child processes: reliability_child.exe from the
// test program's folder, in one of its modes (see reliability_child.cpp),
// under the same Wine prefix and environment.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"

namespace zkrel {

inline zktest::ChildProcess StartChild(const std::vector<std::string>& args) {
    return zktest::ChildProcess(zktest::BesideThisProgram(L"reliability_child.exe"), args);
}

}  // namespace zkrel
