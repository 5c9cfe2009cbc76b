// Carrying out a parsed request through the library's exports, and the
// overview that "status" prints. Nothing here prints.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "library.h"
#include "request.h"
#include "status_table.h"

namespace zktirnctl {

using Json = nlohmann::ordered_json;

// What one export call, or one short series of them, came to.
struct Outcome {
    Area area = Area::Registration;
    int32_t status = ZKTIRN_STATUS_SUCCESS;
    bool failed = false;
    // A failure that the status does not explain; empty: the status's help.
    std::string problem;
    // The values in words, e.g. "registered (1)"; may be set on a failure
    // too, for what was done before it.
    std::string text;
    Json values = Json::object();
};

// What the result line is about, e.g. "SNMP agent", "group 3 level".
std::string LabelOf(const Request& request);

// Every action except Action::Status.
Outcome Carry(const Request& request, const Exports& exports);

struct OverviewItem {
    std::string key;    // its member in the JSON object; "group" items form an array
    std::string label;
    Outcome outcome;
};

// Every setting, each read by its own export; a failing read does not stop
// the others.
std::vector<OverviewItem> Overview(const Exports& exports);

}  // namespace zktirnctl
