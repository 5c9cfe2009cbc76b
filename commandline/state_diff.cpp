#include "state_diff.h"

#include <algorithm>

namespace zktirnctl {

Changes Differences(const Settings& wanted, const Settings& actual) {
    Changes changes;
    for (const auto& want : wanted) {
        const Setting* now = Find(actual, want.property);
        // A wanted property missing from actual yields no change, so callers must have read it
        // first.
        if (now != nullptr && now->value != want.value) changes.push_back({want.property, now->value, want.value});
    }
    return changes;
}

Settings Overlay(Settings settings, const Changes& changes) {
    for (auto& setting : settings)
        for (const auto& change : changes)
            if (change.property == setting.property) setting.value = change.after;
    return settings;
}

std::vector<std::string> MembersOf(const Changes& changes) {
    std::vector<std::string> members;
    for (const auto& change : changes) {
        const std::string member(RowOf(change.property).member);
        if (std::find(members.begin(), members.end(), member) == members.end()) members.push_back(member);
    }
    return members;
}

}  // namespace zktirnctl
