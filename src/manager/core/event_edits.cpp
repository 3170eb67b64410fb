// The manager's edit commands and the dialog values they start from.
#include "base/text.h"
#include "manager/core/manager_core.h"
#include "manager/core/watch_rows.h"
#include "schedule/schedule_text_store.h"

namespace orvalo {

namespace {

// Supplies the phrase used in requireKind's error. The return after the switch covers a kind value
// outside the three cases.
const char* kindWords(EventKind kind) {
    switch (kind) {
        case EventKind::Time: return "a time event";
        case EventKind::File: return "a file event";
        case EventKind::Web: return "a web event";
    }
    return "an event";
}

// kind() holds no value for a record whose kind cannot be told, and such a record also fails this
// check.
void requireKind(const StoredEvent& record, EventKind kind) {
    if (record.kind() != kind)
        throw Error("Event " + record.id + " is not " + kindWords(kind) + ": its FILE is '" + record.file + "'");
}

}  // namespace

// Takes the list lock, which first reopens the shown copy if L.csv changed on disk. It then moves
// the cursor to the event and reads that record. An unknown ID throws "There is no event <ID>"
// from moveToEvent.
StoredEvent ManagerCore::record(long long id) {
    const ListLock lock(*this);
    moveToEvent(id);
    return readStoredEvent(listCopy_);
}

// Engine items are indexed by the event's ID, so the ID must be a valid index. For example, with 5
// items, ID 5 or -1 throws.
EventCollectionItem& ManagerCore::timeEventItem(const StoredEvent& r, long long id) {
    requireKind(r, EventKind::Time);
    if (id < 0 || id >= engine_.events().count())
        throw Error("Event " + r.id + " has no schedule: its ID does not follow the others");
    return engine_.events().items(static_cast<int>(id));
}

// The form starts from the defaults for the current local time, and the item's schedule is then
// written over them. Any control the schedule does not set keeps its default.
std::pair<ActionFields, TimeEventForm> ManagerCore::timeEventForm(long long id) {
    const StoredEvent r = record(id);
    const EventCollectionItem& item = timeEventItem(r, id);
    TimeEventForm form = TimeEventForm::defaults(toLocalDateTime(nowStamp(clock_)));
    scheduleToControls(item.schedule(), form);
    return {actionFromRecord(r), form};
}

FileEventForm ManagerCore::fileEventForm(long long id) {
    const StoredEvent r = record(id);
    requireKind(r, EventKind::File);
    return FileEventForm::fromRecord(r);
}

WebEventForm ManagerCore::webEventForm(long long id) {
    const StoredEvent r = record(id);
    requireKind(r, EventKind::Web);
    return WebEventForm::fromRecord(r);
}

// Runs under the watcher's lock. Only the first row with the same ID is replaced; if no row
// matches, the table stays as it was.
void ManagerCore::replaceWatchRow(const WatchRow& row) {
    MutexLock rows(watcher_.lock());
    for (WatchRow& existing : watcher_.rows())
        if (existing.id == row.id) {
            existing = row;
            return;
        }
}

// Reading, checking, changing and storing all happen under one ListLock, so the record cannot
// change between the read and the write. If the write fails, storeRecord cancels the edit and
// throws "There was an error: …".
void ManagerCore::editRecord(long long id, EventKind kind, const std::function<void(StoredEvent&)>& change) {
    const ListLock lock(*this);
    moveToEvent(id);
    StoredEvent r = readStoredEvent(listCopy_);
    requireKind(r, kind);
    change(r);
    storeRecord(r, false);
}

// The record is stored before the item changes, so a refused field or a failed write leaves the
// item running its old schedule and name.
void ManagerCore::editTimeEvent(long long id, const ActionFields& fields, const TimeEventForm& form) {
    const EventAction action = fields.action();
    EventCollectionItem& item = timeEventItem(record(id), id);
    // The new schedule is built aside, so a refused field leaves the running item alone.
    Schedule schedule = item.schedule();
    controlsToSchedule(form, schedule);
    const std::string text = scheduleToText(schedule);
    editRecord(id, EventKind::Time, [&](StoredEvent& r) {
        orvalo::editTimeEvent(r, action, timeEventDateText(toLocalDateTime(schedule.startDate())), text);
    });
    item.deactivate();
    item.setSchedule(schedule);
    item.setName(action.name);
}

// The watch row is replaced only after the record is stored, so a refused form or a failed write
// leaves the watcher as it was.
void ManagerCore::editFileEvent(long long id, const FileEventForm& form) {
    form.check();
    editRecord(id, EventKind::File,
               [&](StoredEvent& r) { orvalo::editFileEvent(r, form.action.action(), form.condition); });
    replaceWatchRow(fileWatchRow(id, form, true, watcher_.now()));
}

void ManagerCore::editWebEvent(long long id, const WebEventForm& form) {
    form.check();
    editRecord(id, EventKind::Web,
               [&](StoredEvent& r) { orvalo::editWebEvent(r, form.action.action(), form.condition); });
    replaceWatchRow(webWatchRow(id, form, true, watcher_.now()));
}

}  // namespace orvalo
