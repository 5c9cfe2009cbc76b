// A file of the source tree, read whole by a test program under Wine: the
// build gives its Unix path, which Wine reaches through the Z: drive.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace zktest {

inline std::string ReadSourceFile(const std::string& unixPath) {
    std::ifstream in("Z:" + unixPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace zktest
