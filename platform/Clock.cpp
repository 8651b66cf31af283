/*
 * Derives a 32-bit millisecond count from the steady clock and turns intervals on that count back
 * into steady-clock deadlines, while calendar seconds come from the system time.
 */
#include <ctime>

#include "platform/WinApi.h"

using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

uint64_t SteadyMs(steady_clock::time_point t)
{
    return static_cast<uint64_t>(std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count());
}

} // namespace

uint32_t GetTickCount() { return static_cast<uint32_t>(SteadyMs(steady_clock::now())); }

steady_clock::time_point TickDeadline(uint32_t fromTick, uint32_t ms)
{
    const steady_clock::time_point now = steady_clock::now();
    const uint64_t nowMs = SteadyMs(now);
    // Unsigned subtraction carries across the wrap: from tick 4294967290 to tick 4, 10 ms have
    // passed.
    const uint32_t elapsed = static_cast<uint32_t>(nowMs) - fromTick;
    if (elapsed >= ms)
        return now;
    // The count steps at whole milliseconds of the steady clock, so its deadline is one.
    return steady_clock::time_point(milliseconds(nowMs + (ms - elapsed)));
}

int64_t CalendarSeconds() { return static_cast<int64_t>(std::time(nullptr)); }
