#include <ctime>

#include "platform/WinApi.h"

uint32_t GetTickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
    return static_cast<uint32_t>(ms);
}

int64_t CalendarSeconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}
