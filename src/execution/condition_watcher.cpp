#include "execution/condition_watcher.h"

#include "base/text.h"
#include <algorithm>
#include <set>
#include <tuple>

#include "platform/file_pattern.h"
#include "platform/file_status.h"
#include "schedule/schedule_stamp.h"

namespace orvalo {

namespace {

LocalMoment momentOf(const LocalDateTime& t) {
    const ScheduleStamp stamp = toStamp(t);
    return static_cast<LocalMoment>(stamp.date) * kMillisecondsPerDay + stamp.time;
}

// In the table's two-second steps.
LocalMoment fileMoment(LocalDateTime modified) {
    modified.second -= modified.second % 2;
    modified.millisecond = 0;
    return momentOf(modified);
}

struct RowFile {
    std::filesystem::path folder;
    std::string name;  // or pattern
};

RowFile rowFile(const WatchRow& row) {
    const std::filesystem::path path(row.filename);
    return {path.parent_path(), path.filename().string()};
}

bool isPatternRow(const WatchRow& row) { return holdsWildcard(rowFile(row).name); }

using OwedFile = std::pair<LocalMoment, std::string>;  // its moment, its name

// The files a pattern row owes a run now, the oldest first: when it runs while files
// exist, each file not run for in its present version (the files gone are
// forgotten); when it runs on changes, each changed since its moment, or at its
// moment and not run for yet. matched: how many files match its pattern.
std::vector<OwedFile> owedFiles(WatchRow& row, std::size_t& matched) {
    const RowFile where = rowFile(row);
    std::vector<OwedFile> owed;
    std::set<std::string> present;
    matched = forEachMatchingFile(where.folder, where.name, [&](const MatchingFile& file) {
        const LocalMoment moment = fileMoment(file.modified);
        if (!row.onChange) {
            present.insert(file.name);
            const auto ran = row.ranFor.find(file.name);
            if (ran != row.ranFor.end() && ran->second == moment) return;
        }
        if (row.onChange &&
            (moment < row.datetime ||
             (moment == row.datetime && std::find(row.seen.begin(), row.seen.end(), file.name) != row.seen.end())))
            return;
        owed.emplace_back(moment, file.name);
    });
    if (!row.onChange) std::erase_if(row.ranFor, [&](const auto& ran) { return present.count(ran.first) == 0; });
    std::sort(owed.begin(), owed.end());
    return owed;
}

}  // namespace

bool WatchRow::isWebRow() const { return trimBlanks(filename).empty(); }

ConditionWatcher::ConditionWatcher(StartRun startRun, const Clock& clock, Busy busy)
    : startRun_(std::move(startRun)), clock_(clock), busy_(std::move(busy)) {}

ConditionWatcher::~ConditionWatcher() { stop(); }

std::optional<LocalMoment> ConditionWatcher::modifiedMoment(const std::string& path) {
    std::optional<LocalDateTime> modified = fileModified(path);
    if (!modified) return std::nullopt;
    // File times are kept in two-second steps, as the table has always compared them.
    return fileMoment(*modified);
}

void ConditionWatcher::startFromPresentFiles(WatchRow& row) {
    if (!row.onChange || !isPatternRow(row)) return;
    // In the files' two-second steps: a file made in the same step as the loading,
    // after it, is not taken for one that was there.
    row.datetime -= row.datetime % 2000;
    const RowFile where = rowFile(row);
    forEachMatchingFile(where.folder, where.name, [&](const MatchingFile& file) {
        const LocalMoment moment = fileMoment(file.modified);
        if (moment > row.datetime) row.seen.clear();
        if (moment >= row.datetime) {
            row.datetime = moment;
            row.seen.push_back(file.name);
        }
    });
}

LocalMoment ConditionWatcher::now() const { return momentOf(toLocalDateTime(clock_.now())); }

void ConditionWatcher::start(MainLoop& loop, std::chrono::milliseconds tick) {
    stop();
    loop_ = &loop;
    timer_ = loop.addTimer(tick, [this] { checkConditions(); });
    if (folderWatch_.fd() >= 0) loop.watchReadable(folderWatch_.fd(), [this] { checkChangedFiles(); });
    MutexLock lock(mutex_);
    watchFolders();
}

void ConditionWatcher::stop() {
    if (loop_ != nullptr) {
        loop_->cancelTimer(timer_);
        if (folderWatch_.fd() >= 0) loop_->unwatch(folderWatch_.fd());
    }
    loop_ = nullptr;
}

void ConditionWatcher::watchFolders() {
    std::set<std::filesystem::path> folders;
    for (const WatchRow& row : rows_)
        if (!row.isWebRow() && row.enable == 1 && row.stillWatched == 1) {
            const RowFile where = rowFile(row);
            if (where.folder.is_absolute()) folders.insert(where.folder);
        }
    folderWatch_.watch(folders);
}

void ConditionWatcher::checkChangedFiles() {
    MutexLock lock(mutex_);
    const std::vector<FolderWatch::Change> changes = folderWatch_.drain();
    if (changes.empty()) return;
    std::set<long long> touched;
    for (const WatchRow& row : rows_) {
        if (row.isWebRow()) continue;
        const RowFile where = rowFile(row);
        const bool pattern = holdsWildcard(where.name);
        if (std::any_of(changes.begin(), changes.end(), [&](const FolderWatch::Change& c) {
                return c.folder == where.folder &&
                       (pattern ? matchesPattern(c.name, where.name) : c.name == where.name);
            }))
            touched.insert(row.id);
    }
    checkRowsOf(touched);
}

void ConditionWatcher::checkRowsOf(const std::set<long long>& ids) {
    for (WatchRow& row : rows_) {
        if (ids.count(row.id) == 0 || row.isWebRow() || row.enable != 1 || row.stillWatched != 1) continue;
        if (row.waitNum != 0 && row.waitNumMax != 0) continue;  // in the pause after a run: its ticks decide
        if (busy_ && busy_(row.id)) {
            owedChecks_.insert(row.id);
            continue;
        }
        owedChecks_.erase(row.id);
        ++changeChecks_;
        fireIfHolds(row);
    }
}

void ConditionWatcher::runEnded(long long id) {
    MutexLock lock(mutex_);
    if (owedChecks_.count(id) != 0) checkRowsOf({id});
}

void ConditionWatcher::checkConditions() {
    MutexLock lock(mutex_);
    watchFolders();  // the table may have been loaded anew
    for (WatchRow& row : rows_) {
        // Checked again on the first tick after the run has ended.
        if (busy_ && row.enable == 1 && row.stillWatched == 1 && busy_(row.id)) continue;
        if (row.isWebRow()) checkWebRow(row);
        else checkFileRow(row);
    }
}

void ConditionWatcher::checkFileRow(WatchRow& row) {
    // The counters as read now rule this row's whole turn.
    const int waitNum = row.waitNum, waitNumMax = row.waitNumMax;
    if (row.enable != 1 || row.stillWatched != 1) return;
    if (waitNum == 0 || waitNumMax == 0) fireIfHolds(row);
    // The tick that fired does not count down the pause it starts.
    if (waitNumMax > 0 && waitNum > 0) row.waitNum = waitNum - 1;
}

bool ConditionWatcher::fireIfHolds(WatchRow& row) {
    const int loop = row.loop, waitNum = row.waitNum, waitNumMax = row.waitNumMax;
    if (isPatternRow(row)) {
        // Every file it owes runs now, as far as its cycles and its event's overlap
        // rule allow; the rest when the run going ends.
        std::size_t matched = 0;
        const std::vector<OwedFile> owed = owedFiles(row, matched);
        noteFolderSize(row, matched);
        const std::filesystem::path folder = rowFile(row).folder;
        bool fired = false;
        for (const auto& [moment, name] : owed) {
            if (row.stillWatched != 1 || (fired && busy_ && busy_(row.id))) break;
            if (!row.onChange) {
                row.ranFor[name] = moment;
            } else {
                if (moment != row.datetime) row.seen.clear();
                row.seen.push_back(name);
            }
            fire(row, (folder / name).string(), moment, loop, waitNum, waitNumMax);
            fired = true;
        }
        return fired;
    }
    std::optional<LocalMoment> modified = modifiedMoment(row.filename);
    bool sizeTest = false;
    bool holds = false;
    if (!row.onChange) {
        holds = modified.has_value();
    } else if (modified && *modified != row.datetime) {
        holds = true;
    } else {
        // A file that is absent or cannot be read never passes the size test;
        // its creation is seen by the date test.
        const std::optional<std::uint64_t> size = fileSize(row.filename);
        holds = sizeTest = size && *size != row.size;
    }
    if (!holds) return false;
    fire(row, {}, modified, loop, waitNum, waitNumMax);
    if (sizeTest) row.size = fileSize(row.filename).value_or(0);
    return true;
}

void ConditionWatcher::fire(WatchRow& row, const std::string& file, std::optional<LocalMoment> modified, int loop,
                            int waitNum, int waitNumMax) {
    const int loopNum = row.loopNum;
    startRun_(row.id, RunTrigger::File, file);
    if (waitNum == 0 && waitNumMax > 0) row.waitNum = waitNumMax;
    row.datetime = modified ? *modified : now();
    if (loopNum == 1 || loop == 0) row.stillWatched = 0;
    if (loopNum > 1) row.loopNum = loopNum - 1;
}

void ConditionWatcher::noteFolderSize(const WatchRow& row, std::size_t matched) {
    if (matched <= kLargeFolder) {
        largeFolders_.erase(row.id);
        return;
    }
    // Once while it stays large: every check of the row reads each of its files.
    if (!largeFolders_.insert(row.id).second || !notice_) return;
    const RowFile where = rowFile(row);
    notice_("The folder " + where.folder.string() + " of event " + std::to_string(row.id) + " holds " +
            std::to_string(matched) + " files matching " + where.name + "; each check of the event reads them all");
}

void ConditionWatcher::checkWebRow(WatchRow& row) {
    const int count = row.wCheckCnt, period = row.wCheck;
    if (row.enable != 1 || row.stillWatched != 1) return;
    if (count == 0 || period == 0) {
        startRun_(row.id, RunTrigger::Web, {});
        if (count == 0 && period > 0) row.wCheckCnt = period;
    }
    if (period > 0 && count > 0) row.wCheckCnt = count - 1;
}

}  // namespace orvalo
