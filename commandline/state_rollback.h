// Making a set of changes as one: the setters run in setter order, and when
// one fails, the properties already changed are set back to their values
// from before, in reverse order.
#pragma once

#include <optional>
#include <vector>

#include "state_diff.h"

namespace zktirnctl {

struct SetResult {
    Changes made;                                // the setters that succeeded, in order
    std::optional<PropertyFailure> failure;      // the setter that failed
    Changes rolledBack;                          // before: what this run had set; after: the value restored
    std::vector<PropertyFailure> rollbackFailures;
};

SetResult ApplyChanges(const Changes& changes, const Exports& exports);

// The value a rollback sets a property back to. It is the value from before,
// except for one that is only ever reported, such as a set-requests setting
// that was absent: nothing removes it again, so it goes back to its row's
// restoredAs ("disabled", which is how the library reports an absent
// setting to callers that accept one).
Json RestoredValue(const Change& change);

}  // namespace zktirnctl
