/*
 * Runs a private dbus-daemon and a forked server process that owns RealtimeKit's name on it, so a
 * test can ask for real-time scheduling without the machine's own services. The constructor starts
 * the daemon, waits for its socket, forks the server and publishes the address only once the
 * server reports that it holds the name. Each request passes from Serve to Answer, which looks up
 * the caller, records the request and grants or refuses it. The processes share only the folder:
 * the server writes the file `asked` there and LastAsked reads it back.
 */
#include "FakeRealtimeKit.h"

#include <dbus/dbus.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The soft limit as /proc/PID/limits shows it: "unlimited", or microseconds.
std::string RtTimeLimitOf(unsigned long pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);)
        if (line.rfind("Max realtime timeout", 0) == 0) {
            // The label is 20 characters long, so the search starts just past it: "Max realtime
            // timeout   200000   unlimited   us" gives "200000", the soft limit, and leaves the
            // hard one.
            const size_t from = line.find_first_not_of(' ', 20);
            return line.substr(from, line.find(' ', from) - from);
        }
    return "";
}

// Answers as RealtimeKit does, and notes what was asked in `record`.
void Answer(DBusConnection* bus, DBusMessage* call, const std::string& record)
{
    dbus_uint64_t thread = 0;
    dbus_uint32_t priority = 0;
    dbus_uint32_t process = 0;
    DBusError error;
    dbus_error_init(&error);
    const bool read = dbus_message_get_args(
        call, &error, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &priority, DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    // The caller's process, as the bus knows it.
    DBusMessage* ask = dbus_message_new_method_call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    const char* sender = dbus_message_get_sender(call);
    dbus_message_append_args(ask, DBUS_TYPE_STRING, &sender, DBUS_TYPE_INVALID);
    // If the bus gives no answer within a second, `process` stays 0, the limit stays empty and the
    // request is refused below.
    if (DBusMessage* answer = dbus_connection_send_with_reply_and_block(bus, ask, 1000, &error)) {
        dbus_message_get_args(answer, nullptr, DBUS_TYPE_UINT32, &process, DBUS_TYPE_INVALID);
        dbus_message_unref(answer);
    }
    dbus_error_free(&error);
    dbus_message_unref(ask);
    const std::string rtTime = process ? RtTimeLimitOf(process) : "";
    // The temporary stream closes at the end of this statement, so the record is complete before
    // the caller gets its reply. Opening it truncates the file, so only the latest request
    // remains, refused ones included.
    std::ofstream(record) << thread << ' ' << priority << ' ' << rtTime << '\n';
    DBusMessage* reply = nullptr;
    sched_param param {};
    param.sched_priority = static_cast<int>(priority);
    if (!read)
        reply = dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "expected a thread (t) and a priority (u)");
    else if (rtTime.empty() || rtTime == "unlimited")
        reply = dbus_message_new_error(call, DBUS_ERROR_ACCESS_DENIED, "RLIMIT_RTTIME not set");
    else if (sched_setscheduler(static_cast<pid_t>(thread), SCHED_RR | SCHED_RESET_ON_FORK, &param) != 0)
        reply = dbus_message_new_error(call, DBUS_ERROR_FAILED, "sched_setscheduler failed");
    else
        reply = dbus_message_new_method_return(call);
    dbus_connection_send(bus, reply, nullptr);
    dbus_connection_flush(bus);
    dbus_message_unref(reply);
}

// Runs in the forked child and leaves only through _exit, so the child never returns into its copy
// of the test or runs the parent's exit handlers.
[[noreturn]] void Serve(const std::string& address, const std::string& record, int ready)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    if (!bus || !dbus_bus_register(bus, &error)
        || dbus_bus_request_name(bus, "org.freedesktop.RealtimeKit1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error)
            != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
        _exit(1);
    // Sent only once the name is owned. On an earlier _exit the pipe closes without a byte, which
    // the parent takes as failure.
    const char yes = 1;
    if (write(ready, &yes, 1) != 1)
        _exit(1);
    close(ready);
    // Until its owner ends it.
    while (dbus_connection_read_write(bus, -1))
        while (DBusMessage* message = dbus_connection_pop_message(bus)) {
            if (dbus_message_is_method_call(message, "org.freedesktop.RealtimeKit1", "MakeThreadRealtime"))
                Answer(bus, message, record);
            dbus_message_unref(message);
        }
    _exit(0);
}

} // namespace

FakeRealtimeKit::FakeRealtimeKit()
{
    char pattern[] = "/tmp/sonbrel-rtkit-XXXXXX";
    if (!mkdtemp(pattern))
        return;
    dir_ = pattern;
    // mkdtemp makes the folder 0700, which would keep a caller running as another user from
    // reaching the socket.
    chmod(dir_.c_str(), 0755);
    const std::string socket = dir_ + "/bus.sock";
    std::ofstream(dir_ + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><listen>unix:path="
        << socket
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
    const std::string config = "--config-file=" + dir_ + "/bus.conf";
    // With --nofork the daemon keeps the spawned pid, which the destructor signals and waits for.
    char* argv[] = { const_cast<char*>("dbus-daemon"), const_cast<char*>(config.c_str()), const_cast<char*>("--nofork"),
        nullptr };
    if (posix_spawnp(&daemon_, "dbus-daemon", nullptr, nullptr, argv, environ) != 0) {
        daemon_ = -1;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string address = "unix:path=" + socket;
    int ready[2];
    if (pipe(ready) != 0)
        return;
    server_ = fork();
    if (server_ == 0) {
        close(ready[0]);
        Serve(address, dir_ + "/asked", ready[1]);
    }
    // With the parent's copy of the write end closed, a child that dies early ends the poll at
    // once instead of after 5 s.
    close(ready[1]);
    pollfd p { ready[0], POLLIN, 0 };
    char yes = 0;
    if (server_ > 0 && poll(&p, 1, 5000) == 1 && read(ready[0], &yes, 1) == 1)
        address_ = address;
    close(ready[0]);
}

FakeRealtimeKit::~FakeRealtimeKit()
{
    // A pid of -1 means not started; passed to kill, it would signal every process it may.
    for (const pid_t pid : { server_, daemon_ })
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

FakeRealtimeKit::Asked FakeRealtimeKit::LastAsked() const
{
    Asked asked;
    // With no record yet, extraction fails and `asked` keeps its zeros and empty string.
    std::ifstream(dir_ + "/asked") >> asked.thread >> asked.priority >> asked.rtTimeLimit;
    return asked;
}
