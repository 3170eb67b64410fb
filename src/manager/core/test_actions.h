// The "Test action" runs of the window: each runs runTestAction on a thread of its
// own and is tracked, as the runner's runs are, so closing the window ends them:
// beginStop() cuts every test time short, so each command is asked to close then,
// as at the end of its test, and join() waits for them. Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include "base/mutex.h"
#include <string>
#include <thread>

#include "manager/core/test_action.h"
#include "platform/wake_event.h"

namespace orvalo {

class TestActions {
public:
    // On the test's thread when it is over: its outcome, or none and why it did not
    // run.
    using OnEnd = std::function<void(const TestOutcome* outcome, const std::string& error)>;

    TestActions();
    ~TestActions();
    TestActions(const TestActions&) = delete;
    TestActions& operator=(const TestActions&) = delete;

    // What the tests' commands get, and where tests are recorded; set before any starts.
    void setDefaults(RunDefaults defaults) { defaults_ = std::move(defaults); }
    void setHistory(RunHistory* history, std::size_t outputBytes) {
        history_ = history;
        outputBytes_ = outputBytes;
    }
    // Starts the test; onEnd hears how it ended. Nothing starts once the stop has
    // begun.
    void start(TestAction action, std::chrono::milliseconds testTime, OnEnd onEnd);
    bool active() const;
    void beginStop();
    void join();

private:
    mutable Mutex mutex_;
    WakeEvent stop_;  // readable once the stop has begun
    RunDefaults defaults_;
    RunHistory* history_ = nullptr;
    std::size_t outputBytes_ = 0;
    bool stopping_ GUARDED_BY(mutex_) = false;
    struct Run {
        std::thread thread;
        std::shared_ptr<bool> done;  // under mutex_
    };
    std::list<Run> runs_ GUARDED_BY(mutex_);
};

}  // namespace orvalo
