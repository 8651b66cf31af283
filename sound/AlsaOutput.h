#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sound/SineSource.h"
#include "sound/StreamClock.h"

typedef struct _snd_pcm snd_pcm_t;
struct pollfd;

// ALSA prints its complaints on standard error by itself; from the first call on, they are
// kept by the output that listens on the calling thread instead, and dropped elsewhere.
// The program calls it before anything else calls ALSA (the MIDI client too).
void KeepAlsaMessages();

// One ALSA playback handle, driven only from the tone layer's device thread (AlsaTone).
// While tones follow each other the stream keeps running with a short queue of silence ahead
// of the device, and every tone is written whole, as far as the buffer holds, at its own
// place on the stream:
// - a tone on its own (a key) the lead after it was asked for, as counted on the device's own
//   clock (StreamClock): the queue the stream keeps, plus what this thread has been seen to
//   need to take it over;
// - the first of a sequence LateOnBeat later still, and each next one where its pause after
//   the one before ends, to the frame, so a caller that woke up to LateOnBeat late keeps its
//   rhythm in the sound. Its caller's waits follow the device's clock (EndFor), so the
//   sequence never drifts off the device however long it runs.
// A device not paced in real time (a file writer) takes everything at once: its stream is
// paced by the system clock instead. After IdleStop with no tone the stream stops, so an
// idle program holds no running stream and this thread no timer.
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
        // What the stream keeps queued, and how far after it is asked for a tone on its own
        // is placed, as of the stream's start.
        unsigned long queueFrames = 0;
        unsigned long leadFrames = 0;
        // Takes samples at the pace of its own clock (a card, a sound server), not all at once.
        bool paced = false;
    };
    // What is asked of the device; it gives its nearest. 128 frames: with 256 a key came
    // 7 ms after a bare player on PulseAudio and about 16 ms after it on PipeWire, with 128
    // 2-5 and 7, the rhythm cases and the busy loop per core holding either way.
    struct Buffering {
        unsigned periodUs = 2'667;
        // The silence kept queued ahead, in periods; the buffer holds whole tones beyond it.
        unsigned periods = 3;
        unsigned bufferUs = 500'000;
    };
    enum class Outcome { Played, Failed, Stalled };
    // The sound server a device's plugin talks to, where the program's handling differs.
    enum class Server { None, PulseAudio, PipeWire, Jack };
    // How a tone relates to the one before it.
    enum class Placing {
        OnItsOwn, // as soon as it can be heard the same lead after it was asked for
        Opening, // the first of a sequence: LateOnBeat later, so its next can come late
        Following, // after the last one and a pause: where that pause ends
    };

    AlsaOutput(std::string device, Buffering buffering);
    ~AlsaOutput();
    AlsaOutput(const AlsaOutput&) = delete;
    AlsaOutput& operator=(const AlsaOutput&) = delete;

    // Opens the device and readies a stream; on failure `reason` says why.
    bool Open(std::string& reason);
    void Close();
    bool IsOpen() const { return pcm_ != nullptr; }
    Setup DeviceSetup() const { return setup_; }

    // Opens the device and starts its stream, if need be, before a tone is placed: both may
    // wait on a sound server, and the tone's caller may have given up by then. A stream its
    // server may be waiting to see refilled is started afresh for a tone not on a beat.
    bool Begin(std::string& reason, Placing placing = Placing::OnItsOwn);
    // Puts a tone asked for at `asked` at its place on the stream, starting the stream first
    // when it is stopped, and writes as much of it as fits now; Feed writes the rest. A
    // Following tone's `asked` is where its pause ended as its caller counts it. A sequence's
    // tone starts at least `pauseMs` after the end of the one before.
    Outcome Place(uint32_t frequencyHz, uint32_t durationMs, Placing placing, uint32_t pauseMs, Clock::time_point asked,
        std::string& reason);
    // When the first sample of the tone last placed is heard, as the device tells its delay
    // just after the tone went in (a sound server counts its own latency in); without that,
    // where the stream's clock puts it. A tone on its beat: where the one before was heard
    // plus the frames between them, drawn slowly towards what the device tells.
    Clock::time_point ToneHeardAt() const { return toneHeardAt_; }
    // When the caller of the tone last placed should go on, as the device's clock now tells:
    // its length after it was asked for, as the device counts, for a sequence from where the
    // sequence started; never more than a little off its length by the caller's clock.
    Clock::time_point EndFor() const;
    // Keeps the running stream going at `now`: the rest of the tone as room frees, then
    // silence to keep the queue. Stops the stream IdleStop after the last tone's end.
    // Stalled when the device holds samples and has taken none of them for StandstillLimit.
    // `deviceWoke`: this thread woke on the device's descriptors.
    Outcome Feed(Clock::time_point now, std::string& reason, bool deviceWoke = false);
    // The device took samples since the last tone was placed: it answers.
    bool Moved() const { return consumed_ > placedMark_; }
    bool Streaming() const { return streaming_; }
    // Stops the running stream; what it still holds is silence by then.
    void Halt();

    // The device's descriptors to sleep on until it wants samples; none when stopped, or
    // when it is not paced (then NextWake's time is the only wake-up it needs).
    int PollDescriptors(pollfd* fds, int space) const;
    // Whether the device, woken on these descriptors, wants samples now.
    bool PollReady(pollfd* fds, int count);
    // The latest this thread must look again while the stream runs.
    Clock::time_point NextWake(Clock::time_point now) const;

    // Times the device ran dry in the middle of a tone, since construction. The tone goes on
    // after a gap: nothing of it is lost.
    unsigned long Underruns() const { return underruns_; }

    // How late this thread took a tone over, or woke for the device, at worst lately: the
    // next stream's lead allows for it.
    void NoteLateness(std::chrono::microseconds late);

    static constexpr unsigned PreferredRate = 48000;
    static constexpr std::chrono::milliseconds IdleStop { 1000 };
    // How late a sequence's tone may be asked for and still start where its pause ends (the
    // caller's thread woke late): its place, that long ago, must still be free.
    static constexpr std::chrono::milliseconds LateOnBeat { 10 };
    // Silence written after each tone before the stream stops, so a device that plays on
    // past the end of what it was given for a moment plays silence rather than old samples.
    static constexpr unsigned PadMs = 20;
    // Periods added to the queue, one per stream that ran dry with a tone to write, at most.
    static constexpr unsigned MaxExtraPeriods = 4;
    // How long a device's cycle is looked at when it is opened, how often the buffer may grow
    // for it, and to how many periods at most.
    static constexpr std::chrono::milliseconds ProbeSettle { 40 };
    static constexpr std::chrono::milliseconds ProbeTime { 120 };
    static constexpr std::chrono::milliseconds ProbeStartLimit { 300 };
    static constexpr unsigned ProbeAttempts = 5;
    static constexpr unsigned MaxProbedPeriods = 32;
    // On a server that runs a period of its own (JACK), ours starts at its usual 256 frames:
    // a shorter one gains nothing there, and its plugin tells the delay worse.
    static constexpr unsigned OwnPeriodFloorUs = 5'333;

private:
    struct Cycle {
        // Frames the buffer must hold for the server's cycle; 0 when it holds enough.
        uint64_t needed = 0;
        // It took samples at well under the rate.
        bool slow = false;
        // The most it took at once.
        uint64_t most = 0;
    };
    bool Configure(unsigned periodUs, unsigned periods, std::string& reason);
    Cycle ProbeCycle();
    int Pump(uint64_t idleUntil);
    void TakeConsumed(uint64_t avail, Clock::time_point now);
    // Where the next tone can start: after all that is written, handed over or queued.
    uint64_t Frontier() const;
    bool Start(Clock::time_point asked, std::string& reason);
    Outcome Complaint(std::string& reason) const;
    Outcome Broken(int err, std::string& reason);
    bool TakeBackPending();
    bool WaitsToRefill();
    Outcome Resume(std::string& reason);
    bool Ready(std::string& reason);
    std::string Reason(const char* step, int err) const;
    void Listen();

    std::string device_;
    Buffering buffering_;
    snd_pcm_t* pcm_ = nullptr;
    Setup setup_;
    unsigned long underruns_ = 0;
    uint64_t padFrames_ = 0;
    unsigned long availMin_ = 0;
    unsigned extraPeriods_ = 0;
    // The period the device's cycle was found to need; 0 before that.
    unsigned periodUs_ = 0;
    bool reopen_ = false;
    Server server_ = Server::None;
    // This thread's worst lateness lately, decaying, in microseconds.
    double lateUs_ = 0;
    // What the lead holds beyond the queue, kept for a stream that follows one run dry.
    unsigned long lateFrames_ = 0;
    bool keepLead_ = false;

    bool streaming_ = false;
    StreamClock clock_;
    // Frames the device accepted since the stream started; frames generated for it but not
    // yet accepted wait in `chunk_`.
    uint64_t written_ = 0;
    std::vector<int16_t> chunk_;
    size_t pendingFrames_ = 0;
    size_t pendingOffset_ = 0;
    // The chunk holds a tone's samples, not silence.
    bool pendingTone_ = false;
    // What is still to be written: each tone placed, after the silence before it. A tone
    // placed while the one before is still being written waits behind it.
    struct Segment {
        uint64_t gap;
        SineSource tone;
        bool begun = false;
    };
    std::deque<Segment> queue_;
    uint64_t toneStart_ = 0;
    uint64_t toneEnd_ = 0;
    bool haveTone_ = false;
    Clock::time_point toneAsked_;
    uint32_t toneMs_ = 0;
    Clock::time_point toneHeardAt_;
    // The frame of the running stream's tone last told heard (toneHeardAt_).
    bool heardValid_ = false;
    uint64_t heardFrame_ = 0;
    static constexpr int HeardSmoothing = 8;
    // How long after it was asked for the running sequence's first tone starts, on the
    // stream's clock: its caller's waits keep that distance to the sound.
    std::chrono::nanoseconds sequenceLead_ { 0 };
    // Frames the device has taken from the stream, as last seen, and when that last grew.
    uint64_t consumed_ = 0;
    uint64_t placedMark_ = 0;
    bool cleared_ = true;
    bool wokeEmpty_ = false;
    Clock::time_point lastMove_;
    // ALSA's first complaint since the current step began, to name the reason in our own line.
    std::string message_;
};
