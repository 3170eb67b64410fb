// Whether a trigger starts a run, waits in its event's queue or is refused: the
// event's overlap rule, the limit on runs at once (in all, and half of it for one
// event), the limit on live keepers, and the streaks of refusals (one log line per
// streak over a limit, one skipped row per event and streak that counts them).
// Pure: no threads, no I/O and no clock of its own. The engine tells it what runs
// do, asks it about triggers, and carries out what it answers and what it has to
// say (takeNotes()).
//
// A run goes, for its event's overlap rule, from its admission until it ends
// (its command followed to its end); it counts against the run limit from its
// admission until its final pass (a command without a kill time is then left to
// run); its keeper counts against the keeper limit while it lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "eventlist/run_options.h"
#include "execution/trigger.h"

namespace orvalo {

struct RunLimits {
    std::size_t total = 0;    // runs at once
    std::size_t keepers = 0;  // live keepers, each with its command
    std::size_t perEvent() const { return total > 1 ? total / 2 : 1; }
    // What the machine's task and descriptor limits allow.
    static RunLimits forMachine();
};

class RunAdmission {
public:
    enum class Verdict { Start, Queue, Refuse };
    struct Answer {
        Verdict verdict = Verdict::Start;
        bool replaces = false;  // Start: the event's going runs are to be closed for it
        std::string reason;     // Refuse
    };
    // What the engine has to write for the policy: a log line, a new skipped row
    // (the run number is the engine's), or refused triggers counted into a row.
    struct Note {
        enum class Kind { Log, SkippedRow, AddSkipped };
        Kind kind = Kind::Log;
        std::string text;         // Log: the line; SkippedRow: why
        Trigger trigger;          // SkippedRow: the first trigger refused
        long long row = 0;        // SkippedRow, AddSkipped: the row's key (rowNumber's answer)
        long long count = 0;      // AddSkipped
        std::int64_t lastMs = 0;  // AddSkipped
    };

    // rowNumber gives each new skipped row its number (0 when there is no history).
    explicit RunAdmission(std::function<long long()> rowNumber = {}) : rowNumber_(std::move(rowNumber)) {}

    void setLimits(RunLimits limits) { limits_ = limits; }
    const RunLimits& limits() const { return limits_; }
    void describe(long long event, Overlap overlap);
    // Forgets the rules of events with no run going (a list loaded anew).
    void forgetRules();

    // A trigger at nowMs: started runs are counted at once.
    Answer admit(const Trigger& trigger, std::int64_t nowMs);
    // A run's command started: a streak over a limit may end, and the event's refusals
    // are counted into its row.
    void commandStarted(long long event, std::int64_t nowMs);
    void keeperStarted() { ++keepers_; }
    void keeperEnded();
    // The run's final pass is done: it no longer counts against the run limit.
    void uncount(long long event);
    // The run has ended (uncounted before, or now): the trigger queued behind it,
    // when its event has no run going any more.
    std::optional<Trigger> ended(long long event, bool counted);
    // Drops the event's queued trigger; the one dropped.
    std::optional<Trigger> dropQueued(long long event);
    // The events that have a trigger queued.
    std::vector<long long> queuedEvents() const;
    // Every event's refusals counted into their rows (a stop).
    void flushAll();

    // A check of a file or web event waits while a run of it goes, unless its runs
    // may go side by side.
    bool busy(long long event) const;
    std::size_t going(long long event) const;
    std::size_t counted() const { return counted_; }
    long long refusedByLimits() const { return refusedByLimits_; }
    std::size_t keepers() const { return keepers_; }
    std::vector<Note> takeNotes();

private:
    struct Streak {
        long long row = 0;
        std::string why;
        long long pending = 0;  // counted, not yet in the row
        std::int64_t lastMs = 0;
        std::int64_t writtenMs = 0;
    };
    struct Event {
        Overlap overlap = Overlap::Parallel;
        std::size_t going = 0;
        std::size_t counted = 0;
        // Apart, as few events have them: every event of a burst has an entry.
        std::unique_ptr<Trigger> queued;
        std::unique_ptr<Streak> streak;
    };
    Answer refuse(const Trigger& trigger, std::int64_t nowMs, std::string why, bool limit);
    void flush(Event& event);
    // Drops what is kept of an event that is plain and quiet.
    void forgetIfPlain(long long event);

    std::function<long long()> rowNumber_;
    RunLimits limits_;
    std::map<long long, Event> events_;
    std::size_t counted_ = 0;
    std::size_t keepers_ = 0;
    long long overLimit_ = 0;        // triggers refused in the streak over a limit
    long long refusedByLimits_ = 0;  // in all
    std::int64_t lastOverLimitMs_ = 0;
    std::vector<Note> notes_;
};

}  // namespace orvalo
