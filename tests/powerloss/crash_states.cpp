#include "crash_states.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>

namespace zkpl {
namespace {

// Beyond this many metadata operations free to persist or not at one crash
// point, every combination is too many to build.
constexpr std::size_t kMostFreeOperations = 18;

using Tree = std::vector<std::vector<Entry>>;  // each folder node's entries

void Unplace(std::vector<Entry>& entries, int node) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [node](const Entry& e) { return e.node == node; }),
                  entries.end());
}

void PlaceOver(std::vector<Entry>& entries, const std::wstring& name, int node) {
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [&name](const Entry& e) { return e.name == name; }),
        entries.end());
    entries.push_back({name, node});
}

// The initial entries with the persisted metadata operations applied, in
// the order they were made.
Tree Apply(const Log& log, const std::vector<std::size_t>& persisted) {
    Tree tree = log.initialEntries;
    tree.resize(log.nodes.size());
    for (const std::size_t i : persisted) {
        const Op& op = log.ops[i];
        std::vector<Entry>& entries = tree[static_cast<std::size_t>(op.folder)];
        switch (op.kind) {
        case OpKind::MakeFolder:
        case OpKind::Create:
            PlaceOver(entries, op.name, op.node);
            break;
        case OpKind::Rename:
            for (std::vector<Entry>& folder : tree) Unplace(folder, op.node);
            PlaceOver(entries, op.name, op.node);
            break;
        case OpKind::Delete:
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [&op](const Entry& e) { return e.node == op.node && e.name == op.name; }),
                          entries.end());
            break;
        case OpKind::Write:
        case OpKind::Flush:
        case OpKind::Returned:
            break;
        }
    }
    return tree;
}

// The folder each node stands in once the first `done` operations are made
// (-1: none).
std::vector<int> FoldersAfter(const Log& log, std::size_t done) {
    std::vector<int> folderOf(log.nodes.size(), -1);
    for (std::size_t folder = 0; folder < log.initialEntries.size(); ++folder)
        for (const Entry& e : log.initialEntries[folder]) folderOf[static_cast<std::size_t>(e.node)] = static_cast<int>(folder);
    for (std::size_t i = 0; i < done; ++i) {
        const Op& op = log.ops[i];
        if (op.kind == OpKind::MakeFolder || op.kind == OpKind::Create || op.kind == OpKind::Rename)
            folderOf[static_cast<std::size_t>(op.node)] = op.folder;
        else if (op.kind == OpKind::Delete)
            folderOf[static_cast<std::size_t>(op.node)] = -1;
    }
    return folderOf;
}

// Whether the flush at `flush` forces the metadata operation at `op` to
// have persisted, under Posix or Fat.
bool Forces(const Log& log, std::size_t flush, std::size_t op, MetadataRule rule) {
    const Op& f = log.ops[flush];
    const Op& m = log.ops[op];
    if (f.kind != OpKind::Flush) return false;
    if (rule == MetadataRule::Posix) return f.node == m.folder;
    if (log.nodes[static_cast<std::size_t>(f.node)].folder) return false;
    if (m.node == f.node) return m.kind == OpKind::Create || m.kind == OpKind::Rename;
    if (m.kind != OpKind::MakeFolder) return false;
    const std::vector<int> folderOf = FoldersAfter(log, flush);
    for (int at = folderOf[static_cast<std::size_t>(f.node)]; at > 0; at = folderOf[static_cast<std::size_t>(at)])
        if (at == m.node) return true;
    return false;
}

// The sets of metadata operations that may have persisted after `done`.
std::vector<std::vector<std::size_t>> PersistedSets(const Log& log, std::size_t done, MetadataRule rule) {
    std::vector<std::size_t> metadata;
    for (std::size_t i = 0; i < done; ++i)
        if (IsMetadata(log.ops[i].kind)) metadata.push_back(i);
    std::vector<std::vector<std::size_t>> sets;
    if (rule == MetadataRule::OrderedLog) {
        std::size_t lastFlush = 0;  // one past it
        for (std::size_t i = 0; i < done; ++i)
            if (log.ops[i].kind == OpKind::Flush) lastFlush = i + 1;
        const auto forced = static_cast<std::size_t>(
            std::count_if(metadata.begin(), metadata.end(), [lastFlush](std::size_t i) { return i < lastFlush; }));
        for (std::size_t k = forced; k <= metadata.size(); ++k)
            sets.emplace_back(metadata.begin(), metadata.begin() + static_cast<std::ptrdiff_t>(k));
        return sets;
    }
    std::vector<std::size_t> forced, free;
    for (const std::size_t i : metadata) {
        bool flushed = false;
        for (std::size_t j = i + 1; j < done && !flushed; ++j) flushed = Forces(log, j, i, rule);
        (flushed ? forced : free).push_back(i);
    }
    if (free.size() > kMostFreeOperations)
        throw std::length_error(std::to_string(free.size()) + " unflushed metadata operations at one crash point");
    for (std::uint32_t mask = 0; mask < (std::uint32_t{1} << free.size()); ++mask) {
        std::vector<std::size_t> set = forced;
        for (std::size_t b = 0; b < free.size(); ++b)
            if ((mask >> b) & 1u) set.push_back(free[b]);
        std::sort(set.begin(), set.end());
        sets.push_back(std::move(set));
    }
    return sets;
}

// What became of one sector of an unflushed write.
enum class Fate : char { Persisted = 'p', Lost = 'l', Zeroed = 'z' };

// Every pattern of a write of `sectors` sectors, when there are no more
// than this many.
constexpr std::size_t kEveryPatternUpTo = 4;

// The patterns one torn or reordered write of `sectors` sectors can leave.
std::vector<std::vector<Fate>> SectorPatterns(std::size_t sectors) {
    std::set<std::vector<Fate>> patterns;
    if (sectors <= kEveryPatternUpTo) {
        std::vector<Fate> pattern(sectors, Fate::Persisted);
        std::size_t count = 1;
        for (std::size_t s = 0; s < sectors; ++s) count *= 3;
        for (std::size_t n = 0; n < count; ++n) {
            for (std::size_t s = 0, rest = n; s < sectors; ++s, rest /= 3)
                pattern[s] = rest % 3 == 0 ? Fate::Persisted : rest % 3 == 1 ? Fate::Lost : Fate::Zeroed;
            patterns.insert(pattern);
        }
        return {patterns.begin(), patterns.end()};
    }
    for (const Fate whole : {Fate::Persisted, Fate::Lost, Fate::Zeroed})
        patterns.insert(std::vector<Fate>(sectors, whole));
    for (std::size_t k = 1; k < sectors; ++k) {
        for (const Fate rest : {Fate::Lost, Fate::Zeroed}) {
            std::vector<Fate> torn(sectors, rest);
            std::fill(torn.begin(), torn.begin() + static_cast<std::ptrdiff_t>(k), Fate::Persisted);
            patterns.insert(torn);
        }
    }
    for (std::size_t k = 0; k < sectors; ++k) {
        for (const Fate one : {Fate::Lost, Fate::Zeroed}) {
            std::vector<Fate> reordered(sectors, Fate::Persisted);
            reordered[k] = one;
            patterns.insert(reordered);
        }
    }
    return {patterns.begin(), patterns.end()};
}

void Place(std::string& bytes, std::uint64_t offset, std::string_view piece) {
    const auto at = static_cast<std::size_t>(offset);
    if (bytes.size() < at + piece.size()) bytes.resize(at + piece.size(), '\0');
    std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// The sector-sized pieces of a write, split at multiples of sector.
std::vector<std::pair<std::uint64_t, std::string_view>> Sectors(const Op& write, std::size_t sector) {
    std::vector<std::pair<std::uint64_t, std::string_view>> pieces;
    std::string_view rest = write.bytes;
    std::uint64_t at = write.offset;
    while (!rest.empty()) {
        const std::size_t room = sector - static_cast<std::size_t>(at % sector);
        const std::size_t n = std::min(room, rest.size());
        pieces.emplace_back(at, rest.substr(0, n));
        rest.remove_prefix(n);
        at += n;
    }
    return pieces;
}

void ApplyFate(std::string& bytes, std::uint64_t offset, std::string_view piece, Fate fate) {
    if (fate == Fate::Persisted) Place(bytes, offset, piece);
    else if (fate == Fate::Zeroed) Place(bytes, offset, std::string(piece.size(), '\0'));
}

// Every content a file can have after `done`: its durable bytes, then each
// allowed outcome of its unflushed writes.
std::vector<std::string> Contents(const Log& log, int node, std::size_t done, std::size_t sector) {
    std::size_t lastFlush = 0;  // one past it
    std::vector<std::size_t> writes;
    for (std::size_t i = 0; i < done; ++i) {
        const Op& op = log.ops[i];
        if (op.node != node) continue;
        if (op.kind == OpKind::Flush) lastFlush = i + 1;
        if (op.kind == OpKind::Write) writes.push_back(i);
    }
    std::string durable = log.nodes[static_cast<std::size_t>(node)].initial;
    std::vector<const Op*> unflushed;
    for (const std::size_t i : writes) {
        if (i < lastFlush) Place(durable, log.ops[i].offset, log.ops[i].bytes);
        else unflushed.push_back(&log.ops[i]);
    }
    if (unflushed.empty()) return {durable};
    std::vector<std::string> contents{durable};
    for (std::size_t w = 0; w + 1 < unflushed.size(); ++w) {
        std::vector<std::string> next;
        for (const std::string& before : contents) {
            for (const Fate fate : {Fate::Persisted, Fate::Lost, Fate::Zeroed}) {
                std::string after = before;
                ApplyFate(after, unflushed[w]->offset, unflushed[w]->bytes, fate);
                next.push_back(std::move(after));
            }
        }
        contents = std::move(next);
    }
    const auto sectors = Sectors(*unflushed.back(), sector);
    std::vector<std::string> all;
    for (const std::string& before : contents) {
        for (const std::vector<Fate>& pattern : SectorPatterns(sectors.size())) {
            std::string after = before;
            for (std::size_t s = 0; s < sectors.size(); ++s)
                ApplyFate(after, sectors[s].first, sectors[s].second, pattern[s]);
            all.push_back(std::move(after));
        }
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// The entries reachable from the root, by path, each with its node.
void Walk(const Tree& tree, int folder, const std::wstring& prefix, std::vector<std::pair<std::wstring, int>>& out) {
    for (const Entry& e : tree[static_cast<std::size_t>(folder)]) {
        const std::wstring path = prefix.empty() ? e.name : prefix + L"\\" + e.name;
        out.emplace_back(path, e.node);
    }
}

std::vector<std::pair<std::wstring, int>> Reachable(const Log& log, const Tree& tree) {
    std::vector<std::pair<std::wstring, int>> out;
    Walk(tree, 0, L"", out);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto [path, node] = out[i];
        if (log.nodes[static_cast<std::size_t>(node)].folder) Walk(tree, node, path, out);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::string KeyOf(const DiskState& state) {
    std::string key;
    for (const DiskEntry& e : state) {
        key.append(e.path.begin(), e.path.end());
        if (e.folder) {
            key += "/\n";
        } else {
            key += '\n';
            key += std::to_string(e.bytes.size());
            key += '\n';
        }
        key += e.bytes;
    }
    return key;
}

void ForEachCrashState(const Log& log, std::size_t done, const Model& model,
                       const std::function<void(const DiskState&)>& visit) {
    std::set<std::vector<std::pair<std::wstring, int>>> trees;
    for (const std::vector<std::size_t>& persisted : PersistedSets(log, done, model.metadata))
        trees.insert(Reachable(log, Apply(log, persisted)));
    std::set<std::string> seen;
    for (const auto& tree : trees) {
        // Every combination of the contents its files can have.
        std::vector<DiskState> states{DiskState{}};
        for (const auto& [path, node] : tree) {
            const bool folder = log.nodes[static_cast<std::size_t>(node)].folder;
            const std::vector<std::string> contents =
                folder ? std::vector<std::string>{std::string()} : Contents(log, node, done, model.sector);
            std::vector<DiskState> next;
            for (const DiskState& state : states) {
                for (const std::string& bytes : contents) {
                    DiskState extended = state;
                    extended.push_back({path, folder, bytes});
                    next.push_back(std::move(extended));
                }
            }
            states = std::move(next);
        }
        for (const DiskState& state : states)
            if (seen.insert(KeyOf(state)).second) visit(state);
    }
}

}  // namespace zkpl
