/*
 * Prepares text for standard output. A file-wide flag set by setRawOutput, or output that is not a
 * terminal, lets the text through unchanged. Otherwise forOutput walks the bytes, asks
 * terminalControlAt how long a control starts at each one, and puts an escaped name in place of
 * each control. writeOut sends the result.
 */
#include "manager/cli/terminal_text.h"

#include <cctype>
#include <cstdio>

#include "base/text.h"
#include "platform/terminal.h"

namespace orvalo {

namespace {

bool raw = false;

}  // namespace

void setRawOutput(bool value) { raw = value; }

std::string forOutput(std::string_view text) {
    if (raw || !standardOutputIsTerminal()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A CR is shown as the line end it is only before its LF.
        const bool strayReturn = text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
        std::size_t length = strayReturn ? 1 : terminalControlAt(text, i);
        if (length == 1) {
            // Keeps byteName's result from its third character on, after "\x".
            out += "\\x" + byteName(byte).substr(2);
        } else if (length > 1) {
            std::string name = terminalControlName(text.substr(i, length));  // "U+202E"
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            out += "\\u" + name.substr(2);
        } else {
            out += text[i];
            length = 1;
        }
        i += length;
    }
    return out;
}

void writeOut(std::string_view text) {
    const std::string out = forOutput(text);
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace orvalo
