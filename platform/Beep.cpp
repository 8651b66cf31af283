#include "platform/AlsaTone.h"
#include "platform/ToneRecording.h"
#include "platform/WinApi.h"

namespace {

AlsaTone& Tone()
{
    static AlsaTone tone("default");
    return tone;
}

} // namespace

void PrepareSound() { Tone(); }

void Beep(uint32_t frequencyHz, uint32_t durationMs)
{
    RecordTone(frequencyHz, durationMs);
    Tone().Play(frequencyHz, durationMs);
}
