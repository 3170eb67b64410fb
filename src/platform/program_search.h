// Finding the program a command names, as the shell does before it executes it:
// a name with a slash is taken as it stands (relative to the command's folder),
// any other is looked up in the folders of PATH.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvalo {

// The path of the executable regular file, or nullopt when there is none or the
// search is not a plain one (an empty or relative PATH entry): the caller then
// leaves the search to the shell.
std::optional<std::string> findProgram(const std::string& name, std::string_view path,
                                       const std::string& commandFolder);

// The same in this program's own PATH (/usr/bin:/bin when it has none).
std::optional<std::string> findProgramOnPath(const std::string& name);

}  // namespace orvalo
