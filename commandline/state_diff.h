// How the settings as they are differ from the settings wanted.
#pragma once

#include <string>
#include <vector>

#include "state_document.h"

namespace zktirnctl {

struct Change {
    Property property;
    Json before;
    Json after;
};
using Changes = std::vector<Change>;

// One change for each wanted setting whose value differs from the actual
// one, in setter order. actual holds at least the properties wanted.
Changes Differences(const Settings& wanted, const Settings& actual);

// The settings once the changes are made.
Settings Overlay(Settings settings, const Changes& changes);

// The top-level members the changes touch, once each, in the changes'
// order (the property names a DSC diff lists).
std::vector<std::string> MembersOf(const Changes& changes);

}  // namespace zktirnctl
