#include "operation_log.h"

namespace zkpl {

bool IsMetadata(OpKind kind) {
    switch (kind) {
    case OpKind::MakeFolder:
    case OpKind::Create:
    case OpKind::Rename:
    case OpKind::Delete:
        return true;
    case OpKind::Write:
    case OpKind::Flush:
    case OpKind::Returned:
        return false;
    }
    return false;
}

int Log::AddNode(bool folder) {
    nodes.push_back(Node{folder, {}});
    if (folder) initialEntries.resize(nodes.size());
    return static_cast<int>(nodes.size()) - 1;
}

int Log::AddInitial(int folder, const std::wstring& name, bool isFolder, std::string bytes) {
    const int node = AddNode(isFolder);
    nodes[static_cast<std::size_t>(node)].initial = std::move(bytes);
    initialEntries[static_cast<std::size_t>(folder)].push_back({name, node});
    return node;
}

namespace {

std::string Narrow(const std::wstring& name) { return std::string(name.begin(), name.end()); }

std::string NodeLabel(int node) {
    std::string label = "#";
    label += std::to_string(node);
    return label;
}

}  // namespace

std::string Describe(const Log& log, std::size_t index) {
    const Op& op = log.ops[index];
    const std::string at = "op " + std::to_string(index) + ": ";
    switch (op.kind) {
    case OpKind::MakeFolder:
        return at + "make folder " + Narrow(op.name) + " " + NodeLabel(op.node);
    case OpKind::Create:
        return at + "create " + Narrow(op.name) + " " + NodeLabel(op.node);
    case OpKind::Write:
        return at + "write " + std::to_string(op.bytes.size()) + " B at " + std::to_string(op.offset) + " to " +
               NodeLabel(op.node);
    case OpKind::Flush:
        return at + "flush " + std::string(log.nodes[static_cast<std::size_t>(op.node)].folder ? "folder " : "file ") +
               NodeLabel(op.node);
    case OpKind::Rename:
        return at + "rename " + NodeLabel(op.node) + " to " + Narrow(op.name);
    case OpKind::Delete:
        return at + "delete " + Narrow(op.name) + " " + NodeLabel(op.node);
    case OpKind::Returned:
        return at + "a write returned " + std::to_string(op.status);
    }
    return at;
}

}  // namespace zkpl
