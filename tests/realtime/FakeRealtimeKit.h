#pragma once

#include <string>
#include <sys/types.h>

// A system bus of its own (dbus-daemon, in a folder of its own that anyone may reach) with
// RealtimeKit's MakeThreadRealtime on it, granted as the real one grants it: only to a
// process that has set RLIMIT_RTTIME, as SCHED_RR with SCHED_RESET_ON_FORK. Needs root, to
// change another user's thread. It serves from a process of its own, so that the test's
// process, which forks children to ask it, has no thread that could hold a lock across a
// fork. Address() is empty when the bus did not start.
class FakeRealtimeKit {
public:
    FakeRealtimeKit();
    ~FakeRealtimeKit();
    FakeRealtimeKit(const FakeRealtimeKit&) = delete;
    FakeRealtimeKit& operator=(const FakeRealtimeKit&) = delete;

    const std::string& Address() const { return address_; }

    // What the last call asked for, and the caller's RLIMIT_RTTIME then ("" before any).
    struct Asked {
        unsigned long long thread = 0;
        unsigned priority = 0;
        std::string rtTimeLimit;
    };
    Asked LastAsked() const;

private:
    std::string dir_;
    std::string address_;
    pid_t daemon_ = -1;
    pid_t server_ = -1;
};
