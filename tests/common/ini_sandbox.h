// A private INI root for one test: ZKSUPT_ROOT points the support library at
// a fresh temporary folder, removed again when the sandbox goes.
#pragma once

#include <optional>
#include <string>

namespace zktest {

// Names of every entry in a folder, sorted, one a line.
std::string ListingOf(const std::string& folder);

class IniSandbox {
public:
    IniSandbox();
    IniSandbox(const IniSandbox&) = delete;
    IniSandbox& operator=(const IniSandbox&) = delete;
    ~IniSandbox();

    const std::string& root() const { return root_; }
    // The folder that holds the agent's INI files: <root>\ini.
    std::string folder() const { return root_ + "\\ini"; }
    std::string PathOf(const std::string& fileName) const { return folder() + "\\" + fileName; }

    void Write(const std::string& fileName, const std::string& bytes) const;
    // The file's bytes, or nothing when it does not exist.
    std::optional<std::string> Read(const std::string& fileName) const;
    // Names of every file in the INI folder, sorted, for "nothing else was
    // left behind" checks.
    std::string Listing() const;

private:
    std::string root_;
};

}  // namespace zktest
