// An event read as what its fields mean: numbers as numbers, flags as bools, the
// schedule with its line breaks back, the run options checked. Parsed once from the
// stored texts (stored_event.h), which stay as they are on disk. Pure data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "eventlist/run_options.h"
#include "eventlist/stored_event.h"

namespace orvalo {

// A number field. A text that is no whole number is kept, so that a reader that
// needs the number raises the error it always did, and one that can do without it
// goes on.
class FieldNumber {
public:
    FieldNumber() = default;
    explicit FieldNumber(std::string text);

    bool valid() const { return number_.has_value(); }
    // ConvertError "'<text>' is not a valid integer value" when it is none.
    std::int64_t value() const;
    std::int64_t valueOr(std::int64_t fallback) const { return number_.value_or(fallback); }
    // A flag stored as a number: on when it is 1.
    bool isOne() const { return number_ == 1; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::optional<std::int64_t> number_;
};

struct ParsedEvent {
    FieldNumber id;
    std::string name;
    std::string date;
    std::string commandLine;
    std::string scheduleText;  // CFG_SAVE with its \r\n back as CR LF
    std::string state;
    bool enabled = false;  // ACTIVE "Enabled"
    std::string lastRun;
    std::string startMode;
    FieldNumber killAfterMinutes;
    FieldNumber fileRunMode;  // 0: stop after the first run
    FieldNumber kindNumber;   // FILE: any number is read, only 0, 1 and 2 name a kind
    std::optional<EventKind> kind;
    std::string fileName;
    bool onExist = false;       // F_EXIST "1": runs while the file exists, else on its changes
    bool oneExecution = false;  // F_ONE_EXEC "1"
    bool infinity = false;      // F_INFINITY "1"
    FieldNumber fileCycles;     // F_ENUMEND
    FieldNumber fileLoopWaitMinutes;
    FieldNumber email;  // 1: each run is mailed
    FieldNumber log;    // 1: each run is logged
    FieldNumber webCheckMinutes;
    std::string webUrl;
    FieldNumber webExist;  // 1: runs when the text is on the page
    std::string webText;
    RunOptions run;
    std::string runOptionsError;  // what is wrong with a hand-edited run option

    static ParsedEvent from(const StoredEvent& stored);

    // With no file named, a file event's row runs while "it" exists.
    bool runsWhileFileExists() const { return onExist || fileName.empty(); }
};

// The table's current record, parsed.
ParsedEvent readParsedEvent(const CsvDataSet& table);

}  // namespace orvalo
