#pragma once

// The bare player (tests/e2e/bare_player.cpp) run beside Sonbrel's tone layer: the least a
// program can do on the same device, which the benchmarks print their figures against.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

class BarePlayer {
public:
    // Starts it on `device`, each tone `hz` for `ms`; Running() says whether its stream runs.
    BarePlayer(const std::string& device, unsigned hz, unsigned ms, const std::string& log)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        const std::vector<std::string> args { SONBREL_BARE_PLAYER, std::to_string(hz), std::to_string(ms), "120",
            device };
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = fdopen(out[0], "r");
        char line[64];
        running_
            = pid_ > 0 && output_ && std::fgets(line, sizeof line, output_) && std::string(line).starts_with("ready");
    }
    ~BarePlayer()
    {
        if (input_ >= 0)
            close(input_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
        if (output_)
            std::fclose(output_);
    }
    BarePlayer(const BarePlayer&) = delete;
    BarePlayer& operator=(const BarePlayer&) = delete;

    bool Running() const { return running_; }
    pid_t Pid() const { return pid_; }

    // Starts a tone at once; the monotonic time (CLOCK_MONOTONIC, seconds) the player took
    // the request at, or 0 when it did not answer.
    double Trigger()
    {
        char line[64];
        if (!running_ || write(input_, "\n", 1) != 1 || !std::fgets(line, sizeof line, output_))
            return 0;
        return std::strtod(line, nullptr);
    }

    // Its processor time so far, in seconds, from /proc.
    double CpuSeconds() const
    {
        FILE* f = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
        if (!f)
            return 0;
        char text[1024] = {};
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        // Fields 14 and 15, counted after the name in parentheses, which may hold spaces.
        const std::string stat(text, n);
        const size_t end = stat.rfind(')');
        unsigned long user = 0, system = 0;
        if (end == std::string::npos
            || std::sscanf(
                   stat.c_str() + end + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system)
                != 2)
            return 0;
        return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    pid_t pid_ = 0;
    int input_ = -1;
    FILE* output_ = nullptr;
    bool running_ = false;
};
