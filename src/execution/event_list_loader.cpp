#include "execution/event_list_loader.h"

#include "eventlist/event_ids.h"

#include "base/text.h"
#include "eventlist/event_column.h"
#include "eventlist/parsed_event.h"
#include "execution/watch_row_loading.h"
#include "schedule/schedule_text_store.h"

namespace orvalo {

namespace {

// The record's fields as stored, as the service's start log shows them.
void logRecord(const StoredEvent& event, LogBatch& log) {
    if (!log.on()) return;
    log.add("* " + event.id + ":" + event.name + ":" + event.date);
    log.add(" Command:" + event.commandLine + " State:" + event.state + " Active:" + event.active);
    log.add(" Kill after mins:" + event.killAfterMins);
}

// The record's kind; a FILE that is no number at all is an error of the record.
std::optional<EventKind> kindOf(const StoredEvent& event) {
    toInteger(event.file);  // ConvertError "'x' is not a valid integer value"
    return event.kind();
}

class Loader {
public:
    Loader(CsvDataSet& list, const EventListLoading& how) : list_(list), how_(how) {}

    // Runs step for the current record under the bad-record policy; false when the
    // record was passed over.
    template <typename Step>
    bool forRecord(Step step) {
        try {
            step();
            return true;
        } catch (const Error& e) {
            if (how_.badRecord == EventListLoading::BadRecord::Stop)
                throw Error("Event " + columnText(list_, EventColumn::Id) + ": " + e.what());
            reports_.push_back("Event " + columnText(list_, EventColumn::Id) + " was not loaded: " + e.what());
            return false;
        }
    }
    std::vector<std::string> reports() { return std::move(reports_); }

private:
    CsvDataSet& list_;
    const EventListLoading& how_;
    std::vector<std::string> reports_;
};

void loadTimeEvent(const StoredEvent& stored, ScheduledEvents& engine, const EventListLoading& how, LogBatch& log) {
    const ParsedEvent event = ParsedEvent::from(stored);
    const std::int64_t id = event.id.value();
    logRecord(stored, log);
    if (id < 0 || id >= kMaxTimeEvents) throw Error("List index out of bounds (" + std::to_string(id) + ")");
    // A deleted event leaves a gap: placeholders keep every later ID at its position.
    while (engine.events().count() < id) engine.events().add().setEventId(EventCollectionItem::kNoEvent);
    const bool placeholder = id < engine.events().count() &&
                             engine.events().items(static_cast<int>(id)).eventId() == EventCollectionItem::kNoEvent;
    EventCollectionItem& item =
        placeholder ? engine.events().items(static_cast<int>(id)) : engine.events().insert(static_cast<int>(id));
    item.deactivate();
    item.setEventId(id);
    item.setName(event.name);
    item.setCountMissedEvents(true);
    item.setOnExecute(how.onDue);
    try {
        readSchedule(item, event.scheduleText);
    } catch (...) {
        // Stopping: no half-made item stays. Passing over: the item keeps the place.
        if (how.badRecord == EventListLoading::BadRecord::Stop) {
            if (placeholder) item.setEventId(EventCollectionItem::kNoEvent);
            else engine.events().deleteItem(static_cast<int>(id));
        }
        throw;
    }
    if (how.activateEnabled && event.enabled) item.activate();
}

}  // namespace

std::vector<std::string> loadEventList(CsvDataSet& list, ScheduledEvents& engine, ConditionWatcher& watcher,
                                       const EventListLoading& how) {
    Loader loader(list, how);
    LogBatch log(how.log);
    log.add(">> All events for scheduler: " + std::to_string(list.recordCount()));
    if (how.describe)
        for (list.first(); !list.eof(); list.next()) how.describe(readStoredEvent(list));
    // Time events first, then the watch table, as the service's start log shows them.
    std::size_t watched = 0;
    for (list.first(); !list.eof(); list.next()) {
        const StoredEvent stored = readStoredEvent(list);
        std::optional<EventKind> kind;
        if (!loader.forRecord([&] { kind = kindOf(stored); })) continue;
        if (kind != EventKind::Time) {
            ++watched;
            continue;
        }
        loader.forRecord([&] { loadTimeEvent(stored, engine, how, log); });
    }
    std::vector<WatchRow>& rows = watcher.rows();
    // Room for them all at once: grown by doubling, the table would keep up to
    // twice its size, and the outgrown copies would leave holes in the heap.
    rows.reserve(rows.size() + watched);
    const LocalMoment now = watcher.now();
    for (list.first(); !list.eof(); list.next()) {
        const StoredEvent stored = readStoredEvent(list);
        const std::optional<EventKind> kind = stored.kind();
        if (kind != EventKind::File && kind != EventKind::Web) continue;
        loader.forRecord([&] {
            const ParsedEvent event = ParsedEvent::from(stored);
            if (log.on()) {
                logRecord(stored, log);
                // Fixed lines of the service's start log: the kind of check, then "3".
                log.add(event.runsWhileFileExists() ? "1" : "2");
                log.add("3");
            }
            rows.push_back(watchRowOf(event, now));
        });
    }
    return loader.reports();
}

}  // namespace orvalo
