// What orvaloctl prints of stored and captured text (list, show, log, history,
// output). On a terminal, control characters other than line breaks and tab are
// shown as \xNN (C0, DEL, a stray byte 0x80-0x9F) or \uNNNN (C1 and bidirectional
// controls in UTF-8), so a command's output or a hand-edited list cannot move the
// cursor, forge lines or reorder text on the user's screen; with --raw, or into a
// pipe or file, the bytes go out as they are.
#pragma once

#include <string>
#include <string_view>

namespace orvalo {

void setRawOutput(bool raw);
// The text as it goes to standard output.
std::string forOutput(std::string_view text);
void writeOut(std::string_view text);

}  // namespace orvalo
