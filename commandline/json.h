// The one JSON type of the tool: members keep the order they were added in,
// so that every printed object reads in the order its code builds it.
#pragma once

#include <nlohmann/json.hpp>

namespace zktirnctl {

using Json = nlohmann::ordered_json;

}  // namespace zktirnctl
