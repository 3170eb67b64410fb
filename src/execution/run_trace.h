// The moments of one run's steps, from its due second to its command's exec, for
// finding where the fire delay goes. Off unless the runner is given a trace file
// (OrvaloS: ORVALO_TRACE); off, a mark is one branch on a flag that is false, and
// nothing is written. On, each run that starts its command appends one line:
//   <ID> <due, Unix µs> then each step's µs after the due moment, in TraceStep's
//   order; -1 for a step the run did not reach (or a run with no due moment: µs
//   after its handler).
// A RunTrace belongs to one run; TraceFile is thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "platform/clock.h"

namespace orvalo {

enum class TraceStep : std::uint8_t {
    Handler,   // the runner has the trigger (after the scheduler and the main loop)
    ListRead,  // the first pass has read and marked the row
    LogLine,   // the run's log lines are out and its mail posted
    Context,   // what the command gets is made
    Handed,    // the request is on its way to the keeper
    Asked,     // the keeper has the request, by its clock
    Exec,      // the command's exec, by the keeper's clock
    Spawned,   // the runner has the keeper's word that the command started
    Count
};

class TraceFile {
public:
    // Appends to the file (a line at a time, as the log is: no stream machinery is
    // linked into the service); a file that cannot be made leaves tracing off.
    explicit TraceFile(const std::filesystem::path& file);
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;
    bool open() const { return opened_; }
    void write(const std::string& line);

private:
    std::filesystem::path file_;
    Mutex mutex_;  // one line at a time
    bool opened_ = false;
};

class RunTrace {
public:
    RunTrace() = default;
    // The moments are the system clock's, whatever clock the runner is given: they
    // measure real delays.
    explicit RunTrace(TraceFile* file);
    bool on() const { return at_ != nullptr; }
    void mark(TraceStep step) {
        if (at_ != nullptr) (*at_)[static_cast<std::size_t>(step)] = microsNow();
    }
    // A moment another clock gave (the keeper's), in Unix µs.
    void markAt(TraceStep step, std::int64_t unixMicros) {
        if (at_ != nullptr) (*at_)[static_cast<std::size_t>(step)] = unixMicros;
    }
    // Appends the run's line; dueMs none: offsets from the handler.
    void write(long long id, std::optional<std::int64_t> dueMs) const;

private:
    static std::int64_t microsNow();

    using Moments = std::array<std::int64_t, static_cast<std::size_t>(TraceStep::Count)>;
    TraceFile* file_ = nullptr;
    // Only a traced run has its moments: a burst's runs stay small.
    std::unique_ptr<Moments> at_;
};

}  // namespace orvalo
