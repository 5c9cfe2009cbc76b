// Loads a DLL as a client does and looks its exports up by name or ordinal.
#pragma once

#include <windows.h>

#include <string>

#include "zk/handles.h"

namespace zktest {

class Module {
public:
    explicit Module(const std::string& path) : handle_(LoadLibraryA(path.c_str())) {}

    HMODULE get() const { return handle_.get(); }
    explicit operator bool() const { return static_cast<bool>(handle_); }

    template <typename Fn>
    Fn proc(const char* name) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle_.get(), name)));
    }
    template <typename Fn>
    Fn proc(WORD ordinal) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(
            GetProcAddress(handle_.get(), reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)))));
    }

private:
    zk::unique_hmodule handle_;
};

// The folder of the running test program, with a trailing backslash.
inline std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

}  // namespace zktest
