// A test of zktirn64.dll's exports: the library loaded once per test, and
// the test stopped at once, with the reason, where it or an export is missing.
#pragma once

#include <gtest/gtest.h>

#include "tirn_library.h"

namespace zktest {

class TirnTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library_) << library_.error(); }

    TirnLibrary library_;
    const TirnExports& tirn = library_.exports();
};

}  // namespace zktest
