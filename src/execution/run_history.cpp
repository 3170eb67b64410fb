#include "execution/run_history.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "execution/sqlite_library.h"
#include "platform/atomic_file.h"
#include "platform/process_identity.h"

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
    void bind(int i, const std::string& v) { sql_.bind_text(statement_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
    void bindBlob(int i, const std::string& v) { sql_.bind_blob(statement_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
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
        return value ? std::string(reinterpret_cast<const char*>(value), static_cast<std::size_t>(sql_.column_bytes(statement_, column)))
                     : std::string();
    }
    std::string blob(int column) const {
        const void* bytes = sql_.column_blob(statement_, column);
        return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(sql_.column_bytes(statement_, column)))
                     : std::string();
    }

private:
    const SqliteLibrary& sql_;
    sqlite3_stmt* statement_ = nullptr;
};

RunRecord recordOf(const Statement& s) {
    RunRecord r;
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
        e.note = s.text(17);
        r.end = e;
    }
    return r;
}

// The library, shared by every history of the process and unloaded with the last.
std::shared_ptr<SqliteLibrary> sqliteLibrary() {
    static std::mutex mutex;
    static std::weak_ptr<SqliteLibrary> loaded;
    std::lock_guard lock(mutex);
    std::shared_ptr<SqliteLibrary> library = loaded.lock();
    if (!library) {
        library = std::make_shared<SqliteLibrary>();
        loaded = library;
    }
    return library;
}

}  // namespace

RunTrigger runTriggerOf(std::string_view name) {
    if (name == "file") return RunTrigger::File;
    if (name == "web") return RunTrigger::Web;
    if (name == "test") return RunTrigger::Test;
    return RunTrigger::Time;
}

const char* runTriggerName(RunTrigger trigger) {
    switch (trigger) {
        case RunTrigger::Time: return "time";
        case RunTrigger::File: return "file";
        case RunTrigger::Web: return "web";
        case RunTrigger::Test: return "test";
    }
    return "time";
}

std::string runResultText(const RunRecord& run) {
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

bool runSucceeded(const RunRecord& run) { return run.end && !run.end->killed && run.end->exitCode == 0; }

std::int64_t RunHistory::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

RunHistory::RunHistory(std::filesystem::path file, Role role)
    : file_(std::move(file)),
      role_(role),
      writer_(role != Role::Reader),
      recorder_(thisProcessIdentity()),
      failures_("The run history " + file_.string() + " cannot be written", "The run history is written again") {
    // A writer makes the database now and closes what an ended recorder left open.
    if (role_ == Role::Writer) {
        std::lock_guard lock(mutex_);
        open();
    }
}

RunHistory::~RunHistory() { close(); }

bool RunHistory::open() {
    lastUse_ = std::chrono::steady_clock::now();
    if (db_ != nullptr) return true;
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
    char* error = nullptr;
    // WAL: readers never wait for the writer; NORMAL sync: a crash may lose the last
    // records, never the database.
    if (sql_->exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, &error) != SQLITE_OK) {
        failed(error ? error : "cannot set up");
        sql_->free(error);
        close();
        return false;
    }
    if (!setUp_ && !setUpSchema()) {
        close();
        return false;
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
    std::lock_guard lock(mutex_);
    if (db_ == nullptr || std::chrono::steady_clock::now() - lastUse_ < idle) return false;
    close();
    return true;
}

bool RunHistory::loaded() {
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

void RunHistory::failed(const std::string& what) { failures_.failed(what); }

void RunHistory::markLostRuns() {
    // Runs left open by a recorder that is gone ended without a result: marked
    // before every read, so a reader says so as soon as it is known.
    std::vector<std::pair<long long, std::string>> open;
    {
        Statement s(*sql_, db_, "SELECT run, recorder FROM runs WHERE end_ms IS NULL AND lost = 0");
        while (s.ok() && s.step() == SQLITE_ROW) open.emplace_back(s.integer(0), s.text(1));
    }
    for (const auto& [run, recorder] : open) {
        if (recorder == recorder_ || processIdentityAlive(recorder)) continue;
        // Its recorder may have written the end just before it went.
        Statement s(*sql_, db_, "UPDATE runs SET lost = 1 WHERE run = ? AND end_ms IS NULL");
        s.bind(1, static_cast<std::int64_t>(run));
        s.step();
    }
}

namespace {

constexpr const char* kEndColumns =
    "end_ms = :end, exit_code = :code, signal = :signal, killed = :killed, stopped = :stopped, replaced = :replaced, "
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
    s.bind(":note", end.note);
}

}  // namespace

long long RunHistory::begin(const RunStart& start) {
    std::lock_guard lock(mutex_);
    if (!writer_ || !open()) return 0;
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
    // A kept run is owed its end by its keeper, which outlives this program.
    s.bind(":recorder", start.keeper.empty() ? recorder_ : start.keeper);
    if (start.keeper.empty()) s.bindNull(":keeper");
    else s.bind(":keeper", start.keeper);
    if (!s.ok() || s.step() != SQLITE_DONE) {
        failed(sql_->errmsg(db_));
        return 0;
    }
    failures_.succeeded();
    if (sql_->changes(db_) > 0 || start.keeper.empty()) return sql_->last_insert_rowid(db_);
    Statement find(*sql_, db_, "SELECT run FROM runs WHERE keeper = ?");
    find.bind(1, start.keeper);
    return find.ok() && find.step() == SQLITE_ROW ? find.integer(0) : 0;
}

void RunHistory::finish(long long run, const RunEnd& end) {
    std::lock_guard lock(mutex_);
    if (!writer_ || run == 0 || !open()) return;
    Statement s(*sql_, db_, std::string("UPDATE runs SET ") + kEndColumns + " WHERE run = :run");
    bindEnd(s, end);
    s.bind(":run", static_cast<std::int64_t>(run));
    if (!s.ok() || s.step() != SQLITE_DONE) return failed(sql_->errmsg(db_));
    failures_.succeeded();
}

void RunHistory::finishKept(const std::string& keeper, const RunEnd& end) {
    std::lock_guard lock(mutex_);
    if (!writer_ || keeper.empty() || !open()) return;
    Statement s(*sql_, db_, std::string("UPDATE runs SET ") + kEndColumns + " WHERE keeper = :keeper");
    bindEnd(s, end);
    s.bind(":keeper", keeper);
    if (!s.ok() || s.step() != SQLITE_DONE) return failed(sql_->errmsg(db_));
    failures_.succeeded();
}

long long RunHistory::record(const RunStart& start, const RunEnd& end) {
    RunStart unkept = start;
    unkept.keeper.clear();
    const long long run = begin(unkept);
    finish(run, end);
    return run;
}

void RunHistory::addSkipped(long long run, long long count, std::int64_t lastMs) {
    std::lock_guard lock(mutex_);
    if (!writer_ || run == 0 || count <= 0 || !open()) return;
    Statement s(*sql_, db_, "UPDATE runs SET skipped = skipped + :count, end_ms = :end WHERE run = :run");
    s.bind(":count", static_cast<std::int64_t>(count));
    s.bind(":end", lastMs);
    s.bind(":run", static_cast<std::int64_t>(run));
    if (!s.ok() || s.step() != SQLITE_DONE) return failed(sql_->errmsg(db_));
    failures_.succeeded();
}

std::vector<RunRecord> RunHistory::runs(const HistoryQuery& q) {
    std::lock_guard lock(mutex_);
    std::vector<RunRecord> result;
    if (!open()) return result;
    markLostRuns();
    std::string sql = std::string("SELECT ") + kColumns + " FROM runs WHERE 1";
    if (q.event) sql += " AND event = :event";
    if (q.sinceMs) sql += " AND start_ms >= :since";
    if (q.failedOnly) sql += " AND (lost = 1 OR killed = 1 OR (end_ms IS NOT NULL AND (exit_code IS NULL OR exit_code <> 0)))";
    sql += " ORDER BY run DESC LIMIT :limit";
    Statement s(*sql_, db_, sql);
    if (!s.ok()) return result;
    if (q.event) s.bind(":event", static_cast<std::int64_t>(*q.event));
    if (q.sinceMs) s.bind(":since", *q.sinceMs);
    s.bind(":limit", static_cast<std::int64_t>(q.limit));
    while (s.step() == SQLITE_ROW) result.push_back(recordOf(s));
    return result;
}

std::optional<RunRecord> RunHistory::run(long long number) {
    std::lock_guard lock(mutex_);
    if (!open()) return std::nullopt;
    markLostRuns();
    Statement s(*sql_, db_, std::string("SELECT ") + kColumns + " FROM runs WHERE run = ?");
    s.bind(1, static_cast<std::int64_t>(number));
    if (!s.ok() || s.step() != SQLITE_ROW) return std::nullopt;
    return recordOf(s);
}

std::optional<std::string> RunHistory::output(long long number) {
    std::lock_guard lock(mutex_);
    if (!open()) return std::nullopt;
    Statement s(*sql_, db_, "SELECT output FROM runs WHERE run = ?");
    s.bind(1, static_cast<std::int64_t>(number));
    if (!s.ok() || s.step() != SQLITE_ROW) return std::nullopt;
    return s.blob(0);
}

std::map<long long, RunRecord> RunHistory::lastRuns() {
    std::lock_guard lock(mutex_);
    std::map<long long, RunRecord> result;
    if (!open()) return result;
    markLostRuns();
    Statement s(*sql_, db_, std::string("SELECT ") + kColumns + " FROM runs WHERE run IN (SELECT MAX(run) FROM runs GROUP BY event)");
    while (s.ok() && s.step() == SQLITE_ROW) {
        RunRecord r = recordOf(s);
        result.emplace(r.start.event, std::move(r));
    }
    return result;
}

std::uint64_t RunHistory::version() {
    std::lock_guard lock(mutex_);
    if (!open()) return 0;
    Statement s(*sql_, db_, "PRAGMA data_version");
    const std::uint64_t others = s.ok() && s.step() == SQLITE_ROW ? static_cast<std::uint64_t>(s.integer(0)) : 0;
    // Both counters start again with each connection; the number of connections
    // opened keeps a reopened one from repeating an earlier value.
    return (opened_ << 48) ^ (others << 24) ^ static_cast<std::uint64_t>(sql_->total_changes64(db_));
}

void RunHistory::prune(const HistoryLimits& limits, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    if (!writer_ || !open()) return;
    Statement old(*sql_, db_, "DELETE FROM runs WHERE start_ms < ?");
    old.bind(1, nowMs - limits.daysKept * 86'400'000);
    old.step();
    Statement many(*sql_, db_,
                   "DELETE FROM runs WHERE run IN (SELECT run FROM (SELECT run, ROW_NUMBER() OVER (PARTITION BY event "
                   "ORDER BY run DESC) AS n FROM runs) WHERE n > ?)");
    many.bind(1, static_cast<std::int64_t>(limits.runsPerEvent));
    many.step();
}

}  // namespace orvalo
