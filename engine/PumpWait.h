#pragma once

#include <cstdint>

class EnginePlatform;

// Waits about `ms` milliseconds while dispatching window messages, so handlers (Stop above
// all) run nested during the wait; between messages the platform sleeps. Returns the
// milliseconds that passed.
uint32_t PumpWait(EnginePlatform& platform, int16_t ms);
