// The bytes of a document named on the command line: a file, or "-" for
// standard input.
#pragma once

#include <optional>
#include <string>

namespace zktirnctl {

inline constexpr char kStandardInput[] = "-";

struct DocumentText {
    std::optional<std::string> bytes;
    std::string error;  // why there are none
    // Standard input is closed, or gave an error before its first byte: a
    // command that needs no document goes on without one.
    bool noInput = false;
};

// name: a path in UTF-8 (opened through the wide API), or kStandardInput.
// Refuses more than kMaxDocumentBytes.
DocumentText ReadDocument(const std::string& name);

inline constexpr size_t kMaxDocumentBytes = 1 << 20;

// How messages name the document: its path, printable, or "standard input".
std::string DocumentLabel(const std::string& name);

}  // namespace zktirnctl
