// Figures of the run history, printed as a table:
//  - recording: begin() and finish() of a run with 1 KiB of output, p50 and p99
//    (the run's worker does this after its command has started, so it never
//    delays the start);
//  - size: runs.db per 10,000 runs;
//  - reading: the newest 50 runs, and the newest run of every event, on a
//    database of 100,000 runs (as orvaloctl history --limit 50 and the grid do).
//  - bounds: an hour of an every-second event (3,600 runs) with short, 4 KiB and
//    64 KiB outputs: runs.db after the hour, after a prune that only deletes rows
//    (as pruning did before it gave pages back), and after the prune of today.
// Usage: history_figures [runs, default 100000]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "execution/run_history.h"

namespace {

using namespace orvalo;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double megabytes(const std::filesystem::path& folder) {
    std::uintmax_t size = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) size += entry.file_size();
    return static_cast<double>(size) / 1e6;
}

// The prune of before: its two deletes, and nothing given back.
void deleteOnly(const std::filesystem::path& file, const HistoryLimits& limits, std::int64_t nowMs) {
    sqlite3* db = nullptr;
    if (::sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::exit(1);
    const std::string old = "DELETE FROM runs WHERE start_ms < " + std::to_string(nowMs - limits.daysKept * 86'400'000);
    const std::string many =
        "DELETE FROM runs WHERE run IN (SELECT run FROM (SELECT run, ROW_NUMBER() OVER (PARTITION BY event ORDER BY "
        "run "
        "DESC) AS n FROM runs) WHERE n > " +
        std::to_string(limits.runsPerEvent) + ")";
    ::sqlite3_exec(db, old.c_str(), nullptr, nullptr, nullptr);
    ::sqlite3_exec(db, many.c_str(), nullptr, nullptr, nullptr);
    ::sqlite3_close(db);
}

// runs.db after an hour of runs of outputBytes each, recorded under limits.
double anHour(const std::filesystem::path& folder, std::size_t outputBytes, const HistoryLimits& limits,
              std::int64_t start) {
    std::filesystem::create_directories(folder);
    RunHistory history(folder / "runs.db", true);
    history.prune(limits, start);
    const std::string output(outputBytes, 'x');
    for (int i = 0; i < 3600; ++i) {
        const std::int64_t at = start + i * 1000LL;
        const long long run = history.begin({1, "Every second", RunTrigger::Time, at, at, "/usr/bin/status"});
        RunEnd end;
        end.endMs = at + 20;
        end.exitCode = 0;
        end.output = output;
        history.finish(run, end);
    }
    return megabytes(folder);
}

void anHourOfAnEverySecondEvent(const std::filesystem::path& folder) {
    std::printf(
        "\n| an hour of an every-second event (3,600 runs), default limits | before: after the hour | before: "
        "pruned (rows deleted) | today: after the hour | today: pruned |\n|---|---|---|---|---|\n");
    for (const std::size_t outputBytes : {30UL, 4096UL, 65536UL}) {
        const HistoryLimits limits;
        HistoryLimits noSizeLimit = limits;  // as before: no size limit, nothing given back
        noSizeLimit.maxMegabytes = 1 << 20;
        const std::int64_t start = RunHistory::nowMs(), end = start + 3'600'000;
        const auto before = folder / ("before-" + std::to_string(outputBytes));
        const auto today = folder / ("today-" + std::to_string(outputBytes));
        const double beforeHour = anHour(before, outputBytes, noSizeLimit, start);
        deleteOnly(before / "runs.db", limits, end);
        const double todayHour = anHour(today, outputBytes, limits, start);
        RunHistory(today / "runs.db", true).prune(limits, end);
        std::printf("| output %zu bytes a run | %.2f MB | %.2f MB | %.2f MB | %.2f MB |\n", outputBytes, beforeHour,
                    megabytes(before), todayHour, megabytes(today));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string pattern = (std::filesystem::temp_directory_path() / "orvalo-history-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path folder = pattern;
    std::vector<double> recording;
    recording.reserve(static_cast<std::size_t>(runs));
    {
        RunHistory history(folder / "runs.db", true);
        HistoryLimits unbounded;  // every run kept, for the size per run
        unbounded.runsPerEvent = runs;
        unbounded.maxMegabytes = 1 << 20;
        history.prune(unbounded, RunHistory::nowMs());
        const std::string output(1024, 'x');
        const std::int64_t start = RunHistory::nowMs();
        for (int i = 0; i < runs; ++i) {
            const auto t0 = Clock::now();
            const long long run =
                history.begin({i % 100, "Event", RunTrigger::Time, start + i, start + i, "/usr/local/bin/backup"});
            RunEnd end;
            end.endMs = start + i + 1200;
            end.exitCode = i % 17 == 0 ? 1 : 0;
            end.output = output;
            history.finish(run, end);
            recording.push_back(ms(Clock::now() - t0));
        }
    }
    RunHistory reader(folder / "runs.db", false);
    std::vector<double> newest, lastOfEach;
    for (int i = 0; i < 20; ++i) {
        auto t0 = Clock::now();
        HistoryQuery query;
        query.limit = 50;
        if (reader.runs(query).size() != 50) return 1;
        newest.push_back(ms(Clock::now() - t0));
        t0 = Clock::now();
        reader.lastRuns();
        lastOfEach.push_back(ms(Clock::now() - t0));
    }
    std::uintmax_t size = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) size += entry.file_size();
    std::printf("| what | figure |\n|---|---|\n");
    std::printf("| record a run (begin + finish, 1 KiB output), %d runs | p50 %.3f ms, p99 %.3f ms |\n", runs,
                percentile(recording, 0.5), percentile(recording, 0.99));
    std::printf("| runs.db size | %.2f MB per 10,000 runs (1 KiB output each) |\n",
                static_cast<double>(size) / 1e6 * 10000.0 / runs);
    std::printf("| the newest 50 runs of %d | median %.2f ms |\n", runs, percentile(newest, 0.5));
    std::printf("| the newest run of every event (100 events) | median %.2f ms |\n", percentile(lastOfEach, 0.5));
    std::printf("| database folder | %s |\n", folder.c_str());
    anHourOfAnEverySecondEvent(folder);
    return 0;
}
