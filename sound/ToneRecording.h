#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class WavRecorder;

// The recording that every tone the program asks for goes to, while one runs, and the ones
// stopped whose writer was still busy when its owner stopped waiting. One per program, owned
// by main, so that ending the program can wait for every writer.
class ToneRecording {
public:
    using Clock = std::chrono::steady_clock;

    ToneRecording() = default;
    // Waits for every writer without a limit: Finish first where that matters.
    ~ToneRecording();
    ToneRecording(const ToneRecording&) = delete;
    ToneRecording& operator=(const ToneRecording&) = delete;

    // Tones go to `recorder` from now on; a recording running until now is stopped as Stop does.
    bool Start(std::shared_ptr<WavRecorder> recorder, Clock::time_point deadline);
    // A tone that starts now, by the recorder's clock, or at `start`, where the sound places it.
    void Tone(uint32_t frequencyHz, uint32_t durationMs, std::optional<Clock::time_point> start = std::nullopt);

    // Ends the running recording, if any, waiting for its writer until `deadline`; false when
    // it is still busy then: the file keeps its header and all written so far, and the writer
    // finishes on its own.
    bool Stop(Clock::time_point deadline);
    // Stops the running recording and waits for every writer until `deadline`; false when
    // one is still busy then.
    bool Finish(Clock::time_point deadline);

private:
    std::mutex mutex_;
    std::shared_ptr<WavRecorder> current_;
    std::vector<std::shared_ptr<WavRecorder>> ending_;
};
