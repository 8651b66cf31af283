#include "sound/ToneRecording.h"

#include <mutex>

#include "sound/WavRecorder.h"

namespace {

std::mutex& Guard()
{
    static std::mutex guard;
    return guard;
}

std::shared_ptr<WavRecorder>& Current()
{
    static std::shared_ptr<WavRecorder> current;
    return current;
}

} // namespace

void SetToneRecorder(std::shared_ptr<WavRecorder> recorder)
{
    std::lock_guard lock(Guard());
    Current() = std::move(recorder);
}

void RecordTone(uint32_t frequencyHz, uint32_t durationMs)
{
    std::shared_ptr<WavRecorder> recorder;
    {
        std::lock_guard lock(Guard());
        recorder = Current();
    }
    if (recorder)
        recorder->Tone(frequencyHz, durationMs);
}
