#include "execution/run_admission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvalo {
namespace {

using Verdict = RunAdmission::Verdict;
using Note = RunAdmission::Note;

Trigger trigger(long long event, const std::string& file = {}) {
    return Trigger{event, RunTrigger::File, std::nullopt, std::chrono::milliseconds(0), file};
}

// What one more trigger of event 0 does while runs go: by its overlap rule, the run
// limit (4: one event at most 2), and the command limit (3).
TEST(RunAdmission, ATriggerStartsQueuesOrIsRefused) {
    struct Case {
        const char* name;
        Overlap overlap;
        int goingOfEvent;   // runs of event 0 admitted before (still counted)
        int goingOfOthers;  // runs of other events, one each
        int uncounted;      // of event 0's, how many are past their final pass
        bool queued;        // a trigger of event 0 waits already
        Verdict verdict;
        bool replaces;
        std::string reason;
    } cases[] = {
        {"nothing going", Overlap::Skip, 0, 0, 0, false, Verdict::Start, false, ""},
        {"parallel beside one", Overlap::Parallel, 1, 0, 0, false, Verdict::Start, false, ""},
        {"skip", Overlap::Skip, 1, 0, 0, false, Verdict::Refuse, false, "a run of the event is still going"},
        {"skip, its command left to run", Overlap::Skip, 1, 0, 1, false, Verdict::Refuse, false,
         "a run of the event is still going"},
        {"queue", Overlap::Queue, 1, 0, 0, false, Verdict::Queue, false, ""},
        {"queue, one waits already", Overlap::Queue, 1, 0, 0, true, Verdict::Refuse, false,
         "a run of the event is still going and another is queued"},
        {"replace", Overlap::Replace, 1, 0, 0, false, Verdict::Start, true, ""},
        {"half the limit for one event", Overlap::Parallel, 2, 0, 0, false, Verdict::Refuse, false,
         "the limit of 2 runs of one event at once"},
        {"runs past their final pass do not count", Overlap::Parallel, 2, 0, 2, false, Verdict::Start, false, ""},
        {"the run limit", Overlap::Parallel, 1, 3, 0, false, Verdict::Refuse, false, "the limit of 4 runs at once"},
        {"the command limit", Overlap::Parallel, 1, 2, 1, false, Verdict::Refuse, false,
         "the limit of 3 commands running at once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunAdmission admission;
        admission.setLimits({4, 3});
        admission.describe(0, c.overlap);
        for (int i = 0; i < c.goingOfOthers; ++i) {
            ASSERT_EQ(admission.admit(trigger(1 + i), 0).verdict, Verdict::Start);
        }
        // The event's runs go in with the parallel rule, then take on the case's.
        admission.describe(0, Overlap::Parallel);
        for (int i = 0; i < c.goingOfEvent; ++i) ASSERT_EQ(admission.admit(trigger(0), 0).verdict, Verdict::Start);
        admission.describe(0, c.overlap);
        for (int i = 0; i < c.uncounted; ++i) admission.uncount(0);
        // Every run admitted has its command under a keeper.
        for (int i = 0; i < c.goingOfEvent + c.goingOfOthers; ++i) admission.keeperStarted();
        if (c.queued) {
            ASSERT_EQ(admission.admit(trigger(0), 0).verdict, Verdict::Queue);
        }
        const RunAdmission::Answer answer = admission.admit(trigger(0), 0);
        EXPECT_EQ(answer.verdict, c.verdict);
        EXPECT_EQ(answer.replaces, c.replaces);
        EXPECT_EQ(answer.reason, c.reason);
    }
}

// The queue holds the whole trigger, which comes back when the event's last run
// has ended; the event is busy for a file or web check only under a rule of its own.
TEST(RunAdmission, TheQueuedTriggerComesBackWholeWhenTheEventIsFree) {
    RunAdmission admission;
    admission.setLimits({8, 8});
    admission.describe(0, Overlap::Queue);
    EXPECT_FALSE(admission.busy(0));
    ASSERT_EQ(admission.admit(trigger(0, "/in/a.csv"), 0).verdict, Verdict::Start);
    EXPECT_TRUE(admission.busy(0));
    Trigger due = trigger(0, "/in/b.csv");
    due.delay = std::chrono::milliseconds(1500);
    ASSERT_EQ(admission.admit(due, 0).verdict, Verdict::Queue);
    admission.uncount(0);
    const std::optional<Trigger> next = admission.ended(0, false);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->file, "/in/b.csv");
    EXPECT_EQ(next->delay, std::chrono::milliseconds(1500));
    EXPECT_FALSE(admission.busy(0));

    admission.describe(1, Overlap::Parallel);
    ASSERT_EQ(admission.admit(trigger(1), 0).verdict, Verdict::Start);
    EXPECT_FALSE(admission.busy(1));  // runs beside it are welcome
    EXPECT_EQ(admission.going(1), 1u);
}

// A streak of refusals over a limit: one log line when it begins, one skipped row
// per event that counts the refused triggers (at most once a second), and a line
// when runs start again after ten quiet seconds.
TEST(RunAdmission, RefusalsAreSaidOncePerStreakAndCountedIntoOneRow) {
    long long rows = 100;
    RunAdmission admission([&] { return ++rows; });
    admission.setLimits({2, 8});
    ASSERT_EQ(admission.admit(trigger(0), 0).verdict, Verdict::Start);
    ASSERT_EQ(admission.admit(trigger(1), 0).verdict, Verdict::Start);
    for (std::int64_t ms : {10, 20, 30, 1500, 1600}) {
        EXPECT_EQ(admission.admit(trigger(0), ms).verdict, Verdict::Refuse);
    }
    EXPECT_EQ(admission.admit(trigger(1), 1700).verdict, Verdict::Refuse);
    std::vector<std::string> said;
    for (const Note& note : admission.takeNotes()) {
        switch (note.kind) {
            case Note::Kind::Log: said.push_back("log " + note.text); break;
            case Note::Kind::SkippedRow:
                said.push_back("row " + std::to_string(note.row) + " event " + std::to_string(note.trigger.event));
                break;
            case Note::Kind::AddSkipped:
                said.push_back("add " + std::to_string(note.count) + " to " + std::to_string(note.row));
                break;
        }
    }
    EXPECT_EQ(said, (std::vector<std::string>{
                        "log Runs are refused: 2 are going, the limit of 2 runs at once; triggers are skipped until "
                        "runs end",
                        "row 101 event 0", "add 3 to 101", "row 102 event 1"}));
    admission.uncount(0);
    admission.ended(0, false);          // the run ends: its event's streak is counted in
    admission.commandStarted(1, 5000);  // not yet ten quiet seconds
    admission.commandStarted(1, 11'700);
    said.clear();
    for (const Note& note : admission.takeNotes())
        said.push_back(note.kind == Note::Kind::Log ? note.text : "add " + std::to_string(note.count));
    EXPECT_EQ(said, (std::vector<std::string>{"add 1", "Runs start again; 6 triggers were skipped over the limit"}));
}

}  // namespace
}  // namespace orvalo
