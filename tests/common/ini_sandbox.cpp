#include "ini_sandbox.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "random_hex.h"

namespace zktest {

// Named by the process, a count and random digits: a process id is soon
// reused, and a root that an earlier run could not remove (an entry Win32
// cannot delete, such as a folder whose name ends in a space) is never taken
// over, nor removed again on every start.
IniSandbox::IniSandbox() {
    static std::atomic<int> counter{0};
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::wstring random = RandomHex(8);
    root_ = std::string(temp) + "zktirn-test\\" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter++) + "-" + std::string(random.begin(), random.end());
    std::filesystem::create_directories(root_);
    SetEnvironmentVariableA("ZKSUPT_ROOT", root_.c_str());
}

IniSandbox::~IniSandbox() {
    SetEnvironmentVariableA("ZKSUPT_ROOT", nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

void IniSandbox::Write(const std::string& fileName, const std::string& bytes) const {
    std::filesystem::create_directories(folder());
    std::ofstream out(PathOf(fileName), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> IniSandbox::Read(const std::string& fileName) const {
    std::ifstream in(PathOf(fileName), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ListingOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += n + "\n";
    return out;
}

std::string IniSandbox::Listing() const { return ListingOf(folder()); }

}  // namespace zktest
