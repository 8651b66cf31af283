#pragma once

#include <string>

// Raises the calling thread to real-time scheduling, so that a busy desktop cannot keep it
// from feeding the sound device in time: SCHED_FIFO at a modest priority where the process
// may (RLIMIT_RTPRIO, or the privilege to ignore it), else through RealtimeKit on the system
// bus, which grants it to a desktop's users. RealtimeKit demands RLIMIT_RTTIME of the
// process, so that route sets it: a thread that then runs 200 ms without sleeping gets
// SIGXCPU. Each call to the bus gives up after RealTimeBusLimit (TimeLimits.h). True with how it was
// done in `how`; false with why neither worked, the thread's scheduling unchanged.
bool RaiseThisThreadToRealTime(std::string& how);

// The priority asked for: above a desktop's ordinary threads, below the sound servers' own.
inline constexpr int RealTimePriority = 10;
