/*
 * Routes tones to the current recorder and keeps those whose writer outlasted a stop. A recorder
 * leaves the current slot under the lock but is waited for outside it, so a slow disk does not
 * hold up tones asked for meanwhile. One still busy at the deadline joins the list that finishing
 * and destruction wait on.
 */
#include "sound/ToneRecording.h"

#include "sound/WavRecorder.h"

ToneRecording::~ToneRecording()
{
    Stop(Clock::now());
    for (const auto& recorder : ending_)
        recorder->Stop();
}

bool ToneRecording::Start(std::shared_ptr<WavRecorder> recorder, Clock::time_point deadline)
{
    const bool stopped = Stop(deadline);
    std::lock_guard lock(mutex_);
    current_ = std::move(recorder);
    return stopped;
}

void ToneRecording::Tone(uint32_t frequencyHz, uint32_t durationMs, std::optional<Clock::time_point> start)
{
    std::shared_ptr<WavRecorder> recorder;
    {
        std::lock_guard lock(mutex_);
        // The copy keeps the recorder alive if another thread stops it before the call below.
        recorder = current_;
    }
    if (recorder)
        start ? recorder->Tone(frequencyHz, durationMs, *start) : recorder->Tone(frequencyHz, durationMs);
}

bool ToneRecording::Stop(Clock::time_point deadline)
{
    std::shared_ptr<WavRecorder> recorder;
    {
        std::lock_guard lock(mutex_);
        recorder = std::move(current_);
    }
    if (!recorder || recorder->Stop(deadline))
        return true;
    std::lock_guard lock(mutex_);
    ending_.push_back(std::move(recorder));
    return false;
}

bool ToneRecording::Finish(Clock::time_point deadline)
{
    // The result can be ignored: a recorder still busy is now in ending_ and is waited for again
    // below.
    Stop(deadline);
    std::vector<std::shared_ptr<WavRecorder>> ending;
    {
        std::lock_guard lock(mutex_);
        ending.swap(ending_);
    }
    bool all = true;
    for (auto& recorder : ending) {
        if (recorder->Stop(deadline))
            continue;
        all = false;
        std::lock_guard lock(mutex_);
        ending_.push_back(std::move(recorder));
    }
    return all;
}
