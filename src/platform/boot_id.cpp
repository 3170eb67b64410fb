/*
 * Reads the kernel's boot ID (at most 64 bytes) and trims it; a missing file or any read error
 * gives an empty string.
 */
#include "platform/boot_id.h"

#include "base/text.h"
#include "platform/atomic_file.h"

namespace orvalo {

std::string currentBootId() {
    std::string text;
    try {
        if (!readWholeFile("/proc/sys/kernel/random/boot_id", text, 64)) return {};
    } catch (const std::exception&) {
        return {};
    }
    return std::string(trimWhitespace(text));
}

}  // namespace orvalo
