/*
 * The read-only commands read the event list file directly through a CsvDataSet. openList opens
 * the list from the program folder. findEvent leaves the table's cursor on the matching row, so
 * the readStoredEvent and columnText calls after it read that row. Text from the list or the logs
 * goes out through writeOut, so a terminal sees its control characters escaped; JSON and fire
 * times are printed with printf.
 */
#include "manager/cli/view_commands.h"

#include "manager/core/event_summary.h"

#include <cstdio>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "eventlist/csv_data_set.h"
#include "eventlist/event_column.h"
#include "eventlist/parsed_event.h"
#include "execution/log_file.h"
#include "manager/cli/history_commands.h"
#include "manager/cli/json_text.h"
#include "manager/cli/moment_text.h"
#include "manager/cli/terminal_text.h"
#include "manager/core/fire_preview.h"
#include "manager/core/manager_core.h"
#include "manager/core/run_description.h"
#include "manager/core/schedule_description.h"
#include "platform/atomic_file.h"
#include "platform/program_folder.h"
#include "schedule/schedule_text_store.h"

namespace orvalo {

namespace {

// The grid's columns: title and field.
constexpr std::pair<const char*, EventColumn> kGridColumns[] = {{"Event name", EventColumn::Name},
                                                                {"Start Date-time", EventColumn::Date},
                                                                {"Command to execute", EventColumn::CommandLine},
                                                                {"State", EventColumn::State},
                                                                {"Active", EventColumn::Active},
                                                                {"Last run", EventColumn::LastRun},
                                                                {"Start mode", EventColumn::StartMode},
                                                                {"Kill after(min)", EventColumn::KillAfterMinutes}};

void openList(CsvDataSet& table) {
    configureEventListTable(table, (programFolder() / kManagerListFile).string(), false);
    table.open();
}

// Scans from the first row and stops at the first row with that ID. A deleted row stops the search
// with false even if a later row has the same ID. On true the cursor stays on the row.
bool findEvent(CsvDataSet& table, long long id) {
    const CsvField idField = columnField(table, EventColumn::Id);
    for (table.first(); !table.eof(); table.next())
        if (parseInteger(idField.asString()) == id) return columnText(table, EventColumn::Active) != kActiveDeleted;
    return false;
}

}  // namespace

void listEvents(bool json) {
    CsvDataSet table;
    openList(table);
    if (json) {
        std::string out = "[";
        for (table.first(); !table.eof(); table.next()) {
            const StoredEvent record = readStoredEvent(table);
            if (record.deleted()) continue;
            // out.size() > 1 means an object already follows the "[", so a comma goes before the
            // next one.
            out += out.size() > 1 ? ",\n {" : "\n {";
            bool firstField = true;
            for (const auto& field : StoredEvent::kFields) {
                // Writes each listed field through its member pointer, in kFields order, as a JSON
                // string.
                out += (firstField ? "" : ", ") + jsonString(field.name) + ": " + jsonString(record.*field.member);
                firstField = false;
            }
            // Not a field of the list: from the run history.
            out += ", \"last_result\": " + jsonString(lastResultText(record.idNumber().value_or(-1))) + "}";
        }
        // The JSON is printed with printf, not through writeOut.
        std::printf("%s\n]\n", out.c_str());
        return;
    }
    // The header order must match the row loop below: ID, the grid columns, then last result, next
    // run and schedule.
    std::string out = "ID";
    for (const auto& [title, field] : kGridColumns) out += std::string("\t") + title;
    out += "\tLast result\tNext run\tSchedule\n";
    const ScheduleStamp now = nowStamp(SystemClock::instance());
    for (table.first(); !table.eof(); table.next()) {
        const StoredEvent record = readStoredEvent(table);
        if (record.deleted()) continue;
        out += record.id;
        // These cells come from the table's column text, not from the parsed record.
        for (const auto& [title, column] : kGridColumns) out += "\t" + columnText(table, column);
        out += "\t" + lastResultText(record.idNumber().value_or(-1)) + "\t" + nextRunText(record, now) + "\t" +
               scheduleWordsOf(record) + "\n";
    }
    writeOut(out);
}

void showEvent(long long id) {
    CsvDataSet table;
    openList(table);
    if (!findEvent(table, id)) throw Error("There is no event " + std::to_string(id));
    std::string out;
    // Pads titles to 16 characters: "Last result:" has 12, so it gets 4 spaces, then one more
    // before the value.
    const auto line = [&](const std::string& title, const std::string& value) {
        std::string padded = title;
        if (padded.size() < 16) padded.resize(16, ' ');
        out += padded + " " + value + "\n";
    };
    const StoredEvent stored = readStoredEvent(table);
    for (const auto& field : StoredEvent::kFields) {
        // The raw schedule field is left out; for time events the schedule is described in words
        // below.
        if (field.member == &StoredEvent::cfgSave) continue;
        line(std::string(field.name) + ":", stored.*field.member);
    }
    line("Last result:", lastResultText(id));
    const ParsedEvent event = ParsedEvent::from(stored);
    // When the run options cannot be read, their error is shown in place of the description.
    line("Runs:", event.runOptionsError.empty() ? describeRunOptions(event.run) : event.runOptionsError);
    // The start-folder check runs only when the run options were read.
    if (const std::string missing = event.runOptionsError.empty() ? missingStartFolder(event.run) : "";
        !missing.empty())
        line("Warning:", missing);
    if (event.kind == EventKind::Time) {
        // A schedule that cannot be read throws here, before writeOut, so none of the lines
        // gathered so far are printed.
        const Schedule schedule = scheduleFromText(event.scheduleText, SystemClock::instance());
        line("Schedule:", describeSchedule(schedule));
    }
    writeOut(out);
}

StoredEvent listedTimeEvent(long long id) {
    CsvDataSet table;
    openList(table);
    if (!findEvent(table, id)) throw Error("There is no event " + std::to_string(id));
    if (readStoredEvent(table).kind() != EventKind::Time)
        throw Error("Event " + std::to_string(id) + " is not a time event");
    // findEvent left the cursor on this row, so reading it again returns the same record.
    return readStoredEvent(table);
}

void printNextFires(long long id, int count, const std::string& from) {
    const Schedule schedule =
        scheduleFromText(scheduleTextFromField(listedTimeEvent(id).cfgSave), SystemClock::instance());
    // An empty --from starts from now.
    const ScheduleStamp activatedAt = from.empty() ? nowStamp(SystemClock::instance()) : parseMoment(from, "--from");
    const std::vector<ScheduleStamp> fires = upcomingFires(schedule, activatedAt, count);
    for (const ScheduleStamp fire : fires) std::printf("%s\n", formatMoment(fire).c_str());
    // No fires at all: the reason from whyNoFire goes to standard error, and standard output stays
    // empty.
    if (fires.empty())
        std::fprintf(stderr, "Event %lld will not fire again: %s\n", id, whyNoFire(schedule, activatedAt).c_str());
}

bool printLog(bool service) {
    std::string text;
    // A log that cannot be read returns false and prints nothing.
    if (!readWholeFile(programFolder() / (service ? LogFile::kServiceLog : LogFile::kManagerLog), text)) return false;
    writeOut(text);
    return true;
}

}  // namespace orvalo
