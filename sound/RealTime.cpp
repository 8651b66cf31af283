#include "sound/RealTime.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "sound/TimeLimits.h"

namespace {

// RealtimeKit's own defaults: the most it grants, and the RLIMIT_RTTIME it insists on.
constexpr int RealtimeKitMaxPriority = 20;
constexpr rlim_t RealtimeKitRtTimeUs = 200'000;

// The policy with the flag that RealtimeKit adds left out. From the kernel: glibc's
// pthread_getschedparam answers from what it last saw, which misses RealtimeKit's change.
int PolicyOfThisThread(int& priority)
{
    sched_param param {};
    sched_getparam(0, &param);
    priority = param.sched_priority;
    return sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
}

bool IsRealTime(int policy) { return policy == SCHED_FIFO || policy == SCHED_RR; }

std::string Describe(const char* route)
{
    int priority = 0;
    const int policy = PolicyOfThisThread(priority);
    return std::string(policy == SCHED_FIFO ? "SCHED_FIFO" : "SCHED_RR") + " at priority " + std::to_string(priority)
        + route;
}

bool SetFifo(std::string& why)
{
    rlimit limit {};
    getrlimit(RLIMIT_RTPRIO, &limit);
    // Within the limit when there is one; a privileged process has none that binds it.
    const int priority = limit.rlim_cur > 0 && limit.rlim_cur < rlim_t { RealTimePriority }
        ? static_cast<int>(limit.rlim_cur)
        : RealTimePriority;
    sched_param param {};
    param.sched_priority = priority;
    const int err = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (err == 0)
        return true;
    why = std::string("SCHED_FIFO: ") + std::strerror(err) + " (RLIMIT_RTPRIO " + std::to_string(limit.rlim_cur) + ")";
    return false;
}

struct ConnectionClose {
    void operator()(DBusConnection* c) const
    {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

class BusError {
public:
    BusError() { dbus_error_init(&error_); }
    ~BusError() { dbus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    DBusError* operator&() { return &error_; }
    std::string Text() const
    {
        return dbus_error_is_set(&error_) ? std::string(error_.name) + ": " + error_.message : "no answer";
    }

private:
    DBusError error_;
};

// A call that gives up after RealTimeBusLimit; null with `why` when it failed.
Message Call(DBusConnection* bus, DBusMessage* call, std::string& why)
{
    BusError error;
    DBusMessage* reply
        = dbus_connection_send_with_reply_and_block(bus, call, static_cast<int>(RealTimeBusLimit.count()), &error);
    if (!reply)
        why = error.Text();
    return Message(reply);
}

// libdbus itself waits without a limit for the connection's handshake before the first
// call goes out: driven here instead, up to RealTimeBusLimit.
bool Authenticate(DBusConnection* bus)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + RealTimeBusLimit;
    while (!dbus_connection_get_is_authenticated(bus)) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0 || !dbus_connection_read_write(bus, static_cast<int>(left)))
            return false;
    }
    return true;
}

bool AskRealtimeKit(std::string& why)
{
    // A private connection opened and registered by hand: the library's own registration
    // waits for the bus for its default of 25 s.
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string address = env && *env ? env : "unix:path=/var/run/dbus/system_bus_socket";
    BusError error;
    const Connection bus(dbus_connection_open_private(address.c_str(), &error));
    if (!bus) {
        why = "RealtimeKit: no system bus at " + address + " (" + error.Text() + ")";
        return false;
    }
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
    if (!Authenticate(bus.get())) {
        why = "RealtimeKit: the system bus at " + address + " did not answer (no handshake)";
        return false;
    }
    const Message hello(
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello"));
    std::string failed;
    if (!hello || !Call(bus.get(), hello.get(), failed)) {
        why = "RealtimeKit: the system bus at " + address + " did not answer (" + failed + ")";
        return false;
    }
    // RealtimeKit grants nothing to a process that could keep a core busy for good; set only
    // once a bus answers, as it binds every real-time thread of the process.
    rlimit rtTime {};
    getrlimit(RLIMIT_RTTIME, &rtTime);
    if (rtTime.rlim_max == RLIM_INFINITY || rtTime.rlim_max > RealtimeKitRtTimeUs)
        rtTime.rlim_max = RealtimeKitRtTimeUs;
    rtTime.rlim_cur = std::min(rtTime.rlim_cur, rtTime.rlim_max);
    if (setrlimit(RLIMIT_RTTIME, &rtTime) != 0) {
        why = std::string("RealtimeKit: cannot set RLIMIT_RTTIME: ") + std::strerror(errno);
        return false;
    }

    const Message make(dbus_message_new_method_call("org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
        "org.freedesktop.RealtimeKit1", "MakeThreadRealtime"));
    const dbus_uint64_t thread = static_cast<dbus_uint64_t>(gettid());
    const dbus_uint32_t priority = std::min(RealTimePriority, RealtimeKitMaxPriority);
    if (!make
        || !dbus_message_append_args(
            make.get(), DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &priority, DBUS_TYPE_INVALID)) {
        why = "RealtimeKit: out of memory";
        return false;
    }
    if (!Call(bus.get(), make.get(), failed)) {
        why = "RealtimeKit: " + failed;
        return false;
    }
    int given = 0;
    if (!IsRealTime(PolicyOfThisThread(given))) {
        why = "RealtimeKit said yes, but the thread's scheduling is unchanged";
        return false;
    }
    return true;
}

} // namespace

bool RaiseThisThreadToRealTime(std::string& how)
{
    std::string fifo, kit;
    if (SetFifo(fifo)) {
        how = Describe("");
        return true;
    }
    if (AskRealtimeKit(kit)) {
        how = Describe(" through RealtimeKit");
        return true;
    }
    how = fifo + "; " + kit;
    return false;
}
