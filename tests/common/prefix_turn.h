// A turn at something every test process of the Wine prefix shares (the
// real HKEY_LOCAL_MACHINE, the root of drive C), which ctest's parallel runs
// would otherwise meet at once: a mutex named alike in every process, held
// for as long as the turn lives.
#pragma once

#include "zk/handles.h"

namespace zktest {

class PrefixTurn {
public:
    // Waits for the turn; throws where the mutex cannot be made or taken.
    explicit PrefixTurn(const wchar_t* name);
    PrefixTurn(const PrefixTurn&) = delete;
    PrefixTurn& operator=(const PrefixTurn&) = delete;
    ~PrefixTurn();

private:
    zk::unique_handle mutex_;
};

}  // namespace zktest
