#include "state_rollback.h"

namespace zktirnctl {
namespace {

// A failed setter is not set back itself: an INI write is whole or not at
// all, a failed registration puts back what it removed, and a removal of
// registrations that fails leaves the agent registered, by those it had not
// yet removed.
void RollBack(SetResult& result, const Exports& e) {
    for (auto change = result.made.rbegin(); change != result.made.rend(); ++change) {
        const Json restored = RestoredValue(*change);
        if (restored != change->after) {
            Outcome outcome = SetProperty(change->property, restored, e);
            if (outcome.failed) {
                result.rollbackFailures.push_back({change->property, std::move(outcome)});
                continue;
            }
        }
        result.rolledBack.push_back({change->property, change->after, restored});
    }
}

}  // namespace

Json RestoredValue(const Change& change) {
    const PropertyRow& row = RowOf(change.property);
    if (!row.onlyReported.empty() && change.before == row.onlyReported) return row.restoredAs;
    return change.before;
}

SetResult ApplyChanges(const Changes& changes, const Exports& e) {
    SetResult result;
    for (const auto& change : changes) {
        Outcome outcome = SetProperty(change.property, change.after, e);
        if (outcome.failed) {
            result.failure = PropertyFailure{change.property, std::move(outcome)};
            RollBack(result, e);
            return result;
        }
        result.made.push_back(change);
    }
    return result;
}

}  // namespace zktirnctl
