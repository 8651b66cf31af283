#include "platform/WinApi.h"
#include "sound/AlsaTone.h"
#include "sound/ToneRecording.h"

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
