// The forms of the paths read so far (PathForms), by the caller's ANSI text,
// so that a read served from the cache costs little more than the look at
// the file's stamp: kept for a fully qualified path, whose forms cannot
// change; worked out on every call for any other, which another current
// folder makes another file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "slim_lock.h"
#include "wide_path.h"

namespace zksupt {

class PathFormsMemo {
public:
    // The forms of the path, or null where PathFormsOf gives none.
    std::shared_ptr<const PathForms> FormsOf(const char* ansiPath);

private:
    // Keys: the caller's text, looked up without a copy.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct TextEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };

    SlimLock lock_;
    std::unordered_map<std::string, std::shared_ptr<const PathForms>, TextHash, TextEqual> forms_ ZK_GUARDED_BY(lock_);
};

}  // namespace zksupt
