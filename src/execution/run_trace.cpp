/*
 * Keeps one run's step moments in an array and appends them as one text line to a shared file.
 * TraceFile serializes appends under its mutex. A RunTrace allocates its array only when given an
 * opened file, so mark, markAt and write do nothing otherwise.
 */
#include "execution/run_trace.h"

#include <cstdint>
#include <string>

#include "platform/append_file.h"

namespace orvalo {

namespace {
constexpr std::uint64_t kNeverRotated = UINT64_MAX;
}

// Appending an empty string tests whether the file can be made; opened_ is true only when that
// call returns 0.
TraceFile::TraceFile(const std::filesystem::path& file)
    : file_(file), opened_(appendToFile(file, "", kNeverRotated) == 0) {}

void TraceFile::write(const std::string& line) {
    MutexLock lock(mutex_);
    appendToFile(file_, line, kNeverRotated);
}

RunTrace::RunTrace(TraceFile* file) {
    if (file == nullptr || !file->open()) return;
    file_ = file;
    // make_unique value-initializes the array, so every step starts at 0, which write prints as
    // -1.
    at_ = std::make_unique<Moments>();
}

std::int64_t RunTrace::microsNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(SystemClock::instance().now().time_since_epoch())
        .count();
}

void RunTrace::write(long long id, std::optional<std::int64_t> dueMs) const {
    if (at_ == nullptr) return;
    // Example: with dueMs 1000 the origin is 1000000 µs. A step marked at 1000250 prints 250, and
    // a step never marked prints -1.
    const std::int64_t origin = dueMs ? *dueMs * 1000 : (*at_)[static_cast<std::size_t>(TraceStep::Handler)];
    std::string line = std::to_string(id) + " " + std::to_string(origin);
    for (const std::int64_t at : *at_) line += " " + std::to_string(at == 0 ? -1 : at - origin);
    file_->write(line + "\n");
}

}  // namespace orvalo
