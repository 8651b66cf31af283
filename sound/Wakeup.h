#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// Tells a waiting thread that the state it waits on has changed, without taking any lock: a
// real-time thread that tells must never wait for the thread it tells, which a busy machine
// may have preempted inside a condition variable's own lock.
class Wakeup {
public:
    using Clock = std::chrono::steady_clock;

    void Notify()
    {
        seq_.fetch_add(1, std::memory_order_release);
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&seq_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }

    // Waits until `holds()`, checked with `lock` held, or `deadline`; `lock` is held on return.
    template <class Lock, class Predicate> bool WaitUntil(Lock& lock, Clock::time_point deadline, Predicate holds)
    {
        for (;;) {
            const uint32_t seen = seq_.load(std::memory_order_acquire);
            if (holds())
                return true;
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::min<Clock::duration>(deadline - now, std::chrono::hours(1)))
                                  .count();
            const timespec timeout { static_cast<time_t>(left / 1'000'000'000),
                static_cast<long>(left % 1'000'000'000) };
            lock.unlock();
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&seq_), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
            lock.lock();
        }
    }

private:
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
    std::atomic<uint32_t> seq_ { 0 };
};
