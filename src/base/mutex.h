// Mutexes the compiler checks. Under clang's thread-safety analysis
// (-Wthread-safety; tools/check_clang.py, the clang_checks test, runs it over the tree) a member
// marked GUARDED_BY(m) may be touched only while m is held, and a function marked
// REQUIRES(m) called only then; a slip fails that check instead of racing at run
// time. Other compilers see a plain std::mutex and std::unique_lock.
#pragma once

#include <mutex>

#if defined(__clang__)
#define ORVALO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORVALO_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ORVALO_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ORVALO_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ORVALO_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ORVALO_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) ORVALO_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define REQUIRES(...) ORVALO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ORVALO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ORVALO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ORVALO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) ORVALO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) ORVALO_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS ORVALO_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace orvalo {

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    // The mutex itself, for MutexLock alone.
    std::mutex& native() { return mutex_; }

private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope. It may let go of it and take it again, and a
// condition variable waits on native().
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.native()) {}
    ~MutexLock() RELEASE() {}
    // A function may hand the lock it took to its caller (NO_THREAD_SAFETY_ANALYSIS
    // there: the analysis does not follow a lock out of a function).
    MutexLock(MutexLock&&) = default;
    MutexLock& operator=(MutexLock&&) = delete;

    void unlock() RELEASE() { lock_.unlock(); }
    void lock() ACQUIRE() { lock_.lock(); }
    std::unique_lock<std::mutex>& native() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace orvalo
