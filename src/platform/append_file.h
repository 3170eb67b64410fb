// Appending a line to a log: the file opened for each line (so a rotated log needs
// no signal), never through a link, and moved aside to "<name>.old" once it has
// reached a size. Thread-safe for distinct files; one caller per file at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace orvalo {

// Appends text whole, made with mode 0600 when new; once the file holds at least
// rotateBytes it is renamed to path + ".old" (a failed rename only leaves it
// longer). 0, or the errno of what failed.
int appendToFile(const std::filesystem::path& path, std::string_view text, std::uint64_t rotateBytes);

// Writes text whole to the standard output (a foreground service's log, for a
// container's log collector); false when it could not (closed, a full pipe is
// waited for).
bool writeToStandardOutput(std::string_view text);

}  // namespace orvalo
