#include "path_forms_memo.h"

#include <optional>

namespace zksupt {
namespace {

// The forms of this many paths are kept (a few hundred bytes each); past
// that they are all let go and worked out again.
constexpr std::size_t kMaxRememberedPaths = 256;

}  // namespace

std::shared_ptr<const PathForms> PathFormsMemo::FormsOf(const char* ansiPath) {
    const std::string_view text(ansiPath);
    const bool keep = IsFullyQualified(text);
    if (keep) {
        const SharedGuard guard(lock_);
        if (const auto found = forms_.find(text); found != forms_.end()) return found->second;
    }
    std::optional<PathForms> forms = PathFormsOf(ansiPath);
    if (!forms) return nullptr;
    auto shared = std::make_shared<const PathForms>(std::move(*forms));
    if (keep) {
        const ExclusiveGuard guard(lock_);
        if (forms_.size() >= kMaxRememberedPaths) forms_.clear();
        forms_.emplace(std::string(text), shared);
    }
    return shared;
}

}  // namespace zksupt
