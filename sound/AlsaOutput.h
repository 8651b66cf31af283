#pragma once

#include <chrono>
#include <cstdint>
#include <string>

typedef struct _snd_pcm snd_pcm_t;

// ALSA prints its complaints on standard error by itself; from the first call on, they are
// kept by the output that listens on the calling thread instead, and dropped elsewhere.
// Anything else that calls ALSA (the MIDI input) calls this first.
void KeepAlsaMessages();

// One ALSA playback handle, driven only from the tone layer's device thread (AlsaTone).
// Each tone starts on an empty stream and is written whole where it fits, so a large
// buffer costs no delay at the start and a late wake-up of this thread cannot break it.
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

    // Times the device ran dry in the middle of a tone (each leaves a gap), since construction.
    unsigned long Underruns() const { return underruns_; }

    static constexpr unsigned PreferredRate = 48000;
    // Silence written after each tone, so a device that plays on past the end of what it was
    // given for a moment plays silence rather than old samples.
    static constexpr unsigned PadMs = 20;

private:
    Outcome Write(uint32_t frequencyHz, uint32_t durationMs, Clock::time_point deadline, std::string& reason);
    Outcome PlayOut(Clock::time_point deadline, std::string& reason);
    bool Ready(std::string& reason);
    std::string Reason(const char* step, int err) const;
    void Listen();

    std::string device_;
    Buffering buffering_;
    snd_pcm_t* pcm_ = nullptr;
    Setup setup_;
    unsigned long underruns_ = 0;
    uint64_t padFrames_ = 0;
    // ALSA's first complaint since the current step began, to name the reason in our own line.
    std::string message_;
};
