// What a workload did to the file system, as a list of the operations that
// change what a power loss can leave: folders and files made, bytes written
// at an offset, flushes of files and folders, renames, deletions, and the
// status each write returned. Every entry is a node; node 0 is the root the
// workload works under, and what stood under it at the start is durable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zkpl {

enum class OpKind {
    MakeFolder,  // folder gains name -> node, a new folder
    Create,      // folder gains name -> node, a new empty file
    Write,       // node's bytes at offset
    Flush,       // node (a file or a folder) flushed
    Rename,      // node moves to name in folder, replacing what stood there
    Delete,      // name -> node leaves folder
    Returned,    // a write of the workload returned status
};

struct Op {
    OpKind kind;
    int node = -1;
    int folder = -1;
    std::wstring name;
    std::uint64_t offset = 0;
    std::string bytes;
    int32_t status = 0;
};

bool IsMetadata(OpKind kind);

struct Entry {
    std::wstring name;
    int node;
};

struct Node {
    bool folder = false;
    std::string initial;  // a file's durable bytes at the start
};

struct Log {
    std::vector<Node> nodes{Node{true, {}}};
    // What each folder held at the start, by node.
    std::vector<std::vector<Entry>> initialEntries{{}};
    std::vector<Op> ops;

    int AddNode(bool folder);
    // An entry that stands in folder at the start; its node.
    int AddInitial(int folder, const std::wstring& name, bool isFolder, std::string bytes = {});
};

// One line for a failure report: "rename ~zk.0123.tmp -> t.ini".
std::string Describe(const Log& log, std::size_t index);

}  // namespace zkpl
