// A private registry tree that stands in for HKEY_LOCAL_MACHINE in this
// process (RegOverridePredefKey), so that tests running in parallel never
// share a key. Wiped when created and again when destroyed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zktest {

class RegistrySandbox {
public:
    RegistrySandbox();
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;
    ~RegistrySandbox();

    // Where the sandbox lives below HKEY_CURRENT_USER.
    const std::string& path() const { return path_; }

    // The calls below take paths relative to the stand-in HKEY_LOCAL_MACHINE.
    void CreateKey(const std::string& path) const;
    void DeleteTree(const std::string& path) const;
    bool KeyExists(const std::string& path) const;
    void SetValue(const std::string& path, const std::string& name, DWORD type,
                  const void* data, DWORD size) const;
    void SetString(const std::string& path, const std::string& name, const std::string& text) const;
    bool DeleteValue(const std::string& path, const std::string& name) const;
    // The value's type and bytes, or false when it does not exist.
    bool GetValue(const std::string& path, const std::string& name, DWORD* type,
                  std::vector<unsigned char>* data) const;
    // A DACL in SDDL form on a key, e.g. "D:P(A;;KR;;;WD)" for read-only.
    void SetKeySddl(const std::string& path, const std::string& sddl) const;
    // Every key and value below the sandbox, one line each, for before/after
    // comparisons.
    std::string Dump() const;

private:
    std::string path_;
    HKEY root_ = nullptr;
};

// Every key and value below root\path, one line each, as Dump() lists
// them; empty when the key does not exist.
std::string DumpRegistryTree(HKEY root, const std::string& path);

}  // namespace zktest
