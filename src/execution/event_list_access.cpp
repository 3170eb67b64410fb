#include "execution/event_list_access.h"

#include <map>
#include <thread>
#include <utility>

#include "base/text.h"
#include "eventlist/event_column.h"
#include "eventlist/parsed_event.h"
#include "eventlist/stored_event.h"
#include "execution/io_worker.h"
#include "platform/task_queue.h"

namespace orvalo {

namespace {

// The reason names the file.
FailureStreak saveStreak() { return {"The event list cannot be saved; runs go on", "The event list is saved again"}; }

}  // namespace

SharedEventList::SharedEventList(CsvDataSet& table, const Clock& clock)
    : table_(table),
      clock_(clock),
      saveFailures_(saveStreak()),
      readFailures_("The event list cannot be read; runs go on with the list read before",
                    "The event list is read again") {
    if (table_.active()) knownFile_ = fileIdentity(table_.openedPath());
}

void SharedEventList::saveThrough(IoWorker& worker) {
    worker_ = &worker;
    worker.setListSave([this] { return saveChanges(); });
}

void SharedEventList::open() {
    table_.open();
    knownFile_ = fileIdentity(table_.openedPath());
}

void SharedEventList::pass(const Pass& pass, const Then& then) {
    std::uint64_t change = 0;
    std::exception_ptr error;
    {
        MutexLock lock(mutex_);
        try {
            pass(table_);
        } catch (...) {
            error = std::current_exception();
        }
        if (table_.changed()) change = ++lastChange_;
    }
    if (change != 0) {
        if (worker_ != nullptr) untold_ = true;
        else saveUpTo(change);
    }
    if (then) then(error);
    else if (error) std::rethrow_exception(error);
}

std::chrono::steady_clock::duration SharedEventList::saveChanges() {
    std::uint64_t change = 0;
    {
        MutexLock lock(mutex_);
        if (!table_.active() || !table_.changed()) return {};
        change = lastChange_;
    }
    saveUpTo(change);
    MutexLock saving(saveMutex_);
    return restAfter(lastWriteBytes_);
}

bool SharedEventList::settled(const FileIdentity& file) const {
    // Either way from now: a clock set back makes every older file look new.
    const auto age =
        clock_.now() -
        WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(file.modifiedNs)));
    return age >= kSettleTime || age <= -kSettleTime;
}

bool SharedEventList::followFile(bool carryRunFields, bool waitToSettle) {
    const std::optional<FileIdentity> onDisk = fileIdentity(table_.openedPath());
    if (!knownFile_) {
        knownFile_ = onDisk;  // opened by its owner: the file as it is now is the one read
        return true;
    }
    if (onDisk == knownFile_) return true;
    if (!onDisk) {
        readFailures_.failed(table_.openedPath().string() + ": the file is gone");
        return false;
    }
    if (waitToSettle && (onDisk == refusedFile_ || !settled(*onDisk))) return false;
    std::map<std::string, std::pair<std::string, std::string>> runFields;
    if (carryRunFields)
        for (table_.first(); !table_.eof(); table_.next())
            runFields[columnText(table_, EventColumn::Id)] = {columnText(table_, EventColumn::LastRun),
                                                              columnText(table_, EventColumn::State)};
    const int position = table_.recNo();
    try {
        table_.reload(true);  // keeps the rows read before when it fails
    } catch (const std::exception& e) {
        refusedFile_ = onDisk;
        const std::string path = table_.openedPath().string();
        const std::string reason = e.what();
        lastReadFailure_ = reason.find(path) == std::string::npos ? path + ": " + reason : reason;
        readFailures_.failed(lastReadFailure_);
        // Once for each file refused: it is not read again until it changes.
        if (report_)
            report_("The event list was replaced by a file that cannot be taken, the list read before stays: " +
                    lastReadFailure_);
        return false;
    }
    refusedFile_.reset();
    readFailures_.succeeded();
    // What was read is at least as new as what was seen before reading: a change
    // meanwhile is seen as a change next time.
    knownFile_ = onDisk;
    for (table_.first(); !table_.eof(); table_.next()) {
        const auto ours = runFields.find(columnText(table_, EventColumn::Id));
        if (ours == runFields.end()) continue;
        table_.edit();
        setColumnText(table_, EventColumn::LastRun, ours->second.first);
        setColumnText(table_, EventColumn::State, ours->second.second);
        table_.post();
    }
    table_.moveTo(position);
    table_.refreshKeepingPosition();
    return true;
}

bool SharedEventList::takeFileNow(const Pass& then, std::string& failure, const std::filesystem::path& handed) {
    MutexLock saving(saveMutex_);
    MutexLock lock(mutex_);
    if (!table_.active()) {
        failure = "the list is not open";
        return false;
    }
    // Under both locks: no save of the old list can land after it.
    if (!handed.empty() && fileIdentity(handed)) {
        std::error_code ec;
        std::filesystem::rename(handed, table_.openedPath(), ec);
        if (ec) {
            failure = handed.string() + " cannot take the list's place: " + ec.message();
            return false;
        }
    }
    // Its writer says it is whole: no wait for it to settle.
    if (!followFile(true, false)) {
        failure = lastReadFailure_.empty() ? table_.openedPath().string() + ": the file is gone" : lastReadFailure_;
        return false;
    }
    then(table_);
    return true;
}

std::chrono::steady_clock::duration SharedEventList::restAfter(std::size_t bytes) {
    const auto rest = std::chrono::microseconds(static_cast<std::int64_t>(bytes) * 1'000'000 /
                                                static_cast<std::int64_t>(kRestBytesPerSecond));
    return std::min<std::chrono::steady_clock::duration>(rest, kMaxRest);
}

void SharedEventList::saveUpTo(std::uint64_t change) {
    MutexLock saving(saveMutex_);
    if (savedChange_ >= change) return;  // a write since then carried this change too
    CsvDataSet::SavedText saved;
    std::uint64_t upTo = 0;
    try {
        {
            MutexLock lock(mutex_);
            // Never over a file being written or one that could not be read.
            if (!followFile(true)) return;
            upTo = lastChange_;
            saved = table_.takeChangedText();
        }
        // Written outside the table's lock: runs go on with their passes meanwhile.
        CsvDataSet::writeSavedText(saved, FileFlush::BeforeRename);
    } catch (const std::exception& e) {
        MutexLock lock(mutex_);
        if (table_.active()) table_.markChanged();  // the next save tries again
        saveFailures_.failed(e.what());
        return;
    }
    savedChange_ = upTo;
    lastWriteBytes_ = saved.text.size();
    ++writes_;
    saveFailures_.succeeded();
    MutexLock lock(mutex_);
    knownFile_ = fileIdentity(table_.openedPath());
}

void SharedEventList::afterFirstPass() {
    {
        MutexLock lock(mutex_);
        // A change that could not be saved yet stays: the file is taken in with it.
        followFile(table_.changed());
    }
    tellWorker();
}

void SharedEventList::tellWorker() {
    if (worker_ != nullptr && untold_.exchange(false)) worker_->listChanged();
}

void SharedEventList::saveWaiting() {
    std::uint64_t change = 0;
    {
        MutexLock lock(mutex_);
        if (!table_.active() || !table_.changed()) return;
        change = lastChange_;
    }
    if (worker_ != nullptr) worker_->listChanged();
    else saveUpTo(change);
}

void SharedEventList::close() {
    MutexLock saving(saveMutex_);
    MutexLock lock(mutex_);
    if (!table_.active()) return;
    try {
        if (table_.changed()) {
            // A file someone is writing gets its moment to settle; one that stays
            // unreadable keeps what its writer put there.
            const auto giveUp = std::chrono::steady_clock::now() + kSettleTime + std::chrono::milliseconds(500);
            while (!followFile(true)) {
                const std::optional<FileIdentity> onDisk = fileIdentity(table_.openedPath());
                if (std::chrono::steady_clock::now() >= giveUp || !onDisk || onDisk == refusedFile_) {
                    table_.discardChanges();
                    saveFailures_.failed("the file was replaced by one that cannot be read, so it is kept as it is");
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        table_.close();
    } catch (const std::exception& e) {
        // A full disk at the close: what could not be written is reported, and the
        // program ends as it should.
        saveFailures_.failed(e.what());
        table_.discardChanges();
        table_.close();
    }
}

PerPassEventList::PerPassEventList(std::filesystem::path file, Mutex& lock, std::function<void()> reloadShownList)
    : file_(std::move(file)), mutex_(lock), reloadShownList_(std::move(reloadShownList)), saveFailures_(saveStreak()) {}

void PerPassEventList::passThrough(IoWorker& worker, TaskQueue& owner) {
    worker_ = &worker;
    owner_ = &owner;
}

void PerPassEventList::passHere(const Pass& pass) {
    MutexLock lock(mutex_);
    CsvDataSet table;
    configureEventListTable(table, file_.string(), true);
    table.open();
    pass(table);
    try {
        table.close();  // writes the pass's changes
        saveFailures_.succeeded();
    } catch (const std::exception& e) {
        saveFailures_.failed(e.what());
    }
}

void PerPassEventList::pass(const Pass& pass, const Then& then) {
    if (worker_ == nullptr) {
        std::exception_ptr error;
        try {
            passHere(pass);
        } catch (...) {
            error = std::current_exception();
        }
        if (then) then(error);
        else if (error) std::rethrow_exception(error);
        return;
    }
    worker_->post([this, pass, then] {
        std::exception_ptr error;
        try {
            passHere(pass);
        } catch (...) {
            error = std::current_exception();
        }
        if (then) owner_->post([then, error] { then(error); });
    });
}

void PerPassEventList::afterFirstPass() { reloadShownList(); }

void PerPassEventList::afterFinalPass() { reloadShownList(); }

void PerPassEventList::reloadShownList() {
    if (!reloadShownList_) return;
    // The shown list is the owner's, read by its thread under the same lock.
    MutexLock lock(mutex_);
    reloadShownList_();
}

namespace {

RunInputs inputsOf(const ParsedEvent& event) {
    RunInputs r;
    r.name = event.name;
    r.commandLine = event.commandLine;
    r.startMode = event.startMode;
    r.logs = event.log.value() == 1;
    r.email = event.email.value();
    r.enabled = event.enabled;
    return r;
}

// The rest, once FILE has proven a number.
void readKindAndWeb(const ParsedEvent& event, RunInputs& r) {
    r.web = event.kind == EventKind::Web;
    if (event.kind == EventKind::File) r.fileName = event.fileName;
    // A kill time or page flag that is no number runs the command with neither a
    // kill time nor a page check.
    if (event.killAfterMinutes.valid() && event.webExist.valid()) {
        r.killMinutes = event.killAfterMinutes.value();
        r.url = event.webUrl;
        r.runWhenFound = event.webExist.value() == 1;
        r.searchText = event.webText;
    }
    r.options = event.run;
    r.optionsError = event.runOptionsError;
}

}  // namespace

void readAndMarkRunning(CsvDataSet& table, long long id, bool service, const std::string& lastRun,
                        FirstPassRead& read) {
    const CsvField idField = columnField(table, EventColumn::Id);
    for (table.first(); !table.eof(); table.next()) {
        if (idField.asInteger() != id) continue;
        const ParsedEvent event = readParsedEvent(table);
        RunInputs r = inputsOf(event);  // a LOG or EMAIL that is no number ends the run here
        if (service)
            read.lines.push_back("Active event " + std::to_string(id) + " (" + r.commandLine + " " + r.startMode + ")");
        event.kindNumber.value();  // a FILE that is no number ends the run here
        readKindAndWeb(event, r);
        table.edit();
        setColumnText(table, EventColumn::LastRun, lastRun);
        setColumnText(table, EventColumn::State, kStateRunning);
        table.post();
        read.marked = true;
        read.inputs = std::move(r);  // the last record with the ID wins
        read.found = true;
    }
}

FirstPassRead readRow(CsvDataSet& table, long long id) {
    FirstPassRead read;
    const CsvField idField = columnField(table, EventColumn::Id);
    for (table.first(); !table.eof(); table.next()) {
        if (idField.asInteger() != id) continue;
        try {
            const ParsedEvent event = readParsedEvent(table);
            RunInputs r = inputsOf(event);
            event.kindNumber.value();
            readKindAndWeb(event, r);
            read.inputs = std::move(r);
            read.found = true;
        } catch (const Error&) {
            read.found = false;  // a row that no longer reads is no row to run
        }
    }
    return read;
}

void markWaiting(CsvDataSet& table, long long id) {
    const CsvField idField = columnField(table, EventColumn::Id);
    for (table.first(); !table.eof(); table.next()) {
        if (parseInteger(idField.asString()) != id) continue;
        table.edit();
        setColumnText(table, EventColumn::State, kStateWaiting);
        table.post();
    }
}

}  // namespace orvalo
