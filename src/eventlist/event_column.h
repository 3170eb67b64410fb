// The event list's columns as a type: code outside this folder reads and writes a
// table's fields through them, so a misspelt column fails to build instead of
// raising at run time. Thread-safe as the table is.
#pragma once

#include <string>
#include <string_view>

#include "eventlist/csv_data_set.h"

namespace orvalo {

// In file order; see kEventListFieldDef.
enum class EventColumn {
    Id,
    Name,
    Date,
    CommandLine,
    Schedule,  // CFG_SAVE
    State,
    Active,
    LastRun,
    StartMode,
    KillAfterMinutes,
    FileRunMode,
    Kind,  // FILE
    FileName,
    FileExist,
    FileOneExecution,
    FileInfinity,
    FileCycles,  // F_ENUMEND
    FileLoopWait,
    Email,
    Log,
    WebCheck,
    WebUrl,
    WebExist,
    WebText,
    WebCheckCount,
    RunFolder,
    RunEnvironment,
    RunAs,
    RunUmask,
    RunOverlap,
    RunInput,
    RunMail,
    RunMailTo,
};

// The column's name in the list's header ("ID", "CFG_SAVE", ...).
std::string_view columnName(EventColumn column);

// The most bytes the column holds, as its definition gives it.
std::size_t columnWidth(EventColumn column);

// The current record's field.
std::string columnText(const CsvDataSet& table, EventColumn column);
void setColumnText(CsvDataSet& table, EventColumn column, std::string_view text);
// A handle on the column, for loops over the rows.
CsvField columnField(CsvDataSet& table, EventColumn column);
// Moves to the first record with this ID; false when there is none, or it is a
// deleted time event's placeholder.
bool locateEvent(CsvDataSet& table, long long id);

}  // namespace orvalo
