/*
 * Opens the service's list and loads it into the engine and the watcher while holding both locks,
 * then logs the start only after the block has released them.
 */
#include "service/event_loader.h"

#include "execution/event_list_loader.h"

namespace orvalo {

void loadServiceList(SharedEventList& list, ScheduledEvents& engine, ConditionWatcher& watcher, LogFile& log,
                     const EventCollectionItem::ExecuteHandler& onDue,
                     const std::function<void(const StoredEvent&)>& describe) {
    {
        // The watch table's lock comes before the list's, the same order reload() takes them in.
        MutexLock rows(watcher.lock());
        MutexLock lock(list.lock());
        list.open();
        EventListLoading how;
        how.badRecord = EventListLoading::BadRecord::Stop;
        how.log = &log;
        how.activateEnabled = true;
        how.onDue = onDue;
        how.describe = describe;
        loadEventList(list.table(), engine, watcher, how);
    }
    log.tryWriteLog("Service init OK");
}

}  // namespace orvalo
