#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "sound/AlsaOutput.h"
#include "sound/TimeLimits.h"

// Plays sine tones on one ALSA playback device, one at a time, blocking the caller for each
// tone's length. While tones follow each other they go onto one running stream (AlsaOutput):
// a tone on its own is heard a short lead after it was asked for, and a sequence keeps its
// rhythm to the frame.
// The device belongs to a thread of its own, which opens it as soon as this object exists
// and keeps it; the caller only hands a tone over and waits, never longer than the tone's
// length plus ToneOverrunLimit. Whatever goes wrong with the device, a tone still lasts its
// length (silently) and the trouble is reported once on standard error. A device thread held
// up inside a sound server that stopped answering is left there: tones are silent, keeping
// their length, until it comes back, and then the device is opened afresh (a tone asked for
// as it comes back waits up to 0.1 s for it rather than go silent). A device that takes
// nothing without holding the thread up costs each tone at most 0.1 s beyond its length
// until it plays again. One caller at a time.
class AlsaTone {
public:
    using Setup = AlsaOutput::Setup;
    using Buffering = AlsaOutput::Buffering;

    explicit AlsaTone(std::string device, Buffering buffering = {});
    // Ends the device thread as Stop does, giving it ExitLimit; one held up past that is left behind.
    ~AlsaTone();
    AlsaTone(const AlsaTone&) = delete;
    AlsaTone& operator=(const AlsaTone&) = delete;

    // Frequencies the device cannot carry (0, or half its rate and above) play as silence
    // of the same length; a length of 0 returns at once.
    void Play(uint32_t frequencyHz, uint32_t durationMs);
    // Play in two halves, for a caller that waits on another thread than the one that asks:
    // Ask hands the tone, asked for at `asked` (now, or a moment ago), to the device thread
    // at once; it starts on the stream as soon as it can be heard the same short lead after
    // it was asked for, and Await blocks as Play does, until about `asked` + its length, as
    // the device counts it.
    struct Ticket {
        uint64_t tone; // 0: nothing to wait for but the end
        std::chrono::steady_clock::time_point end;
        bool afterHoldUp = false; // asked for as a held-up device thread came back
    };
    Ticket Ask(uint32_t frequencyHz, uint32_t durationMs, std::chrono::steady_clock::time_point asked);
    // The first tone of a sequence, asked for at `now`: it starts LateOnBeat later than a tone
    // on its own would, so that its next may come that late and still start on its beat.
    Ticket AskFirst(uint32_t frequencyHz, uint32_t durationMs, std::chrono::steady_clock::time_point now);
    // Ask for a tone that follows the last one asked for after `pause` (a sequence's wait),
    // at `now`: when that is up to LateOnBeat after the pause ended, or a little before it
    // (a wait counted in whole milliseconds), it starts where the pause ends in the sound, to
    // the frame, and its end counts from there; later than that, as of LateOnBeat before
    // `now`, so the run loses only what is beyond it. Earlier, it starts a sequence anew.
    // The waits of a sequence follow the device's clock, not the system's, so however long
    // it runs it keeps its place on the device.
    Ticket AskAfter(uint32_t frequencyHz, uint32_t durationMs, std::chrono::milliseconds pause,
        std::chrono::steady_clock::time_point now);
    void Await(const Ticket& ticket);
    // When the tone's first sample is heard, once the device thread has placed it on the
    // stream (AlsaOutput::ToneHeardAt); waits for that until `deadline`. Nothing for a tone
    // that is silent or given up on, or is not placed by then.
    std::optional<std::chrono::steady_clock::time_point> HeardAt(
        const Ticket& ticket, std::chrono::steady_clock::time_point deadline);

    // Closes the device and ends its thread, waiting for it until `deadline`; false when the
    // thread is still held up then. No tone may follow.
    bool Stop(std::chrono::steady_clock::time_point deadline);

    // What the device agreed to when it was last opened; all zero before that.
    Setup DeviceSetup() const;
    // Times the device ran dry in the middle of a tone (each leaves a gap and loses nothing),
    // since construction.
    unsigned long Underruns() const;
    bool IsOpen() const;
    // The stream runs: a tone was played less than AlsaOutput::IdleStop ago.
    bool Streaming() const;
    // False while the device thread is held up in a call that has not returned.
    bool Answering() const;
    const std::string& Device() const { return device_; }

    static constexpr unsigned PreferredRate = AlsaOutput::PreferredRate;
    static constexpr std::chrono::milliseconds LateOnBeat = AlsaOutput::LateOnBeat;
    static constexpr std::chrono::milliseconds EarlyOnBeat { 2 };
    // Await looks at the device's clock again this long before a tone's end.
    static constexpr std::chrono::milliseconds LookAgain { 20 };

    struct Shared;

private:
    Ticket Post(uint32_t frequencyHz, uint32_t durationMs, AlsaOutput::Placing placing, uint32_t pauseMs,
        std::chrono::steady_clock::time_point asked);
    void Warn(const std::string& reason);

    std::string device_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool warned_ = false;
    // The device stopped moving and has not played a tone since.
    bool stalled_ = false;
    // The last tone whose outcome was looked at here.
    uint64_t seen_ = 0;
    // Where the last tone asked for ends, as the caller's clock counts it.
    std::optional<std::chrono::steady_clock::time_point> lastEnd_;
};
