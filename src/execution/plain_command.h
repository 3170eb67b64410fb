// Command lines the shell would run as one program with their words as its
// arguments, unchanged. Such a line can be executed directly, as make does, and
// starts a millisecond or two sooner than through /bin/sh -c; every other line
// keeps the shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalo {

// The words of a plain command line: words of letters, digits, bytes above 127 and
// "-_./,:+@%=" separated by spaces or tabs, the first no variable assignment and
// no shell keyword or built-in (echo, pwd and the like included, since the
// programs of those names differ from the shell's). nullopt for any other line.
std::optional<std::vector<std::string>> plainCommandWords(std::string_view commandLine);

}  // namespace orvalo
