/*
 * Maps event records to and from the rows of the semicolon-separated event list, and builds the
 * records written when an event is added or edited. kFields pairs each column name with a
 * StoredEvent member. readStoredEvent and writeStoredEvent walk it by index: they use the column
 * position when the table's columns line up with it, and the name otherwise. The make functions
 * start from blankRecord, then writeCommonFields, then the condition's fields; the edit functions
 * overwrite a record in place. Both file functions go through configureEventListTable, so reading
 * and writing share the field and key definitions.
 */
#include "eventlist/stored_event.h"

#include "base/text.h"

#include <cmath>
#include <limits>

#include "base/error.h"
#include "eventlist/csv_data_set.h"

namespace orvalo {

// Each entry pairs a column name with a member pointer, so reading and writing loop over this one
// array. inFieldOrder compares this order with the table's column order, position by position.
const std::array<StoredEvent::Field, 33> StoredEvent::kFields{{
    {"ID", &StoredEvent::id},
    {"NAME", &StoredEvent::name},
    {"DATE", &StoredEvent::date},
    {"COMMANDLINE", &StoredEvent::commandLine},
    {"CFG_SAVE", &StoredEvent::cfgSave},
    {"STATE", &StoredEvent::state},
    {"ACTIVE", &StoredEvent::active},
    {"LASTRUN", &StoredEvent::lastRun},
    {"START_MODE", &StoredEvent::startMode},
    {"KILL_AFTER_MINS", &StoredEvent::killAfterMins},
    {"F_RUNMODE", &StoredEvent::fRunMode},
    {"FILE", &StoredEvent::file},
    {"FILENAME", &StoredEvent::fileName},
    {"F_EXIST", &StoredEvent::fExist},
    {"F_ONE_EXEC", &StoredEvent::fOneExec},
    {"F_INFINITY", &StoredEvent::fInfinity},
    {"F_ENUMEND", &StoredEvent::fEnumEnd},
    {"F_LOOPWAIT", &StoredEvent::fLoopWait},
    {"EMAIL", &StoredEvent::email},
    {"LOG", &StoredEvent::log},
    {"W_CHECK", &StoredEvent::wCheck},
    {"W_URL", &StoredEvent::wUrl},
    {"W_EXIST", &StoredEvent::wExist},
    {"W_STR", &StoredEvent::wStr},
    {"W_CHECK_CNT", &StoredEvent::wCheckCnt},
    {"RUN_FOLDER", &StoredEvent::runFolder},
    {"RUN_ENV", &StoredEvent::runEnv},
    {"RUN_AS", &StoredEvent::runAs},
    {"RUN_UMASK", &StoredEvent::runUmask},
    {"RUN_OVERLAP", &StoredEvent::runOverlap},
    {"RUN_INPUT", &StoredEvent::runInput},
    {"RUN_MAIL", &StoredEvent::runMail},
    {"RUN_MAILTO", &StoredEvent::runMailTo},
}};

std::optional<EventKind> eventKindOf(std::string_view fileField) {
    // A FILE field that is not an integer maps to -1 and, like any value other than 0, 1 or 2,
    // gives nullopt.
    switch (parseInteger(fileField).value_or(-1)) {
        case 0: return EventKind::Time;
        case 1: return EventKind::File;
        case 2: return EventKind::Web;
        default: return std::nullopt;
    }
}

std::optional<EventKind> StoredEvent::kind() const { return eventKindOf(file); }

std::optional<std::int64_t> StoredEvent::idNumber() const { return parseInteger(id); }

// Keeps the ID, date and condition fields. It clears the name, command, last run and all eight
// run-option fields, sets the state to waiting and sets ACTIVE to the deleted value.
StoredEvent deletedPlaceholder(const StoredEvent& record) {
    StoredEvent placeholder = record;
    placeholder.name.clear();
    placeholder.commandLine.clear();
    placeholder.state = kStateWaiting;
    placeholder.active = kActiveDeleted;
    placeholder.lastRun.clear();
    for (std::string* run :
         {&placeholder.runFolder, &placeholder.runEnv, &placeholder.runAs, &placeholder.runUmask,
          &placeholder.runOverlap, &placeholder.runInput, &placeholder.runMail, &placeholder.runMailTo})
        run->clear();
    return placeholder;
}

void configureEventListTable(CsvDataSet& table, std::string fileName, bool uniqueKeys) {
    table.setFileName(std::move(fileName));
    table.setSeparator(';');
    table.setCsvFieldDef(std::string(kEventListFieldDef));
    table.setCsvKeyDef(std::string(kEventListKeyDef));
    table.setCsvUniqueKeys(uniqueKeys);
    table.setCaseInsensitive(false);
    // The run options are this program's own: a list that uses none keeps the 25 columns.
    table.setWrittenWhenUsed(
        {"RUN_FOLDER", "RUN_ENV", "RUN_AS", "RUN_UMASK", "RUN_OVERLAP", "RUN_INPUT", "RUN_MAIL", "RUN_MAILTO"});
}

namespace {

// Whether the table's column i is the field at index i of kFields: in a table that
// configureEventListTable set up, the columns are the fields in the same order, so
// a row is read without 30 searches by name.
bool inFieldOrder(const CsvDataSet& table, std::size_t i) {
    const std::vector<CsvColumn>& columns = table.columns();
    // A position past the table's columns, or a column whose name differs, falls back to the
    // lookup by name.
    return i < columns.size() && columns[i].name == StoredEvent::kFields[i].name;
}

}  // namespace

StoredEvent readStoredEvent(const CsvDataSet& table) {
    StoredEvent record;
    for (std::size_t i = 0; i < StoredEvent::kFields.size(); ++i) {
        const auto& field = StoredEvent::kFields[i];
        record.*field.member = inFieldOrder(table, i) ? table.valueAt(static_cast<int>(i)) : table.value(field.name);
    }
    return record;
}

void writeStoredEvent(CsvDataSet& table, const StoredEvent& record) {
    for (std::size_t i = 0; i < StoredEvent::kFields.size(); ++i) {
        const auto& field = StoredEvent::kFields[i];
        if (inFieldOrder(table, i)) table.setValueAt(static_cast<int>(i), record.*field.member);
        else table.setValue(field.name, record.*field.member);
    }
}

void writeEventListFile(const std::filesystem::path& path, const std::vector<StoredEvent>& records) {
    std::error_code ec;
    // Any existing file is removed first. Its error code is ignored, so a missing file, or one
    // that cannot be removed, does not stop the write.
    std::filesystem::remove(path, ec);
    CsvDataSet table;
    configureEventListTable(table, path.string(), true);
    table.open();
    for (const StoredEvent& record : records) {
        table.append();
        writeStoredEvent(table, record);
        table.post();
    }
    table.close();
}

namespace {

const char* flag(bool on) { return on ? "1" : "0"; }

// The ten fields every add and edit writes, and how the command runs.
void writeCommonFields(StoredEvent& record, const EventAction& action, std::string dateText, std::string scheduleText) {
    record.name = action.name;
    record.date = std::move(dateText);
    record.commandLine = action.commandLine;
    record.cfgSave = std::move(scheduleText);
    record.state = kStateWaiting;
    // Every add and edit leaves the event disabled and waiting, with no last run, so an edited
    // event does not keep its earlier active state.
    record.active = kActiveDisabled;
    record.lastRun.clear();
    record.startMode = action.startMode;
    record.killAfterMins = killMinutesText(action.killAfterMinutes);
    writeRunOptions(record, action.run);
}

void writeFileFields(StoredEvent& record, const FileCondition& condition) {
    record.fRunMode = flag(condition.runEvery);
    record.file = kFileFileEvent;
    record.fileName = condition.path;
    record.fExist = flag(condition.onExist);
    record.fOneExec = flag(condition.oneExecution);
    record.fInfinity = flag(condition.infinity);
    record.fEnumEnd = condition.cycles;
    record.fLoopWait = condition.loopWaitMinutes;
    record.email = flag(condition.email);
    record.log = flag(condition.log);
}

void writeWebFields(StoredEvent& record, const WebCondition& condition) {
    record.wCheck = condition.checkMinutes;
    record.wUrl = condition.url;
    record.wExist = flag(condition.whenExists);
    record.wStr = condition.searchText;
    record.wCheckCnt = condition.checkMinutes;
}

// A record of the given ID with every field at its "nothing here" value.
StoredEvent blankRecord(long long id) {
    StoredEvent record;
    record.id = std::to_string(id);
    // All other fields stay empty. FILE is "0" here, so until a condition writer changes it,
    // eventKindOf reads the record as a time event.
    for (std::string* field :
         {&record.fRunMode, &record.file, &record.fExist, &record.fOneExec, &record.fInfinity, &record.fEnumEnd,
          &record.fLoopWait, &record.email, &record.log, &record.wCheck, &record.wExist, &record.wCheckCnt})
        *field = "0";
    return record;
}

}  // namespace

std::string killMinutesText(double minutes) {
    // Rounded to the nearest whole minute, halves to even, by hand: the service then
    // needs nothing of libm, and does not map it.
    if (!std::isfinite(minutes) || minutes < -0.5 || minutes > 1e15 + 0.5)
        throw Error("The kill time must be a number of minutes from 0 up");
    if (minutes <= 0) return "0";
    const auto whole = static_cast<long long>(minutes);
    const double fraction = minutes - static_cast<double>(whole);
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, 2.6 gives 3 and 0.5 gives 0.
    // minutes is positive here, so the cast above truncated it toward zero.
    const long long rounded = whole + ((fraction > 0.5 || (fraction == 0.5 && whole % 2 != 0)) ? 1 : 0);
    if (rounded > 1'000'000'000'000'000) throw Error("The kill time must be a number of minutes from 0 up");
    return std::to_string(rounded);
}

StoredEvent makeTimeEvent(long long id, const EventAction& action, std::string dateText, std::string scheduleText) {
    StoredEvent record = blankRecord(id);
    writeCommonFields(record, action, std::move(dateText), std::move(scheduleText));
    return record;
}

StoredEvent makeFileEvent(long long id, const EventAction& action, const FileCondition& condition) {
    StoredEvent record = blankRecord(id);
    // File and web events pass an empty schedule, so CFG_SAVE is cleared.
    writeCommonFields(record, action, fileEventDateText(condition.onExist, condition.path), "");
    writeFileFields(record, condition);
    return record;
}

StoredEvent makeWebEvent(long long id, const EventAction& action, const WebCondition& condition) {
    StoredEvent record = blankRecord(id);
    writeCommonFields(record, action, webEventDateText(condition.checkMinutes, condition.url), "");
    record.file = kFileWebEvent;
    record.email = flag(condition.email);
    record.log = flag(condition.log);
    writeWebFields(record, condition);
    return record;
}

void editTimeEvent(StoredEvent& record, const EventAction& action, std::string dateText, std::string scheduleText) {
    // Only the common fields change; FILE and the file and web columns keep what the record had.
    writeCommonFields(record, action, std::move(dateText), std::move(scheduleText));
}

void editFileEvent(StoredEvent& record, const EventAction& action, const FileCondition& condition) {
    writeCommonFields(record, action, fileEventDateText(condition.onExist, condition.path), "");
    writeFileFields(record, condition);
}

void editWebEvent(StoredEvent& record, const EventAction& action, const WebCondition& condition) {
    // Unlike the other edits, a web edit rebuilds the whole record from blank under ID 0 and then
    // restores the ID. So any file-condition fields the record held go back to 0.
    const std::string id = record.id;
    record = makeWebEvent(0, action, condition);
    record.id = id;
}

std::string timeEventDateText(const LocalDateTime& start, const LocalTimeFormat& format) {
    return format.dateTime(start);
}

std::string fileEventDateText(bool onExist, std::string_view path) {
    return std::string(onExist ? "[File on create]: " : "[File change]: ") + std::string(path);
}

std::string webEventDateText(std::string_view checkMinutes, std::string_view url) {
    return "[WebRequest]:" + std::string(checkMinutes) + " " + std::string(url);
}

std::string scheduleTextFromField(std::string_view cfgSave) {
    std::string text;
    text.reserve(cfgSave.size());
    for (std::size_t i = 0; i < cfgSave.size(); ++i) {
        // Matches backslash, r, backslash, n, with r and n in either case, and needs all four
        // characters in range. Each match becomes a real CR LF, so "a\r\nb" gives a, CR, LF, b. A
        // lone \r or a cut-off sequence at the end is copied unchanged.
        if (cfgSave[i] == '\\' && i + 3 < cfgSave.size() && (cfgSave[i + 1] == 'r' || cfgSave[i + 1] == 'R') &&
            cfgSave[i + 2] == '\\' && (cfgSave[i + 3] == 'n' || cfgSave[i + 3] == 'N')) {
            text += "\r\n";
            i += 3;
        } else {
            text.push_back(cfgSave[i]);
        }
    }
    return text;
}

}  // namespace orvalo

namespace orvalo {

std::vector<StoredEvent> readEventListFile(const std::filesystem::path& path) {
    CsvDataSet file;
    // Reading does not ask for unique keys, while writeEventListFile does.
    configureEventListTable(file, path.string(), false);
    file.open();
    std::vector<StoredEvent> records;
    records.reserve(static_cast<std::size_t>(file.recordCount()));
    for (file.first(); !file.eof(); file.next())
        if (StoredEvent record = readStoredEvent(file); !record.deleted()) records.push_back(std::move(record));
    return records;
}

}  // namespace orvalo
