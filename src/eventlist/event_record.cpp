/*
 * Holds an event as one text per column and builds, edits, reads and writes such records. kFields
 * pairs header names with members, so one loop reads or writes them all. The make and edit
 * functions start from a blank record or an existing one, then add the fields common to every
 * event, then the file or web condition's fields.
 */
#include "eventlist/event_record.h"

#include "base/text.h"

#include <cmath>
#include <limits>

#include "base/error.h"
#include "eventlist/csv_data_set.h"

namespace orvalo {

// Only the members listed here are read by readEventRecord and written by writeEventRecord, in
// this order.
const std::array<EventRecord::Field, 30> EventRecord::kFields{{
    {"ID", &EventRecord::id},
    {"NAME", &EventRecord::name},
    {"DATE", &EventRecord::date},
    {"COMMANDLINE", &EventRecord::commandLine},
    {"CFG_SAVE", &EventRecord::cfgSave},
    {"STATE", &EventRecord::state},
    {"ACTIVE", &EventRecord::active},
    {"LASTRUN", &EventRecord::lastRun},
    {"START_MODE", &EventRecord::startMode},
    {"KILL_AFTER_MINS", &EventRecord::killAfterMins},
    {"F_RUNMODE", &EventRecord::fRunMode},
    {"FILE", &EventRecord::file},
    {"FILENAME", &EventRecord::fileName},
    {"F_EXIST", &EventRecord::fExist},
    {"F_ONE_EXEC", &EventRecord::fOneExec},
    {"F_INFINITY", &EventRecord::fInfinity},
    {"F_ENUMEND", &EventRecord::fEnumEnd},
    {"F_LOOPWAIT", &EventRecord::fLoopWait},
    {"EMAIL", &EventRecord::email},
    {"LOG", &EventRecord::log},
    {"W_CHECK", &EventRecord::wCheck},
    {"W_URL", &EventRecord::wUrl},
    {"W_EXIST", &EventRecord::wExist},
    {"W_STR", &EventRecord::wStr},
    {"W_CHECK_CNT", &EventRecord::wCheckCnt},
    {"RUN_FOLDER", &EventRecord::runFolder},
    {"RUN_ENV", &EventRecord::runEnv},
    {"RUN_AS", &EventRecord::runAs},
    {"RUN_UMASK", &EventRecord::runUmask},
    {"RUN_OVERLAP", &EventRecord::runOverlap},
}};

std::optional<EventKind> eventKindOf(std::string_view fileField) {
    // A FILE text that is no integer becomes -1, which, like any number other than 0, 1 or 2,
    // names no kind.
    switch (parseInteger(fileField).value_or(-1)) {
        case 0: return EventKind::Time;
        case 1: return EventKind::File;
        case 2: return EventKind::Web;
        default: return std::nullopt;
    }
}

std::optional<EventKind> EventRecord::kind() const { return eventKindOf(file); }

void configureEventListTable(CsvDataSet& table, std::string fileName, bool uniqueKeys) {
    table.setFileName(std::move(fileName));
    table.setSeparator(';');
    table.setCsvFieldDef(std::string(kEventListFieldDef));
    table.setCsvKeyDef(std::string(kEventListKeyDef));
    table.setCsvUniqueKeys(uniqueKeys);
    // Keys match case-sensitively, so IDs and names differing only in case are different keys.
    table.setCaseInsensitive(false);
}

EventRecord readEventRecord(const CsvDataSet& table) {
    EventRecord record;
    // Each field is fetched by name through the table's value call.
    for (const auto& field : EventRecord::kFields) record.*field.member = table.value(field.name);
    return record;
}

void writeEventRecord(CsvDataSet& table, const EventRecord& record) {
    for (const auto& field : EventRecord::kFields) table.setValue(field.name, record.*field.member);
}

void writeEventListFile(const std::filesystem::path& path, const std::vector<EventRecord>& records) {
    std::error_code ec;
    // The error code swallows the failure for a missing file, so a fresh write needs no existing
    // file.
    std::filesystem::remove(path, ec);
    CsvDataSet table;
    configureEventListTable(table, path.string(), true);
    table.open();
    // Each record is appended, filled and posted in turn, so the file keeps the vector's order.
    for (const EventRecord& record : records) {
        table.append();
        writeEventRecord(table, record);
        table.post();
    }
    table.close();
}

namespace {

const char* flag(bool on) { return on ? "1" : "0"; }

// The ten fields every add and edit writes, and how the command runs.
void writeCommonFields(EventRecord& record, const EventAction& action, std::string dateText,
                       std::string scheduleText) {
    // Every add and edit resets the state to waiting and the event to disabled, and clears its
    // last run, whatever the record held before.
    record.name = action.name;
    record.date = std::move(dateText);
    record.commandLine = action.commandLine;
    record.cfgSave = std::move(scheduleText);
    record.state = kStateWaiting;
    record.active = kActiveDisabled;
    record.lastRun.clear();
    record.startMode = action.startMode;
    record.killAfterMins = killMinutesText(action.killAfterMinutes);
    writeRunOptions(record, action.run);
}

void writeFileFields(EventRecord& record, const FileCondition& condition) {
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

void writeWebFields(EventRecord& record, const WebCondition& condition) {
    record.wCheck = condition.checkMinutes;
    record.wUrl = condition.url;
    record.wExist = flag(condition.whenExists);
    record.wStr = condition.searchText;
    record.wCheckCnt = condition.checkMinutes;
}

// A record of the given ID with every field at its "nothing here" value.
EventRecord blankRecord(long long id) {
    // Number and flag fields start at "0", while text fields stay empty.
    EventRecord record;
    record.id = std::to_string(id);
    for (std::string* field : {&record.fRunMode, &record.file, &record.fExist, &record.fOneExec, &record.fInfinity,
                               &record.fEnumEnd, &record.fLoopWait, &record.email, &record.log, &record.wCheck,
                               &record.wExist, &record.wCheckCnt})
        *field = "0";
    return record;
}

}  // namespace

// Examples: 2.5 rounds to 2 and 3.5 to 4, since halves go to the even minute; 2.7 gives 3, and
// values from -0.5 up to 0 give "0".
std::string killMinutesText(double minutes) {
    // Rounded to the nearest whole minute, halves to even, by hand: the service then
    // needs nothing of libm, and does not map it.
    if (!std::isfinite(minutes) || minutes < -0.5 || minutes > 1e15 + 0.5)
        throw Error("The kill time must be a number of minutes from 0 up");
    if (minutes <= 0) return "0";
    const auto whole = static_cast<long long>(minutes);
    const double fraction = minutes - static_cast<double>(whole);
    const long long rounded = whole + ((fraction > 0.5 || (fraction == 0.5 && whole % 2 != 0)) ? 1 : 0);
    // A value just under the upper bound can still round to one minute past 10^15, which this
    // check rejects.
    if (rounded > 1'000'000'000'000'000) throw Error("The kill time must be a number of minutes from 0 up");
    return std::to_string(rounded);
}

EventRecord makeTimeEvent(long long id, const EventAction& action, std::string dateText, std::string scheduleText) {
    EventRecord record = blankRecord(id);
    writeCommonFields(record, action, std::move(dateText), std::move(scheduleText));
    return record;
}

EventRecord makeFileEvent(long long id, const EventAction& action, const FileCondition& condition) {
    EventRecord record = blankRecord(id);
    // The DATE column holds a description of the condition instead of a date.
    writeCommonFields(record, action, fileEventDateText(condition.onExist, condition.path), "");
    writeFileFields(record, condition);
    return record;
}

EventRecord makeWebEvent(long long id, const EventAction& action, const WebCondition& condition) {
    EventRecord record = blankRecord(id);
    // A web event takes its email and log flags from the web condition, and its FILE field marks
    // it as a web event.
    writeCommonFields(record, action, webEventDateText(condition.checkMinutes, condition.url), "");
    record.file = kFileWebEvent;
    record.email = flag(condition.email);
    record.log = flag(condition.log);
    writeWebFields(record, condition);
    return record;
}

// Only the common fields change; any file or web fields stay as they were.
void editTimeEvent(EventRecord& record, const EventAction& action, std::string dateText, std::string scheduleText) {
    writeCommonFields(record, action, std::move(dateText), std::move(scheduleText));
}

void editFileEvent(EventRecord& record, const EventAction& action, const FileCondition& condition) {
    writeCommonFields(record, action, fileEventDateText(condition.onExist, condition.path), "");
    writeFileFields(record, condition);
}

// Rebuilt from a blank record, so every field not given by the action or condition returns to its
// blank value, and only the ID survives.
void editWebEvent(EventRecord& record, const EventAction& action, const WebCondition& condition) {
    const std::string id = record.id;
    record = makeWebEvent(0, action, condition);
    record.id = id;
}

std::string timeEventDateText(const LocalDateTime& start, const LocalTimeFormat& format) {
    return format.dateTime(start);
}

std::string fileEventDateText(bool onExist, std::string_view path) {
    // Example: onExist with the path /tmp/x gives "[File on create]: /tmp/x".
    return std::string(onExist ? "[File on create]: " : "[File change]: ") + std::string(path);
}

// Example: the check minutes 5 and the URL host/page give "[WebRequest]:5 host/page", with no
// space after the colon.
std::string webEventDateText(std::string_view checkMinutes, std::string_view url) {
    return "[WebRequest]:" + std::string(checkMinutes) + " " + std::string(url);
}

// Turns the four-character text \r\n, with r and n in either case, back into CR LF; a lone \r or
// \n stays as the two characters it is.
std::string scheduleTextFromField(std::string_view cfgSave) {
    std::string text;
    text.reserve(cfgSave.size());
    for (std::size_t i = 0; i < cfgSave.size(); ++i) {
        // The test i + 3 < size ensures all four characters exist before they are compared.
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
