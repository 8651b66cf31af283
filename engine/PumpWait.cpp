#include "engine/PumpWait.h"

#include "engine/EnginePlatform.h"

uint32_t PumpWait(EnginePlatform& platform, int16_t ms)
{
    // The count is widened with its sign and compared unsigned; the difference of two
    // unsigned ticks stays right across the counter's wrap-around.
    const uint32_t wanted = static_cast<uint32_t>(static_cast<int32_t>(ms));
    const uint32_t start = platform.TickCount();
    for (;;) {
        const uint32_t elapsed = platform.TickCount() - start;
        if (elapsed >= wanted)
            return elapsed;
        platform.ProcessMessages(start, wanted);
    }
}
