#include "execution/run_row.h"

#include "base/text.h"
#include "eventlist/event_column.h"
#include "eventlist/parsed_event.h"
#include "eventlist/stored_event.h"

namespace orvalo {

namespace {

RunInputs inputsOf(const ParsedEvent& event) {
    RunInputs r;
    r.name = event.name;
    r.commandLine = event.commandLine;
    r.startMode = event.startMode;
    r.logs = event.log.value() == 1;
    r.email = event.email.value();
    r.enabled = event.enabled;
    return r;
}

// The rest, once FILE has proven a number.
void readKindAndWeb(const ParsedEvent& event, RunInputs& r) {
    r.web = event.kind == EventKind::Web;
    if (event.kind == EventKind::File) r.fileName = event.fileName;
    // A kill time or page flag that is no number runs the command with neither a
    // kill time nor a page check.
    if (event.killAfterMinutes.valid() && event.webExist.valid()) {
        r.killMinutes = event.killAfterMinutes.value();
        r.url = event.webUrl;
        r.runWhenFound = event.webExist.value() == 1;
        r.searchText = event.webText;
    }
    r.options = event.run;
    r.optionsError = event.runOptionsError;
}

}  // namespace

void readAndMarkRunning(CsvDataSet& table, long long id, bool service, const std::string& lastRun,
                        FirstPassRead& read) {
    const CsvField idField = columnField(table, EventColumn::Id);
    for (table.first(); !table.eof(); table.next()) {
        if (idField.asInteger() != id) continue;
        const ParsedEvent event = readParsedEvent(table);
        RunInputs r = inputsOf(event);  // a LOG or EMAIL that is no number ends the run here
        if (service)
            read.lines.push_back("Active event " + std::to_string(id) + " (" + r.commandLine + " " + r.startMode + ")");
        event.kindNumber.value();  // a FILE that is no number ends the run here
        readKindAndWeb(event, r);
        table.edit();
        setColumnText(table, EventColumn::LastRun, lastRun);
        setColumnText(table, EventColumn::State, kStateRunning);
        table.post();
        read.marked = true;
        read.inputs = std::move(r);  // the last record with the ID wins
        read.found = true;
    }
}

FirstPassRead readRow(CsvDataSet& table, long long id) {
    FirstPassRead read;
    const CsvField idField = columnField(table, EventColumn::Id);
    for (table.first(); !table.eof(); table.next()) {
        if (idField.asInteger() != id) continue;
        try {
            const ParsedEvent event = readParsedEvent(table);
            RunInputs r = inputsOf(event);
            event.kindNumber.value();
            readKindAndWeb(event, r);
            read.inputs = std::move(r);
            read.found = true;
        } catch (const Error&) {
            read.found = false;  // a row that no longer reads is no row to run
        }
    }
    return read;
}

void markWaiting(CsvDataSet& table, long long id) {
    const CsvField idField = columnField(table, EventColumn::Id);
    for (table.first(); !table.eof(); table.next()) {
        if (parseInteger(idField.asString()) != id) continue;
        table.edit();
        setColumnText(table, EventColumn::State, kStateWaiting);
        table.post();
    }
}

}  // namespace orvalo
