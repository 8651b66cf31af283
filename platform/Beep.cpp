#include <thread>

#include "platform/WinApi.h"
#include "sound/AlsaTone.h"

namespace {

// Main's, not owned here.
AlsaTone* device = nullptr;

} // namespace

void PrepareSound(AlsaTone* tone) { device = tone; }

void Beep(uint32_t frequencyHz, uint32_t durationMs)
{
    if (device)
        device->Play(frequencyHz, durationMs);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
}
