/*
 * Parses the CSV table's field-definition and key-definition texts into CsvColumn records. A
 * definition is split at the separator into entries, each a name, optionally followed by a colon,
 * a type character and a size. parseCsvKeyDef marks the named columns as keys and returns their
 * indexes in the order given. Malformed input throws CsvDataSetError.
 */
#include "eventlist/csv_column.h"

#include "base/text.h"
#include "eventlist/csv_data_set_error.h"

namespace orvalo {

namespace {

bool isTypeChar(char c) {
    switch (c) {
        case '$':
        case '%':
        case '&':
        case '!':
        case '@':
        case '/':
        case '*':
        case '#':
        case '-': return true;
        default: return false;
    }
}

std::size_t parseSize(std::string_view text) {
    const auto value = parseInteger(text);
    // A missing, non-numeric, zero or negative size falls back to kDefaultColumnSize.
    return (value && *value > 0) ? static_cast<std::size_t>(*value) : kDefaultColumnSize;
}

CsvColumn parseEntry(std::string_view entry) {
    CsvColumn column;
    const auto colon = entry.find(':');
    column.name = std::string(trimBlanks(entry.substr(0, colon)));
    if (column.name.empty()) throw CsvDataSetError("Unexpected error parsing CSV Field Definitions");
    if (colon == std::string_view::npos) return column;
    const std::string_view rest = entry.substr(colon + 1);
    if (rest.empty()) return column;
    const char type = rest.front();
    // A first character at or above 'A' is read as a size with no type. For example, "Note:$30"
    // gives type '$' and size 30.
    if (static_cast<unsigned char>(type) >= 'A') {
        column.size = parseSize(rest);
        return column;
    }
    if (!isTypeChar(type)) throw CsvDataSetError(std::string("Invalid field type character: ") + type);
    column.typeChar = type;
    column.size = parseSize(rest.substr(1));
    return column;
}

}  // namespace

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> items;
    for (;;) {
        // At least one item is always returned: "a,,b" gives "a", "", "b", and a trailing
        // separator gives a trailing empty item.
        const auto at = text.find(separator);
        items.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return items;
        text.remove_prefix(at + 1);
    }
}

std::vector<CsvColumn> parseCsvFieldDef(std::string_view definition, char separator) {
    // Blank text is refused here with the matching error, before splitting would yield one empty
    // entry.
    if (trimBlanks(definition).empty())
        throw CsvDataSetError("Field Definition Error. CsvFieldDef, FieldDefs, and file contents must match");
    std::vector<CsvColumn> columns;
    for (std::string_view entry : splitAt(definition, separator)) columns.push_back(parseEntry(entry));
    return columns;
}

int findColumn(const std::vector<CsvColumn>& columns, std::string_view name) {
    // The match ignores ASCII case, and with repeated names the first column wins.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (equalsIgnoreCase(columns[i].name, name)) return static_cast<int>(i);
    return -1;
}

std::vector<int> parseCsvKeyDef(std::vector<CsvColumn>& columns, std::string_view keyDefinition, char separator) {
    std::vector<int> keys;
    if (keyDefinition.empty()) return keys;
    const auto names = splitAt(keyDefinition, separator);
    // Checked before any column is marked.
    if (names.size() > columns.size())
        throw CsvDataSetError("Invalid CsvKeyDef property. InternalInitFieldDefs failed");
    for (std::string_view raw : names) {
        const std::string_view name = trimBlanks(raw);
        if (name.empty()) throw CsvDataSetError("Internal Error parsing CsvKeyDef. InternalInitFieldDefs failed");
        const int index = findColumn(columns, name);
        if (index < 0)
            throw CsvDataSetError("CsvKeyDef contains field '" + std::string(name) +
                                  "' which is not defined. InternalInitFieldDefs failed");
        // Columns come by reference, so if a later name throws, the columns marked earlier stay
        // marked as keys.
        columns[static_cast<std::size_t>(index)].key = true;
        keys.push_back(index);
    }
    return keys;
}

}  // namespace orvalo
