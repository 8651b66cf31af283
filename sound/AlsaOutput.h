#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/SineSource.h"

typedef struct _snd_pcm snd_pcm_t;

// ALSA prints its complaints on standard error by itself; from the first call on, they are
// kept by the output that listens on the calling thread instead, and dropped elsewhere.
// The program calls it before anything else calls ALSA (the MIDI client too).
void KeepAlsaMessages();

// One ALSA playback handle, driven only from the tone layer's device thread (AlsaTone).
// While tones follow each other the stream keeps running, padded with silence, and every
// tone goes in at its own place on one timeline: a tone asked for at t starts at the frame
// that plays at t + the stream's latency, the same for every tone of a run, so the rhythm
// the caller keeps is the rhythm heard. A sound server starts a stream only at its next
// cycle and takes samples a whole cycle at a time; a stream kept running pays that once.
// Each tone is written whole where it fits, so a late wake-up of this thread cannot break
// it, once the device has shown it still takes samples; only the silence between tones is
// written a little at a time. After IdleStop with no tone the stream stops, so an idle
// program holds no running stream.
// Every call may block inside a sound server's plugin; the caller bounds its own wait.
class AlsaOutput {
public:
    using Clock = std::chrono::steady_clock;

    // What the device agreed to when it was last opened; all zero before that.
    struct Setup {
        unsigned rate = 0;
        unsigned channels = 0;
        unsigned long periodFrames = 0;
        unsigned long bufferFrames = 0;
    };
    // What is asked of the device; it gives its nearest.
    struct Buffering {
        unsigned bufferUs = 500'000;
        // A desktop sound server's usual cycle (1024 frames at 48 kHz); with a server that
        // follows its clients it sets the cycle.
        unsigned periodUs = 21'333;
        // False starts the stream afresh for each tone and returns once it has been heard:
        // the way tones were played before the running stream, kept for the benchmarks to
        // compare against.
        bool runningStream = true;
    };
    enum class Outcome { Played, Failed, Stalled };

    AlsaOutput(std::string device, Buffering buffering);
    ~AlsaOutput();
    AlsaOutput(const AlsaOutput&) = delete;
    AlsaOutput& operator=(const AlsaOutput&) = delete;

    // Opens the device and readies a stream; on failure `reason` says why.
    bool Open(std::string& reason);
    void Close();
    bool IsOpen() const { return pcm_ != nullptr; }
    Setup DeviceSetup() const { return setup_; }

    // Plays one tone and returns once its last sample has been heard, leaving the silence
    // after it to play out, the stream to run dry by itself (a sound server keeps it linked
    // and running that way) and the next tone to stop it, should it come sooner. Gives up
    // (Stalled) when the tone has not been heard by `deadline`. Opens the device first when
    // it is not open.
    Outcome Play(uint32_t frequencyHz, uint32_t durationMs, Clock::time_point deadline, std::string& reason);

    // The running stream. Puts a tone asked for at `asked` at its place on the stream's
    // timeline, starting the stream first when it is stopped, and writes as much of it as
    // fits now; Feed writes the rest.
    Outcome Place(uint32_t frequencyHz, uint32_t durationMs, Clock::time_point asked, std::string& reason);
    // When the first sample of the tone last placed is heard, as the device tells its delay
    // just after the tone went in (a sound server counts its own latency in); without that,
    // where the stream's timeline puts it.
    Clock::time_point ToneHeardAt() const { return toneHeardAt_; }
    // Keeps the running stream going at `now`: the rest of the tone as room frees, then
    // silence up to where a tone asked for FeedHold ago would start, never further, so that
    // a tone asked for since is not late. Stops the stream IdleStop after the last tone's
    // end, or when it holds far more than the lead (the device stood still a while and would
    // play the next tone late). Stalled when the device holds samples and has taken none of
    // them for StandstillLimit.
    Outcome Feed(Clock::time_point now, std::string& reason);
    // The device took samples since the last tone was placed: it answers.
    bool Moved() const { return consumed_ > placedMark_; }
    // The tone placed waits for the device to show that it plays, before its first sample
    // is handed over; meanwhile this thread looks every ClearEvery rather than FeedEvery.
    bool Clearing() const { return tone_ && !cleared_; }
    bool Streaming() const { return streaming_; }
    // Stops the running stream; what it still holds is silence by then.
    void Halt();

    // Times the device ran dry in the middle of a tone (each leaves a gap), since construction.
    unsigned long Underruns() const { return underruns_; }

    static constexpr unsigned PreferredRate = 48000;
    static constexpr std::chrono::milliseconds IdleStop { 1000 };
    static constexpr std::chrono::milliseconds FeedEvery { 15 };
    static constexpr std::chrono::milliseconds FeedSlack { 7 };
    static constexpr std::chrono::milliseconds ClearEvery { 2 };
    // How late a sequence's tone may be asked for and still start where its pause ends (the
    // caller's thread woke late): its place, that long ago, must still be free.
    static constexpr std::chrono::milliseconds LateOnBeat { 10 };
    // Silence is written only up to where a tone asked for this long ago would start: a tone
    // reaches this thread a moment after it was asked for, and must still find its place free.
    static constexpr std::chrono::milliseconds FeedHold = LateOnBeat + std::chrono::milliseconds(3);
    // Silence written after each tone, so a device that plays on past the end of what it was
    // given for a moment plays silence rather than old samples.
    static constexpr unsigned PadMs = 20;

private:
    Outcome Write(uint32_t frequencyHz, uint32_t durationMs, Clock::time_point deadline, std::string& reason);
    Outcome PlayOut(Clock::time_point deadline, std::string& reason);
    uint64_t FrameAt(Clock::time_point t) const;
    int Pump(uint64_t idleUntil);
    void TakeConsumed(uint64_t avail);
    Outcome Complaint(std::string& reason) const;
    Outcome Broken(int err, std::string& reason);
    bool Ready(std::string& reason);
    std::string Reason(const char* step, int err) const;
    void Listen();

    std::string device_;
    Buffering buffering_;
    snd_pcm_t* pcm_ = nullptr;
    Setup setup_;
    unsigned long underruns_ = 0;
    uint64_t padFrames_ = 0;
    // Silence ahead of a new stream's first tone: the time a tone asked for at once waits,
    // on a running stream, before it is played. A server's cycle, as it takes a cycle's
    // samples at a time, plus this thread's feeding interval, some lateness of it, and the
    // hold kept free for a tone asked for late.
    uint64_t leadFrames_ = 0;

    // The running stream: frame `anchorFrame_` plays at the time a tone asked for at
    // `anchorTime_` is due; every other time maps linearly at the device's rate.
    bool streaming_ = false;
    Clock::time_point anchorTime_;
    uint64_t anchorFrame_ = 0;
    // Frames the device accepted since the stream started; frames generated for it but not
    // yet accepted wait in `chunk_`.
    uint64_t written_ = 0;
    std::vector<int16_t> chunk_;
    size_t pendingFrames_ = 0;
    size_t pendingOffset_ = 0;
    // Silence still to write before the tone, and the tone's remaining samples.
    uint64_t gap_ = 0;
    std::unique_ptr<SineSource> tone_;
    uint64_t toneStart_ = 0;
    uint64_t toneEnd_ = 0;
    Clock::time_point toneEndTime_;
    Clock::time_point toneHeardAt_;
    // Frames the device has taken from the stream, as last seen, and when that last grew.
    uint64_t consumed_ = 0;
    uint64_t placedMark_ = 0;
    bool cleared_ = true;
    Clock::time_point lastMove_;
    // ALSA's first complaint since the current step began, to name the reason in our own line.
    std::string message_;
};
