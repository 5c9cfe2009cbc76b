// Every status the tool can get from zktirn64.dll, whether the library's own
// or one of zksupt64.dll's passed through, as a name and one sentence of
// what to do.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zktirnctl {

// Some codes mean different things depending on which exports returned them.
enum class Area { Registration, SetRequests, Privileges };

struct StatusText {
    std::string_view name;
    std::string_view help;
};

struct StatusRow {
    int32_t status;
    std::optional<Area> area;  // empty: the same meaning for every area
    std::string_view name;
    std::string_view help;
};

// Every status the tool knows: a row without an area for each, and a row
// for each area in which it means something else (that row wins). The
// tests hold this list to the status macros of zktirn.h and zksupt.h.
std::span<const StatusRow> StatusRows();

StatusText DescribeStatus(int32_t status, Area area);

}  // namespace zktirnctl
