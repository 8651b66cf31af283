#pragma once

#include <chrono>
#include <cstdint>

// Milliseconds since the system started, wrapping at 2^32 as the count it stands in for does.
uint32_t GetTickCount();

// The steady-clock moment at which GetTickCount() first reads `ms` past `fromTick` (now, if
// it already has): the end of a wait, exact to the count's step.
std::chrono::steady_clock::time_point TickDeadline(uint32_t fromTick, uint32_t ms);

// Calendar time in whole seconds.
int64_t CalendarSeconds();
