/*
 * Writes stamped lines to the log file under one lock, and gathers lines in one packed buffer so
 * they can be written together. append builds every line with one stamp before it takes the lock,
 * copies the lines to standard output when asked, then hands them to appendToFile with the
 * rotation size. writeLog turns a failed write into IoError, while the try variants report it to
 * the failure streak. LogBatch stores each text after a 4-byte length and sends them as one
 * tryWriteLogs call.
 */
#include "execution/log_file.h"

#include <cstring>

#include "base/error.h"
#include "platform/append_file.h"

namespace orvalo {

LogFile::LogFile(std::filesystem::path path, const Clock& clock, const LocalTimeFormat& format)
    : path_(std::move(path)),
      clock_(clock),
      format_(format),
      failures_("The log file " + path_.string() + " cannot be written",
                "The log file " + path_.string() + " is written again") {}

int LogFile::append(const std::string_view* texts, std::size_t count) {
    // One reading of the clock for both halves, so a line written at midnight
    // cannot pair one day's date with the next day's time.
    const LocalDateTime now = toLocalDateTime(clock_.now());
    std::string stamp = format_.shortDate(now);
    stamp += ':';
    stamp += format_.longTime(now);
    stamp += ':';
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) {
        lines += stamp;
        lines += texts[i];
        lines += "\r\n";
    }

    // The lines are built before the lock, so only the writing holds it, and the copy and the file
    // get lines in the same order.
    MutexLock lock(mutex_);
    if (copyToOutput_) {
        std::string copy;
        for (std::size_t i = 0; i < count; ++i) ((copy += stamp) += texts[i]) += '\n';
        writeToStandardOutput(copy);
    }
    return appendToFile(path_, lines, rotateBytes_);
}

void LogFile::writeLog(std::string_view text) {
    // append returns an errno, and strerror turns it into the message text.
    if (const int error = append(&text, 1); error != 0)
        throw IoError("I/O error writing \"" + path_.string() + "\": " + std::strerror(error));
}

bool LogFile::tryAppend(const std::string_view* texts, std::size_t count) noexcept {
    try {
        if (const int error = append(texts, count); error != 0) {
            failures_.failed(std::strerror(error));
            return false;
        }
        failures_.succeeded();
        return true;
    } catch (const std::exception& e) {  // out of memory while building the line
        failures_.failed(e.what());
        return false;
    }
}

bool LogFile::tryWriteLog(std::string_view text) noexcept { return tryAppend(&text, 1); }

bool LogFile::tryWriteLogs(const std::vector<std::string_view>& texts) noexcept {
    return tryAppend(texts.data(), texts.size());
}

void LogBatch::add(std::string text) {
    if (!log_) return;
    // Once the buffer is reserved at kFlushBytes plus 4096 bytes, small lines fill it up to the
    // flush point without it growing again.
    if (packed_.capacity() < kFlushBytes) packed_.reserve(kFlushBytes + 4096);
    const auto length = static_cast<std::uint32_t>(text.size());
    packed_.append(reinterpret_cast<const char*>(&length), sizeof length);
    packed_ += text;
    if (packed_.size() >= kFlushBytes) flush();
}

void LogBatch::flush() noexcept {
    if (packed_.empty()) return;
    try {
        std::vector<std::string_view> texts;
        // The views point into packed_, so the buffer is cleared only after tryWriteLogs has
        // written them.
        for (std::size_t at = 0; at + sizeof(std::uint32_t) <= packed_.size();) {
            std::uint32_t length = 0;
            std::memcpy(&length, packed_.data() + at, sizeof length);
            at += sizeof length;
            texts.emplace_back(packed_.data() + at, length);
            at += length;
        }
        log_->tryWriteLogs(texts);
    } catch (const std::exception&) {  // out of memory: the lines are lost, as one would be
    }
    // Cleared on success and on failure alike: lines that failed are dropped, not tried again.
    packed_.clear();
}

}  // namespace orvalo
