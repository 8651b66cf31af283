#include "platform/AlsaTone.h"
#include "platform/ToneRecording.h"
#include "platform/WinApi.h"

void Beep(uint32_t frequencyHz, uint32_t durationMs)
{
    static AlsaTone tone("default");
    RecordTone(frequencyHz, durationMs);
    tone.Play(frequencyHz, durationMs);
}
