// The values of the file-event and web-event dialogs as plain data, with the file
// dialog's enabling rules, the checks made before anything is written, and the
// exchange with an event record. Pure functions; errors are Error naming the field.
#pragma once

#include "eventlist/stored_event.h"

namespace orvalo {

// "Run options...": how the command runs, as typed.
struct RunOptionFields {
    std::string folder;                   // "Working folder": empty for the default
    std::string environment;              // "Environment": NAME=value lines
    std::string user;                     // "Run as user": empty for whoever runs the event
    std::string umask;                    // "Umask": octal, empty for 022
    Overlap overlap = Overlap::Parallel;  // "When it triggers while a run is going"
    std::string input;                    // "Standard input": the text, empty for none
    std::optional<ResultMail> mail;       // "Result mail": none for the settings' choice
    std::string mailTo;                   // "Mail to": empty for the notify address

    // The options as a record takes them; Error naming the field that is wrong.
    // A user must exist, and be the one running this program unless it is root.
    RunOptions options() const;
    static RunOptionFields of(const RunOptions& options);
};

// The fields every event dialog shares.
struct ActionFields {
    std::string name;                  // "Action name"
    std::string commandLine;           // "Execute command"
    std::string killMinutes = "0";     // "Kill event after": a whole number, at most 10 digits
    std::string startMode = "Normal";  // "Mode start as :"
    RunOptionFields run;

    // The action as a record takes it; Error when the kill minutes are no whole number.
    EventAction action() const;
};

struct FileEventForm {
    ActionFields action;
    FileCondition condition;  // defaults as the dialog opens: "One time", "exist file", "Loop", 1 cycle, 1 min.

    // "Loop" group: shown unless "Only one executing event" is chosen.
    bool loopGroupVisible() const { return !condition.oneExecution; }
    // "Infinity": shown only while "exist file" is chosen.
    bool infinityVisible() const { return condition.onExist; }
    // Choosing "change date/time/size" hides and clears "Infinity".
    void chooseChange();
    void chooseExist() { condition.onExist = true; }

    // Refuses a bad number field before anything is written.
    void check() const;
    static FileEventForm fromRecord(const StoredEvent& record);
};

struct WebEventForm {
    ActionFields action;
    WebCondition condition;  // "http://", every "1" min., "Exists"

    void check() const;
    static WebEventForm fromRecord(const StoredEvent& record);
};

ActionFields actionFromRecord(const StoredEvent& record);

}  // namespace orvalo
