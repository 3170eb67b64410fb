// The user's text editor on a file of its own, as crontab -e runs it: a private
// copy in the temporary folder, edited by $VISUAL, else $EDITOR, else Debian's
// "editor", else vi, on the terminal of the program that asks.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvalo {

// A new file (mode 0600, a name no one else holds) in the temporary folder,
// holding the text; raises SystemError when it cannot be made.
std::filesystem::path newPrivateFile(std::string_view prefix, std::string_view text);

// Runs the editor through /bin/sh (so the variable may carry options) and waits for
// it; its exit status, or -1 when it could not run or a signal ended it.
int runTextEditor(const std::filesystem::path& file);

}  // namespace orvalo
