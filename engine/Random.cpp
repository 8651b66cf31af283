#include "engine/Random.h"

#include "engine/EnginePlatform.h"

uint32_t RandomState = 0;

void ReseedRandom(EnginePlatform& platform) { RandomState = static_cast<uint32_t>(platform.CalendarSeconds()); }

int32_t RandomBelow(int32_t n)
{
    if (n <= 0)
        return 0;
    // A 32-bit LCG; its low bits are weak (callers take values modulo 2), so the output is
    // mixed before use.
    RandomState = RandomState * 1664525u + 1013904223u;
    uint32_t x = RandomState;
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return static_cast<int32_t>(x >> 1) % n;
}
