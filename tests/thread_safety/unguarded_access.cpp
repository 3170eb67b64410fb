// Must not compile under -Wthread-safety -Werror (test thread_safety_catches): each
// function below touches a guarded member the wrong way, as a slip in the code would.
#include "base/mutex.h"

namespace orvalo {

class Counter {
public:
    void writeWithoutTheLock() { count_ = 1; }
    void writeAfterLettingGo() {
        MutexLock lock(mutex_);
        lock.unlock();
        count_ = 2;
    }
    void callWithoutTheLock() { bump(); }

private:
    void bump() REQUIRES(mutex_) { ++count_; }

    Mutex mutex_;
    int count_ GUARDED_BY(mutex_) = 0;
};

}  // namespace orvalo
