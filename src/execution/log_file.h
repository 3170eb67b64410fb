// A program's log file: one line per call, "<short date>:<long time>:<text>" CR LF,
// appended to applog.txt (manager) or slog.txt (service). Thread-safe: calls from
// any thread are written one whole line at a time, in the order they take the lock.
// writeLog raises IoError when the file cannot be opened or written; runs use
// tryWriteLog, which never raises and reports a streak of failures to the system
// log once. The file is never opened through a symbolic link. Bounded: once it
// passes kRotateBytes it is renamed to <name>.old (replacing the one before) and a
// new file begins.
#pragma once

#include <cstdint>
#include <filesystem>
#include "base/mutex.h"
#include <string>
#include <string_view>
#include <vector>

#include "execution/failure_streak.h"
#include "platform/clock.h"
#include "platform/local_time.h"

namespace orvalo {

class LogFile {
public:
    static constexpr const char* kManagerLog = "applog.txt";
    static constexpr const char* kServiceLog = "slog.txt";
    static constexpr std::uint64_t kRotateBytes = 10 * 1024 * 1024;

    explicit LogFile(std::filesystem::path path, const Clock& clock = SystemClock::instance(),
                     const LocalTimeFormat& format = LocalTimeFormat::user());

    void writeLog(std::string_view text);
    // writeLog without raising; false when the line was not written.
    bool tryWriteLog(std::string_view text) noexcept;
    // tryWriteLog for several lines at once, all stamped with the moment of the call
    // and written by one append: a burst of lines opens the file once, not per line.
    bool tryWriteLogs(const std::vector<std::string_view>& texts) noexcept;
    const std::filesystem::path& path() const { return path_; }
    void setRotateBytes(std::uint64_t bytes) { rotateBytes_ = bytes; }  // for tests
    // Each line goes to the standard output too, "<text>" LF with the same stamp (a
    // service in the foreground: what a container's log collector reads).
    void copyToStandardOutput(bool copy) { copyToOutput_ = copy; }

private:
    // 0 or the errno of the failed write.
    int append(const std::string_view* texts, std::size_t count);
    bool tryAppend(const std::string_view* texts, std::size_t count) noexcept;

    std::filesystem::path path_;
    const Clock& clock_;
    const LocalTimeFormat& format_;
    Mutex mutex_;
    FailureStreak failures_;
    std::uint64_t rotateBytes_ = kRotateBytes;
    bool copyToOutput_ = false;
};

// Lines gathered for one LogFile::tryWriteLogs: a list's load logs three to five
// lines per event, which one by one cost an open, a write and a close each. The
// lines go out when they pass kFlushBytes and when the batch goes (an error that
// ends a load too), so none is lost and their order holds. They are kept packed in
// one buffer: thousands of small strings freed at once would leave holes between
// what the load keeps. Without a log, lines are dropped. Not thread-safe.
class LogBatch {
public:
    static constexpr std::size_t kFlushBytes = 64 * 1024;

    explicit LogBatch(LogFile* log) : log_(log) {}
    ~LogBatch() { flush(); }
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;

    // Whether lines go anywhere: without a log, callers need not build them.
    bool on() const { return log_ != nullptr; }
    void add(std::string text);
    void flush() noexcept;

private:
    LogFile* log_;
    std::string packed_;  // each text as its length (4 bytes), then its bytes
};

}  // namespace orvalo
