// support_writer PATH SECTION PREFIX COUNT: writes PREFIX0=0 ... to
// PREFIX<COUNT-1>=<COUNT-1> in SECTION of PATH, one call each, and exits
// with the number of writes that failed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zksupt.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: support_writer PATH SECTION PREFIX COUNT\n");
        return 255;
    }
    const int count = std::atoi(argv[4]);
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const std::string key = argv[3] + std::to_string(i);
        const std::string value = std::to_string(i);
        const int32_t status = SMWriteINIPathFileValue(argv[2], key.c_str(), SM_INI_TYPE_TEXT, value.c_str(),
                                                       static_cast<int32_t>(value.size() + 1), argv[1],
                                                       SM_INI_PROFILE_QUOTES);
        if (status != SM_STATUS_OK) {
            std::fprintf(stderr, "write %s: %d\n", key.c_str(), static_cast<int>(status));
            ++failed;
        }
    }
    return failed;
}
