/*
 * Holds a list of scheduled items, each with a schedule, an atomic next fire time and an atomic
 * state, and runs them on behalf of a scheduler thread. markTriggered can move an item from
 * Waiting to Triggered only once; fire then moves it to Executing, works out the next time before
 * the handler runs, and returns it to Waiting or Ended afterwards unless the handler changed the
 * state. Changes to the list take the scheduler's lock, and items are held by shared pointers, so
 * runDue keeps an item alive through its handler even after it is deleted. clockChanged restarts
 * the items whose timing a clock change may have spoiled.
 */
#include "schedule/scheduled_events.h"

#include "base/mutex.h"

#include "schedule/scheduler_thread.h"

namespace orvalo {

namespace {

// The date goes in the high 32 bits and the time in the low 32, so a stamp fits one atomic word
// and a reader never gets a date from one store with a time from another.
std::uint64_t pack(ScheduleStamp s) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.date)) << 32) | static_cast<std::uint32_t>(s.time);
}

// Reverses pack, in the {time, date} order of ScheduleStamp's initializer.
ScheduleStamp unpack(std::uint64_t v) {
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(v)), static_cast<std::int32_t>(v >> 32)};
}

[[noreturn]] void outOfBounds(int index) {
    throw ComponentError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

// ---- item ----

EventCollectionItem::EventCollectionItem(ScheduledEvents& owner, const Clock& clock)
    : owner_(&owner), nextFire_(pack(ScheduleStamp::empty())), schedule_(clock) {}

ScheduleStamp EventCollectionItem::nextFireTime() const { return unpack(nextFire_.load(std::memory_order_acquire)); }

void EventCollectionItem::setNextFireTime(ScheduleStamp stamp) {
    nextFire_.store(pack(stamp), std::memory_order_release);
}

int EventCollectionItem::index() const { return owner_->events().indexOf(*this); }

// Succeeds only from Waiting, so when two callers race to trigger the same item, only one of them
// wins.
bool EventCollectionItem::markTriggered() {
    EventItemState expected = EventItemState::Waiting;
    return state_.compare_exchange_strong(expected, EventItemState::Triggered, std::memory_order_acq_rel);
}

void EventCollectionItem::activate() {
    const EventItemState current = state();
    if (current == EventItemState::Triggered || current == EventItemState::Executing)
        throw ComponentError("Cannot restart: Event is being triggered or is executing");
    // A Paused item keeps its counters, so its count-based end conditions carry on; any other
    // state starts counting afresh.
    if (current != EventItemState::Paused) {
        setState(EventItemState::Stopped);
        schedule_.clearCounters();
    }
    const ScheduleStamp next = schedule_.nextTriggerFromNow(countMissedEvents_);
    zone_.store(schedule_.zone(), std::memory_order_relaxed);
    setNextFireTime(next);
    // An empty stamp means an end condition is already reached, so the item goes straight to
    // Ended.
    setState(next.isEmpty() ? EventItemState::Ended : EventItemState::Waiting);
    owner_->scheduler().wake();
}

void EventCollectionItem::deactivate() {
    if (state() != EventItemState::Stopped) setState(EventItemState::Stopped);
}

// A repeat call, or a call on an item that is not triggered, does nothing.
void EventCollectionItem::fire() {
    if (state() != EventItemState::Triggered) return;
    setState(EventItemState::Executing);
    dueTime_ = nextFireTime();
    // Computed before the handler runs, so the handler already sees the following time, while
    // dueTime_ keeps the time this run was due.
    const ScheduleStamp next = schedule_.nextTriggerAfterFireNow(countMissedEvents_);
    setNextFireTime(next);
    // Back to waiting (or ended) whatever the handler does, unless it stopped or
    // restarted the item itself.
    auto finish = [this, next] {
        // Only a state still at Executing is changed, so a handler that stopped or reactivated the
        // item keeps that state.
        EventItemState expected = EventItemState::Executing;
        const EventItemState after = next.isEmpty() ? EventItemState::Ended : EventItemState::Waiting;
        if (state_.compare_exchange_strong(expected, after, std::memory_order_acq_rel)) owner_->scheduler().wake();
    };
    try {
        if (onExecute_) onExecute_(*this);
    } catch (...) {
        // On an exception the state is still settled before the error goes on to runDue.
        finish();
        throw;
    }
    finish();
}

// ---- collection ----

EventCollection::~EventCollection() { clear(); }

EventCollectionItem& EventCollection::items(int index) const {
    if (index < 0 || index >= count()) outOfBounds(index);
    return *items_[static_cast<std::size_t>(index)];
}

EventCollectionItem& EventCollection::add() {
    auto item = std::make_shared<EventCollectionItem>(owner_, owner_.clock());
    MutexLock lock(owner_.scheduler().lock());
    items_.push_back(item);
    return *item;
}

EventCollectionItem& EventCollection::insert(int index) {
    // Equal to count is allowed and appends at the end.
    if (index < 0 || index > count()) outOfBounds(index);
    auto item = std::make_shared<EventCollectionItem>(owner_, owner_.clock());
    MutexLock lock(owner_.scheduler().lock());
    items_.insert(items_.begin() + index, item);
    return *item;
}

void EventCollection::deleteItem(int index) {
    if (index < 0 || index >= count()) outOfBounds(index);
    std::shared_ptr<EventCollectionItem> doomed;
    {
        MutexLock lock(owner_.scheduler().lock());
        // The moved-out pointer lives until the function returns, so the item is destroyed after
        // the lock is released.
        doomed = std::move(items_[static_cast<std::size_t>(index)]);
        items_.erase(items_.begin() + index);
    }
    // Freed outside the lock; a handler still running keeps its own reference.
}

void EventCollection::clear() {
    // doomed is declared before the lock, so the lock is released first and the items are freed
    // after it.
    std::vector<std::shared_ptr<EventCollectionItem>> doomed;
    MutexLock lock(owner_.scheduler().lock());
    doomed.swap(items_);
}

int EventCollection::indexOf(const EventCollectionItem& item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == &item) return static_cast<int>(i);
    // Returns -1 for an item already removed, for example one whose handler is still running.
    return -1;
}

// ---- component ----

ScheduledEvents::ScheduledEvents(SchedulerThread& scheduler, TaskQueue& owner, const Clock& clock)
    : scheduler_(scheduler), owner_(owner), clock_(clock), events_(*this), errorHandler_(reportToStandardError) {
    scheduler_.registerEvents(*this);
}

ScheduledEvents::~ScheduledEvents() {
    scheduler_.unregisterEvents(*this);
    events_.clear();
}

void ScheduledEvents::deactivateAll() {
    for (int i = 0; i < events_.count(); ++i) events_.items(i).deactivate();
}

void ScheduledEvents::clockChanged() {
    const WallTime now = clock_.now();
    // A waiting item would otherwise stay silent for the size of the jump.
    const bool farBack = scheduler_.takeLatestSeen(now) - now > kFarSetBack;
    std::vector<EventCollectionItem*> restart;
    for (int i = 0; i < events_.count(); ++i) {
        const EventItemState state = events_.items(i).state();
        if (state == EventItemState::Triggered || state == EventItemState::Executing ||
            state == EventItemState::Paused || (farBack && state == EventItemState::Waiting))
            restart.push_back(&events_.items(i));
    }
    // Deactivating first sets each item to Stopped, so activate does not throw for Triggered or
    // Executing items, and their counters start again.
    for (EventCollectionItem* item : restart) item->deactivate();
    for (EventCollectionItem* item : restart) {
        try {
            item->activate();
        } catch (...) {
            // A failed restart is reported and the other items are still restarted.
            errorHandler_(std::current_exception());
        }
    }
    scheduler_.wake();
}

void ScheduledEvents::runDue(const std::weak_ptr<EventCollectionItem>& weak) {
    // The item may have been freed since it was found due: then nothing runs. The
    // reference held here keeps it alive while its handler runs, even if the
    // handler removes it from the collection.
    const std::shared_ptr<EventCollectionItem> item = weak.lock();
    if (!item) return;
    try {
        item->fire();
    } catch (...) {
        // Errors from the handler go to the owning component's error handler instead of leaving
        // runDue.
        item->owner().errorHandler_(std::current_exception());
    }
}

}  // namespace orvalo
