#include "execution/run_history.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include "base/mutex.h"

#include "base/text.h"
#include "execution/fair_prune.h"
#include "execution/sqlite_library.h"
#include "platform/atomic_file.h"
#include "platform/event_log.h"
#include "platform/file_status.h"
#include "platform/local_time.h"
#include "platform/process_identity.h"
#include "schedule/schedule_stamp.h"

namespace orvalo {

namespace {

// A writer waits this long for another writer at most; a run never waits longer.
constexpr int kBusyMs = 250;
// A keeper waits longer: nothing waits for it, and it is the last to know the result.
constexpr int kKeeperBusyMs = 10'000;

const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS runs (
  run INTEGER PRIMARY KEY AUTOINCREMENT,
  event INTEGER NOT NULL,
  name TEXT NOT NULL,
  trigger TEXT NOT NULL,
  due_ms INTEGER,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER,
  exit_code INTEGER,
  signal INTEGER,
  killed INTEGER NOT NULL DEFAULT 0,
  stopped INTEGER NOT NULL DEFAULT 0,
  command TEXT NOT NULL,
  output BLOB,
  output_truncated INTEGER NOT NULL DEFAULT 0,
  recorder TEXT NOT NULL DEFAULT '',
  lost INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS runs_by_event ON runs(event, run);
CREATE INDEX IF NOT EXISTS runs_by_start ON runs(start_ms);
)";

// Columns added since the first schema, with their definitions: a database made
// before gets them when it is first opened.
const char* const kAddedColumns[][2] = {
    {"keeper", "TEXT"},
    {"replaced", "INTEGER NOT NULL DEFAULT 0"},
    {"skipped", "INTEGER NOT NULL DEFAULT 0"},
    {"note", "TEXT NOT NULL DEFAULT ''"},
};

// One row per keeper: the program and the keeper may both record a run.
const char* const kKeeperIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS runs_by_keeper ON runs(keeper) WHERE keeper IS NOT NULL;";

const char* const kColumns =
    "run, event, name, trigger, due_ms, start_ms, end_ms, exit_code, signal, killed, stopped, command, "
    "output_truncated, lost, keeper, replaced, skipped, note";

// One prepared statement, finalized with the object.
class Statement {
public:
    Statement(const SqliteLibrary& sql, sqlite3* db, const std::string& text) : sql_(sql) {
        if (sql_.prepare_v2(db, text.c_str(), -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
    }
    ~Statement() { sql_.finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return statement_ != nullptr; }
    void bind(int i, std::int64_t v) { sql_.bind_int64(statement_, i, v); }
    void bind(int i, const std::string& v) {
        sql_.bind_text(statement_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, const std::string& v) {
        sql_.bind_blob(statement_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    template <typename T>
    void bind(int i, const std::optional<T>& v) {
        if (v) bind(i, static_cast<std::int64_t>(*v));
        else sql_.bind_null(statement_, i);
    }
    void bind(const char* name, std::int64_t v) { bind(sql_.bind_parameter_index(statement_, name), v); }
    void bind(const char* name, const std::string& v) { bind(sql_.bind_parameter_index(statement_, name), v); }
    template <typename T>
    void bind(const char* name, const std::optional<T>& v) {
        bind(sql_.bind_parameter_index(statement_, name), v);
    }
    void bindBlob(const char* name, const std::string& v) { bindBlob(sql_.bind_parameter_index(statement_, name), v); }
    void bindNull(const char* name) { sql_.bind_null(statement_, sql_.bind_parameter_index(statement_, name)); }
    int step() { return sql_.step(statement_); }

    std::int64_t integer(int column) const { return sql_.column_int64(statement_, column); }
    std::optional<std::int64_t> number(int column) const {
        if (sql_.column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
        return sql_.column_int64(statement_, column);
    }
    std::string text(int column) const {
        const auto* value = sql_.column_text(statement_, column);
        return value ? std::string(reinterpret_cast<const char*>(value),
                                   static_cast<std::size_t>(sql_.column_bytes(statement_, column)))
                     : std::string();
    }
    std::string blob(int column) const {
        const void* bytes = sql_.column_blob(statement_, column);
        return bytes ? std::string(static_cast<const char*>(bytes),
                                   static_cast<std::size_t>(sql_.column_bytes(statement_, column)))
                     : std::string();
    }

private:
    const SqliteLibrary& sql_;
    sqlite3_stmt* statement_ = nullptr;
};

HistoryRun recordOf(const Statement& s) {
    HistoryRun r;
    r.run = s.integer(0);
    r.start.event = s.integer(1);
    r.start.name = s.text(2);
    r.start.trigger = runTriggerOf(s.text(3));
    r.start.dueMs = s.number(4);
    r.start.startMs = s.integer(5);
    r.start.command = s.text(11);
    r.lost = s.integer(13) != 0;
    r.start.keeper = s.text(14);
    if (const auto end = s.number(6)) {
        RunEnd e;
        e.endMs = *end;
        if (const auto code = s.number(7)) e.exitCode = static_cast<int>(*code);
        if (const auto signal = s.number(8)) e.signal = static_cast<int>(*signal);
        e.killed = s.integer(9) != 0;
        e.stopped = s.integer(10) != 0;
        e.outputTruncated = s.integer(12) != 0;
        e.replaced = s.integer(15) != 0;
        e.skipped = s.integer(16);
        e.note = oneLine(s.text(17));  // rows written before notes were kept on one line
        r.end = e;
    }
    return r;
}

// The library, shared by every history of the process and unloaded with the last.
std::shared_ptr<SqliteLibrary> sqliteLibrary() {
    static Mutex mutex;
    static std::weak_ptr<SqliteLibrary> loaded;
    MutexLock lock(mutex);
    std::shared_ptr<SqliteLibrary> library = loaded.lock();
    if (!library) {
        library = std::make_shared<SqliteLibrary>();
        loaded = library;
    }
    return library;
}

// Now, for the name of a file moved aside.
std::string fileStamp() {
    const LocalDateTime now = toLocalDateTime(SystemClock::instance().now());
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", now.year, now.month, now.day, now.hour, now.minute,
                  now.second);
    return stamp;
}

}  // namespace

RunTrigger runTriggerOf(std::string_view name) {
    if (name == "file") return RunTrigger::File;
    if (name == "web") return RunTrigger::Web;
    if (name == "test") return RunTrigger::Test;
    if (name == "catch-up") return RunTrigger::CatchUp;
    if (name == "boot") return RunTrigger::Boot;
    return RunTrigger::Time;
}

const char* runTriggerName(RunTrigger trigger) {
    switch (trigger) {
        case RunTrigger::Time: return "time";
        case RunTrigger::File: return "file";
        case RunTrigger::Web: return "web";
        case RunTrigger::Test: return "test";
        case RunTrigger::CatchUp: return "catch-up";
        case RunTrigger::Boot: return "boot";
    }
    return "time";
}

std::string runResultText(const HistoryRun& run) {
    if (!run.end) return run.lost ? "ended without a result" : "running";
    if (run.end->skipped > 0)
        return "skipped" + (run.end->skipped > 1 ? " " + std::to_string(run.end->skipped) + " times" : std::string()) +
               (run.end->note.empty() ? std::string() : ": " + run.end->note);
    if (run.end->killed) return "killed at kill time";
    if (run.end->stopped) return "stopped";
    if (run.end->replaced) return "replaced by a new run";
    if (run.end->signal) return "signal " + std::to_string(*run.end->signal);
    if (run.end->exitCode) return "exit " + std::to_string(*run.end->exitCode);
    if (!run.end->note.empty()) return "did not start: " + run.end->note;
    return "ended";
}

bool runSucceeded(const HistoryRun& run) { return run.end && !run.end->killed && run.end->exitCode == 0; }

std::int64_t RunHistory::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SystemClock::instance().now().time_since_epoch())
        .count();
}

namespace {

// SQLite's no-follow open refuses a link anywhere on the path, also one the folder
// is reached through (a root-owned /srv/orvalo to /data/orvalo, which the strict
// modes accept): the folder is resolved first, the file's own name never is.
std::filesystem::path withResolvedFolder(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::canonical(std::filesystem::absolute(file).parent_path(), ec);
    return ec ? file : folder / file.filename();
}

}  // namespace

RunHistory::RunHistory(std::filesystem::path file, Role role, std::function<void(const std::string&)> damageReport)
    : file_(withResolvedFolder(file)),
      role_(role),
      writer_(role != Role::Reader),
      recorder_(thisProcessIdentity()),
      failures_("The run history " + file_.string() + " cannot be written", "The run history is written again"),
      damageReport_(std::move(damageReport)) {
    if (damageReport_) failures_.alsoTo(damageReport_);
    // A writer makes the database now and closes what an ended recorder left open.
    if (role_ == Role::Writer) {
        MutexLock lock(mutex_);
        open();
    }
}

RunHistory::~RunHistory() { close(); }

std::optional<std::string> RunHistory::fileChanged() const {
    const std::optional<FileIdentity> now = fileIdentity(file_, false);
    if (!now) {
        // Only a file that is not there counts, not one that cannot be looked at now.
        std::error_code ec;
        const bool gone = std::filesystem::symlink_status(file_, ec).type() == std::filesystem::file_type::not_found;
        return gone ? std::optional<std::string>("removed") : std::nullopt;
    }
    if (now->device != openedDevice_ || now->inode != openedInode_) return "replaced by another file";
    return std::nullopt;
}

bool RunHistory::open() {
    lastUse_ = std::chrono::steady_clock::now();
    // The file opened is compared with the one at the path: writing on into a file
    // removed or replaced meanwhile would record runs nowhere.
    if (db_ != nullptr) {
        if (const std::optional<std::string> change = fileChanged()) {
            if (role_ != Role::Writer) {
                close();
                setUp_ = false;
            } else if (!startAnew(*change)) {
                return false;
            }
        }
    }
    if (damage_) {
        // Statements are done with here: the connection may go. A writer moves the
        // file aside; a reader looks again, since a writer may have done so.
        if (role_ == Role::Writer) {
            if (!setAside(*damage_)) return false;
        } else {
            close();
            damage_.reset();
        }
    }
    if (db_ != nullptr) return true;
    if (openOnce()) return true;
    if (role_ != Role::Writer || !damage_ || !setAside(*damage_)) return false;
    return openOnce();
}

bool RunHistory::openOnce() {
    if (!writer_ && !std::filesystem::exists(file_)) return false;  // nothing recorded yet
    try {
        sql_ = sqliteLibrary();
    } catch (const std::exception& e) {
        failed(e.what());
        return false;
    }
    // Made by us, private (SQLite gives its journal files the same mode), and never
    // through a link planted at its name.
    if (writer_) createPrivateFileIfMissing(file_);
    const int flags = writer_ ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW
                              : SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW;
    if (sql_->open_v2(file_.c_str(), &db_, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        failed(db_ ? sql_->errmsg(db_) : "cannot open");
        close();
        return false;
    }
    sql_->busy_timeout(db_, role_ == Role::Keeper ? kKeeperBusyMs : kBusyMs);
    // A closing connection never removes the write-ahead log by its name: after the
    // database was replaced or removed, that name may be the new history's log.
    int persist = 1;
    sql_->file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    char* error = nullptr;
    // Incremental vacuum (it takes effect in a new database): pruned pages can be
    // given back. WAL: readers never wait for the writer, and its file is cut back
    // after each checkpoint; NORMAL sync: a crash may lose the last records, never
    // the database.
    const char* setUp = writer_ ? "PRAGMA auto_vacuum=INCREMENTAL; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                                  "PRAGMA journal_size_limit=4194304;"
                                : "PRAGMA journal_mode=WAL;";
    if (sql_->exec(db_, setUp, nullptr, nullptr, &error) != SQLITE_OK) {
        failed(error ? error : "cannot set up");
        sql_->free(error);
        close();
        return false;
    }
    if (!setUp_ && !setUpSchema()) {
        close();
        return false;
    }
    if (const std::optional<FileIdentity> identity = fileIdentity(file_, false)) {
        openedDevice_ = identity->device;
        openedInode_ = identity->inode;
    }
    ++opened_;
    if (role_ == Role::Writer && !setUp_) markLostRuns();
    setUp_ = true;
    return true;
}

bool RunHistory::setUpSchema() {
    char* error = nullptr;
    if (writer_ && sql_->exec(db_, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
        failed(error ? error : "cannot set up");
        sql_->free(error);
        return false;
    }
    // Columns of later versions; a reader adds them too, so it can read what it asks for.
    std::vector<std::string> have;
    {
        Statement s(*sql_, db_, "PRAGMA table_info(runs)");
        while (s.ok() && s.step() == SQLITE_ROW) have.push_back(s.text(1));
    }
    if (have.empty()) return writer_;  // a reader before anything was recorded
    for (const auto& [name, definition] : kAddedColumns) {
        if (std::find(have.begin(), have.end(), name) != have.end()) continue;
        const std::string add = std::string("ALTER TABLE runs ADD COLUMN ") + name + " " + definition;
        if (sql_->exec(db_, add.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            failed(error ? error : "cannot add the column " + std::string(name));
            sql_->free(error);
            return false;
        }
    }
    if (sql_->exec(db_, kKeeperIndex, nullptr, nullptr, &error) != SQLITE_OK) {
        failed(error ? error : "cannot set up");
        sql_->free(error);
        return false;
    }
    return true;
}

void RunHistory::close() {
    if (sql_ && db_ != nullptr) sql_->close(db_);
    db_ = nullptr;
    sql_.reset();
}

bool RunHistory::releaseIfIdle(std::chrono::steady_clock::duration idle) {
    MutexLock lock(mutex_);
    if (db_ == nullptr || std::chrono::steady_clock::now() - lastUse_ < idle) return false;
    close();
    return true;
}

bool RunHistory::loaded() {
    MutexLock lock(mutex_);
    return db_ != nullptr;
}

void RunHistory::failed(const std::string& what) {
    ++failuresSeen_;
    if (damaged()) {
        damage_ = what;
        if (role_ == Role::Writer) return;  // said when it is moved aside, at the next open
    }
    failures_.failed(what);
}

bool RunHistory::damaged() {
    if (!sql_ || db_ == nullptr) return false;
    const int code = sql_->errcode(db_) & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

bool RunHistory::setAside(std::string reason) {
    close();
    damage_.reset();
    setUp_ = false;
    const std::filesystem::path aside = file_.string() + ".damaged-" + fileStamp();
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    if (ec) {
        failures_.failed(reason + "; it could not be moved aside: " + ec.message());
        return false;
    }
    // Its log goes with it, so the copy reads as it was; the shared-memory index is
    // made again from the log.
    std::filesystem::rename(file_.string() + "-wal", aside.string() + "-wal", ec);
    std::filesystem::remove(file_.string() + "-shm", ec);
    const std::string message = "The run history " + file_.string() + " is damaged (" + reason + "): it is kept as " +
                                aside.string() + ", and a new history starts";
    writeEventLogError(message);
    if (damageReport_) damageReport_(message);
    return true;
}

bool RunHistory::startAnew(const std::string& change) {
    close();
    setUp_ = false;
    std::string message = "The run history " + file_.string() + " was " + change;
    std::error_code ec;
    // The log and index at its name were the old database's.
    std::filesystem::remove(file_.string() + "-wal", ec);
    std::filesystem::remove(file_.string() + "-shm", ec);
    if (std::filesystem::exists(std::filesystem::symlink_status(file_, ec))) {
        // Whatever took its place is kept, not written into: it may be anything.
        const std::filesystem::path aside = file_.string() + ".replaced-" + fileStamp();
        std::filesystem::rename(file_, aside, ec);
        if (ec) {
            failures_.failed(message + "; it could not be moved aside: " + ec.message());
            return false;
        }
        message += ": it is kept as " + aside.string();
    }
    message += ", and a new history starts";
    writeEventLogError(message);
    if (damageReport_) damageReport_(message);
    return true;
}

std::optional<std::string> RunHistory::damage() {
    MutexLock lock(mutex_);
    return damage_;
}

std::vector<std::filesystem::path> RunHistory::damagedCopies(const std::filesystem::path& file) {
    std::vector<std::filesystem::path> copies;
    const std::string prefix = file.filename().string() + ".damaged-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && !name.ends_with("-wal") && !name.ends_with("-shm"))
            copies.push_back(entry.path());
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

std::uint64_t RunHistory::fileBytes() const {
    std::uint64_t total = 0;
    for (const std::string suffix : {"", "-wal"}) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file_.string() + suffix, ec);
        if (!ec) total += size;
    }
    return total;
}

void RunHistory::markLostRuns() {
    // Runs left open by a recorder that is gone ended without a result: marked
    // before every read, so a reader says so as soon as it is known. A run is lost
    // only when its keeper is gone too (pid and start time): a killed service's
    // commands run on under their keepers, which record their ends. A row that never
    // had a keeper never had its command started.
    struct Open {
        long long run;
        std::string recorder, keeper;
    };
    std::vector<Open> open;
    {
        Statement s(*sql_, db_, "SELECT run, recorder, keeper FROM runs WHERE end_ms IS NULL AND lost = 0");
        while (s.ok() && s.step() == SQLITE_ROW) open.push_back({s.integer(0), s.text(1), s.text(2)});
    }
    for (const Open& row : open) {
        if (row.recorder == recorder_ || processIdentityAlive(row.recorder)) continue;
        if (!row.keeper.empty() && processIdentityAlive(row.keeper)) continue;
        // Its recorder may have written the end just before it went.
        Statement s(
            *sql_, db_,
            row.keeper.empty()
                ? "UPDATE runs SET lost = 1, end_ms = start_ms, note = :note WHERE run = :run AND end_ms IS NULL"
                : "UPDATE runs SET lost = 1 WHERE run = :run AND end_ms IS NULL");
        s.bind(":run", static_cast<std::int64_t>(row.run));
        if (row.keeper.empty()) s.bind(":note", std::string(kEndedBeforeStart));
        s.step();
    }
}

namespace {

constexpr const char* kEndColumns =
    "lost = 0, end_ms = :end, exit_code = :code, signal = :signal, killed = :killed, stopped = :stopped, replaced = "
    ":replaced, "
    "output = :output, output_truncated = :cut, skipped = :skipped, note = :note";

void bindEnd(Statement& s, const RunEnd& end) {
    s.bind(":end", end.endMs);
    s.bind(":code", end.exitCode);
    s.bind(":signal", end.signal);
    s.bind(":killed", std::int64_t{end.killed});
    s.bind(":stopped", std::int64_t{end.stopped});
    s.bind(":replaced", std::int64_t{end.replaced});
    s.bindBlob(":output", end.output);
    s.bind(":cut", std::int64_t{end.outputTruncated});
    s.bind(":skipped", static_cast<std::int64_t>(end.skipped));
    // One line, so a table of runs keeps one row per run.
    s.bind(":note", oneLine(end.note));
}

}  // namespace

long long RunHistory::begin(const RunStart& start) {
    MutexLock lock(mutex_);
    // A run without a number takes one as a block's would be taken, so numbers never
    // repeat, whoever hands them out.
    RunStart numbered = start;
    const bool number = numbered.run == 0 && numbered.keeper.empty() && role_ == Role::Writer;
    if (number) numbered.run = reserveOnce(1);
    if (number && numbered.run == 0 && damage_) numbered.run = reserveOnce(1);
    const long long run = beginOnce(numbered);
    // A database found damaged by this run is moved aside: the run goes in the new one.
    return run == 0 && damage_ && role_ == Role::Writer ? beginOnce(numbered) : run;
}

long long RunHistory::beginOnce(const RunStart& start) {
    if (!writer_ || !open()) return 0;
    // A kept run is owed its end by its keeper, which outlives this program.
    const std::string recorder = start.keeper.empty() ? recorder_ : start.keeper;
    if (start.run != 0) {
        // A numbered run: its row is made with its number, or, when its keeper made it
        // first (this program was gone, or slow), left as the keeper made it.
        Statement s(*sql_, db_,
                    "INSERT INTO runs (run, event, name, trigger, due_ms, start_ms, command, recorder, keeper) "
                    "VALUES (:run, :event, :name, :trigger, :due, :start, :command, :recorder, :keeper) "
                    "ON CONFLICT(run) DO UPDATE SET start_ms = excluded.start_ms, recorder = excluded.recorder, "
                    "keeper = excluded.keeper WHERE runs.keeper IS NULL");
        s.bind(":run", static_cast<std::int64_t>(start.run));
        s.bind(":event", static_cast<std::int64_t>(start.event));
        s.bind(":name", start.name);
        s.bind(":trigger", std::string(runTriggerName(start.trigger)));
        s.bind(":due", start.dueMs);
        s.bind(":start", start.startMs);
        s.bind(":command", start.command);
        s.bind(":recorder", recorder);
        if (start.keeper.empty()) s.bindNull(":keeper");
        else s.bind(":keeper", start.keeper);
        if (!s.ok() || s.step() != SQLITE_DONE) {
            failed(sql_->errmsg(db_));
            return 0;
        }
        statementSucceeded();
        return start.run;
    }
    // The keeper may have recorded the run already (this program was slow, or went
    // before it could): the row is then left as it is.
    Statement s(*sql_, db_,
                "INSERT OR IGNORE INTO runs (event, name, trigger, due_ms, start_ms, command, recorder, keeper) "
                "VALUES (:event, :name, :trigger, :due, :start, :command, :recorder, :keeper)");
    s.bind(":event", static_cast<std::int64_t>(start.event));
    s.bind(":name", start.name);
    s.bind(":trigger", std::string(runTriggerName(start.trigger)));
    s.bind(":due", start.dueMs);
    s.bind(":start", start.startMs);
    s.bind(":command", start.command);
    s.bind(":recorder", recorder);
    if (start.keeper.empty()) s.bindNull(":keeper");
    else s.bind(":keeper", start.keeper);
    if (!s.ok() || s.step() != SQLITE_DONE) {
        failed(sql_->errmsg(db_));
        return 0;
    }
    statementSucceeded();
    if (sql_->changes(db_) > 0 || start.keeper.empty()) return sql_->last_insert_rowid(db_);
    Statement find(*sql_, db_, "SELECT run FROM runs WHERE keeper = ?");
    find.bind(1, start.keeper);
    return find.ok() && find.step() == SQLITE_ROW ? find.integer(0) : 0;
}

bool RunHistory::exec(const char* sql) {
    char* error = nullptr;
    if (sql_->exec(db_, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
    failed(error ? error : sql_->errmsg(db_));
    sql_->free(error);
    return false;
}

long long RunHistory::reserve(long long count) {
    MutexLock lock(mutex_);
    const long long first = reserveOnce(count);
    return first == 0 && damage_ && role_ == Role::Writer ? reserveOnce(count) : first;
}

long long RunHistory::reserveOnce(long long count) {
    if (!writer_ || count <= 0 || !open()) return 0;
    // Under the database's write lock: a block is reserved by one writer at a time,
    // and the number kept beside the database only ever grows.
    if (!exec("BEGIN IMMEDIATE")) return 0;
    long long highest = reservedUpTo_;
    std::optional<long long> sequence;
    {
        Statement s(*sql_, db_, "SELECT seq FROM sqlite_sequence WHERE name = 'runs'");
        if (s.ok() && s.step() == SQLITE_ROW) sequence = s.integer(0);
    }
    {
        Statement s(*sql_, db_, "SELECT MAX(run) FROM runs");
        if (s.ok() && s.step() == SQLITE_ROW) highest = std::max<long long>(highest, s.integer(0));
    }
    const std::filesystem::path nextFile = file_.string() + ".next";
    std::string kept;
    try {
        if (readWholeFile(nextFile, kept, 64, false))
            highest = std::max<long long>(highest, parseInteger(trimWhitespace(kept)).value_or(1) - 1);
    } catch (const std::exception&) {
        // A file that cannot be read counts for nothing; the database still does.
    }
    highest = std::max(highest, sequence.value_or(0));
    const long long first = highest + 1, last = highest + count;
    Statement update(*sql_, db_,
                     sequence ? "UPDATE sqlite_sequence SET seq = ? WHERE name = 'runs'"
                              : "INSERT INTO sqlite_sequence (name, seq) VALUES ('runs', ?)");
    update.bind(1, static_cast<std::int64_t>(last));
    if (!update.ok() || update.step() != SQLITE_DONE) {
        failed(sql_->errmsg(db_));
        return unkeptReservation(first, last);
    }
    try {
        writeFileAtomically(nextFile, std::to_string(last + 1) + "\n");
    } catch (const std::exception& e) {
        failures_.failed(std::string("the next run number cannot be kept: ") + e.what());
    }
    if (!exec("COMMIT")) return unkeptReservation(first, last);
    reservedUpTo_ = last;
    return first;
}

long long RunHistory::unkeptReservation(long long first, long long last) {
    // A reservation that cannot be written (a full disk) still numbers the runs:
    // from what was read, and never twice here, since this object keeps the highest.
    exec("ROLLBACK");
    if (damage_) return 0;
    reservedUpTo_ = last;
    return first;
}

void RunHistory::write(const std::vector<HistoryWrite>& writes) {
    if (writes.empty()) return;
    MutexLock lock(mutex_);
    if (!writer_) return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!open() || !exec("BEGIN IMMEDIATE")) return keepUnwritten(writes);
        const std::uint64_t failuresBefore = failuresSeen_;
        const std::int64_t changesBefore = sql_->total_changes64(db_);
        // Within the batch a statement that went through says nothing: only a commit does.
        inBatch_ = true;
        // What a full disk kept from being written first, in the same transaction.
        for (const auto& [run, end] : owedEnds_) finishLocked(run, end);
        for (const HistoryWrite& w : writes) {
            switch (w.kind) {
                case HistoryWrite::Kind::Begin: beginOnce(w.start); break;
                case HistoryWrite::Kind::Finish: finishLocked(w.run, w.end); break;
                case HistoryWrite::Kind::Record: {
                    RunStart unkept = w.start;
                    unkept.keeper.clear();
                    finishLocked(beginOnce(unkept), w.end);
                    break;
                }
                case HistoryWrite::Kind::AddSkipped: addSkippedLocked(w.run, w.count, w.lastMs); break;
                case HistoryWrite::Kind::Forget: forgetLocked(w.run); break;
            }
            if (damage_) break;
        }
        inBatch_ = false;
        const bool changed = sql_->total_changes64(db_) > changesBefore;
        if (!damage_ && failuresSeen_ == failuresBefore && exec("COMMIT")) return owedWritten(changed);
        exec("ROLLBACK");
        // A damaged database is moved aside at the next open: the batch goes into the new one.
        if (!damage_ || role_ != Role::Writer) return keepUnwritten(writes);
    }
}

void RunHistory::keepUnwritten(const std::vector<HistoryWrite>& writes) {
    for (const HistoryWrite& w : writes) {
        switch (w.kind) {
            case HistoryWrite::Kind::Begin:
            case HistoryWrite::Kind::Record:
                // Its row is not made: counted, and said once rows are written again.
                if (unrecorded_.count++ == 0) unrecorded_.firstMs = w.start.startMs;
                unrecorded_.firstMs = std::min(unrecorded_.firstMs, w.start.startMs);
                unrecorded_.lastMs = std::max(unrecorded_.lastMs, w.start.startMs);
                if (w.kind == HistoryWrite::Kind::Begin && w.start.run != 0) unrecordedRuns_.insert(w.start.run);
                break;
            case HistoryWrite::Kind::Finish: {
                // A row made before is closed later; its output is not kept meanwhile.
                if (unrecordedRuns_.erase(w.run) != 0 || w.run == 0) break;
                if (owedEnds_.size() >= kMostOwedEnds) {
                    ++unrecorded_.count;
                    break;
                }
                RunEnd end = w.end;
                end.outputTruncated = end.outputTruncated || !end.output.empty();
                end.output.clear();
                owedEnds_[w.run] = std::move(end);
                break;
            }
            case HistoryWrite::Kind::AddSkipped:
            case HistoryWrite::Kind::Forget: break;
        }
    }
}

void RunHistory::statementSucceeded() {
    if (!inBatch_) failures_.succeeded();
}

void RunHistory::owedWritten(bool changed) {
    owedEnds_.clear();
    // A batch that wrote no row (ends of rows never made) does not show that space
    // is back: the streak and the count go on.
    if (!changed) return;
    failures_.succeeded();
    if (unrecorded_.count == 0) return;
    const std::string message = std::to_string(unrecorded_.count) + (unrecorded_.count == 1 ? " run" : " runs") +
                                " between " + unixMomentText(unrecorded_.firstMs) + " and " +
                                unixMomentText(unrecorded_.lastMs) + " " + (unrecorded_.count == 1 ? "was" : "were") +
                                " not recorded in the run history " + file_.string();
    unrecorded_ = {};
    writeEventLogError(message);
    if (damageReport_) damageReport_(message);
}

void RunHistory::finish(long long run, const RunEnd& end) {
    MutexLock lock(mutex_);
    finishLocked(run, end);
}

void RunHistory::finishLocked(long long run, const RunEnd& end) {
    if (!writer_ || run == 0 || !open()) return;
    Statement s(*sql_, db_, std::string("UPDATE runs SET ") + kEndColumns + " WHERE run = :run");
    bindEnd(s, end);
    s.bind(":run", static_cast<std::int64_t>(run));
    if (!s.ok() || s.step() != SQLITE_DONE) return failed(sql_->errmsg(db_));
    statementSucceeded();
    if (++writes_ % 128 == 0) keepWithinSize(maxBytes_);
}

void RunHistory::finishKept(const std::string& keeper, const RunEnd& end) {
    MutexLock lock(mutex_);
    if (!writer_ || keeper.empty() || !open()) return;
    Statement s(*sql_, db_, std::string("UPDATE runs SET ") + kEndColumns + " WHERE keeper = :keeper");
    bindEnd(s, end);
    s.bind(":keeper", keeper);
    if (!s.ok() || s.step() != SQLITE_DONE) return failed(sql_->errmsg(db_));
    statementSucceeded();
}

void RunHistory::forget(long long run) {
    MutexLock lock(mutex_);
    forgetLocked(run);
}

void RunHistory::forgetLocked(long long run) {
    if (!writer_ || run == 0 || !open()) return;
    Statement s(*sql_, db_, "DELETE FROM runs WHERE run = ? AND keeper IS NULL AND end_ms IS NULL");
    s.bind(1, static_cast<std::int64_t>(run));
    if (!s.ok() || s.step() != SQLITE_DONE) return failed(sql_->errmsg(db_));
    statementSucceeded();
}

long long RunHistory::record(const RunStart& start, const RunEnd& end) {
    RunStart unkept = start;
    unkept.keeper.clear();
    const long long run = begin(unkept);
    finish(run, end);
    return run;
}

void RunHistory::addSkipped(long long run, long long count, std::int64_t lastMs) {
    MutexLock lock(mutex_);
    addSkippedLocked(run, count, lastMs);
}

void RunHistory::addSkippedLocked(long long run, long long count, std::int64_t lastMs) {
    if (!writer_ || run == 0 || count <= 0 || !open()) return;
    Statement s(*sql_, db_, "UPDATE runs SET skipped = skipped + :count, end_ms = :end WHERE run = :run");
    s.bind(":count", static_cast<std::int64_t>(count));
    s.bind(":end", lastMs);
    s.bind(":run", static_cast<std::int64_t>(run));
    if (!s.ok() || s.step() != SQLITE_DONE) return failed(sql_->errmsg(db_));
    statementSucceeded();
}

std::vector<HistoryRun> RunHistory::runs(const HistoryQuery& q) {
    MutexLock lock(mutex_);
    std::vector<HistoryRun> result;
    if (!open()) return result;
    markLostRuns();
    std::string sql = std::string("SELECT ") + kColumns + " FROM runs WHERE 1";
    if (q.event) sql += " AND event = :event";
    if (q.sinceMs) sql += " AND start_ms >= :since";
    if (q.failedOnly)
        sql +=
            " AND ((lost = 1 AND end_ms IS NULL) OR killed = 1 OR "
            "(end_ms IS NOT NULL AND (exit_code IS NULL OR exit_code <> 0)))";
    // Numbers are reserved in blocks by each program that runs events: the start
    // orders the runs.
    sql += " ORDER BY start_ms DESC, run DESC LIMIT :limit";
    Statement s(*sql_, db_, sql);
    if (!s.ok()) return result;
    if (q.event) s.bind(":event", static_cast<std::int64_t>(*q.event));
    if (q.sinceMs) s.bind(":since", *q.sinceMs);
    s.bind(":limit", static_cast<std::int64_t>(q.limit));
    int step = SQLITE_ROW;
    while ((step = s.step()) == SQLITE_ROW) result.push_back(recordOf(s));
    if (step != SQLITE_DONE) failed(sql_->errmsg(db_));
    return result;
}

std::optional<HistoryRun> RunHistory::run(long long number) {
    MutexLock lock(mutex_);
    if (!open()) return std::nullopt;
    markLostRuns();
    Statement s(*sql_, db_, std::string("SELECT ") + kColumns + " FROM runs WHERE run = ?");
    s.bind(1, static_cast<std::int64_t>(number));
    if (!s.ok() || s.step() != SQLITE_ROW) return std::nullopt;
    return recordOf(s);
}

std::optional<std::string> RunHistory::output(long long number) {
    MutexLock lock(mutex_);
    if (!open()) return std::nullopt;
    Statement s(*sql_, db_, "SELECT output FROM runs WHERE run = ?");
    s.bind(1, static_cast<std::int64_t>(number));
    if (!s.ok() || s.step() != SQLITE_ROW) return std::nullopt;
    return s.blob(0);
}

std::map<long long, HistoryRun> RunHistory::lastRuns() {
    MutexLock lock(mutex_);
    std::map<long long, HistoryRun> result;
    if (!open()) return result;
    markLostRuns();
    Statement s(
        *sql_, db_,
        std::string("SELECT ") + kColumns +
            " FROM runs WHERE run IN (SELECT run FROM (SELECT run, ROW_NUMBER() OVER (PARTITION BY event ORDER BY "
            "start_ms DESC, run DESC) AS n FROM runs) WHERE n = 1)");
    while (s.ok() && s.step() == SQLITE_ROW) {
        HistoryRun r = recordOf(s);
        result.emplace(r.start.event, std::move(r));
    }
    return result;
}

std::map<long long, std::int64_t> RunHistory::lastScheduledMoments() {
    MutexLock lock(mutex_);
    std::map<long long, std::int64_t> result;
    if (!open()) return result;
    Statement s(*sql_, db_, "SELECT event, MAX(start_ms) FROM runs WHERE trigger <> 'test' GROUP BY event");
    while (s.ok() && s.step() == SQLITE_ROW) result.emplace(s.integer(0), s.integer(1));
    return result;
}

std::map<long long, EventRunFigures> RunHistory::eventFigures() {
    MutexLock lock(mutex_);
    std::map<long long, EventRunFigures> result;
    if (!open()) return result;
    markLostRuns();
    // A run that started: no refused triggers, and a command, an exit or a signal.
    static const char* const kOk = "(end_ms IS NOT NULL AND skipped = 0 AND killed = 0 AND exit_code = 0)";
    static const char* const kNotStarted =
        "(end_ms IS NOT NULL AND skipped = 0 AND exit_code IS NULL AND signal IS NULL AND killed = 0 AND stopped = 0 "
        "AND replaced = 0)";
    Statement s(*sql_, db_,
                std::string("SELECT event, SUM(") + kOk + "), SUM(" + kNotStarted +
                    "), SUM(skipped), SUM(end_ms IS NULL AND lost = 0), SUM(skipped = 0 AND ((end_ms IS NOT NULL AND "
                    "NOT " +
                    kOk + " AND NOT " + kNotStarted +
                    ") OR lost = 1)), MAX(CASE WHEN skipped = 0 THEN start_ms END), "
                    "MAX(CASE WHEN " +
                    kOk + " THEN end_ms END) FROM runs GROUP BY event");
    while (s.ok() && s.step() == SQLITE_ROW) {
        EventRunFigures& f = result[s.integer(0)];
        f.succeeded = s.integer(1);
        f.notStarted = s.integer(2);
        f.skipped = s.integer(3);
        f.going = s.integer(4);
        f.failed = s.integer(5);
        f.lastStartMs = s.number(6);
        f.lastSuccessMs = s.number(7);
    }
    Statement last(*sql_, db_,
                   std::string("SELECT event, end_ms - start_ms, exit_code, signal FROM runs WHERE run IN (SELECT run "
                               "FROM (SELECT run, ROW_NUMBER() OVER (PARTITION BY event ORDER BY end_ms DESC, run "
                               "DESC) AS n FROM runs WHERE end_ms IS NOT NULL AND skipped = 0 AND NOT ") +
                       kNotStarted + ") WHERE n = 1)");
    while (last.ok() && last.step() == SQLITE_ROW) {
        EventRunFigures& f = result[last.integer(0)];
        f.lastDurationMs = last.integer(1);
        if (const auto code = last.number(2)) f.lastExitStatus = static_cast<int>(*code);
        else if (const auto signal = last.number(3)) f.lastExitStatus = 128 + static_cast<int>(*signal);
    }
    return result;
}

std::uint64_t RunHistory::writeFailures() {
    MutexLock lock(mutex_);
    return failuresSeen_;
}

std::uint64_t RunHistory::version() {
    MutexLock lock(mutex_);
    if (!open()) return 0;
    Statement s(*sql_, db_, "PRAGMA data_version");
    const std::uint64_t others = s.ok() && s.step() == SQLITE_ROW ? static_cast<std::uint64_t>(s.integer(0)) : 0;
    // Both counters start again with each connection; the number of connections
    // opened keeps a reopened one from repeating an earlier value.
    return (opened_ << 48) ^ (others << 24) ^ static_cast<std::uint64_t>(sql_->total_changes64(db_));
}

void RunHistory::prune(const HistoryLimits& limits, std::int64_t nowMs) {
    MutexLock lock(mutex_);
    if (!writer_ || !open()) return;
    Statement old(*sql_, db_, "DELETE FROM runs WHERE start_ms < ?");
    old.bind(1, nowMs - limits.daysKept * 86'400'000);
    old.step();
    Statement many(*sql_, db_,
                   "DELETE FROM runs WHERE run IN (SELECT run FROM (SELECT run, ROW_NUMBER() OVER (PARTITION BY event "
                   "ORDER BY start_ms DESC, run DESC) AS n FROM runs) WHERE n > ?)");
    many.bind(1, static_cast<std::int64_t>(limits.runsPerEvent));
    many.step();
    maxBytes_ = limits.maxMegabytes << 20;
    keepWithinSize(maxBytes_);
    giveBackFreePages();
}

std::int64_t RunHistory::pragma(const char* name) {
    Statement s(*sql_, db_, std::string("PRAGMA ") + name);
    return s.ok() && s.step() == SQLITE_ROW ? s.integer(0) : 0;
}

void RunHistory::keepWithinSize(std::int64_t maxBytes) {
    writes_ = 0;
    bool dropped = false;
    for (int round = 0; round < 8; ++round) {
        const std::int64_t used = (pragma("page_count") - pragma("freelist_count")) * pragma("page_size");
        if (used <= maxBytes) break;
        std::vector<SizedRun> runs;
        std::int64_t bytes = 0;
        {
            Statement sizes(*sql_, db_,
                            "SELECT event, run, 64 + COALESCE(length(output), 0) + length(command) + length(name) + "
                            "length(note) FROM runs ORDER BY event, start_ms DESC, run DESC");
            while (sizes.ok() && sizes.step() == SQLITE_ROW) {
                runs.push_back({sizes.integer(0), sizes.integer(1), sizes.integer(2)});
                bytes += runs.back().bytes;
            }
        }
        if (runs.size() <= 1) break;
        // A share of the runs' bytes that brings them to nine tenths of the limit,
        // since pages are not all full; another round when that was not enough.
        const double keep = 0.9 * static_cast<double>(maxBytes) / static_cast<double>(used);
        const std::vector<long long> drop =
            runsBeyondFairShare(runs, static_cast<std::int64_t>(static_cast<double>(bytes) * keep));
        if (drop.empty()) break;
        // One statement: the runs go together or not at all.
        std::string list = "[";
        for (const long long run : drop) (list += std::to_string(run)) += ',';
        list.back() = ']';
        Statement gone(*sql_, db_, "DELETE FROM runs WHERE run IN (SELECT value FROM json_each(?))");
        gone.bind(1, list);
        if (!gone.ok() || gone.step() != SQLITE_DONE) break;
        dropped = true;
    }
    if (dropped) giveBackFreePages();
}

void RunHistory::giveBackFreePages() {
    if (pragma("freelist_count") == 0) return;
    // A database made before incremental vacuum is rebuilt once to have it.
    const char* vacuum =
        pragma("auto_vacuum") == 2 ? "PRAGMA incremental_vacuum;" : "PRAGMA auto_vacuum=INCREMENTAL; VACUUM;";
    if (sql_->exec(db_, vacuum, nullptr, nullptr, nullptr) != SQLITE_OK) return;
    sql_->exec(db_, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
}

}  // namespace orvalo
