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
    BeepAskedAt(frequencyHz, durationMs, std::chrono::steady_clock::now());
}

void BeepAskedAt(uint32_t frequencyHz, uint32_t durationMs, std::chrono::steady_clock::time_point asked)
{
    if (device)
        device->Play(frequencyHz, durationMs, asked);
    else
        std::this_thread::sleep_until(asked + std::chrono::milliseconds(durationMs));
}
