// The Unix side of the Wine prefix the tests run in: the same file under
// the Z: drive (Wine maps Z: to /), and symbolic links, which Wine 8 cannot
// create from a Windows program (CreateSymbolicLinkW succeeds and does
// nothing) but a Unix program started from one can.
#pragma once

#include <optional>
#include <string>

namespace zktest {

// The Unix path of a Windows path, or nothing when not running under Wine.
std::optional<std::string> UnixPathOf(const std::string& windowsPath);

// The same file spelled through the Z: drive: Z:\home\...\drive_c\...
std::optional<std::string> ZDriveSpellingOf(const std::string& windowsPath);

// Makes link a symbolic link to target (both Windows paths) with the Unix
// ln; true once the link is there.
bool PlantSymbolicLink(const std::string& link, const std::string& target);

}  // namespace zktest
