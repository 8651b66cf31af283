#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// Children that each keep busy one of the cores this process may run on, until stopped.
inline std::vector<pid_t> StartBusyLoops()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    std::vector<pid_t> loops;
    for (int n = 0; n < cores; ++n) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (pid > 0)
            loops.push_back(pid);
    }
    return loops;
}

inline void StopBusyLoops(const std::vector<pid_t>& loops)
{
    for (const pid_t pid : loops) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}
