#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sound/RecordFile.h"

// Keeps what was played as a 48 kHz mono 16-bit WAV file: each tone's samples as the sound
// device gets them, and the silences between tones as long as they really were. Tones are
// handed over as they start; a thread of its own writes them, so a slow disk never holds up
// the caller. The header's sizes follow the data at least every half second, so a file left
// behind by a crash or a kill plays what was recorded up to then.
class WavRecorder {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr unsigned Rate = 48000;
    static constexpr unsigned HeaderBytes = 44;
    // Past this the header's 32-bit sizes cannot count the data (about 12 hours).
    static constexpr uint64_t MaxDataBytes = (uint64_t { 0xFFFFFFFF } - 36) & ~uint64_t { 1 };

    // Writes the header and starts recording at once, unless the header cannot be written:
    // then Failure() says why and nothing more happens. `onFailure` runs once, on the
    // writer's thread, when a later write fails and the recording ends.
    WavRecorder(std::unique_ptr<RecordFile> file, std::function<void()> onFailure = {}, Now now = Clock::now);
    ~WavRecorder();
    WavRecorder(const WavRecorder&) = delete;
    WavRecorder& operator=(const WavRecorder&) = delete;

    // A tone that starts now; the silence since the last one goes before it.
    void Tone(uint32_t frequencyHz, uint32_t durationMs);
    // The same for a tone that starts at `start`, where the sound device places it: a moment
    // ago for a sequence's note asked for late, which still starts where its pause ended.
    void Tone(uint32_t frequencyHz, uint32_t durationMs, Clock::time_point start);

    // Ends the recording with the silence up to now, once everything handed over is written.
    void Stop();
    // The same, waiting for the writer only until `deadline`: false when it is still busy then
    // (a disk that stopped answering), and finishes on its own; a later Stop waits for it.
    // Once asked to stop, a failure is no longer told to `onFailure`.
    bool Stop(Clock::time_point deadline);

    // Empty while all is well; why the recording ended early otherwise.
    std::string Failure() const;
    // Samples in the file so far.
    uint64_t Frames() const;

    // Samples in a tone of `durationMs`, the count the sound device is given.
    static uint64_t ToneFrames(uint32_t durationMs) { return (uint64_t { durationMs } * Rate + 500) / 1000; }

private:
    struct Start {
        uint64_t frame;
        uint32_t frequencyHz;
        uint32_t durationMs;
    };

    void Run();
    // With mutex_ held.
    void AskToStop();
    uint64_t FrameAt(Clock::time_point when) const;
    bool WriteSilence(uint64_t untilFrame);
    bool WriteTone(const Start& tone);
    bool WriteSamples(const int16_t* samples, size_t frames);
    bool WriteBytes(const uint8_t* bytes, size_t size);
    bool WriteSizes(std::string& reason);
    void Fail(const std::string& reason);

    std::unique_ptr<RecordFile> file_;
    std::function<void()> onFailure_;
    Now now_;
    Clock::time_point begin_;

    // Shared with the writer.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<Start> pending_;
    bool stopping_ = false;
    bool writerEnded_ = false;
    Clock::time_point stopAt_ {};
    std::string failure_;
    uint64_t frames_ = 0;

    // The writer's own.
    uint64_t dataBytes_ = 0;
    std::thread writer_;
};
