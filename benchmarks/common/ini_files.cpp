/*
 * Builds INI text in memory by appending numbered sections, alike but for their number, while the
 * next one fits, then pads the rest with a comment line. The names of the first and last section
 * are returned with the bytes, so a caller can aim at either end without parsing.
 */
#include "ini_files.h"

#include <cstdio>

namespace zkbench {
namespace {

constexpr int kFillerKeys = 12;
constexpr char kDescription[] = "settings of one component of the agent, moderately long text";

std::string SectionName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "Component %05d", n);
    return name;
}

std::string Section(int n) {
    const std::string name = SectionName(n);
    std::string s = "; " + name + ": written by the installer, edited by hand\r\n";
    s += "[" + name + "]\r\n";
    for (int k = 1; k <= kFillerKeys; ++k) {
        char line[80];
        std::snprintf(line, sizeof line, "key.%02d=value-%05d-%02d-abcdefghij\r\n", k, n, k);
        s += line;
    }
    s += std::string(kTextKey) + "=" + kDescription + "\r\n";
    s += std::string(kBoolKey) + "=1\r\n";
    s += std::string(kLevelKey) + "=poweruser\r\n";
    s += "\r\n";
    return s;
}

}  // namespace

GeneratedIni MakeIniOfSize(std::size_t bytes) {
    GeneratedIni ini;
    ini.textValue = kDescription;
    int n = 0;
    // n counts the sections appended and next holds the one after them, so the section that no
    // longer fits is built but dropped. The first two go in whatever the size asked for.
    for (std::string next = Section(1); n < 2 || ini.bytes.size() + next.size() <= bytes; next = Section(n + 1)) {
        ini.bytes += next;
        ++n;
    }
    // A closing comment brings the file to the exact size, so that the
    // per-MiB figures divide by the true difference.
    if (ini.bytes.size() + 4 <= bytes) ini.bytes += ";" + std::string(bytes - ini.bytes.size() - 3, '-') + "\r\n";
    ini.firstSection = SectionName(1);
    ini.lastSection = SectionName(n);
    return ini;
}

}  // namespace zkbench
