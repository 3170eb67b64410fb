/*
 * Tests the ScheduledEvents engine with a real SchedulerThread, a MainLoop that the test runs by
 * hand, and a ManualClock that the test moves. The fixture starts the clock at noon on 2026-12-11.
 * Each move of the clock is made under the scheduler's lock and followed by a wake, and the loop
 * is then pumped until the handlers the scheduler posted have run. The tests cover item states
 * across activate and deactivate, trigger counters, insert and delete in the collection, the order
 * of due items across several engines, catch-up after a long handler, handler failures, the clock
 * being set back, and an idle scheduler.
 */
#include "schedule/scheduled_events.h"

#include <gtest/gtest.h>

#include "support/test_helpers.h"

#include "platform/main_loop.h"
#include "schedule/scheduler_thread.h"
#include "schedule_test_support.h"

namespace orvalo {
namespace {

using namespace std::chrono_literals;
using test::at;

// An engine on a hand-driven main loop and a clock the test moves; the scheduler
// thread is real and is woken whenever the test moves the clock.
class ScheduledEventsTest : public ::testing::Test {
protected:
    // Noon on 2026-12-11 is the reference "now"; each test sets its start times as earlier or
    // later than it.
    ScheduledEventsTest() { clock_.set(toWallTime(at(2026, 12, 11, 12))); }

    // The clock moves between two scans, never during one, as one reading of the
    // clock per component and scan would see it.
    void moveClockTo(ScheduleStamp stamp) {
        {
            // The clock is changed only while the scheduler lock is held, so a scan in progress
            // keeps a single reading of the time.
            MutexLock lock(scheduler_.lock());
            clock_.set(toWallTime(stamp));
        }
        // Without this wake the thread could go on sleeping until its previously computed due
        // time.
        scheduler_.wake();
    }
    // Runs the loop until done() holds; false after five seconds.
    template <typename Done>
    bool runUntil(Done done) {
        return test::pumpUntil(loop_, done);
    }
    // Lets the scheduler thread scan once more and the loop run what it posted.
    void settle() {
        // The scan count read before waking lets the wait below tell a fresh scan from the one
        // already done.
        const unsigned long scans = scheduler_.scans();
        scheduler_.wake();
        runUntil([&] { return scheduler_.scans() > scans; });
        // Runs whatever that scan posted, so any handler due at that moment has run once settle
        // returns.
        loop_.runPending();
    }
    EventCollectionItem& oneShotAt(ScheduleStamp start, std::vector<int>* fired = nullptr) {
        EventCollectionItem& item = engine_.events().add();
        item.schedule().setStartDate(start);
        // Counting missed events is turned on for every item this helper makes.
        item.setCountMissedEvents(true);
        // The handler records the item's index, so tests can tell which item fired.
        if (fired) item.setOnExecute([fired](EventCollectionItem& sender) { fired->push_back(sender.index()); });
        return item;
    }

    ManualClock clock_;
    MainLoop loop_;
    // Members are built in the order declared and destroyed in reverse, so the engine is destroyed
    // before the scheduler and loop it uses.
    SchedulerThread scheduler_{clock_};
    ScheduledEvents engine_{scheduler_, loop_, clock_};
};

TEST_F(ScheduledEventsTest, OneShotsInThePastEndAndInTheFutureFireOnce) {
    std::vector<int> fired;
    // A one-shot at 11:00 is already past at noon, so activation ends it at once; the 13:00 one
    // waits.
    EventCollectionItem& past = oneShotAt(at(2026, 12, 11, 11), &fired);
    EventCollectionItem& future = oneShotAt(at(2026, 12, 11, 13), &fired);
    past.activate();
    future.activate();
    EXPECT_EQ(past.state(), EventItemState::Ended);
    EXPECT_EQ(future.state(), EventItemState::Waiting);
    EXPECT_EQ(future.nextFireTime(), at(2026, 12, 11, 13));

    settle();
    EXPECT_TRUE(fired.empty());
    moveClockTo(at(2026, 12, 11, 13));
    ASSERT_TRUE(runUntil([&] { return fired.size() == 1; }));
    // Index 1 is the second item added, the future one.
    EXPECT_EQ(fired, std::vector<int>{1});
    EXPECT_EQ(future.state(), EventItemState::Ended);
    // Once a one-shot has ended, a later time does not fire it again.
    moveClockTo(at(2026, 12, 12, 13));
    settle();
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(ScheduledEventsTest, ActivateRestartsTheCountersAndAnEndedCountStaysEnded) {
    EventCollectionItem& item = engine_.events().add();
    item.setCountMissedEvents(true);
    Schedule& s = item.schedule();
    s.setStartDate(at(2026, 12, 1, 9));
    s.setRecurringType(ScheduleRecurringKind::Daily);
    s.daily().setEveryWeekDay(false);
    s.dailyFreq().setStartTime(test::hours(9));
    s.dailyFreq().setInterval(0);

    item.activate();
    EXPECT_EQ(item.state(), EventItemState::Waiting);
    // The trigger time is 09:00 daily from the 1st, and now is noon on the 11th, so the next
    // trigger is 09:00 on the 12th.
    EXPECT_EQ(item.nextFireTime(), at(2026, 12, 12, 9));
    EXPECT_EQ(s.triggerCount(), 12u);  // the 1st to the 11th, and the 12th handed out
    item.deactivate();
    EXPECT_EQ(item.state(), EventItemState::Stopped);
    EXPECT_EQ(item.nextFireTime(), at(2026, 12, 12, 9));
    item.activate();
    EXPECT_EQ(s.triggerCount(), 12u);  // counted again from the start, not on top

    item.deactivate();
    s.setEndType(ScheduleEndKind::TriggerCount);
    s.setEndCount(5);
    // With 12 triggers counted and an end count of 5, activation ends the item at once, and
    // activating again does not revive it.
    item.activate();
    EXPECT_EQ(item.state(), EventItemState::Ended);
    item.activate();
    EXPECT_EQ(item.state(), EventItemState::Ended);
}

TEST_F(ScheduledEventsTest, ActivateWhileTheHandlerRunsIsRefused) {
    // The start is one second after noon, so the item fires when the clock is moved there.
    EventCollectionItem& item = oneShotAt(at(2026, 12, 11, 12, 0, 1));
    std::string refused;
    item.setOnExecute([&](EventCollectionItem& sender) {
        EXPECT_EQ(sender.state(), EventItemState::Executing);
        try {
            sender.activate();
        } catch (const ComponentError& e) {
            refused = e.what();
        }
    });
    item.activate();
    moveClockTo(at(2026, 12, 11, 12, 0, 1));
    ASSERT_TRUE(runUntil([&] { return !refused.empty(); }));
    EXPECT_EQ(refused, "Cannot restart: Event is being triggered or is executing");
    // The refused activate leaves the state that the finished one-shot reaches anyway.
    EXPECT_EQ(item.state(), EventItemState::Ended);
}

TEST_F(ScheduledEventsTest, InsertKeepsPositionsAndRefusesIndexesBeyondTheEnd) {
    EventCollection& events = engine_.events();
    try {
        // Inserting at 1 into an empty collection lies beyond the end and is refused.
        events.insert(1);
        FAIL();
    } catch (const ComponentError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (1)");
    }
    EXPECT_EQ(events.count(), 0);  // a refused insert leaves no item behind
    // Inserting at the current count appends, so the names stay in insertion order.
    for (int id : {0, 1, 2}) events.insert(id).setName("Event" + std::to_string(id + 1));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(events.items(i).name(), "Event" + std::to_string(i + 1));
    // Inserting at 1 shifts Event2 and Event3 up by one index, and their index() values follow.
    events.insert(1).setName("new");
    EXPECT_EQ(events.items(1).name(), "new");
    EXPECT_EQ(events.items(2).index(), 2);
    EXPECT_EQ(events.items(2).name(), "Event2");
    // After four items, valid indexes are 0 to 3, so 4 and -1 are both refused.
    EXPECT_THROW(events.items(4), ComponentError);
    EXPECT_THROW(events.items(-1), ComponentError);
    // Deleting at 1 shifts Event2 back down to index 1.
    events.deleteItem(1);
    EXPECT_EQ(events.items(1).name(), "Event2");
    events.clear();
    EXPECT_EQ(events.count(), 0);
}

TEST_F(ScheduledEventsTest, ALongHandlerCausesOneExtraFireNotOnePerMissedTrigger) {
    EventCollectionItem& item = engine_.events().add();
    item.setCountMissedEvents(true);
    Schedule& s = item.schedule();
    s.setStartDate(at(2026, 12, 11, 12));
    s.setRecurringType(ScheduleRecurringKind::Daily);
    s.dailyFreq().setInterval(1000);  // every second
    int runs = 0;
    item.setOnExecute([&](EventCollectionItem&) {
        // The first run moves the clock to 12:00:06.5. The triggers at 01 to 06 are then all past,
        // and they cause a single catch-up run; the next trigger is 12:00:07.
        if (++runs == 1) clock_.set(toWallTime(at(2026, 12, 11, 12, 0, 6, 500)));  // a handler of 5.5 s
    });
    item.activate();
    EXPECT_EQ(item.nextFireTime(), at(2026, 12, 11, 12));
    moveClockTo(at(2026, 12, 11, 12));
    ASSERT_TRUE(runUntil([&] { return runs == 2; }));
    // This extra scan confirms that no third run follows the catch-up one.
    settle();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(item.nextFireTime(), at(2026, 12, 11, 12, 0, 7));
    EXPECT_EQ(s.triggerCount(), 8u);  // 12:00:00 .. 12:00:07, every one counted
}

TEST_F(ScheduledEventsTest, DueItemsRunInIndexOrderComponentsLastRegisteredFirst) {
    // This engine is registered after engine_, and its due item runs before engine_'s items.
    ScheduledEvents second(scheduler_, loop_, clock_);
    std::vector<std::string> order;
    // Each handler keeps its own copy of the name and appends it to the shared order list.
    auto record = [&](const std::string& who) { return [&order, who](EventCollectionItem&) { order.push_back(who); }; };
    for (int i = 0; i < 3; ++i) {
        EventCollectionItem& item = engine_.events().add();
        item.schedule().setStartDate(at(2026, 12, 11, 12, 30));
        item.setOnExecute(record("first." + std::to_string(i)));
        item.activate();
    }
    EventCollectionItem& other = second.events().add();
    other.schedule().setStartDate(at(2026, 12, 11, 12, 30));
    other.setOnExecute(record("second.0"));
    other.activate();

    moveClockTo(at(2026, 12, 11, 12, 30));
    ASSERT_TRUE(runUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<std::string>{"second.0", "first.0", "first.1", "first.2"}));
}

TEST_F(ScheduledEventsTest, AnItemFreedWhileQueuedNeverRuns) {
    std::vector<int> fired;
    EventCollectionItem& item = oneShotAt(at(2026, 12, 11, 12, 5), &fired);
    item.activate();
    moveClockTo(at(2026, 12, 11, 12, 5));
    // Wait until the scheduler has found it due, without running the loop.
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (item.state() != EventItemState::Triggered && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(item.state(), EventItemState::Triggered);
    // The item is freed while its execution waits in the loop; running the queue afterwards must
    // not call its handler.
    engine_.events().clear();
    loop_.runPending();
    EXPECT_TRUE(fired.empty());
}

TEST_F(ScheduledEventsTest, AFailingHandlerIsReportedAndTheItemCarriesOn) {
    std::vector<std::string> errors;
    // Rethrowing the exception_ptr is how the handler reads the message out of it.
    engine_.setErrorHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& error) {
            errors.push_back(error.what());
        }
    });
    EventCollectionItem& item = engine_.events().add();
    item.schedule().setStartDate(at(2026, 12, 11, 12, 1));
    item.schedule().setRecurringType(ScheduleRecurringKind::Daily);
    item.schedule().dailyFreq().setInterval(60'000);
    item.setCountMissedEvents(true);
    item.setOnExecute([](EventCollectionItem&) { throw std::runtime_error("handler failed"); });
    item.activate();
    moveClockTo(at(2026, 12, 11, 12, 1));
    ASSERT_TRUE(runUntil([&] { return errors.size() == 1; }));
    EXPECT_EQ(errors.front(), "handler failed");
    // After a handler throws, the item returns to Waiting for its next trigger at 12:02, which
    // also fails and is reported.
    EXPECT_EQ(item.state(), EventItemState::Waiting);
    moveClockTo(at(2026, 12, 11, 12, 2));
    ASSERT_TRUE(runUntil([&] { return errors.size() == 2; }));
}

TEST_F(ScheduledEventsTest, AClockSetBackRestartsOnlyTriggeredExecutingAndPausedItems) {
    EventCollectionItem& waiting = oneShotAt(at(2026, 12, 11, 14));
    waiting.activate();
    EventCollectionItem& busy = engine_.events().add();
    busy.setCountMissedEvents(true);
    busy.schedule().setStartDate(at(2026, 12, 11, 12));
    busy.schedule().setRecurringType(ScheduleRecurringKind::Daily);
    busy.schedule().daily().setEveryWeekDay(false);
    busy.schedule().dailyFreq().setStartTime(test::hours(12));
    busy.schedule().dailyFreq().setInterval(0);
    bool clockSetBack = false;
    busy.setOnExecute([&](EventCollectionItem&) {
        // The handler sets the clock back more than a day and tells the engine, while busy is in
        // its Executing state.
        clock_.set(toWallTime(at(2026, 12, 10, 8)));  // the clock goes back a day and more
        engine_.clockChanged();
        clockSetBack = true;
    });
    busy.activate();
    moveClockTo(at(2026, 12, 11, 12));
    ASSERT_TRUE(runUntil([&] { return clockSetBack; }));
    // The Waiting one-shot is not restarted by the clock change and keeps its 14:00 fire time.
    EXPECT_EQ(waiting.state(), EventItemState::Waiting);
    EXPECT_EQ(waiting.nextFireTime(), at(2026, 12, 11, 14));
    // Restarted from the new now: the walk from the start finds the start day's trigger.
    EXPECT_EQ(busy.state(), EventItemState::Waiting);
    // The new now of 08:00 on the 10th is before the start, so the restarted walk lands on the
    // trigger at noon on the 11th.
    EXPECT_EQ(busy.nextFireTime(), at(2026, 12, 11, 12));
}

TEST_F(ScheduledEventsTest, TheSchedulerSleepsWhileNothingIsDue) {
    // A hundred items all due at 18:00 are six hours away, so no scan is needed for a long time.
    for (int i = 0; i < 100; ++i) oneShotAt(at(2026, 12, 11, 18)).activate();
    settle();
    const unsigned long scans = scheduler_.scans();
    std::this_thread::sleep_for(200ms);
    // Allowing one extra scan tolerates a stray wake; anything more means the thread is scanning
    // while nothing is due.
    EXPECT_LE(scheduler_.scans(), scans + 1);
}

}  // namespace
}  // namespace orvalo
