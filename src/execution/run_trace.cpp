#include "execution/run_trace.h"

#include <string>

namespace orvalo {

TraceFile::TraceFile(const std::filesystem::path& file) {
    MutexLock lock(mutex_);
    file_.open(file, std::ios::app);
    opened_ = file_.is_open();
}

void TraceFile::write(const std::string& line) {
    MutexLock lock(mutex_);
    file_ << line << std::flush;
}

std::int64_t RunTrace::microsNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(SystemClock::instance().now().time_since_epoch())
        .count();
}

void RunTrace::write(long long id, std::optional<std::int64_t> dueMs) const {
    if (file_ == nullptr) return;
    const std::int64_t origin = dueMs ? *dueMs * 1000 : at_[static_cast<std::size_t>(TraceStep::Handler)];
    std::string line = std::to_string(id) + " " + std::to_string(origin);
    for (const std::int64_t at : at_) line += " " + std::to_string(at == 0 ? -1 : at - origin);
    file_->write(line + "\n");
}

}  // namespace orvalo
