#include "recorder.h"

#include "native_file_calls.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace zkpl {
namespace {

// NtSetInformationFile's classes the library uses to delete
// (FileDispositionInformationEx is not in mingw's winternl.h).
constexpr int kFileDispositionInformation = 13;
constexpr int kFileDispositionInformationEx = 64;
constexpr ULONG kDispositionDelete = 0x1;
// What NtCreateFile's IO_STATUS_BLOCK.Information says it did.
constexpr ULONG_PTR kFileCreated = 2;
constexpr ULONG_PTR kFileOpened = 1;

bool SameName(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

// A path as the library spells it, without the \\?\ or \??\ prefix.
std::wstring_view Unprefixed(std::wstring_view path) {
    for (const std::wstring_view prefix : {std::wstring_view(L"\\\\?\\"), std::wstring_view(L"\\??\\")})
        if (path.starts_with(prefix)) return path.substr(prefix.size());
    return path;
}

// The file system under the root as the workload has left it so far: what
// the log's operations have done to its initial entries.
class LiveTree {
public:
    LiveTree(std::wstring root, Log& log) : root_(std::move(root)), log_(log), entries_(log.initialEntries) {
        for (std::size_t folder = 0; folder < entries_.size(); ++folder)
            for (const Entry& e : entries_[folder]) where_[e.node] = {static_cast<int>(folder), e.name};
    }

    // The node a full path names, if it lies under the root and exists.
    std::optional<int> Resolve(std::wstring_view path) const {
        path = Unprefixed(path);
        if (path.size() < root_.size() || !SameName(path.substr(0, root_.size()), root_)) return std::nullopt;
        path.remove_prefix(root_.size());
        int node = 0;
        while (!path.empty()) {
            if (path.front() != L'\\' && path.front() != L'/') return std::nullopt;
            path.remove_prefix(1);
            const std::size_t end = path.find_first_of(L"\\/");
            const std::wstring_view part = path.substr(0, end);
            path.remove_prefix(end == std::wstring_view::npos ? path.size() : end);
            if (part.empty()) continue;
            const std::optional<int> child = Child(node, part);
            if (!child) return std::nullopt;
            node = *child;
        }
        return node;
    }

    // The folder a full path's parent names, and the last component.
    std::optional<std::pair<int, std::wstring>> ResolveParent(std::wstring_view path) const {
        path = Unprefixed(path);
        const std::size_t slash = path.find_last_of(L"\\/");
        if (slash == std::wstring_view::npos) return std::nullopt;
        const std::optional<int> folder = Resolve(path.substr(0, slash));
        if (!folder) return std::nullopt;
        return std::make_pair(*folder, std::wstring(path.substr(slash + 1)));
    }

    std::optional<int> Child(int folder, std::wstring_view name) const {
        if (folder < 0 || static_cast<std::size_t>(folder) >= entries_.size()) return std::nullopt;
        for (const Entry& e : entries_[static_cast<std::size_t>(folder)])
            if (SameName(e.name, name)) return e.node;
        return std::nullopt;
    }

    int Add(OpKind kind, int folder, const std::wstring& name) {
        const int node = log_.AddNode(kind == OpKind::MakeFolder);
        entries_.resize(log_.nodes.size());
        Place(node, folder, name);
        log_.ops.push_back(Op{kind, node, folder, name, 0, {}, 0});
        return node;
    }

    void Rename(int node, int folder, const std::wstring& name) {
        Unplace(node);
        if (const std::optional<int> replaced = Child(folder, name)) Unplace(*replaced);
        Place(node, folder, name);
        log_.ops.push_back(Op{OpKind::Rename, node, folder, name, 0, {}, 0});
    }

    void Delete(int node) {
        const auto found = where_.find(node);
        if (found == where_.end()) return;
        const auto [folder, name] = found->second;
        Unplace(node);
        log_.ops.push_back(Op{OpKind::Delete, node, folder, name, 0, {}, 0});
    }

    void Write(int node, std::uint64_t offset, std::string bytes) {
        log_.ops.push_back(Op{OpKind::Write, node, -1, {}, offset, std::move(bytes), 0});
    }
    void Flush(int node) { log_.ops.push_back(Op{OpKind::Flush, node, -1, {}, 0, {}, 0}); }
    void Returned(int32_t status) { log_.ops.push_back(Op{OpKind::Returned, -1, -1, {}, 0, {}, status}); }

    // Handles the library holds on nodes under the root, and what closing
    // them does.
    void Opened(HANDLE h, int node, bool deleteOnClose) {
        handles_[h] = node;
        ++open_[node];
        if (deleteOnClose) deleteOnClose_.insert(h);
    }
    std::optional<int> NodeOf(HANDLE h) const {
        const auto found = handles_.find(h);
        return found == handles_.end() ? std::nullopt : std::optional<int>(found->second);
    }
    void MarkForDeletion(int node, bool on) {
        if (on) pendingDelete_.insert(node);
        else pendingDelete_.erase(node);
    }
    void Closed(HANDLE h) {
        const auto found = handles_.find(h);
        if (found == handles_.end()) return;
        const int node = found->second;
        handles_.erase(found);
        if (deleteOnClose_.erase(h) != 0) pendingDelete_.insert(node);
        if (--open_[node] == 0 && pendingDelete_.erase(node) != 0) Delete(node);
    }

    void Note(std::string what) { unmodelled_.push_back(std::move(what)); }
    const std::vector<std::string>& unmodelled() const { return unmodelled_; }

private:
    void Place(int node, int folder, const std::wstring& name) {
        entries_[static_cast<std::size_t>(folder)].push_back({name, node});
        where_[node] = {folder, name};
    }
    void Unplace(int node) {
        const auto found = where_.find(node);
        if (found == where_.end()) return;
        auto& list = entries_[static_cast<std::size_t>(found->second.first)];
        list.erase(std::remove_if(list.begin(), list.end(), [node](const Entry& e) { return e.node == node; }),
                   list.end());
        where_.erase(found);
    }

    std::wstring root_;
    Log& log_;
    std::vector<std::vector<Entry>> entries_;
    std::map<int, std::pair<int, std::wstring>> where_;
    std::map<HANDLE, int> handles_;
    std::map<int, int> open_;
    std::set<HANDLE> deleteOnClose_;
    std::set<int> pendingDelete_;
    std::vector<std::string> unmodelled_;
};

// The one recording in progress: the replacements below are plain
// functions.
std::unique_ptr<LiveTree> g_tree;

zktest::NtCreateFileFn g_ntCreate = nullptr;
zktest::NtSetInformationFileFn g_ntSetInformation = nullptr;
decltype(&CreateFileW) g_createFile = nullptr;
decltype(&CreateDirectoryW) g_createDirectory = nullptr;
decltype(&WriteFile) g_writeFile = nullptr;
decltype(&FlushFileBuffers) g_flush = nullptr;
decltype(&SetFileInformationByHandle) g_setInformation = nullptr;
decltype(&CloseHandle) g_close = nullptr;

std::wstring NameOf(const UNICODE_STRING* name) {
    return name == nullptr ? std::wstring() : std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

NTSTATUS NTAPI RecordedNtCreateFile(PHANDLE h, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                                    PLARGE_INTEGER allocation, ULONG fileAttributes, ULONG share, ULONG disposition,
                                    ULONG options, PVOID ea, ULONG eaLength) {
    const NTSTATUS status =
        g_ntCreate(h, access, attributes, io, allocation, fileAttributes, share, disposition, options, ea, eaLength);
    if (!NT_SUCCESS(status)) return status;
    const std::wstring name = NameOf(attributes->ObjectName);
    std::optional<int> folder;
    std::wstring leaf = name;
    if (attributes->RootDirectory != nullptr) {
        folder = g_tree->NodeOf(attributes->RootDirectory);
    } else if (auto parent = g_tree->ResolveParent(name)) {
        folder = parent->first;
        leaf = parent->second;
    }
    if (!folder) return status;  // not under the root
    const bool deleteOnClose = (options & FILE_DELETE_ON_CLOSE) != 0;
    if (io->Information == kFileCreated) {
        const bool isFolder = (options & FILE_DIRECTORY_FILE) != 0;
        g_tree->Opened(*h, g_tree->Add(isFolder ? OpKind::MakeFolder : OpKind::Create, *folder, leaf), deleteOnClose);
    } else if (io->Information == kFileOpened) {
        if (const std::optional<int> node = g_tree->Child(*folder, leaf)) g_tree->Opened(*h, *node, deleteOnClose);
    } else {
        g_tree->Note("NtCreateFile overwrote " + std::string(leaf.begin(), leaf.end()));
    }
    return status;
}

HANDLE WINAPI RecordedCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                  DWORD disposition, DWORD flags, HANDLE model) {
    const HANDLE h = g_createFile(name, access, share, sa, disposition, flags, model);
    if (h == INVALID_HANDLE_VALUE) return h;
    const DWORD error = GetLastError();
    if (disposition != OPEN_EXISTING && g_tree->ResolveParent(name)) {
        g_tree->Note("CreateFileW with a creating disposition under the root");
    } else if (const std::optional<int> node = g_tree->Resolve(name)) {
        g_tree->Opened(h, *node, (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0);
    }
    SetLastError(error);
    return h;
}

BOOL WINAPI RecordedCreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES sa) {
    const BOOL ok = g_createDirectory(name, sa);
    if (!ok) return ok;
    if (const auto parent = g_tree->ResolveParent(name)) g_tree->Add(OpKind::MakeFolder, parent->first, parent->second);
    return ok;
}

BOOL WINAPI RecordedWriteFile(HANDLE h, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    const std::optional<int> node = g_tree->NodeOf(h);
    LARGE_INTEGER at{};
    if (node && (overlapped != nullptr || !SetFilePointerEx(h, LARGE_INTEGER{}, &at, FILE_CURRENT)))
        g_tree->Note("a write whose offset cannot be told");
    const BOOL ok = g_writeFile(h, data, size, written, overlapped);
    if (ok && node && written != nullptr)
        g_tree->Write(*node, static_cast<std::uint64_t>(at.QuadPart), std::string(static_cast<const char*>(data), *written));
    return ok;
}

BOOL WINAPI RecordedFlushFileBuffers(HANDLE h) {
    const BOOL ok = g_flush(h);
    if (ok) {
        if (const std::optional<int> node = g_tree->NodeOf(h)) g_tree->Flush(*node);
    }
    return ok;
}

NTSTATUS NTAPI RecordedNtSetInformationFile(HANDLE h, PIO_STATUS_BLOCK io, PVOID info, ULONG size,
                                            FILE_INFORMATION_CLASS kind) {
    const NTSTATUS status = g_ntSetInformation(h, io, info, size, kind);
    const std::optional<int> node = g_tree->NodeOf(h);
    if (!NT_SUCCESS(status) || !node) return status;
    if (kind == FileRenameInformation) {
        const auto* rename = static_cast<const FILE_RENAME_INFORMATION*>(info);
        const std::wstring target(rename->FileName, rename->FileNameLength / sizeof(wchar_t));
        std::optional<std::pair<int, std::wstring>> where;
        if (rename->RootDirectory != nullptr) {
            if (const std::optional<int> folder = g_tree->NodeOf(rename->RootDirectory))
                where = std::make_pair(*folder, target);
        } else {
            where = g_tree->ResolveParent(target);
        }
        if (where) g_tree->Rename(*node, where->first, where->second);
        else g_tree->Note("a rename out of the root");
    } else if (static_cast<int>(kind) == kFileDispositionInformation) {
        g_tree->MarkForDeletion(*node, static_cast<const FILE_DISPOSITION_INFORMATION*>(info)->DoDeleteFile != FALSE);
    } else if (static_cast<int>(kind) == kFileDispositionInformationEx) {
        g_tree->MarkForDeletion(*node, (*static_cast<const ULONG*>(info) & kDispositionDelete) != 0);
    }
    return status;
}

BOOL WINAPI RecordedSetFileInformationByHandle(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    const BOOL ok = g_setInformation(h, kind, info, size);
    const std::optional<int> node = g_tree->NodeOf(h);
    if (!ok || !node) return ok;
    if (kind == FileDispositionInfo) {
        g_tree->MarkForDeletion(*node, static_cast<const FILE_DISPOSITION_INFO*>(info)->DeleteFile != FALSE);
    } else if (kind == FileRenameInfo) {
        g_tree->Note("a rename by SetFileInformationByHandle");
    }
    return ok;
}

BOOL WINAPI RecordedCloseHandle(HANDLE h) {
    const BOOL ok = g_close(h);
    if (ok) g_tree->Closed(h);
    return ok;
}

template <typename Fn>
void Patch(std::vector<std::unique_ptr<zktest::ImportPatch>>& patches, HMODULE library, const char* dll,
           const char* function, Fn* replacement, Fn*& real) {
    patches.push_back(std::make_unique<zktest::ImportPatch>(library, dll, function, replacement));
    real = patches.back()->original<Fn*>();
}

}  // namespace

Recorder::Recorder(HMODULE library, const std::wstring& root, Log& log) {
    g_tree = std::make_unique<LiveTree>(root, log);
    Patch(patches_, library, zktest::kNtdllDll, "NtCreateFile", &RecordedNtCreateFile, g_ntCreate);
    Patch(patches_, library, zktest::kNtdllDll, "NtSetInformationFile", &RecordedNtSetInformationFile, g_ntSetInformation);
    Patch(patches_, library, zktest::kKernel32Dll, "CreateFileW", &RecordedCreateFileW, g_createFile);
    Patch(patches_, library, zktest::kKernel32Dll, "CreateDirectoryW", &RecordedCreateDirectoryW, g_createDirectory);
    Patch(patches_, library, zktest::kKernel32Dll, "WriteFile", &RecordedWriteFile, g_writeFile);
    Patch(patches_, library, zktest::kKernel32Dll, "FlushFileBuffers", &RecordedFlushFileBuffers, g_flush);
    Patch(patches_, library, zktest::kKernel32Dll, "SetFileInformationByHandle", &RecordedSetFileInformationByHandle,
          g_setInformation);
    Patch(patches_, library, zktest::kKernel32Dll, "CloseHandle", &RecordedCloseHandle, g_close);
}

Recorder::~Recorder() {
    patches_.clear();
    g_tree.reset();
}

void Recorder::Returned(int32_t status) { g_tree->Returned(status); }

std::vector<std::string> Recorder::Unmodelled() const { return g_tree->unmodelled(); }

}  // namespace zkpl
