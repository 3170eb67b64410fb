// File names given as a shell pattern ("*.csv", "report-??.txt", "[ab]*"): whether
// a name holds one, and the regular files of a folder whose names match it. A
// leading dot is matched only by a dot, as the shell does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/local_time.h"

namespace orvalo {

bool holdsWildcard(std::string_view name);
bool matchesPattern(std::string_view name, std::string_view pattern);

struct MatchingFile {
    std::string name;
    LocalDateTime modified;
    std::uint64_t size = 0;
};
// Hands each of the folder's regular files whose names match to visit, in the
// folder's order, every one of them however many there are. A symbolic link is
// never a match, whatever it points to: a command started for a match must not be
// led to a file the folder's writers cannot read themselves. Returns how many it
// handed; 0 when the folder cannot be read.
std::size_t forEachMatchingFile(const std::filesystem::path& folder, std::string_view pattern,
                                const std::function<void(const MatchingFile&)>& visit);

}  // namespace orvalo
