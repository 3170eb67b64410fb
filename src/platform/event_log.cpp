/*
 * Sends log lines, under one lock, to standard error when copying is on, and then to a sink if one
 * is set or else to syslog under the daemon facility.
 */
#include "platform/event_log.h"

#include <cstdio>
#include "base/mutex.h"
#include <syslog.h>

namespace orvalo {

namespace {

Mutex& sinkMutex() {
    static Mutex mutex;
    return mutex;
}
std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> instance;
    return instance;
}
bool& copyToStandardError() {
    static bool copy = false;
    return copy;
}

void write(int priority, const std::string& text) {
    MutexLock lock(sinkMutex());
    if (copyToStandardError()) std::fprintf(stderr, "%s\n", text.c_str());
    // A sink replaces syslog but not the copy to standard error, and it is not given the priority.
    if (sink()) return sink()(text);
    static std::once_flag opened;
    // Syslog is opened once, only when a line first reaches it.
    std::call_once(opened, [] { ::openlog("Orvalo", LOG_PID, LOG_DAEMON); });
    ::syslog(priority, "%s", text.c_str());
}

}  // namespace

void writeEventLogError(const std::string& text) { write(LOG_ERR, text); }
void writeEventLogInfo(const std::string& text) { write(LOG_INFO, text); }

void copyEventLogToStandardError(bool copy) {
    MutexLock lock(sinkMutex());
    copyToStandardError() = copy;
}

void setEventLogSink(std::function<void(const std::string&)> newSink) {
    MutexLock lock(sinkMutex());
    sink() = std::move(newSink);
}

}  // namespace orvalo
