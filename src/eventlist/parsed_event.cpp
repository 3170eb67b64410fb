/*
 * FieldNumber keeps a field's text along with its parse, so a bad number only raises for a reader
 * that asks for the value. ParsedEvent::from converts a StoredEvent field by field into texts,
 * numbers and flags. A run option error is caught and kept as text, so the rest of the event can
 * still be read.
 */
#include "eventlist/parsed_event.h"

#include "base/error.h"
#include "base/text.h"

namespace orvalo {

// number_ is parsed from text_ after the move, which works because text_ is declared before
// number_.
FieldNumber::FieldNumber(std::string text) : text_(std::move(text)), number_(parseInteger(text_)) {}

std::int64_t FieldNumber::value() const {
    if (!number_) return toInteger(text_);  // raises the conversion's own error
    return *number_;
}

ParsedEvent ParsedEvent::from(const StoredEvent& stored) {
    ParsedEvent event;
    event.id = FieldNumber(stored.id);
    event.name = stored.name;
    event.date = stored.date;
    event.commandLine = stored.commandLine;
    event.scheduleText = scheduleTextFromField(stored.cfgSave);
    event.state = stored.state;
    event.enabled = stored.enabled();
    event.lastRun = stored.lastRun;
    event.startMode = stored.startMode;
    event.killAfterMinutes = FieldNumber(stored.killAfterMins);
    event.fileRunMode = FieldNumber(stored.fRunMode);
    event.kindNumber = FieldNumber(stored.file);
    event.kind = stored.kind();
    event.fileName = stored.fileName;
    // These flags must be exactly "1": "01" or " 1" reads as off, while a FieldNumber's isOne
    // would take "01".
    event.onExist = stored.fExist == "1";
    event.oneExecution = stored.fOneExec == "1";
    event.infinity = stored.fInfinity == "1";
    event.fileCycles = FieldNumber(stored.fEnumEnd);
    event.fileLoopWaitMinutes = FieldNumber(stored.fLoopWait);
    event.email = FieldNumber(stored.email);
    event.log = FieldNumber(stored.log);
    event.webCheckMinutes = FieldNumber(stored.wCheck);
    event.webUrl = stored.wUrl;
    event.webExist = FieldNumber(stored.wExist);
    event.webText = stored.wStr;
    // Only Error is caught; the other fields are already filled, so the event stays usable with
    // default run options.
    try {
        event.run = runOptionsOf(stored);
    } catch (const Error& e) {
        event.runOptionsError = e.what();
    }
    return event;
}

ParsedEvent readParsedEvent(const CsvDataSet& table) { return ParsedEvent::from(readStoredEvent(table)); }

}  // namespace orvalo
