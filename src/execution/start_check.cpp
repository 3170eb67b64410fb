/*
 * Runs a start's list loading on throwaway objects: a fresh CsvDataSet, a local engine and a
 * watcher whose callback ignores every trigger. The first exception's message is returned as the
 * refusal.
 */
#include "execution/start_check.h"

#include "eventlist/stored_event.h"
#include "execution/event_list_loader.h"

namespace orvalo {

std::string startRefusal(std::string_view text, SchedulerThread& scheduler, TaskQueue& owner) {
    CsvDataSet list;
    configureEventListTable(list, kServiceListFile, true);
    ScheduledEvents engine(scheduler, owner);
    ConditionWatcher watcher([](long long, RunTrigger, const std::string&) {});
    MutexLock rows(watcher.lock());
    EventListLoading how;
    // Stop makes a bad record end the load with the error caught below.
    how.badRecord = EventListLoading::BadRecord::Stop;
    try {
        list.loadText(text);
        loadEventList(list, engine, watcher, how);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace orvalo
