// File names given as a shell pattern ("*.csv", "report-??.txt", "[ab]*"): whether
// a name holds one, and the regular files of a folder whose names match it. A
// leading dot is matched only by a dot, as the shell does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"

namespace orvalo {

bool holdsWildcard(std::string_view name);
bool matchesPattern(std::string_view name, std::string_view pattern);

struct MatchingFile {
    std::string name;
    LocalDateTime modified;
    std::uint64_t size = 0;
};
// The folder's regular files (links followed) whose names match; empty when the
// folder cannot be read. At most `most` of them, in the folder's order.
std::vector<MatchingFile> matchingFiles(const std::filesystem::path& folder, std::string_view pattern,
                                        std::size_t most = 10'000);

}  // namespace orvalo
