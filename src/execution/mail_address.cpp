/*
 * Reads recipient and sender texts as address lists and turns them, and subjects, into header
 * values; it also turns the SMTP server text into a URL. splitList cuts a list into items and
 * addressOf picks each item's bare address. mailboxAddresses and recipientsHeader both use that
 * pair, and recipientsHeader also rebuilds display names through displayNamePhrase. Non-ASCII
 * values go out as Base64 encoded words from encodedWords. smtpAddressOf parses the server text
 * for both smtpUrl and smtpServerOnLoopback, and no state is shared between calls.
 */
#include "execution/mail_address.h"

#include <algorithm>

#include "base/text.h"

namespace orvalo {

namespace {

// Splits at commas outside quotes, angle brackets and comments.
std::vector<std::string_view> splitList(std::string_view list) {
    std::vector<std::string_view> items;
    bool quoted = false;
    int angle = 0, comment = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (quoted) {
            // A backslash inside quotes skips the next character, so an escaped quote does not end
            // the quoted part; a skip past the end just ends the loop.
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            // Comments nest by count; a ')' with no open comment is ordinary text.
            ++comment;
        } else if (c == ')' && comment > 0) {
            --comment;
        } else if (comment == 0 && c == '<') {
            // Angle brackets count only outside comments, so "(see <x>)" leaves the angle depth at
            // zero.
            ++angle;
        } else if (comment == 0 && c == '>' && angle > 0) {
            --angle;
        } else if (c == ',' && angle == 0 && comment == 0) {
            items.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    // The tail after the last comma is always pushed, so "a, b," gives "a", " b" and an empty
    // item, which callers skip; the items are views into list and live only as long as it does.
    items.push_back(list.substr(start));
    return items;
}

// The address of one list item: what stands in its last angle brackets, or the
// item itself without comments.
std::string addressOf(std::string_view item) {
    std::string address;
    const auto open = item.rfind('<');
    // A '<' with no later '>' leaves close at npos, so the whole item takes the comment-stripping
    // path, and the '<' left in it then makes the result unusable.
    const auto close = open == std::string_view::npos ? std::string_view::npos : item.find('>', open);
    if (close != std::string_view::npos) {
        address = std::string(trimWhitespace(item.substr(open + 1, close - open - 1)));
    } else {
        int comment = 0;
        for (char c : item) {
            if (c == '(') ++comment;
            else if (c == ')' && comment > 0) --comment;
            else if (comment == 0) address += c;
        }
        address = std::string(trimWhitespace(address));
    }
    // Blanks, control bytes, DEL, brackets or a comma left inside mean the item holds no usable
    // address; the empty result tells the caller to drop it.
    const bool usable = !address.empty() && std::none_of(address.begin(), address.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == ',' || c == 127;
    });
    return usable ? address : std::string();
}

// Letters, digits and this punctuation may stand unquoted in a display name; bytes of 128 and
// above never pass.
bool isAtomText(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return true;
    if (u >= 'A' && u <= 'Z') return true;
    if (u >= '0' && u <= '9') return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

}  // namespace

std::vector<std::string> mailboxAddresses(std::string_view list) {
    std::vector<std::string> addresses;
    for (std::string_view item : splitList(list)) {
        // Blank items from doubled or trailing commas are skipped without notice.
        if (trimWhitespace(item).empty()) continue;
        if (std::string address = addressOf(item); !address.empty()) addresses.push_back(std::move(address));
    }
    return addresses;
}

namespace {

// False for any control byte, tab, line break or non-ASCII byte; true for an empty text.
bool printableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127;
    });
}

// Tabs become blanks too, so the later printableAscii checks judge only the visible content.
std::string blanksForBreaks(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return out;
}

}  // namespace

std::string encodedWords(std::string_view text) {
    // Encoded words of at most 75 characters, never splitting a UTF-8 character.
    std::string out;
    while (!text.empty()) {
        // A 45-byte piece gives 60 Base64 characters, and 72 with the 12-character wrapper, which
        // stays within the 75 allowed.
        std::string_view piece = cutToWidth(text, 45);
        // Takes one byte when cutToWidth gives nothing, so the loop always advances.
        if (piece.empty()) piece = text.substr(0, 1);
        // Successive encoded words are joined by a single blank.
        out += (out.empty() ? "" : " ") + std::string("=?UTF-8?B?") + base64(piece) + "?=";
        text.remove_prefix(piece.size());
    }
    return out;
}

std::string headerText(std::string_view text) {
    const std::string line = blanksForBreaks(text);
    // A plain ASCII subject stays as written, while one holding an accented letter becomes encoded
    // words as a whole.
    return printableAscii(line) ? line : encodedWords(line);
}

std::string displayNamePhrase(std::string_view name) {
    const std::string text = blanksForBreaks(trimWhitespace(name));
    if (text.empty()) return text;
    if (!printableAscii(text)) return encodedWords(text);
    // Blanks count as plain, so "Ann Lee" stays bare while "Lee, Ann" is sent as "\"Lee, Ann\"",
    // with inner quotes and backslashes escaped.
    const bool plainWords = std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || isAtomText(c); });
    if (plainWords) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string recipientsHeader(std::string_view list) {
    const std::string text = blanksForBreaks(trimWhitespace(list));
    // An all-ASCII list passes through unparsed, unusable items included; only a list with other
    // bytes is rebuilt item by item.
    if (printableAscii(text)) return text;
    std::string out;
    for (std::string_view item : splitList(text)) {
        const std::string address = addressOf(item);
        if (address.empty()) continue;
        // The name is the text before the first '<'; with no '<' the whole item is taken here and
        // then dropped below.
        std::string_view name = item.substr(0, std::min(item.find('<'), item.size()));
        name = trimWhitespace(name);
        // The outer quotes come off so that displayNamePhrase can quote or encode the name afresh.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        // Only the name of an item that names its address in angle brackets.
        if (item.find('<') == std::string_view::npos) name = {};
        const std::string phrase = displayNamePhrase(name);
        // Items are joined by ", "; an item without a name is written as its bare address, and a
        // named one as "phrase <address>".
        out += (out.empty() ? "" : ", ") + (phrase.empty() ? address : phrase + " <" + address + ">");
    }
    return out;
}

namespace {

// Where the server text points: the scheme, the host as a URL writes it (an IPv6
// address in brackets) and the port.
struct SmtpAddress {
    std::string scheme = "smtp";
    std::string host;
    std::string port;
};

SmtpAddress smtpAddressOf(std::string_view server) {
    SmtpAddress a;
    std::string text(trimWhitespace(server));
    for (const std::string_view prefix : {"smtps://", "smtp://"}) {
        if (text.starts_with(prefix)) {
            a.scheme = std::string(prefix.substr(0, prefix.size() - 3));
            text.erase(0, prefix.size());
            break;
        }
    }
    while (!text.empty() && text.back() == '/') text.pop_back();
    a.host = text;
    // The default port follows the scheme until the text names one.
    a.port = a.scheme == "smtps" ? "465" : "25";
    // "[::1]:2525" gives host "[::1]" and port 2525; with no ']' the whole text becomes the host.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        a.host = text.substr(0, close == std::string::npos ? std::string::npos : close + 1);
        if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':')
            a.port = text.substr(close + 2);
    } else if (std::count(text.begin(), text.end(), ':') > 1) {
        // Example: "::1" has two colons and no brackets, so it gives host "[::1]" and port 25.
        a.host = "[" + text + "]";  // an IPv6 address without a port
    } else if (const auto colon = text.find(':'); colon != std::string::npos) {
        a.host = text.substr(0, colon);
        a.port = text.substr(colon + 1);
    }
    // Port 465 is SMTP over TLS from the first byte (RFC 8314).
    if (a.port == "465") a.scheme = "smtps";
    return a;
}

}  // namespace

std::string smtpUrl(std::string_view server) {
    const SmtpAddress a = smtpAddressOf(server);
    return a.scheme + "://" + a.host + ":" + a.port;
}

bool smtpServerOnLoopback(std::string_view server) {
    std::string host = smtpAddressOf(server).host;
    // The brackets come off so that "[::1]" compares as "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (equalsIgnoreCase(host, "localhost") || host == "::1" || host == "0:0:0:0:0:0:0:1") return true;
    // A dotted IPv4 address whose first number is 127: four numbers from 0 to 255.
    int parts = 0;
    // parts counts the fields read; the loop ends once at passes the end of the host.
    for (std::size_t at = 0; at <= host.size(); ++parts) {
        const std::size_t dot = std::min(host.find('.', at), host.size());
        const std::string_view part = std::string_view(host).substr(at, dot - at);
        // An empty, over-long or non-digit field rejects the host, so "127.0.0.1." and
        // "127.example" are not loopback.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        const std::int64_t value = *parseInteger(part);
        if (value > 255 || (parts == 0 && value != 127)) return false;
        at = dot + 1;
    }
    return parts == 4;
}

std::string withCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone CR, a lone LF and a CR LF pair each become one CR LF, so "a\rb\nc\r\n" gives
        // "a\r\nb\r\nc\r\n".
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace orvalo
