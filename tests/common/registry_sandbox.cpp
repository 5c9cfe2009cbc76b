#include "registry_sandbox.h"

#include <sddl.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace zktest {
namespace {

constexpr char kSandboxParent[] = "Software\\ZktirnTest";

void Check(LSTATUS status, const char* what, const std::string& path) {
    if (status != ERROR_SUCCESS)
        throw std::runtime_error(std::string(what) + " " + path + ": " + std::to_string(status));
}

void DumpKey(HKEY key, const std::string& name, std::string* out) {
    *out += "[" + name + "]\n";
    char valueName[16384];
    std::vector<unsigned char> data(1 << 16);
    for (DWORD i = 0;; ++i) {
        DWORD nameLen = sizeof valueName, type = 0, size = static_cast<DWORD>(data.size());
        if (RegEnumValueA(key, i, valueName, &nameLen, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            break;
        char head[64];
        std::snprintf(head, sizeof head, " type=%lu size=%lu ", static_cast<unsigned long>(type),
                      static_cast<unsigned long>(size));
        *out += std::string(valueName, nameLen) + head;
        for (DWORD b = 0; b < size; ++b) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", data[b]);
            *out += hex;
        }
        *out += "\n";
    }
    for (DWORD i = 0;; ++i) {
        char sub[256];
        DWORD subLen = sizeof sub;
        if (RegEnumKeyExA(key, i, sub, &subLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY child = nullptr;
        if (RegOpenKeyExA(key, sub, 0, KEY_READ, &child) == ERROR_SUCCESS) {
            DumpKey(child, name + "\\" + sub, out);
            RegCloseKey(child);
        }
    }
}

}  // namespace

RegistrySandbox::RegistrySandbox() {
    static std::atomic<int> counter{0};
    path_ = std::string(kSandboxParent) + "\\" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter++);
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    Check(RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &root_, nullptr),
          "create sandbox", path_);
    Check(RegOverridePredefKey(HKEY_LOCAL_MACHINE, root_), "override HKLM with", path_);
}

RegistrySandbox::~RegistrySandbox() {
    // The real HKEY_LOCAL_MACHINE comes back before the stand-in goes, so that
    // no call in this process reaches a deleted key. A test that narrows a
    // key's DACL puts the old one back itself (NarrowedKey) before this runs.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(root_);
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
}

void RegistrySandbox::CreateKey(const std::string& path) const {
    HKEY key = nullptr;
    Check(RegCreateKeyExA(root_, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
          "create", path);
    RegCloseKey(key);
}

void RegistrySandbox::DeleteTree(const std::string& path) const {
    RegDeleteTreeA(root_, path.c_str());
    RegDeleteKeyA(root_, path.c_str());
}

bool RegistrySandbox::KeyExists(const std::string& path) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root_, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

void RegistrySandbox::SetValue(const std::string& path, const std::string& name, DWORD type,
                               const void* data, DWORD size) const {
    HKEY key = nullptr;
    Check(RegCreateKeyExA(root_, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
          "create", path);
    LSTATUS status = RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    Check(status, "set value in", path + "\\" + name);
}

void RegistrySandbox::SetString(const std::string& path, const std::string& name,
                                const std::string& text) const {
    SetValue(path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

bool RegistrySandbox::DeleteValue(const std::string& path, const std::string& name) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root_, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
    LSTATUS status = RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool RegistrySandbox::GetValue(const std::string& path, const std::string& name, DWORD* type,
                               std::vector<unsigned char>* data) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root_, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExA(key, name.c_str(), nullptr, type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        data->assign(size, 0);
        status = RegQueryValueExA(key, name.c_str(), nullptr, type, data->data(), &size);
        data->resize(size);
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

void RegistrySandbox::SetKeySddl(const std::string& path, const std::string& sddl) const {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        throw std::runtime_error("bad SDDL " + sddl);
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExA(root_, path.c_str(), 0, WRITE_DAC | READ_CONTROL, &key);
    if (status == ERROR_SUCCESS) {
        status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd);
        RegCloseKey(key);
    }
    LocalFree(sd);
    Check(status, "set DACL on", path);
}

std::string RegistrySandbox::Dump() const {
    std::string out;
    DumpKey(root_, "", &out);
    return out;
}

std::string DumpRegistryTree(HKEY root, const std::string& path) {
    std::string out;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    DumpKey(key, path, &out);
    RegCloseKey(key);
    return out;
}

}  // namespace zktest
