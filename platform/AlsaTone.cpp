#include "platform/AlsaTone.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <vector>

#include "platform/SineSource.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A key press must reach the speaker quickly: keep under 10 ms of samples queued.
constexpr unsigned BufferTimeUs = 8000;
constexpr unsigned PeriodTimeUs = 2000;
// A device that takes no samples for this long has stopped. It is generous because a
// sound server whose output runs far ahead (up to two seconds when idle) only starts
// taking a new stream's samples at its next wake-up.
constexpr milliseconds StallLimit { 2500 };
// However it moves, a tone never takes longer than its length plus this.
constexpr milliseconds Overrun { 3000 };

// ALSA prints its complaints on standard error by itself; keep the first one since the
// last step began instead, to name the reason in our own single line.
std::string& LibMessage()
{
    static std::string message;
    return message;
}

void KeepLibMessage(const char*, int, const char*, int err, const char* format, ...)
{
    if (!LibMessage().empty())
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LibMessage() = text;
    while (!LibMessage().empty() && std::isspace(static_cast<unsigned char>(LibMessage().back())))
        LibMessage().pop_back();
    if (err != 0)
        LibMessage() += std::string(": ") + std::strerror(err);
}

void QuietAlsa()
{
    static const bool installed = [] {
        snd_lib_error_set_handler(KeepLibMessage);
        return true;
    }();
    (void)installed;
    LibMessage().clear();
}

std::string Reason(const char* step, int err)
{
    std::string reason = std::string(step) + ": " + snd_strerror(err);
    if (!LibMessage().empty())
        reason += " (" + LibMessage() + ")";
    for (char& c : reason)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!reason.empty() && reason.back() == ' ')
        reason.pop_back();
    return reason;
}

void SleepUntil(Clock::time_point when)
{
    while (Clock::now() < when)
        std::this_thread::sleep_until(when);
}

// A plugin that writes into a pipe whose reader has gone would end the program with
// SIGPIPE. Hold the signal back while driving the device and drop any it raised: the
// write fails with EPIPE instead, which is handled like any other failing device.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
    }
    ~SigpipeGuard()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none {};
            sigtimedwait(&pipe_, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t pipe_;
    sigset_t saved_;
    bool wasPending_ = false;
};

// Gives up on a device that stops taking samples, or that moves too slowly ever to finish.
class Watchdog {
public:
    explicit Watchdog(milliseconds length)
        : deadline_(Clock::now() + length + Overrun)
        , lastMove_(Clock::now())
    {
    }
    void Moved() { lastMove_ = Clock::now(); }
    Clock::time_point Limit() const { return std::min(deadline_, lastMove_ + StallLimit); }
    bool Expired() const { return Clock::now() >= Limit(); }
    // A wait on the device in ms: short enough to check on it, never past the limit.
    int WaitMs() const
    {
        const auto left = std::chrono::duration_cast<milliseconds>(Limit() - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 1, 50));
    }

private:
    Clock::time_point deadline_;
    Clock::time_point lastMove_;
};

// Underrun and suspend are recovered the way ALSA intends; anything else is a failure.
int Recover(snd_pcm_t* pcm, int err, const Watchdog& watchdog)
{
    if (err == -EINTR || err == -EAGAIN)
        return 0;
    if (err == -EPIPE)
        return snd_pcm_recover(pcm, err, 1);
    if (err == -ESTRPIPE) {
        // Resuming may take a while after a system suspend: wait for it, but not for ever.
        while ((err = snd_pcm_resume(pcm)) == -EAGAIN) {
            if (watchdog.Expired())
                return -ESTRPIPE;
            std::this_thread::sleep_for(milliseconds(5));
        }
        return err < 0 ? snd_pcm_prepare(pcm) : 0;
    }
    return err;
}

enum class Outcome { Played, Failed, Stalled };

// Waits until the device has played out everything written to it.
Outcome Finish(snd_pcm_t* pcm, const AlsaTone::Setup& setup, Watchdog& watchdog, std::string& reason)
{
    // A tone shorter than the start threshold has not started yet.
    if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) {
        const int err = snd_pcm_start(pcm);
        if (err < 0) {
            reason = Reason("cannot start", err);
            return Outcome::Failed;
        }
    }
    // Watched by hand rather than left to snd_pcm_drain(), which some plugins run blocking
    // whatever the open mode.
    snd_pcm_sframes_t lastAvail = -1;
    for (;;) {
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        if (avail == -EPIPE || (avail >= 0 && static_cast<snd_pcm_uframes_t>(avail) >= setup.bufferFrames))
            break;
        if (avail < 0) {
            const int err = Recover(pcm, static_cast<int>(avail), watchdog);
            if (err < 0) {
                reason = Reason("cannot play", err);
                return Outcome::Failed;
            }
            break; // suspended and resumed: the rest of the tone is gone
        }
        if (avail > lastAvail)
            watchdog.Moved();
        lastAvail = avail;
        if (watchdog.Expired()) {
            reason = "the device stopped playing";
            return Outcome::Stalled;
        }
        const auto left = std::chrono::microseconds(
            (setup.bufferFrames - static_cast<snd_pcm_uframes_t>(avail)) * uint64_t { 1'000'000 } / setup.rate);
        std::this_thread::sleep_for(std::clamp<std::chrono::microseconds>(
            left, std::chrono::microseconds(500), std::chrono::microseconds(milliseconds(5))));
    }
    // Now empty, the drain ends at once; a plugin that keeps samples of its own (a file
    // writer) hands them on here.
    int err = snd_pcm_drain(pcm);
    while (err == -EAGAIN && snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING) {
        if (watchdog.Expired()) {
            reason = "the device did not finish playing";
            return Outcome::Stalled;
        }
        std::this_thread::sleep_for(milliseconds(1));
        snd_pcm_avail_update(pcm);
    }
    if (err < 0 && err != -EAGAIN && err != -EPIPE) {
        reason = Reason("cannot finish", err);
        return Outcome::Failed;
    }
    return Outcome::Played;
}

Outcome PlayOnDevice(snd_pcm_t* pcm, const AlsaTone::Setup& setup, uint32_t frequencyHz, uint32_t durationMs,
    std::string& reason, unsigned long& underruns)
{
    Watchdog watchdog { milliseconds(durationMs) };
    const snd_pcm_state_t state = snd_pcm_state(pcm);
    int err = 0;
    if (state == SND_PCM_STATE_SUSPENDED)
        err = Recover(pcm, -ESTRPIPE, watchdog);
    else if (state != SND_PCM_STATE_PREPARED)
        err = snd_pcm_prepare(pcm);
    if (err < 0) {
        reason = Reason("cannot prepare", err);
        return Outcome::Failed;
    }

    const uint64_t total = (uint64_t { durationMs } * setup.rate + 500) / 1000;
    SineSource source(frequencyHz, setup.rate, total);
    const snd_pcm_uframes_t chunkFrames = std::max<snd_pcm_uframes_t>(setup.periodFrames, 64);
    std::vector<int16_t> chunk(chunkFrames * setup.channels);
    snd_pcm_uframes_t pending = 0, offset = 0;

    while (pending > 0 || !source.Done()) {
        if (watchdog.Expired()) {
            reason = "the device stopped taking samples";
            return Outcome::Stalled;
        }
        if (pending == 0) {
            pending = source.Fill(chunk.data(), chunkFrames, setup.channels);
            offset = 0;
        }
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm, chunk.data() + offset * setup.channels, pending);
        if (n > 0) {
            watchdog.Moved();
            offset += static_cast<snd_pcm_uframes_t>(n);
            pending -= static_cast<snd_pcm_uframes_t>(n);
            continue;
        }
        err = static_cast<int>(n);
        if (n == 0 || n == -EAGAIN)
            err = std::min(snd_pcm_wait(pcm, watchdog.WaitMs()), 0);
        if (err == -EPIPE)
            ++underruns;
        if ((err = Recover(pcm, err, watchdog)) >= 0)
            continue;
        reason = Reason("cannot play", err);
        return Outcome::Failed;
    }
    return Finish(pcm, setup, watchdog, reason);
}

} // namespace

AlsaTone::AlsaTone(std::string device)
    : device_(std::move(device))
{
}

AlsaTone::~AlsaTone()
{
    SigpipeGuard guard;
    Close();
}

void AlsaTone::Close()
{
    if (pcm_)
        snd_pcm_close(pcm_);
    pcm_ = nullptr;
}

void AlsaTone::Warn(const std::string& reason)
{
    if (warned_)
        return;
    warned_ = true;
    std::fprintf(stderr, "sonbrel: no sound from ALSA device \"%s\": %s\n", device_.c_str(), reason.c_str());
    std::fflush(stderr);
}

bool AlsaTone::Open(std::string& reason)
{
    QuietAlsa();
    // Non-blocking throughout: a blocked write inside a sound server's plugin can hang for good.
    int err = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
        pcm_ = nullptr;
        reason = Reason("cannot open", err);
        return false;
    }

    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = PreferredRate;
    unsigned channels = 1;
    unsigned bufferUs = BufferTimeUs;
    unsigned periodUs = PeriodTimeUs;
    const char* step = "cannot set up";
    if ((err = snd_pcm_hw_params_any(pcm_, hw)) < 0
        || (err = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0
        || (err = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16)) < 0
        || (err = snd_pcm_hw_params_set_channels_near(pcm_, hw, &channels)) < 0
        || (err = snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate, nullptr)) < 0
        || (err = snd_pcm_hw_params_set_buffer_time_near(pcm_, hw, &bufferUs, nullptr)) < 0
        || (err = snd_pcm_hw_params_set_period_time_near(pcm_, hw, &periodUs, nullptr)) < 0
        || (err = snd_pcm_hw_params(pcm_, hw)) < 0) {
        reason = Reason(step, err);
        Close();
        return false;
    }
    snd_pcm_uframes_t buffer = 0, period = 0;
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);

    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    // Start once the buffer is full (short tones are started by hand), wake once a period is free.
    if ((err = snd_pcm_sw_params_current(pcm_, sw)) < 0
        || (err = snd_pcm_sw_params_set_start_threshold(pcm_, sw, buffer)) < 0
        || (err = snd_pcm_sw_params_set_avail_min(pcm_, sw, period)) < 0 || (err = snd_pcm_sw_params(pcm_, sw)) < 0) {
        reason = Reason(step, err);
        Close();
        return false;
    }
    setup_ = Setup { rate, channels, period, buffer };
    return true;
}

void AlsaTone::Play(uint32_t frequencyHz, uint32_t durationMs)
{
    if (durationMs == 0)
        return;
    const auto start = Clock::now();
    const std::string trouble = TryPlay(frequencyHz, durationMs);
    if (trouble.empty())
        warned_ = false;
    else
        Warn(trouble);
    // Devices that are not paced in real time take a whole tone at once.
    SleepUntil(start + milliseconds(durationMs));
}

std::string AlsaTone::TryPlay(uint32_t frequencyHz, uint32_t durationMs)
{
    SigpipeGuard guard;
    std::string reason;
    if (!pcm_ && !Open(reason))
        return reason;
    QuietAlsa();
    switch (PlayOnDevice(pcm_, setup_, frequencyHz, durationMs, reason, underruns_)) {
    case Outcome::Played:
        return {};
    case Outcome::Failed:
        // Closed, so that the next tone tries the device afresh: it may have come back.
        Close();
        return reason;
    case Outcome::Stalled:
        // A sound server's plugin waits for the server's answer when closing, and the server
        // is what stopped answering: abandon such a handle instead. The next tone opens the
        // device afresh either way.
        if (snd_pcm_type(pcm_) == SND_PCM_TYPE_IOPLUG)
            pcm_ = nullptr;
        else
            Close();
        return reason;
    }
    return reason;
}
