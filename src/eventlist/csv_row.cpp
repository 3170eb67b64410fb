/*
 * Keeps each CSV line as its text plus a list of 16-bit column start offsets, ending with a marker
 * one past the text's end, so a column always ends one byte before the next start. parse builds
 * that list, rawColumn and leadingColumns cut views from it, and splice, appendEmptyColumns and
 * takeInPlace change text and offsets together so they stay in step. Edits reuse the capacity the
 * row already has where they can. The free functions encode a value for writing, decode one read
 * back, and cut a read value to a column's size.
 */
#include "eventlist/csv_row.h"

#include "base/text.h"
#include "eventlist/csv_data_set_error.h"

namespace orvalo {

// Reserving 32 bytes beyond the line lets later splices grow the row by up to that much without a
// reallocation.
std::string CsvRow::roomyText(std::string_view line) {
    std::string text;
    text.reserve(line.size() + kGrowthRoom);
    text.assign(line);
    return text;
}

// Example with ';': the line a;"b;c";d gives starts {0, 2, 8, 10}, three columns, because the
// separator inside quotes is skipped; a quote toggles the state wherever it appears.
CsvRow CsvRow::parse(std::string text, char separator) {
    // Checked first because every offset, including the end marker of text.size() + 1, must fit in
    // 16 bits.
    if (text.size() > kMaxLength) failTooLong(text);
    CsvRow row;
    row.starts_.push_back(0);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            // starts_ holds one entry per column begun so far, so a separator that would begin
            // column 121 raises instead.
            if (row.starts_.size() >= static_cast<std::size_t>(kMaxColumns)) failTooManyColumns();
            row.starts_.push_back(static_cast<std::uint16_t>(i + 1));
        }
    }
    // The end marker is placed as if a separator followed the last column, so an empty line gets
    // starts {0, 1}: one empty column.
    row.starts_.push_back(static_cast<std::uint16_t>(text.size() + 1));
    // The text is moved in only after the offsets are built, so failTooLong above still sees the
    // caller's text.
    row.text_ = std::move(text);
    return row;
}

void CsvRow::failTooLong(std::string_view line) {
    // Only an excerpt of the first 40 characters goes into the message, not the whole line of up
    // to 65,000 bytes.
    throw CsvDataSetError("CSV string is too long: " + printableExcerpt(line.substr(0, 40), 40) + "...");
}

void CsvRow::failTooManyColumns() {
    throw CsvDataSetError("CsvData - Internal Limit of MAXCOLUMNS (" + std::to_string(kMaxColumns) +
                          ") reached. CSV Data has too many columns");
}

// The view points into text_ and so must not be kept across any edit of this row; a position out
// of range returns the same empty view as an empty column.
std::string_view CsvRow::rawColumn(int position) const {
    if (position < 0 || position >= columnCount()) return {};
    const std::size_t begin = starts_[static_cast<std::size_t>(position)];
    const std::size_t end = starts_[static_cast<std::size_t>(position) + 1] - 1u;
    return std::string_view(text_).substr(begin, end - begin);
}

std::string_view CsvRow::leadingColumns(int count) const {
    if (count >= columnCount()) return text_;
    if (count <= 0) return {};
    // With starts {0, 2, 8, 10}, count 2 gives substr(0, 7), which is the first two columns
    // without the separator after them.
    return std::string_view(text_).substr(0, starts_[static_cast<std::size_t>(count)] - 1u);
}

void CsvRow::takeInPlace(CsvRow&& other) {
    // When the other's text fits this row's capacity it is copied into this row's buffer; only a
    // larger text takes over the other's buffer.
    if (other.text_.size() <= text_.capacity()) text_.assign(other.text_);
    else text_ = std::move(other.text_);
    if (other.starts_.size() <= starts_.capacity()) starts_.assign(other.starts_.begin(), other.starts_.end());
    else starts_ = std::move(other.starts_);
}

// Each pass adds a separator, so the previous end marker becomes the start of the new empty
// column: "a" with {0, 2} becomes "a;" with {0, 2, 3}.
void CsvRow::appendEmptyColumns(int count, char separator) {
    for (int i = 0; i < count; ++i) {
        text_.push_back(separator);
        starts_.push_back(static_cast<std::uint16_t>(text_.size() + 1));
    }
}

// Example: "a;bb;c" with starts {0, 2, 5, 7}, and splice(1, "xyz") replaces bytes 2 to 4 and
// shifts later starts by +1, giving "a;xyz;c" with {0, 2, 6, 8}.
void CsvRow::splice(int position, std::string_view encoded, char separator) {
    // A row with 3 columns spliced at position 4 first gains 2 empty columns, so column 4 exists
    // before it is replaced.
    if (position >= columnCount()) appendEmptyColumns(position + 1 - columnCount(), separator);
    const auto p = static_cast<std::size_t>(position);
    const std::size_t begin = starts_[p];
    const std::size_t end = starts_[p + 1] - 1u;
    // A row that grows gets a little room, not twice its size: a run's marks change a
    // few columns of every row of a burst, and a list's rows stay as big as they are.
    const std::size_t size = text_.size() - (end - begin) + encoded.size();
    if (size > text_.capacity()) text_.reserve(size + kGrowthRoom);
    text_.replace(begin, end - begin, encoded);
    // Signed, because a shorter replacement moves the later offsets down.
    const auto shift = static_cast<std::int64_t>(encoded.size()) - static_cast<std::int64_t>(end - begin);
    // Every later start and the end marker move, while column p's own start stays where it was.
    for (std::size_t k = p + 1; k < starts_.size(); ++k)
        starts_[k] = static_cast<std::uint16_t>(static_cast<std::int64_t>(starts_[k]) + shift);
}

// A value with no separator, CR, LF or quote is returned unchanged, control characters included;
// only quoted values pass through the character filter below.
std::string encodeCsvValue(std::string_view value, char separator, bool forceQuotes) {
    bool needsQuotes = forceQuotes;
    for (char c : value) {
        if (c == separator || c == '\r' || c == '\n' || c == '"') {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes) return std::string(value);
    std::string out;
    out.reserve(value.size() + 8);
    out.push_back('"');
    for (char c : value) {
        switch (c) {
            // CR and LF become the two-character escapes, so the quoted value never breaks the
            // line it is written on.
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '"': out += "\"\""; break;
            case '\t': out.push_back(c); break;
            default:
                // Compared as unsigned so that bytes of 128 and above, such as UTF-8, are kept,
                // while codes below 32 are dropped.
                if (static_cast<unsigned char>(c) >= 32) out.push_back(c);
                break;
        }
    }
    out.push_back('"');
    return out;
}

// Example: "a""b" with blanks around it decodes to a"b; a single quote inside is kept, and a lone
// quote character is returned as it is.
std::string decodeCsvValue(std::string_view raw) {
    const std::string_view text = trimBlanks(raw);
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
    const std::string_view inner = text.substr(1, text.size() - 2);
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out.push_back(inner[i]);
        if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    return out;
}

// Example: with a size of 3, the read text ab\ncd, where \n is two characters, gives a byte count
// of 4, because the escape counts as one character; that count is then passed to cutToWidth.
std::string_view cutReadValue(std::string_view value, std::size_t size) {
    // Every character takes at least one byte, so a value no longer than size in bytes needs no
    // cut.
    if (value.size() <= size) return value;
    std::size_t bytes = 0;
    for (std::size_t count = 0; count < size && bytes < value.size(); ++count) {
        const bool escape =
            value[bytes] == '\\' && bytes + 1 < value.size() && (value[bytes + 1] == 'r' || value[bytes + 1] == 'n');
        bytes += escape ? 2 : 1;
    }
    return cutToWidth(value, bytes);
}

}  // namespace orvalo
