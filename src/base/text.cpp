/*
 * Provides byte-level text helpers for file formats and messages. Case folding and trimming change
 * ASCII bytes only, and parseInteger is the strict core that toInteger builds on. The private
 * utf8SequenceAt decides whether a well-formed UTF-8 sequence starts at a byte and how long it is.
 * terminalControlAt, terminalControlIn, validUtf8 and printableExcerpt step through text with it,
 * and codePointOf decodes the sequences it finds. The functions keep no state, and trim results
 * are views into the caller's text.
 */
#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/error.h"

namespace orvalo {

namespace {
// Only a to z change, so bytes of 0x80 and up, including UTF-8 sequences, pass through untouched.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
// The range from '\t' to '\r' covers tab, LF, VT, FF and CR.
bool isWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

std::string toUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upperAscii(c);
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    return true;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view trimWhitespace(std::string_view text) {
    while (!text.empty() && isWhite(text.front())) text.remove_prefix(1);
    while (!text.empty() && isWhite(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    text = trimBlanks(text);
    // std::from_chars rejects a leading '+', so it is dropped here; a '-' is left for from_chars
    // to read.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // ptr != end rejects trailing text, such as "12a", and ec catches values beyond int64, so both
    // give nullopt. For example, " 42 " gives 42.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::int64_t toInteger(std::string_view text) {
    if (auto value = parseInteger(text)) return *value;
    throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
}

std::string_view cutToWidth(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // If the cut falls inside a well-formed UTF-8 sequence, drop that character whole.
    // Other 8-bit text is cut at the byte.
    auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Starting at the first byte past the cut, lead steps back over at most three continuation
    // bytes to find where the cut character begins. For example, "aé" is 61 C3 A9; with maxBytes
    // 2, lead stops at 1 (C3), whose length of 2 runs past the cut, so "a" is returned.
    std::size_t lead = maxBytes;
    while (lead > 0 && maxBytes - lead < 3 && (byteAt(lead) & 0xC0) == 0x80) --lead;
    if (lead < maxBytes) {
        const unsigned char b = byteAt(lead);
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // A lead byte that starts no multi-byte sequence, or one that ends before the cut, leaves
        // the plain byte cut below.
        if (length > 1 && lead + length > maxBytes) return text.substr(0, lead);
    }
    return text.substr(0, maxBytes);
}

namespace {

// The length of the UTF-8 sequence at text[i], 0 when none starts there.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Only the bit patterns are checked: 0xxxxxxx, 110xxxxx, 1110xxxx or 11110xxx as the lead,
    // then each following byte must be 10xxxxxx.
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence that would run past the end counts as none.
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return 0;
    return length;
}

// The code point of one whole UTF-8 sequence of two to four bytes.
char32_t codePointOf(std::string_view sequence) {
    const auto first = static_cast<unsigned char>(sequence[0]);
    // Keeps the lead byte's payload bits, then shifts in six bits per continuation byte. For
    // example, C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
    char32_t code = sequence.size() == 2 ? first & 0x1F : sequence.size() == 3 ? first & 0x0F : first & 0x07;
    for (std::size_t k = 1; k < sequence.size(); ++k)
        code = (code << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3F);
    return code;
}

}  // namespace

std::optional<unsigned char> controlCharacterIn(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Returns the offending byte itself, so callers can name it with byteName.
        if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F) return byte;
    }
    return std::nullopt;
}

std::size_t terminalControlAt(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) return (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7F ? 1 : 0;
    const std::size_t length = utf8SequenceAt(text, i);
    // Stray bytes from 0x80 to 0x9F are flagged one at a time, while stray bytes above 0x9F pass.
    if (length == 0) return byte <= 0x9F ? 1 : 0;  // a stray byte: C1 as an 8-bit terminal reads it
    const char32_t code = codePointOf(text.substr(i, length));
    // U+0080 to U+009F covers C1 controls that are encoded in UTF-8, such as C2 9B.
    const bool control = (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
                         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
    return control ? length : 0;
}

std::string terminalControlName(std::string_view sequence) {
    if (sequence.size() == 1) return byteName(static_cast<unsigned char>(sequence[0]));
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePointOf(sequence)));
    return name;
}

std::optional<std::string> terminalControlIn(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = terminalControlAt(text, i);
        if (length > 0) return terminalControlName(text.substr(i, length));
        const std::size_t sequence = utf8SequenceAt(text, i);
        // Whole sequences are skipped so that a continuation byte is never judged alone. In "ą"
        // (C4 85), stepping by one would land on 85 and flag it as a C1 byte.
        i += sequence == 0 ? 1 : sequence;
    }
    return std::nullopt;
}

std::string byteName(unsigned char byte) {
    constexpr char kDigits[] = "0123456789abcdef";
    // The high nibble comes first, in lowercase, so 0x1B gives "0x1b".
    return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 15];
}

bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8SequenceAt(text, i);
        // Any byte that starts no whole sequence fails the text; empty text passes.
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The CR of a CR LF pair is skipped so that its LF alone becomes the one space: "a\r\nb"
        // gives "a b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i] == '\r' || text[i] == '\n' ? ' ' : text[i]);
    }
    return out;
}

std::string printableExcerpt(std::string_view text, std::size_t maxBytes) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = utf8SequenceAt(text, i);
        bool valid = length > 0;
        // ASCII controls and bytes outside a sequence are each replaced by one '?' and take one
        // byte.
        if (!valid || (length == 1 && (c < 0x20 || c == 0x7F))) {
            length = 1;
            valid = false;
        }
        // The limit counts output bytes, so a multi-byte character is never split, and the result
        // can reach maxBytes plus the three dots.
        if (out.size() + length > maxBytes) return out + "...";
        if (valid) out.append(text.substr(i, length));
        else out += '?';
        i += length;
    }
    return out;
}

std::string shellQuoted(std::string_view text) {
    std::string out = "'";
    // Each quote becomes '\'', which closes the quote, adds an escaped quote and reopens: it's
    // gives 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    for (std::size_t start = text.find_first_not_of(kBlanks); start != std::string_view::npos;) {
        // find_first_of returns npos for the last word, and min turns that into the text's end.
        const std::size_t end = std::min(text.find_first_of(kBlanks, start), text.size());
        words.push_back(text.substr(start, end - start));
        start = text.find_first_not_of(kBlanks, end);
    }
    return words;
}

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Each full group of three bytes gives four characters of six bits each.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
    }
    // One leftover byte gives two characters and "==", and two leftover bytes give three
    // characters and "=". For example, "M" (0x4D) gives "TQ==".
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned n =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
    }
    return out;
}

}  // namespace orvalo
