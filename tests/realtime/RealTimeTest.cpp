#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "FakeRealtimeKit.h"
#include "sound/RealTime.h"

namespace {

struct Scheduling {
    int policy = SCHED_OTHER;
    int priority = 0;
};

// As the kernel has it: glibc's pthread_getschedparam answers from what it last saw.
Scheduling OfThisThread()
{
    Scheduling s;
    sched_param param {};
    sched_getparam(0, &param);
    s.policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    s.priority = param.sched_priority;
    return s;
}

bool MayRaiseItself()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> 23) & 1; // CAP_SYS_NICE
    return false;
}

struct Outcome {
    bool limited = false; // RLIMIT_RTPRIO could be set as asked
    bool raised = false;
    Scheduling scheduling;
    double ms = 0;
    std::string how;
};

// RaiseThisThreadToRealTime on a thread of a child process that has only what `limit`
// allows (no privilege: it becomes nobody when it runs as root) and whose system bus is
// `busAddress`.
Outcome InChild(rlim_t limit, const std::string& busAddress)
{
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.c_str(), 1);
        rlimit rtprio { limit, limit };
        const bool limited = setrlimit(RLIMIT_RTPRIO, &rtprio) == 0;
        const bool dropped = geteuid() != 0 || setresuid(65534, 65534, 65534) == 0;
        std::ostringstream result;
        std::thread([&] {
            const auto start = std::chrono::steady_clock::now();
            std::string how;
            const bool raised = RaiseThisThreadToRealTime(how);
            const double ms
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const Scheduling s = OfThisThread();
            result << limited << ' ' << dropped << ' ' << raised << ' ' << s.policy << ' ' << s.priority << ' ' << ms
                   << ' ' << how;
        }).join();
        const std::string text = result.str();
        const bool written = write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(written ? 0 : 1);
    }
    close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
    std::istringstream in(text);
    Outcome o;
    bool dropped = false;
    in >> o.limited >> dropped >> o.raised >> o.scheduling.policy >> o.scheduling.priority >> o.ms;
    std::getline(in >> std::ws, o.how);
    EXPECT_TRUE(dropped) << "the child could not give up its privileges";
    return o;
}

} // namespace

// Where the process may, the thread that asks runs real-time afterwards, and no other does.
TEST(RealTime, RaisesTheCallingThreadAlone)
{
    rlimit limit {};
    getrlimit(RLIMIT_RTPRIO, &limit);
    Outcome o;
    std::thread([&] {
        o.raised = RaiseThisThreadToRealTime(o.how);
        o.scheduling = OfThisThread();
    }).join();
    if (!o.raised && !MayRaiseItself() && limit.rlim_cur == 0)
        GTEST_SKIP() << "not allowed here, and RealtimeKit did not grant it: " << o.how;
    ASSERT_TRUE(o.raised) << o.how;
    EXPECT_TRUE(o.scheduling.policy == SCHED_FIFO || o.scheduling.policy == SCHED_RR) << o.how;
    EXPECT_GE(o.scheduling.priority, 1);
    EXPECT_LE(o.scheduling.priority, RealTimePriority);
    EXPECT_NE(o.how.find("priority " + std::to_string(o.scheduling.priority)), std::string::npos) << o.how;
    EXPECT_EQ(OfThisThread().policy, SCHED_OTHER);
}

// Without privilege, within RLIMIT_RTPRIO: the limit's priority when it is below the one
// wanted. Raising the limit needs CAP_SYS_RESOURCE, which a container may not have.
TEST(RealTime, WithoutPrivilegeKeepsWithinRLIMIT_RTPRIO)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to set the limit and give up its privileges in a child process";
    struct Case {
        rlim_t limit;
        int priority;
    };
    for (const Case c : { Case { 5, 5 }, Case { 20, RealTimePriority } }) {
        SCOPED_TRACE(testing::Message() << "RLIMIT_RTPRIO " << c.limit);
        const Outcome o = InChild(c.limit, "unix:path=/nonexistent/bus");
        if (!o.limited)
            GTEST_SKIP() << "RLIMIT_RTPRIO cannot be raised here (no CAP_SYS_RESOURCE)";
        EXPECT_TRUE(o.raised) << o.how;
        EXPECT_EQ(o.scheduling.policy, SCHED_FIFO);
        EXPECT_EQ(o.scheduling.priority, c.priority);
        EXPECT_EQ(o.how, "SCHED_FIFO at priority " + std::to_string(c.priority));
    }
}

// Without privilege or RLIMIT_RTPRIO and with no RealtimeKit to ask: a clear no that names
// both reasons, soon, the thread left as it was. Needs root, to give up its privileges in a
// child.
TEST(RealTime, WithNothingAllowedSaysWhyNot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give up its privileges in a child process";
    char pattern[] = "/tmp/sonbrel-realtime-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    chmod(dir.c_str(), 0755);
    // A bus that takes the connection and never says a word.
    const std::string silent = dir + "/silent.sock";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    silent.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    chmod(silent.c_str(), 0777);

    struct Case {
        const char* what;
        std::string bus;
        const char* reason;
    };
    const Case cases[] = {
        { "nothing listens on the bus", "unix:path=" + dir + "/nothing.sock",
            "RealtimeKit: no system bus at unix:path=" },
        { "a bus that never answers", "unix:path=" + silent, "RealtimeKit: the system bus at unix:path=" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = InChild(0, c.bus);
        EXPECT_TRUE(o.limited);
        EXPECT_FALSE(o.raised) << o.how;
        EXPECT_EQ(o.scheduling.policy, SCHED_OTHER);
        EXPECT_EQ(o.how.rfind("SCHED_FIFO: Operation not permitted (RLIMIT_RTPRIO 0); ", 0), 0u) << o.how;
        EXPECT_NE(o.how.find(c.reason), std::string::npos) << "\"" << o.how << "\" lacks \"" << c.reason << "\"";
        // Not libdbus's own wait of 25 s, nor none at all: each step on the bus gives up
        // after 100 ms.
        EXPECT_LT(o.ms, 1000) << o.how;
    }
    close(listener);
    std::filesystem::remove_all(dir);
}

// Without privilege or RLIMIT_RTPRIO, RealtimeKit grants it: asked for this thread at the
// priority wanted, with RLIMIT_RTTIME set first as it demands.
TEST(RealTime, WithNothingAllowedAsksRealtimeKit)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give up its privileges in a child process";
    FakeRealtimeKit kit;
    ASSERT_FALSE(kit.Address().empty()) << "no bus of its own";
    const Outcome o = InChild(0, kit.Address());
    EXPECT_TRUE(o.raised) << o.how;
    EXPECT_EQ(o.scheduling.policy, SCHED_RR);
    EXPECT_EQ(o.scheduling.priority, RealTimePriority);
    EXPECT_EQ(o.how, "SCHED_RR at priority " + std::to_string(RealTimePriority) + " through RealtimeKit");
    const FakeRealtimeKit::Asked asked = kit.LastAsked();
    EXPECT_EQ(asked.priority, unsigned { RealTimePriority });
    EXPECT_EQ(asked.rtTimeLimit, "200000");
}
