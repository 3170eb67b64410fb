/*
 * Keeps a delimited text table in memory and writes it back to its file. open() reads the whole
 * file, splits it into lines, maps the header onto the defined columns and parses each later line
 * into a CsvRow. A save or close writes the header and rows back with CR LF endings through an
 * atomic file write. Reads go through a cursor over rows_. edit(), insert() and append() place a
 * row in buffer_, setValueAt() changes only that buffer, and post() checks the key and moves the
 * row into rows_. A failed open is remembered in openFailure_ and blocks later saves, while
 * reload() puts the previous list back when a new read fails.
 */
#include "eventlist/csv_data_set.h"

#include <algorithm>

#include "base/text.h"
#include "platform/atomic_file.h"

namespace orvalo {

namespace {

// Lines shorter than this are always accepted, whatever the column sizes.
constexpr std::size_t kMinLineLimit = 16384;

std::string describeSeparator(char c) {
    // The cast keeps bytes above 127 from turning negative and landing in the control-character
    // branch. A control character is shown as '#' and two decimal digits, so a tab (9) reads
    // "#09"; any other character is shown as itself.
    const auto code = static_cast<unsigned char>(c);
    if (code < 32) {
        char text[4];
        text[0] = '#';
        text[1] = static_cast<char>('0' + code / 10);
        text[2] = static_cast<char>('0' + code % 10);
        text[3] = '\0';
        return text;
    }
    return std::string(1, c);
}

bool isForbiddenSeparator(char c) {
    // The explicit length of 18 is needed because the literal starts with NUL; without it the view
    // would stop at that NUL and forbid nothing.
    static constexpr std::string_view forbidden("\0\b\n\f\r!\"#$%&'*-/@\\^", 18);
    return forbidden.find(c) != std::string_view::npos;
}

// The number of the line that holds the byte at offset, counting from 1.
std::size_t lineNumberAt(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        // A CR directly followed by LF is not counted, so CR LF adds one line at its LF. For
        // "a\r\nb" and offset 3 the loop counts only index 2 and returns 2.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
    }
    return line;
}

// Splits file text into lines: CR LF, a lone CR and a lone LF each end a line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        // CR LF is taken as one break, so "a\r\n\r\nb" gives "a", "" and "b" rather than an extra
        // empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A last line without a break is still kept. Text ending in a break adds no empty trailing
    // line, and empty text gives no lines at all.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

// ---- CsvField ----

std::string CsvField::asString() const { return table_->valueAt(column_); }
// Reads the text through the table, so the value has been decoded and cut to the column size
// before it is converted.
std::int64_t CsvField::asInteger() const { return toInteger(asString()); }
void CsvField::setAsString(std::string_view value) const { table_->setValueAt(column_, value); }
// column_ is used as an index into columns_ as given, so it must be a valid column of the current
// definition.
const std::string& CsvField::name() const { return table_->columns_[static_cast<std::size_t>(column_)].name; }
std::size_t CsvField::size() const { return table_->columns_[static_cast<std::size_t>(column_)].size; }

// ---- settings ----

CsvDataSet::CsvDataSet() {
    std::error_code ec;
    // The error-code form returns an empty path instead of throwing. resolvePath() joins "./"
    // names onto whatever was recorded here.
    createdIn_ = std::filesystem::current_path(ec);
}

CsvDataSet::~CsvDataSet() {
    try {
        // close() can throw from saveIfChanged(); the catch keeps that exception from leaving a
        // destructor.
        close();
    } catch (...) {
        // A destructor cannot report; callers that care call close() themselves.
    }
}

void CsvDataSet::fail(const std::string& message) const {
    // Every message raised through here carries the file name as a prefix, unless no name is set
    // yet.
    throw CsvDataSetError(fileName_.empty() ? message : fileName_ + ": " + message);
}

void CsvDataSet::requireClosed() const {
    if (active()) fail("Cannot perform this operation on an open dataset");
}

void CsvDataSet::requireActive() const {
    if (!active()) fail("Cannot perform this operation on a closed dataset");
}

void CsvDataSet::requireBrowse(const char* what) const {
    requireActive();
    if (state_ != State::Browse) fail(std::string("Cannot ") + what + ". Not in dsBrowse mode");
}

void CsvDataSet::setFileName(std::string fileName) {
    requireClosed();
    fileName_ = std::move(fileName);
}

void CsvDataSet::setSeparator(char separator) {
    requireClosed();
    // This error is thrown directly and so carries no file-name prefix.
    if (isForbiddenSeparator(separator))
        throw CsvDataSetError("Invalid separator character (" + describeSeparator(separator) + ")");
    separator_ = separator;
}

void CsvDataSet::setCsvFieldDef(std::string definition) {
    requireClosed();
    fieldDef_ = std::move(definition);
}

void CsvDataSet::setCsvKeyDef(std::string keyDefinition) {
    requireClosed();
    keyDef_ = std::move(keyDefinition);
}

// Neither setter checks that the table is closed; both are read only when post() compares keys.
void CsvDataSet::setCsvUniqueKeys(bool unique) { uniqueKeys_ = unique; }
void CsvDataSet::setCaseInsensitive(bool caseInsensitive) { caseInsensitive_ = caseInsensitive; }
void CsvDataSet::setWrittenWhenUsed(std::vector<std::string> names) {
    requireClosed();
    writtenWhenUsed_ = std::move(names);
}

void CsvDataSet::setBeforeOpen(std::function<void(CsvDataSet&)> handler) { beforeOpen_ = std::move(handler); }

// ---- open, load, save, close ----

std::filesystem::path CsvDataSet::resolvePath() const {
    std::filesystem::path path;
    // A name starting with "./" is taken relative to the directory current at construction. Any
    // other relative name is taken relative to the directory current at the time of this call.
    if (fileName_.size() >= 2 && fileName_[0] == '.' && fileName_[1] == '/') path = createdIn_ / fileName_.substr(2);
    else path = std::filesystem::absolute(fileName_);
    return path.lexically_normal();
}

void CsvDataSet::initFieldDefs() {
    try {
        columns_ = parseCsvFieldDef(fieldDef_, separator_);
        keyColumns_ = parseCsvKeyDef(columns_, keyDef_, separator_);
    } catch (const CsvDataSetError& e) {
        // The vectors are cleared so that no half-parsed definition outlives the error. The error
        // is then raised again with the file-name prefix.
        columns_.clear();
        keyColumns_.clear();
        fail(e.what());
    }
    // Every value fits its column size; quoting at most doubles it, plus the quotes
    // and the separator.
    std::size_t longest = 0;
    // For columns of sizes 20 and 200: 43 + 403 = 446, plus 1 is 447. That is below 16384, so the
    // limit is 16384, capped at CsvRow::kMaxLength.
    for (const CsvColumn& column : columns_) longest += 2 * column.size + 3;
    lineLimit_ = std::min(std::max(kMinLineLimit, longest + 1), CsvRow::kMaxLength);
}

int CsvDataSet::mapHeader() {
    // Positions are recomputed from scratch on each load, so a header from an earlier file leaves
    // no mapping behind.
    for (CsvColumn& column : columns_) column.position = -1;
    int next = 0;
    if (!headerRow_.empty()) {
        for (std::string_view item : splitAt(headerRow_, separator_)) {
            std::string_view name = trimBlanks(item);
            // Only the part before ':' names the column, so a header written as "ID:$20" still
            // maps to ID.
            name = name.substr(0, name.find(':'));
            if (name.empty()) fail("Error processing first line of CSV file");
            const int column = findColumn(columns_, name);
            if (column < 0)
                fail("ProcessCsvHeaderRow: Field " + printableExcerpt(name) +
                     " found in file, but not in field definitions");
            // Positions follow the header's order. For the definition ID;NAME;CITY and the header
            // "NAME;ID", NAME gets 0 and ID gets 1.
            columns_[static_cast<std::size_t>(column)].position = next++;
        }
    }
    // Columns the file lacks go after the file's own, and the header names them.
    int added = 0;
    for (CsvColumn& column : columns_) {
        if (column.position >= 0) continue;
        // The separator goes in only when a name precedes. The example above becomes
        // "NAME;ID;CITY" and returns 1, while an empty header becomes "ID;NAME;CITY" and returns
        // 3.
        if (next > 0) headerRow_.push_back(separator_);
        headerRow_ += column.name;
        column.position = next++;
        ++added;
    }
    return added;
}

void CsvDataSet::loadText(std::string_view text) { loadRows(text, false); }

void CsvDataSet::loadRows(std::string_view text, bool onlyWhole) {
    // The table is made inactive and emptied first, so an error thrown below leaves no rows from
    // the previous load.
    state_ = State::Inactive;
    changed_ = false;
    clearRows();
    initFieldDefs();

    // A NUL is no text: a damaged file is refused whole, never read in part (and
    // then written back shorter).
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        fail("The list holds a NUL byte in line " + std::to_string(lineNumberAt(text, nul)));
    const auto lines = splitLines(text);
    headerRow_.clear();
    if (!lines.empty()) {
        // The header gets the same length check as the rows.
        if (lines.front().size() >= lineLimit_) CsvRow::failTooLong(lines.front());
        headerRow_ = std::string(lines.front());
    }
    // Without a header the columns simply follow the definition order.
    const bool fileHasHeader = !headerRow_.empty();
    const int added = mapHeader();
    // Without a header the added count is 0, since every column follows the definition order and
    // none is missing from the file.
    if (onlyWhole) requireWhole(text, lines, fileHasHeader ? added : 0);

    std::vector<CsvRow> rows;
    rows.reserve(lines.size());
    // Index 0 is the header, so rows start at line index 1. Empty lines and lines starting with
    // ">>" are skipped and do not come back on save.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty() || line.starts_with(">>")) continue;
        if (line.size() >= lineLimit_) CsvRow::failTooLong(line);
        CsvRow row = CsvRow::parse(CsvRow::roomyText(line), separator_);
        if (added > 0 && fileHasHeader) {
            // Rows of a file whose header lacked columns get empty columns at the end, so that the
            // positions mapHeader() handed out exist in every row.
            row.appendEmptyColumns(added, separator_);
            // A widened row must still read back after the next save.
            if (row.columnCount() > CsvRow::kMaxColumns) CsvRow::failTooManyColumns();
            if (row.text().size() >= lineLimit_) CsvRow::failTooLong(row.text());
        }
        rows.push_back(std::move(row));
    }
    // Rows are collected locally and moved in only after every line parsed, so a failure partway
    // keeps no partial list.
    rows_ = std::move(rows);
    state_ = State::Browse;
    // first() requires the Browse state, so the state must be set before it is called.
    first();
}

void CsvDataSet::open() { openFile(false); }

void CsvDataSet::openFile(bool onlyWhole) {
    // An open table returns here, before the beforeOpen handler runs.
    if (active()) return;
    // The handler runs before the name check, so it may still set the file name.
    if (beforeOpen_) beforeOpen_(*this);
    // This throw happens outside the try, so openFailure_ is left as it was.
    if (fileName_.empty()) throw CsvDataSetError("TCustomCsvDataSet.GetFileName - TableName property is not set");
    try {
        const std::filesystem::path path = resolvePath();
        std::string text;
        readWholeFile(path, text);  // a missing file leaves text empty: an empty table
        loadRows(text, onlyWhole);
        openedPath_ = path;
        openFailure_.reset();
    } catch (const std::exception& e) {
        clearRows();
        state_ = State::Inactive;
        // The stored message makes requireWritable() refuse saves until a later open succeeds.
        openFailure_ = e.what();
        throw;
    }
}

bool CsvDataSet::writtenWhenUsed(const CsvColumn& column) const {
    // Names are matched without regard to case.
    return std::any_of(writtenWhenUsed_.begin(), writtenWhenUsed_.end(),
                       [&](const std::string& name) { return equalsIgnoreCase(name, column.name); });
}

void CsvDataSet::requireWhole(std::string_view text, const std::vector<std::string_view>& lines, int added) const {
    // Empty text, as from a missing file, passes every check.
    if (text.empty()) return;
    if (text.back() != '\n')
        fail("The list's last line has no line break: the file is cut short or still being written");
    // mapHeader() put the columns the header lacked after the file's own.
    const int fileColumns = static_cast<int>(columns_.size()) - added;
    // With 3 columns and 1 added, fileColumns is 2. The column at position 2 fails unless it is
    // written only when used.
    for (const CsvColumn& column : columns_)
        if (column.position >= fileColumns && !writtenWhenUsed(column))
            fail("The list's header lacks the column " + column.name);
    // The header line is checked too, and i + 1 is its line number in the file.
    for (std::size_t i = 0; i < lines.size(); ++i)
        // A value with a quote is quoted and its quotes doubled: a line with an odd
        // number of them was cut inside a value.
        if (std::count(lines[i].begin(), lines[i].end(), '"') % 2 != 0)
            fail("Line " + std::to_string(i + 1) + " of the list holds an unclosed quote");
}

int CsvDataSet::writtenColumnCount() const {
    int count = 0;
    // Start from the file's full width; mapHeader() hands out positions 0..n-1 with no gaps.
    for (const CsvColumn& column : columns_) count = std::max(count, column.position + 1);
    while (count > 0) {
        const auto last = std::find_if(columns_.begin(), columns_.end(),
                                       [&](const CsvColumn& column) { return column.position == count - 1; });
        // Trimming stops at the first trailing column that is written in every case.
        if (last == columns_.end() || !writtenWhenUsed(*last)) break;
        // Nothing of a row is left out: no value there, nor in any column after it.
        const auto usesFrom = [&](const CsvRow& row) {
            // Columns past the defined ones count too, so a row with extra values keeps its full
            // width.
            for (int k = count - 1; k < row.columnCount(); ++k)
                if (!row.rawColumn(k).empty()) return true;
            return false;
        };
        if (std::any_of(rows_.begin(), rows_.end(), usesFrom)) break;
        // For ID, NAME and a NOTE column at position 2 that is written only when used and empty in
        // every row, the count drops from 3 to 2.
        --count;
    }
    return count;
}

std::string CsvDataSet::fileText() const {
    const int columns = writtenColumnCount();
    std::string_view header = headerRow_;
    // The header's names hold no separator: it ends with the columns-th name.
    const auto names = splitAt(header, separator_);
    const bool cut = columns > 0 && static_cast<std::size_t>(columns) < names.size();
    if (cut) {
        const std::string_view last = names[static_cast<std::size_t>(columns) - 1];
        // The header is cut right after the columns-th name by using that name's offset within
        // headerRow_.
        header = header.substr(0, static_cast<std::size_t>(last.data() - header.data()) + last.size());
    }
    std::string text;
    // The reserve counts each line plus two bytes for its CR LF.
    std::size_t total = header.size() + 2;
    for (const CsvRow& row : rows_) total += row.text().size() + 2;
    text.reserve(total);
    text += header;
    text += "\r\n";
    for (const CsvRow& row : rows_) {
        // Uncut rows are written as their stored text, so unchanged rows go back byte for byte.
        text += cut ? row.leadingColumns(columns) : std::string_view(row.text());
        text += "\r\n";
    }
    return text;
}

void CsvDataSet::requireWritable() const {
    if (fileName_.empty()) throw CsvDataSetError("TableName not specified");
    // This refusal keeps a table whose file could not be read from replacing that file with an
    // empty list.
    if (openFailure_)
        fail("the list was not loaded (" + *openFailure_ + "), so it is not written and the file stays as it was");
}

void CsvDataSet::saveIfChanged() {
    requireWritable();
    // requireWritable() runs before the changed check, so a failed open throws here even when
    // nothing changed.
    if (!changed_ || !active()) return;
    try {
        writeSavedText(takeChangedText());
    } catch (...) {
        changed_ = true;  // not saved after all: the next save tries again
        throw;
    }
}

CsvDataSet::SavedText CsvDataSet::takeChangedText() {
    requireWritable();
    // Without an opened path, as after loadText(), the path is resolved from the file name.
    SavedText saved{openedPath_.empty() ? resolvePath() : openedPath_, fileText()};
    // The flag is cleared when the text is taken, not after it is written; the caller must set it
    // again if the write fails.
    changed_ = false;
    return saved;
}

UniqueFd CsvDataSet::writeSavedText(const SavedText& saved, FileFlush flush) {
    return writeFileAtomically(saved.path, saved.text, 0600, FileModes::KeepExisting, flush);
}

void CsvDataSet::reload(bool onlyWhole) {
    requireActive();
    // cancel() drops an unposted edit buffer, which is not saved and not restored.
    cancel();
    // What open() replaces, put back when the file cannot be read: a list that was
    // readable stays usable whatever the file turns into.
    auto columns = columns_;
    auto keys = keyColumns_;
    // Rows, header and path are moved out because openFile() clears them anyway.
    auto rows = std::move(rows_);
    auto header = std::move(headerRow_);
    auto path = std::move(openedPath_);
    const std::size_t lineLimit = lineLimit_;
    const bool changed = changed_;
    const int cursor = cursor_;
    const bool bof = bof_, eof = eof_;
    changed_ = false;
    clearRows();
    // Setting the state to Inactive makes openFile() read the file instead of returning early.
    state_ = State::Inactive;
    openedPath_.clear();
    try {
        openFile(onlyWhole);
    } catch (...) {
        columns_ = std::move(columns);
        keyColumns_ = std::move(keys);
        rows_ = std::move(rows);
        headerRow_ = std::move(header);
        openedPath_ = std::move(path);
        lineLimit_ = lineLimit;
        changed_ = changed;
        cursor_ = cursor;
        bof_ = bof;
        eof_ = eof;
        // The list restored here was readable, so saves stay allowed despite the failed read.
        openFailure_.reset();
        state_ = State::Browse;
        throw;
    }
}

void CsvDataSet::discardChanges() {
    cancel();
    // After this, close() finds nothing changed and writes nothing.
    changed_ = false;
}

void CsvDataSet::close() {
    if (!active()) return;
    // The unposted edit is dropped before saving, so it never reaches the file.
    cancel();
    // If the save throws, the rows stay and the table stays active, so close() can be retried.
    saveIfChanged();
    clearRows();
    state_ = State::Inactive;
    openedPath_.clear();
}

void CsvDataSet::clearRows() {
    rows_.clear();
    buffer_.reset();
    appending_ = false;
    cursor_ = -1;
    bof_ = eof_ = true;
}

// ---- cursor ----

void CsvDataSet::first() {
    requireBrowse("move");
    // On an empty table the cursor is -1 and both bof and eof are true.
    cursor_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
}

void CsvDataSet::next() {
    requireBrowse("move");
    if (cursor_ + 1 < recordCount()) {
        ++cursor_;
        bof_ = false;
    } else {
        // At the last row the cursor stays put and only eof is set.
        eof_ = true;
    }
}

void CsvDataSet::prior() {
    requireBrowse("move");
    if (cursor_ > 0) {
        --cursor_;
        eof_ = false;
    } else {
        bof_ = true;
    }
}

void CsvDataSet::last() {
    requireBrowse("move");
    // On an empty table this gives -1. eof is set even when rows exist.
    cursor_ = recordCount() - 1;
    eof_ = true;
    bof_ = rows_.empty();
}

void CsvDataSet::moveTo(int index) {
    requireBrowse("move");
    if (rows_.empty()) return first();
    // The index is clamped to the rows, so on 5 rows moveTo(9) lands on 4 and moveTo(-3) on 0.
    cursor_ = std::clamp(index, 0, recordCount() - 1);
    bof_ = eof_ = false;
}

bool CsvDataSet::locate(std::string_view fieldName, std::string_view value) {
    requireBrowse("locate");
    const int column = requireField(fieldName);
    const int saved = cursor_;
    // valueAt() reads the row at cursor_, so the loop moves the cursor itself. The match is exact
    // and case-sensitive, on the decoded and cut value.
    for (cursor_ = 0; cursor_ < recordCount(); ++cursor_) {
        if (valueAt(column) == value) {
            bof_ = eof_ = false;
            return true;
        }
    }
    cursor_ = saved;
    return false;
}

// ---- fields ----

int CsvDataSet::fieldIndex(std::string_view name) const { return findColumn(columns_, name); }

int CsvDataSet::requireField(std::string_view name) const {
    const int column = fieldIndex(name);
    if (column < 0) fail("Field '" + std::string(name) + "' not found");
    return column;
}

CsvField CsvDataSet::fieldByName(std::string_view name) { return CsvField(*this, requireField(name)); }

const CsvRow* CsvDataSet::currentRow() const {
    // During edit or insert, reads see the unposted buffer, not the stored row.
    if (buffer_) return &*buffer_;
    if (cursor_ < 0 || cursor_ >= recordCount()) return nullptr;
    return &rows_[static_cast<std::size_t>(cursor_)];
}

std::string CsvDataSet::valueAt(int column) const {
    const CsvRow* row = currentRow();
    if (row == nullptr) return {};
    const CsvColumn& def = columns_.at(static_cast<std::size_t>(column));
    // The column's file position picks the raw text, which is decoded and then cut to the column
    // size.
    const std::string decoded = decodeCsvValue(row->rawColumn(def.position));
    return std::string(cutReadValue(decoded, def.size));
}

void CsvDataSet::setValueAt(int column, std::string_view value) {
    if (!buffer_) fail("Dataset not in edit or insert mode");
    const CsvColumn& def = columns_.at(static_cast<std::size_t>(column));
    // The value is cut to the column size before encoding, so a stored value never exceeds that
    // size.
    const std::string_view cut = cutToWidth(value, def.size);
    std::string encoded = encodeCsvValue(cut, separator_);
    // A line that starts with ">>" is not read as a row; quoting keeps the row.
    if (def.position == 0 && encoded.starts_with(">>")) encoded = encodeCsvValue(cut, separator_, true);
    // widen counts the separators needed to reach a position past the row's end. The length check
    // is made before splice(), so a rejected value leaves the buffer unchanged; for "ab;cd" and
    // position 1 set to "xyz", 5 + 0 - 2 + 3 gives 6.
    const std::size_t widen = def.position >= buffer_->columnCount()
                                  ? static_cast<std::size_t>(def.position + 1 - buffer_->columnCount())
                                  : 0;
    const std::size_t newLength =
        buffer_->text().size() + widen - buffer_->rawColumn(def.position).size() + encoded.size();
    if (newLength >= lineLimit_) CsvRow::failTooLong(buffer_->text());
    buffer_->splice(def.position, encoded, separator_);
    // changed_ is set here already, before post().
    changed_ = true;
}

// ---- editing ----

void CsvDataSet::edit() {
    requireActive();
    // A call during edit or insert returns without changing anything.
    if (state_ != State::Browse) return;
    if (cursor_ < 0 || cursor_ >= recordCount()) fail("Cannot edit. The table holds no current record");
    buffer_ = rows_[static_cast<std::size_t>(cursor_)];
    state_ = State::Edit;
}

void CsvDataSet::append() {
    insert();
    // insert() resets appending_, so the flag must be set after it.
    appending_ = true;
}

void CsvDataSet::insert() {
    requireActive();
    // A pending edit or insert is posted first, which can throw a key error.
    if (state_ != State::Browse) post();
    int width = 0;
    for (const CsvColumn& column : columns_) width = std::max(width, column.position + 1);
    // width - 1 separators give width empty columns; a width of 3 gives ";;".
    buffer_ = CsvRow::parse(std::string(static_cast<std::size_t>(std::max(width - 1, 0)), separator_), separator_);
    appending_ = false;
    state_ = State::Insert;
}

bool CsvDataSet::sameKey(const CsvRow& a, const CsvRow& b) const {
    // Key columns compared as stored, blanks trimmed, quotes left; the first unequal
    // column decides.
    for (int column : keyColumns_) {
        // Keys are compared at each column's position in the file, not its definition index.
        const int position = columns_[static_cast<std::size_t>(column)].position;
        const std::string_view x = trimBlanks(a.rawColumn(position));
        const std::string_view y = trimBlanks(b.rawColumn(position));
        if (caseInsensitive_ ? !equalsIgnoreCase(x, y) : x != y) return false;
    }
    return true;
}

bool CsvDataSet::hasDuplicateKey(const CsvRow& row, int exceptIndex) const {
    // With no key columns nothing counts as a duplicate. The scan is linear, and exceptIndex skips
    // the row being edited.
    if (keyColumns_.empty()) return false;
    for (int i = 0; i < recordCount(); ++i)
        if (i != exceptIndex && sameKey(rows_[static_cast<std::size_t>(i)], row)) return true;
    return false;
}

void CsvDataSet::post() {
    if (state_ != State::Edit && state_ != State::Insert) fail("Cannot post. Not in dsEdit or dsInsert mode");
    const bool editing = state_ == State::Edit;
    // Appended rows are checked too: a duplicate ID would break the list for its readers.
    // An edit that leaves the key as it was cannot make it a duplicate: a run's marks
    // need no look at every other row.
    if (uniqueKeys_ && !(editing && sameKey(*buffer_, rows_[static_cast<std::size_t>(cursor_)])) &&
        hasDuplicateKey(*buffer_, editing ? cursor_ : -1))
        throw CsvKeyError(fileName_ + " - Key is not unique ");
    // A failed key check has already thrown, leaving the state and buffer as they were so the
    // caller can change or cancel.
    if (editing) {
        rows_[static_cast<std::size_t>(cursor_)].takeInPlace(std::move(*buffer_));
    } else {
        // An insert on an empty table has cursor -1, which the clamp turns into index 0.
        const int index = appending_ ? recordCount() : std::clamp(cursor_, 0, recordCount());
        rows_.insert(rows_.begin() + index, std::move(*buffer_));
        // The cursor moves to the stored row.
        cursor_ = index;
    }
    buffer_.reset();
    appending_ = false;
    state_ = State::Browse;
    bof_ = eof_ = false;
    changed_ = true;
}

void CsvDataSet::cancel() {
    // Outside edit and insert this does nothing, so close() and reload() may call it at any time.
    if (state_ != State::Edit && state_ != State::Insert) return;
    buffer_.reset();
    appending_ = false;
    state_ = State::Browse;
}

void CsvDataSet::deleteRowRange(int from, int to) {
    requireBrowse("delete");
    from = std::max(from, 0);
    // The range is clamped, so on 5 rows deleteRowRange(3, 10) removes rows 3 and 4. A range with
    // from greater than to removes nothing, yet still marks the table changed.
    to = std::min(to, recordCount() - 1);
    if (from <= to) rows_.erase(rows_.begin() + from, rows_.begin() + to + 1);
    changed_ = true;
    if (rows_.empty()) return first();
    // A cursor past the new end goes to the last row with eof set; otherwise it returns to row 0
    // with bof set. With 5 rows, cursor 4 and rows 3..4 deleted, it lands on 2.
    const bool beyondEnd = cursor_ >= recordCount();
    cursor_ = beyondEnd ? recordCount() - 1 : 0;
    bof_ = !beyondEnd;
    eof_ = beyondEnd;
}

void CsvDataSet::refreshKeepingPosition() {
    requireBrowse("refresh");
    if (rows_.empty()) return first();
    // The cursor is clamped to the rows still present.
    cursor_ = std::clamp(cursor_, 0, recordCount() - 1);
    bof_ = eof_ = false;
}

}  // namespace orvalo
