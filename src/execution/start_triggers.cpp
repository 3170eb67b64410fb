#include "execution/start_triggers.h"

#include "eventlist/stored_event.h"
#include "execution/random_delay.h"
#include "platform/atomic_file.h"
#include "platform/boot_id.h"
#include "schedule/schedule_stamp.h"

namespace orvalo {

bool firstStartSinceBoot(const std::filesystem::path& record, std::string& trouble) {
    const std::string boot = currentBootId();
    if (boot.empty()) return false;
    std::string recorded;
    try {
        readWholeFile(record, recorded, 128, false);
    } catch (const std::exception&) {
        recorded.clear();  // unreadable or a link: written anew below
    }
    while (!recorded.empty() && (recorded.back() == '\n' || recorded.back() == '\r')) recorded.pop_back();
    if (recorded == boot) return false;
    try {
        writeFileAtomically(record, boot + "\n", 0644);
    } catch (const std::exception& e) {
        // Runs at boot would then run at every start: better than never.
        trouble = std::string("The boot this start belongs to cannot be noted: ") + e.what();
    }
    return true;
}

namespace {

// The first moment of the schedule after `lastMs` and before now, if there is one.
std::optional<ScheduleStamp> missedMoment(const Schedule& schedule, std::int64_t lastMs) {
    Schedule copy = schedule;
    copy.clearCounters();
    const WallTime last{std::chrono::milliseconds(lastMs + 1)};
    const ScheduleStamp next = copy.nextTriggerFrom(stampAt(last, schedule.zone()), true);
    if (next.isEmpty() || !(next < nowStamp(schedule.clock(), schedule.zone()))) return std::nullopt;
    return next;
}

}  // namespace

std::vector<std::string> runStartTriggers(ScheduledEvents& engine, ActionRunner& runner, bool firstSinceBoot,
                                          const std::map<long long, std::int64_t>& lastMoments) {
    std::vector<std::string> started;
    for (int i = 0; i < engine.events().count(); ++i) {
        const EventCollectionItem& item = engine.events().items(i);
        if (item.eventId() == EventCollectionItem::kNoEvent || item.state() == EventItemState::Stopped) continue;
        const ScheduleOptions& options = item.schedule().options();
        if (options.atBoot && firstSinceBoot) {
            if (runner.startRun(item.eventId(), RunTrigger::Boot, std::nullopt,
                                randomDelay(options.randomDelaySeconds)))
                started.push_back("Event " + std::to_string(item.eventId()) + " runs at boot");
            continue;  // one run at a start
        }
        if (!options.catchUp) continue;
        const auto last = lastMoments.find(item.eventId());
        if (last == lastMoments.end()) continue;  // never ran: nothing it knew of was missed
        if (const auto missed = missedMoment(item.schedule(), last->second)) {
            std::optional<std::int64_t> dueMs;
            try {
                dueMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            toWallTime(*missed, item.schedule().zone()).time_since_epoch())
                            .count();
            } catch (const std::exception&) {
                // A moment the calendar cannot place is simply not recorded.
            }
            if (runner.startRun(item.eventId(), RunTrigger::CatchUp, dueMs, randomDelay(options.randomDelaySeconds)))
                started.push_back("Event " + std::to_string(item.eventId()) + " catches up its run due at " +
                                  momentText(*missed));
        }
    }
    return started;
}

std::vector<std::string> runWhatAStartOwes(const std::filesystem::path& folder, ScheduledEvents& engine,
                                           ActionRunner& runner, RunHistory& history) {
    std::string trouble;
    const bool booted = firstStartSinceBoot(folder / kBootRecordFile, trouble);
    // The history is opened only for events that catch up, and let go at once: an
    // idle service keeps no database open.
    bool catchUp = false;
    for (int i = 0; i < engine.events().count() && !catchUp; ++i)
        catchUp = engine.events().items(i).schedule().options().catchUp;
    std::map<long long, std::int64_t> lastMoments;
    if (catchUp) {
        lastMoments = history.lastScheduledMoments();
        history.releaseIfIdle(std::chrono::seconds(0));
    }
    std::vector<std::string> lines = runStartTriggers(engine, runner, booted, lastMoments);
    if (!trouble.empty()) lines.insert(lines.begin(), trouble);
    return lines;
}

}  // namespace orvalo
