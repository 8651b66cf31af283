#include "platform/AlsaTone.h"
#include "platform/WinApi.h"

void Beep(uint32_t frequencyHz, uint32_t durationMs)
{
    static AlsaTone tone("default");
    tone.Play(frequencyHz, durationMs);
}
