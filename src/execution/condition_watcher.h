// Decides when file and web events run. The watch table holds one row per file or
// web event; every 10-second tick one pass walks it, starts runs and moves the rows'
// counters (a tick is the unit of every counter). Between ticks, a change that
// inotify reports in a watched file's folder checks that file's row at once: it
// may fire, but counts nothing down. A file name may be a shell pattern
// ("/srv/in/*.csv"): the row fires once for each matching file (or version of
// it), the oldest first, and its run is told which; a check fires for every file
// it owes, as far as its cycles allow and its event's overlap rule (busy) lets
// more than one run go. Owned by the main thread; the service's loader fills the
// table under lock() while ticks may already come.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include "base/mutex.h"
#include <string>
#include <vector>

#include "platform/clock.h"
#include "execution/run_history.h"
#include "platform/folder_watch.h"
#include "platform/main_loop.h"

namespace orvalo {

// A moment as local milliseconds since 0001-01-01, for the rows' reference times.
using LocalMoment = std::int64_t;

struct WatchRow {
    long long id = 0;
    std::string filename;      // empty (after trimming blanks): a web row
    bool onChange = false;     // false: run while the file exists; true: run when its time or size changes
    LocalMoment datetime = 0;  // the file's modification time as last seen (two-second steps)
    std::uint64_t size = 0;    // the file's size as last seen
    int enable = 0;            // 1: active
    int stillWatched = 1;      // 1: still watched; 0: finished
    int loop = 0;              // 0: stop after the first run
    int loopNum = 0;           // runs left: 1 last, above 1 counts down, 0 or less no limit
    int waitNum = 0;           // ticks left in the pause after a run
    int waitNumMax = 0;        // pause length in ticks, less one
    int email = 0;
    int log = 0;
    int wCheck = 0;     // web: checking period in ticks, less one
    int wCheckCnt = 0;  // web: ticks left until the next check
    std::string wUrl;
    int wExist = 0;
    std::string wStr;
    // A pattern row run on changes: the files already run for at `datetime`.
    std::vector<std::string> seen;
    // A pattern row run while files exist: the files run for, with their moment
    // then; each runs once, and again once it changes or comes back.
    std::map<std::string, LocalMoment> ranFor;
    // What the row was made from (its file or page and its counters' settings): a
    // list loaded anew keeps the state of a row whose definition it did not change.
    std::uint64_t definition = 0;

    bool isWebRow() const;
};

class ConditionWatcher {
public:
    // file: the file a file event's run is for (its pattern's match), else empty.
    using StartRun = std::function<void(long long id, RunTrigger trigger, const std::string& file)>;
    // Whether the event's runs hold its row: a run of it goes and its overlap rule
    // lets no second one go beside it. The row is then passed over, counters and
    // all, and checked when the run ends (runEnded).
    using Busy = std::function<bool(long long id)>;
    static constexpr std::chrono::milliseconds kTick{10'000};
    // A pattern whose folder holds more matching files than this is said once
    // (through the notice): it is still read whole at every check.
    static constexpr std::size_t kLargeFolder = 10'000;

    explicit ConditionWatcher(StartRun startRun, const Clock& clock = SystemClock::instance(), Busy busy = {});
    ~ConditionWatcher();

    std::vector<WatchRow>& rows() REQUIRES(mutex_) { return rows_; }
    Mutex& lock() RETURN_CAPABILITY(mutex_) { return mutex_; }

    // Where lines for the log go (a pattern's folder grown large); none by default.
    void setNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

    // One pass over the table.
    void checkConditions();
    // The changes inotify reported since: the rows of the files they touch are
    // checked now.
    void checkChangedFiles();
    // The event's run no longer keeps its row busy: a check its file's change was
    // owed meanwhile runs now.
    void runEnded(long long id);
    // How many such checks ran, and how many folders are watched.
    unsigned long changeChecks() const { return changeChecks_; }
    std::size_t watchedFolders() const { return folderWatch_.watched(); }
    // Ticks on the loop every tick (10 s) until stop().
    void start(MainLoop& loop, std::chrono::milliseconds tick = kTick);
    void stop();

    // A file's modification time as the table keeps it (two-second steps), or
    // nullopt when there is no such file.
    static std::optional<LocalMoment> modifiedMoment(const std::string& path);
    LocalMoment now() const;
    // A pattern row run on changes starts from the files there now: only later
    // changes run it.
    static void startFromPresentFiles(WatchRow& row);

private:
    void checkFileRow(WatchRow& row) REQUIRES(mutex_);
    // Starts the row's run if its file's condition holds (a pattern's, one for each
    // file it owes), and moves its counters as a firing tick does; false when it
    // does not hold.
    bool fireIfHolds(WatchRow& row) REQUIRES(mutex_);
    // One run for the row, and its counters as they were at the check (loop,
    // waitNum, waitNumMax) move on.
    void fire(WatchRow& row, const std::string& file, std::optional<LocalMoment> modified, int loop, int waitNum,
              int waitNumMax) REQUIRES(mutex_);
    // Watches the folders of the file rows still watched.
    void watchFolders() REQUIRES(mutex_);
    // Checks the rows whose files changed; a row still busy is owed the check until
    // its run says it is over (runEnded).
    void checkRowsOf(const std::set<long long>& ids) REQUIRES(mutex_);
    void checkWebRow(WatchRow& row) REQUIRES(mutex_);
    void noteFolderSize(const WatchRow& row, std::size_t matched) REQUIRES(mutex_);

    StartRun startRun_;
    const Clock& clock_;
    Busy busy_;
    Mutex mutex_;
    std::vector<WatchRow> rows_ GUARDED_BY(mutex_);
    MainLoop* loop_ = nullptr;
    MainLoop::TimerId timer_ = 0;
    FolderWatch folderWatch_;
    unsigned long changeChecks_ = 0;
    std::set<long long> owedChecks_ GUARDED_BY(mutex_);    // rows changed while their run went on
    std::set<long long> largeFolders_ GUARDED_BY(mutex_);  // rows whose large folder was said
    std::function<void(const std::string&)> notice_;
};

}  // namespace orvalo
