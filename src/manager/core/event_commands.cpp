/*
 * Edits the event list for ManagerCore and keeps three stores in step: the list copy of records
 * (under ListLock), the engine's scheduled items for time events (indexed by event ID), and the
 * watcher's rows for file and web events (under the watcher's mutex). Reads go through record(),
 * which moves listCopy_ to the ID and decodes that row. Edits change the record first, then the
 * engine item or watch row. A time event's ID is its item's index, so deleting one leaves a
 * placeholder record, and only placeholder items at the end are dropped.
 */
#include "manager/core/event_commands.h"

#include "base/text.h"
#include "eventlist/event_column.h"
#include "eventlist/event_ids.h"
#include "manager/core/manager_core.h"
#include "manager/core/watch_rows.h"
#include "schedule/schedule_text_store.h"

namespace orvalo {

namespace {

const char* kindWords(EventKind kind) {
    switch (kind) {
        case EventKind::Time: return "a time event";
        case EventKind::File: return "a file event";
        case EventKind::Web: return "a web event";
    }
    return "an event";
}

// The error names the record's FILE field, which tells the kinds apart.
void requireKind(const StoredEvent& record, EventKind kind) {
    if (record.kind() != kind)
        throw Error("Event " + record.id + " is not " + kindWords(kind) + ": its FILE is '" + record.file + "'");
}

}  // namespace

// The lock is held only while the cursor moves and the row is read. The decoded record is returned
// as a value.
StoredEvent EventCommands::record(long long id) {
    const ManagerCore::ListLock lock(core_);
    core_.moveToEvent(id);
    return readStoredEvent(core_.listCopy_);
}

EventCollectionItem& EventCommands::timeEventItem(const StoredEvent& r, long long id) {
    requireKind(r, EventKind::Time);
    // An engine item is found by using the event ID as its index. An ID outside the collection
    // means the list and the items disagree.
    if (id < 0 || id >= core_.engine_.events().count())
        throw Error("Event " + r.id + " has no schedule: its ID does not follow the others");
    return core_.engine_.events().items(static_cast<int>(id));
}

std::pair<ActionFields, TimeEventForm> EventCommands::timeEventForm(long long id) {
    const StoredEvent r = record(id);
    const EventCollectionItem& item = timeEventItem(r, id);
    TimeEventForm form = TimeEventForm::defaults(toLocalDateTime(nowStamp(core_.clock_)));
    // The form is filled from the live item's schedule, not from the record's stored text.
    scheduleToControls(item.schedule(), form);
    return {actionFromRecord(r), form};
}

FileEventForm EventCommands::fileEventForm(long long id) {
    const StoredEvent r = record(id);
    requireKind(r, EventKind::File);
    return FileEventForm::fromRecord(r);
}

WebEventForm EventCommands::webEventForm(long long id) {
    const StoredEvent r = record(id);
    requireKind(r, EventKind::Web);
    return WebEventForm::fromRecord(r);
}

void EventCommands::replaceWatchRow(const WatchRow& row) {
    MutexLock rows(core_.watcher_.lock());
    // This replaces the row with the same ID under the watcher's lock. If no row matches, nothing
    // is added.
    for (WatchRow& existing : core_.watcher_.rows())
        if (existing.id == row.id) {
            existing = row;
            return;
        }
}

void EventCommands::editRecord(long long id, EventKind kind, const std::function<void(StoredEvent&)>& change) {
    // One lock hold covers the read, the kind check, the change and the write back, so the change
    // lands on the row the cursor moved to. storeRecord gets false here, while appendRecord passes
    // true.
    const ManagerCore::ListLock lock(core_);
    core_.moveToEvent(id);
    StoredEvent r = readStoredEvent(core_.listCopy_);
    requireKind(r, kind);
    change(r);
    core_.storeRecord(r, false);
}

void EventCommands::editTimeEvent(long long id, const ActionFields& fields, const TimeEventForm& form) {
    // action() runs first, so invalid fields throw before any record or item changes.
    const EventAction action = fields.action();
    EventCollectionItem& item = timeEventItem(record(id), id);
    // The new schedule is built aside, so a refused field leaves the running item alone.
    Schedule schedule = item.schedule();
    controlsToSchedule(form, schedule);
    const std::string text = scheduleToText(schedule);
    editRecord(id, EventKind::Time, [&](StoredEvent& r) {
        orvalo::editTimeEvent(r, action, timeEventDateText(toLocalDateTime(schedule.startDate())), text);
    });
    // The record is stored before the item changes. The item is then deactivated before it takes
    // its new schedule and name.
    item.deactivate();
    item.setSchedule(schedule);
    item.setName(action.name);
}

void EventCommands::editFileEvent(long long id, const FileEventForm& form) {
    form.check();
    editRecord(id, EventKind::File,
               [&](StoredEvent& r) { orvalo::editFileEvent(r, form.action.action(), form.condition); });
    replaceWatchRow(fileWatchRow(id, form, true, core_.watcher_.now()));
}

void EventCommands::editWebEvent(long long id, const WebEventForm& form) {
    form.check();
    editRecord(id, EventKind::Web,
               [&](StoredEvent& r) { orvalo::editWebEvent(r, form.action.action(), form.condition); });
    replaceWatchRow(webWatchRow(id, form, true, core_.watcher_.now()));
}

void EventCommands::appendRecord(const StoredEvent& record) {
    const ManagerCore::ListLock lock(core_);
    core_.storeRecord(record, true);
}

long long EventCommands::addTimeEvent(const ActionFields& fields, const TimeEventForm& form) {
    const EventAction action = fields.action();
    // The schedule is built on the core's clock, and its start date becomes the record's date
    // text.
    Schedule schedule(core_.clock_);
    controlsToSchedule(form, schedule);
    const long long id = nextId(nextTimeEventId);
    const std::string text = scheduleToText(schedule);
    // The item is inserted at the index equal to its ID before the record exists. It counts missed
    // fires, and the runner handles each fire.
    EventCollectionItem& item = core_.engine_.events().insert(static_cast<int>(id));
    item.setEventId(id);
    item.setSchedule(schedule);
    item.setName(action.name);
    item.setCountMissedEvents(true);
    item.setOnExecute([this](EventCollectionItem& sender) { core_.runner_.onItemDue(sender); });
    try {
        appendRecord(makeTimeEvent(id, action, timeEventDateText(toLocalDateTime(schedule.startDate())), text));
    } catch (...) {
        core_.engine_.events().deleteItem(static_cast<int>(id));  // no record, no item
        throw;
    }
    return id;
}

// The rule gets every ID now in the list, and the lock is released once it returns.
long long EventCommands::nextId(std::int64_t (*rule)(const std::vector<std::int64_t>&)) {
    const ManagerCore::ListLock lock(core_);
    return rule(eventIds(core_.listCopy_));
}

// Any kind other than File or Web is numbered as a time event.
std::string EventCommands::proposedName(EventKind kind) {
    if (kind == EventKind::File) return proposedEventName(nextId(nextFileEventId));
    if (kind == EventKind::Web) return proposedEventName(nextId(nextWebEventId));
    return proposedEventName(nextId(nextTimeEventId));
}

void EventCommands::addWatchRow(WatchRow row) {
    MutexLock rows(core_.watcher_.lock());
    core_.watcher_.rows().push_back(std::move(row));
}

long long EventCommands::addFileEvent(const FileEventForm& form) {
    form.check();
    const long long id = nextId(nextFileEventId);
    appendRecord(makeFileEvent(id, form.action.action(), form.condition));
    addWatchRow(fileWatchRow(id, form, false, core_.watcher_.now()));
    return id;
}

long long EventCommands::addWebEvent(const WebEventForm& form) {
    form.check();
    const long long id = nextId(nextWebEventId);
    appendRecord(makeWebEvent(id, form.action.action(), form.condition));
    addWatchRow(webWatchRow(id, form, false, core_.watcher_.now()));
    return id;
}

void EventCommands::setActive(long long id, bool enabled) {
    const ManagerCore::ListLock lock(core_);
    core_.moveToEvent(id);
    // File and web events switch their watch row's enable flag between 1 and 0, under the
    // watcher's lock. A time event with no item at its index changes only its record.
    if (readStoredEvent(core_.listCopy_).kind() != EventKind::Time) {
        MutexLock rows(core_.watcher_.lock());
        for (WatchRow& row : core_.watcher_.rows())
            if (row.id == id) {
                row.enable = enabled ? 1 : 0;
                break;
            }
    } else if (id < core_.engine_.events().count()) {
        EventCollectionItem& item = core_.engine_.events().items(static_cast<int>(id));
        if (!enabled) item.deactivate();
        else if (!core_.serviceMode() && core_.runEvents_) item.activate();  // the service runs it once it has the list
    }
    core_.listCopy_.edit();
    // Every kind gets its Active column written and saved, whether or not an item or row was
    // found.
    setColumnText(core_.listCopy_, EventColumn::Active, enabled ? kActiveEnabled : kActiveDisabled);
    core_.listCopy_.post();
    core_.listCopy_.saveIfChanged();
    core_.noteShownListSaved();
    core_.changesPending_ = true;
}

TestOutcome EventCommands::testAction(long long id) {
    const TestAction action = TestAction::fromRecord(record(id));
    // A one-off test (orvaloctl's) records itself; the window's history already does.
    std::optional<RunHistory> own;
    // The owned history lives in the optional, so it closes when this method returns.
    if (!core_.runEvents_) own.emplace(core_.folder_ / RunHistory::kFileName, RunHistory::Role::Writer);
    RunHistory* history = own ? &*own : core_.history();
    return runTestAction(action, RunDefaults::forWindow(core_.folder_), kTestRunTime, -1, history,
                         static_cast<std::size_t>(core_.settings_.history.outputBytes));
}

void EventCommands::startTestAction(long long id, std::function<void(const std::string& message)> onReport) {
    core_.testActions_.start(
        TestAction::fromRecord(record(id)), kTestRunTime,
        [id, onReport = std::move(onReport)](const TestOutcome* outcome, const std::string& error) {
            if (!onReport) return;
            // A null outcome means the test gave no result, and the error text is reported
            // instead.
            if (outcome == nullptr) return onReport(error);
            std::string message = outcome->report(id, kTestRunTime);
            // A message box shows the tail; the history keeps the rest.
            constexpr std::size_t kShown = 2000;
            const std::string& output = outcome->output;
            // Long output keeps only its last kShown bytes. 5000 bytes of output shows
            // substr(3000), the final 2000, marked "(its end)".
            if (!output.empty())
                message += "\n\nOutput" + std::string(output.size() > kShown ? " (its end)" : "") + ":\n" +
                           (output.size() > kShown ? output.substr(output.size() - kShown) : output);
            onReport(message);
        });
}

void EventCommands::enable(long long id) { setActive(id, true); }

void EventCommands::disable(long long id) { setActive(id, false); }

std::string EventCommands::deleteQuestion(long long id) {
    return "Really delete event " + std::to_string(id) + " (" + record(id).name + ") ?";
}

void EventCommands::deleteEvent(long long id) {
    // The kind is taken while the list is locked. The engine and the watch rows are changed after
    // the lock is released.
    std::optional<EventKind> kind;
    {
        const ManagerCore::ListLock lock(core_);
        core_.moveToEvent(id);
        const StoredEvent record = readStoredEvent(core_.listCopy_);
        kind = record.kind();
        if (kind == EventKind::Time) {
            // The time events' IDs stay without a gap, as every loader of the list expects.
            core_.listCopy_.edit();
            writeStoredEvent(core_.listCopy_, deletedPlaceholder(record));
            core_.listCopy_.post();
        } else {
            core_.listCopy_.deleteRowRange(core_.listCopy_.recNo(), core_.listCopy_.recNo());
        }
        core_.listCopy_.saveIfChanged();
        core_.noteShownListSaved();
    }
    if (kind == EventKind::Time) {
        EventCollection& items = core_.engine_.events();
        // Only an ID inside the collection touches an item. Items 0 to 4 with 3 already a
        // placeholder: deleting 4 marks it, and the loop then drops 4 and 3, leaving a count of 3.
        if (id >= 0 && id < items.count()) {
            items.items(static_cast<int>(id)).deactivate();
            items.items(static_cast<int>(id)).setEventId(EventCollectionItem::kNoEvent);
            // Placeholders at the end keep nothing in place.
            while (items.count() > 0 && items.items(items.count() - 1).eventId() == EventCollectionItem::kNoEvent)
                items.deleteItem(items.count() - 1);
        }
    } else {
        MutexLock rows(core_.watcher_.lock());
        std::erase_if(core_.watcher_.rows(), [id](const WatchRow& row) { return row.id == id; });
    }
    core_.changesPending_ = true;
}

void EventCommands::clearAll() {
    {
        const ManagerCore::ListLock lock(core_);
        core_.listCopy_.deleteRowRange(0, 99999);
        core_.listCopy_.saveIfChanged();
        core_.noteShownListSaved();
    }
    core_.engine_.events().clear();
    MutexLock rows(core_.watcher_.lock());
    core_.watcher_.rows().clear();
}

}  // namespace orvalo
