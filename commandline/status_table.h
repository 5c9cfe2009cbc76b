// Every status the tool can get from zktirn64.dll, whether the library's own
// or one of zksupt64.dll's passed through, as a name and one sentence of
// what to do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zktirnctl {

// Some codes mean different things depending on which exports returned them.
enum class Area { Registration, SetRequests, Privileges };

struct StatusText {
    std::string_view name;
    std::string_view help;
};

StatusText DescribeStatus(int32_t status, Area area);

// "NAME (number): help", as errors are printed.
std::string FormatStatus(int32_t status, Area area);

}  // namespace zktirnctl
