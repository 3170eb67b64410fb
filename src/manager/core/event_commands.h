// The manager's event commands: add, edit, enable, disable, delete and test an
// event, and the values its dialog opens with. Each writes L.csv whole and brings
// the core's engine item or watch row along. A facet of ManagerCore, which owns it
// and the state it works on; runs on the main loop's thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "eventlist/stored_event.h"
#include "manager/core/event_forms.h"
#include "manager/core/test_action.h"
#include "manager/core/time_event_form.h"
#include "schedule/scheduled_events.h"

namespace orvalo {

class ManagerCore;
struct WatchRow;

class EventCommands {
public:
    static constexpr const char* kOnlyDisable = "Only disable event.";
    static constexpr const char* kClearQuestion = "Really all delete ?";
    // The fixed time a "Test action" lets a command with kill minutes run.
    static constexpr std::chrono::seconds kTestRunTime{10};

    explicit EventCommands(ManagerCore& core) : core_(core) {}
    EventCommands(const EventCommands&) = delete;
    EventCommands& operator=(const EventCommands&) = delete;

    // The name an add dialog proposes for the next event of the kind.
    std::string proposedName(EventKind kind);
    // Each returns the new event's ID. Every field is checked first; a bad one
    // changes nothing. A failed write: "There was an error: " + the reason.
    long long addTimeEvent(const ActionFields& action, const TimeEventForm& form);
    long long addFileEvent(const FileEventForm& form);
    long long addWebEvent(const WebEventForm& form);
    void enable(long long id);
    void disable(long long id);
    // Empties the list, the engine and the watch table (the caller has asked
    // kClearQuestion).
    void clearAll();
    // Deletes one event (the caller has asked deleteQuestion()): its record, its item
    // or watch row. A time event before others leaves a placeholder, so that every
    // other event keeps its ID. Runs going on carry on; its history stays. Error
    // "There is no event <ID>".
    void deleteEvent(long long id);
    std::string deleteQuestion(long long id);

    // An event's record, and the values its dialog opens with. Error "There is no
    // event <ID>", or one naming why the record cannot be shown in that dialog.
    StoredEvent record(long long id);
    std::pair<ActionFields, TimeEventForm> timeEventForm(long long id);
    FileEventForm fileEventForm(long long id);
    WebEventForm webEventForm(long long id);
    // Each checks every field first; a bad one changes nothing. The edited event is
    // "Disabled", "Waiting", never run; its engine item is stopped or its watch row
    // inactive.
    void editTimeEvent(long long id, const ActionFields& action, const TimeEventForm& form);
    void editFileEvent(long long id, const FileEventForm& form);
    void editWebEvent(long long id, const WebEventForm& form);

    // Runs the event's command once, as its runs do, and touches nothing but the
    // run history: with kill minutes above 0, waits kTestRunTime, then asks the
    // command to close; else waits for its end up to that time. Blocks meanwhile
    // (orvaloctl); the window uses startTestAction.
    TestOutcome testAction(long long id);
    // The same test on a thread of its own, tracked: closing ends it as it ends the
    // runs. onReport gets, on that thread, how it ended (its report and the tail of
    // its output) or why it did not run.
    void startTestAction(long long id, std::function<void(const std::string& message)> onReport);

private:
    // The next ID by the kind's rule, over the IDs the list holds now.
    long long nextId(std::int64_t (*rule)(const std::vector<std::int64_t>&));
    void appendRecord(const StoredEvent& record);
    void addWatchRow(WatchRow row);
    void replaceWatchRow(const WatchRow& row);
    void setActive(long long id, bool enabled);
    // The engine item of a time event's record; Error when the record is of another
    // kind or its ID has no item.
    EventCollectionItem& timeEventItem(const StoredEvent& record, long long id);
    // Reads the event's record, checks its kind, changes it and stores it back.
    void editRecord(long long id, EventKind kind, const std::function<void(StoredEvent&)>& change);

    ManagerCore& core_;
};

}  // namespace orvalo
