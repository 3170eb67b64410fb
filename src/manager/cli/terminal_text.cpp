#include "manager/cli/terminal_text.h"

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
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool lineEnd = text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        if ((byte < 0x20 && text[i] != '\t' && !lineEnd) || byte == 0x7F) out += "\\x" + byteName(byte).substr(2);
        else out += text[i];
    }
    return out;
}

void writeOut(std::string_view text) {
    const std::string out = forOutput(text);
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace orvalo
