// Small text helpers shared by the file formats: ASCII case folding, trimming
// and strict decimal conversion. All are pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalo {

std::string toUpperAscii(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Removes spaces and tab characters from both ends.
std::string_view trimBlanks(std::string_view text);
// Removes every ASCII white-space character (space, tab, CR, LF, VT, FF) from both ends.
std::string_view trimWhitespace(std::string_view text);

// A decimal integer with an optional sign and surrounding blanks; nullopt when the
// text is empty, holds anything else, or does not fit.
std::optional<std::int64_t> parseInteger(std::string_view text);
// As parseInteger, but raises ConvertError "'<text>' is not a valid integer value".
std::int64_t toInteger(std::string_view text);

// Cuts text to at most maxBytes without splitting a UTF-8 sequence.
std::string_view cutToWidth(std::string_view text, std::size_t maxBytes);

// The first control character of the text (below 0x20, or 0x7F) other than tab, CR
// and LF, or nullopt: such a character is no part of any field a user types.
std::optional<unsigned char> controlCharacterIn(std::string_view text);

// How many bytes at i make a character that can change what a terminal shows after
// it, 0 for any other: a C0 control but tab, CR and LF, DEL, a C1 control (U+0080 to
// U+009F, or a byte 0x80 to 0x9F outside a UTF-8 sequence, which a terminal may take
// as one), or a bidirectional control (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069), which shows text in another order than it is stored.
std::size_t terminalControlAt(std::string_view text, std::size_t i);
// Such a character by name: "0x1b" for a byte, "U+202E" for a longer sequence.
std::string terminalControlName(std::string_view sequence);
// The first such character of the text, by name, or nullopt.
std::optional<std::string> terminalControlIn(std::string_view text);
// "0x1b" for a byte.
std::string byteName(unsigned char byte);

// Base64 (RFC 4648, padded).
std::string base64(std::string_view bytes);

// Whether the text is whole UTF-8 sequences only.
bool validUtf8(std::string_view text);

// A piece of untrusted text fit for a message: control characters and bytes that
// are not UTF-8 become '?', and text beyond maxBytes is cut (UTF-8 safe) with "...".
std::string printableExcerpt(std::string_view text, std::size_t maxBytes = 60);

// The text on one line: each line break (CR LF, LF or CR) becomes one space.
std::string oneLine(std::string_view text);

// The words of a text separated by ASCII white space (views into text).
std::vector<std::string_view> splitWords(std::string_view text);

// The text as one word for /bin/sh, in single quotes.
std::string shellQuoted(std::string_view text);

}  // namespace orvalo
