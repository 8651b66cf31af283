// Temporary: silent tone of the right length until the ALSA output lands.
#include <thread>

#include "platform/WinApi.h"

void Beep(uint32_t /*frequencyHz*/, uint32_t durationMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
}
