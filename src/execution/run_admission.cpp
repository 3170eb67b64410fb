#include "execution/run_admission.h"

#include <algorithm>

#include "platform/process_limits.h"

namespace orvalo {

namespace {

// Refused triggers of one streak are counted into their row at most this often.
constexpr std::int64_t kSkipCountEveryMs = 1000;
// A streak of refusals over a limit ends after this long without one.
constexpr std::int64_t kStreakQuietMs = 10'000;

}  // namespace

RunLimits RunLimits::forMachine() {
    // A run going takes a keeper, its command and what that starts (say 8 tasks, as
    // much again left to everything else), and a descriptor; so does a live keeper
    // whose run is over, of which there may be many more (commands without a kill
    // time): half of the tasks, four to a command, and half of the descriptors.
    const std::size_t tasks = taskLimit();
    const std::size_t files = openFileLimit();
    return {std::clamp<std::size_t>(std::min(tasks / 16, files / 2), 16, 4096),
            std::clamp<std::size_t>(std::min(tasks / 8, files / 2), 64, 1u << 20)};
}

void RunAdmission::describe(long long event, Overlap overlap) {
    // Only what differs from a plain event is kept: a list of thousands of events
    // costs nothing here until they run.
    const auto it = events_.find(event);
    if (it == events_.end() && overlap == Overlap::Parallel) return;
    (it != events_.end() ? it->second : events_[event]).overlap = overlap;
    forgetIfPlain(event);
}

void RunAdmission::forgetRules() {
    for (auto it = events_.begin(); it != events_.end();) {
        if (it->second.going == 0) {
            flush(it->second);
            it = events_.erase(it);
        } else {
            ++it;
        }
    }
}

void RunAdmission::forgetIfPlain(long long event) {
    const auto it = events_.find(event);
    if (it == events_.end()) return;
    const Event& e = it->second;
    if (e.overlap == Overlap::Parallel && e.going == 0 && e.counted == 0 && !e.queued && !e.streak) events_.erase(it);
}

RunAdmission::Answer RunAdmission::admit(const Trigger& trigger, std::int64_t nowMs) {
    Event& e = events_[trigger.event];
    Answer answer;
    if (e.going > 0) {
        switch (e.overlap) {
            case Overlap::Parallel: break;
            case Overlap::Skip: return refuse(trigger, nowMs, "a run of the event is still going", false);
            case Overlap::Queue:
                if (e.queued)
                    return refuse(trigger, nowMs, "a run of the event is still going and another is queued", false);
                e.queued = std::make_unique<Trigger>(trigger);
                answer.verdict = Verdict::Queue;
                return answer;
            case Overlap::Replace: answer.replaces = true; break;
        }
    }
    if (counted_ >= limits_.total)
        return refuse(trigger, nowMs, "the limit of " + std::to_string(limits_.total) + " runs at once", true);
    if (e.counted >= limits_.perEvent())
        return refuse(trigger, nowMs,
                      "the limit of " + std::to_string(limits_.perEvent()) + " runs of one event at once", true);
    if (keepers_ >= limits_.keepers)
        return refuse(trigger, nowMs, "the limit of " + std::to_string(limits_.keepers) + " commands running at once",
                      true);
    ++e.going;
    ++e.counted;
    ++counted_;
    return answer;
}

RunAdmission::Answer RunAdmission::refuse(const Trigger& trigger, std::int64_t nowMs, std::string why, bool limit) {
    if (limit) {
        ++refusedByLimits_;
        if (overLimit_++ == 0)
            notes_.push_back({Note::Kind::Log,
                              "Runs are refused: " + std::to_string(counted_) + " are going, " + why +
                                  "; triggers are skipped until runs end",
                              {},
                              0,
                              0,
                              0});
        lastOverLimitMs_ = nowMs;
    }
    Event& e = events_[trigger.event];
    if (e.streak && e.streak->why == why) {
        Streak& s = *e.streak;
        ++s.pending;
        s.lastMs = nowMs;
        if (nowMs - s.writtenMs >= kSkipCountEveryMs) {
            notes_.push_back({Note::Kind::AddSkipped, {}, {}, s.row, s.pending, nowMs});
            s.pending = 0;
            s.writtenMs = nowMs;
        }
    } else {
        flush(e);
        const long long row = rowNumber_ ? rowNumber_() : 0;
        notes_.push_back({Note::Kind::SkippedRow, why, trigger, row, 1, nowMs});
        e.streak = std::make_unique<Streak>(Streak{row, why, 0, nowMs, nowMs});
    }
    return {Verdict::Refuse, false, std::move(why)};
}

void RunAdmission::flush(Event& e) {
    if (e.streak && e.streak->pending > 0)
        notes_.push_back({Note::Kind::AddSkipped, {}, {}, e.streak->row, e.streak->pending, e.streak->lastMs});
    e.streak.reset();
}

void RunAdmission::commandStarted(long long event, std::int64_t nowMs) {
    // The streak over a limit ends once no trigger has been refused for a while.
    if (overLimit_ > 0 && nowMs - lastOverLimitMs_ >= kStreakQuietMs) {
        notes_.push_back({Note::Kind::Log,
                          "Runs start again; " + std::to_string(overLimit_) + " triggers were skipped over the limit",
                          {},
                          0,
                          0,
                          0});
        overLimit_ = 0;
    }
    if (const auto it = events_.find(event); it != events_.end()) {
        flush(it->second);
        forgetIfPlain(event);
    }
}

void RunAdmission::keeperEnded() {
    if (keepers_ > 0) --keepers_;
}

void RunAdmission::uncount(long long event) {
    const auto it = events_.find(event);
    if (it == events_.end() || it->second.counted == 0) return;
    --it->second.counted;
    --counted_;
}

std::optional<Trigger> RunAdmission::ended(long long event, bool counted) {
    if (counted) uncount(event);
    const auto it = events_.find(event);
    if (it == events_.end()) return std::nullopt;
    Event& e = it->second;
    if (e.going > 0) --e.going;
    // What was refused for this run's sake is counted now that it is over.
    flush(e);
    std::optional<Trigger> next;
    if (e.going == 0 && e.queued) {
        next = std::move(*e.queued);
        e.queued.reset();
    }
    forgetIfPlain(event);
    return next;
}

std::optional<Trigger> RunAdmission::dropQueued(long long event) {
    const auto it = events_.find(event);
    if (it == events_.end() || !it->second.queued) return std::nullopt;
    std::optional<Trigger> dropped = std::move(*it->second.queued);
    it->second.queued.reset();
    forgetIfPlain(event);
    return dropped;
}

std::vector<long long> RunAdmission::queuedEvents() const {
    std::vector<long long> events;
    for (const auto& [id, e] : events_)
        if (e.queued) events.push_back(id);
    return events;
}

void RunAdmission::flushAll() {
    for (auto& [id, e] : events_) flush(e);
}

bool RunAdmission::busy(long long event) const {
    const auto it = events_.find(event);
    return it != events_.end() && it->second.overlap != Overlap::Parallel && it->second.going > 0;
}

std::size_t RunAdmission::going(long long event) const {
    const auto it = events_.find(event);
    return it == events_.end() ? 0 : it->second.going;
}

std::vector<RunAdmission::Note> RunAdmission::takeNotes() {
    std::vector<Note> notes;
    notes.swap(notes_);
    return notes;
}

}  // namespace orvalo
