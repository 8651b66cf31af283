#include "sound/AlsaOutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "sound/SineSource.h"
#include "sound/TimeLimits.h"

namespace {

using Clock = AlsaOutput::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Where ALSA's complaints go on this thread: the output driving the device here. A plain
// pointer, so nothing is left to destroy at exit that a late complaint could still reach.
thread_local std::string* heardMessage = nullptr;

// ALSA prints its complaints on standard error by itself; keep the first one instead.
void KeepLibMessage(const char*, int, const char*, int err, const char* format, ...)
{
    std::string* message = heardMessage;
    if (!message || !message->empty())
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *message = text;
    while (!message->empty() && std::isspace(static_cast<unsigned char>(message->back())))
        message->pop_back();
    if (err != 0)
        *message += std::string(": ") + std::strerror(err);
}

microseconds FramesTime(uint64_t frames, unsigned rate)
{
    return microseconds(frames * 1'000'000 / std::max(rate, 1u));
}

// Sleeps about `wanted`, at least 1 ms, and never past `deadline` by more than that.
void Nap(microseconds wanted, Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<microseconds>(deadline - Clock::now());
    std::this_thread::sleep_for(std::clamp(std::min(wanted, left), microseconds(1000), microseconds(milliseconds(50))));
}

// Underrun and suspend are recovered the way ALSA intends; anything else is a failure.
int Recover(snd_pcm_t* pcm, int err, Clock::time_point deadline)
{
    if (err == -EINTR || err == -EAGAIN)
        return 0;
    if (err == -EPIPE)
        return snd_pcm_recover(pcm, err, 1);
    if (err == -ESTRPIPE) {
        // Resuming may take a while after a system suspend: wait for it, but not for ever.
        while ((err = snd_pcm_resume(pcm)) == -EAGAIN) {
            if (Clock::now() >= deadline)
                return -ESTRPIPE;
            std::this_thread::sleep_for(milliseconds(5));
        }
        return err < 0 ? snd_pcm_prepare(pcm) : 0;
    }
    return err;
}

} // namespace

void KeepAlsaMessages()
{
    static const bool installed = [] {
        snd_lib_error_set_handler(KeepLibMessage);
        return true;
    }();
    (void)installed;
}

AlsaOutput::AlsaOutput(std::string device, Buffering buffering)
    : device_(std::move(device))
    , buffering_(buffering)
{
    KeepAlsaMessages();
}

AlsaOutput::~AlsaOutput()
{
    Close();
    if (heardMessage == &message_)
        heardMessage = nullptr;
}

void AlsaOutput::Listen()
{
    heardMessage = &message_;
    message_.clear();
}

std::string AlsaOutput::Reason(const char* step, int err) const
{
    std::string reason = std::string(step) + ": " + snd_strerror(err);
    if (!message_.empty())
        reason += " (" + message_ + ")";
    for (char& c : reason)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!reason.empty() && reason.back() == ' ')
        reason.pop_back();
    return reason;
}

void AlsaOutput::Close()
{
    Listen();
    Halt();
    if (pcm_)
        snd_pcm_close(pcm_);
    pcm_ = nullptr;
}

bool AlsaOutput::Open(std::string& reason)
{
    Close();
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
    unsigned bufferUs = buffering_.bufferUs;
    unsigned periodUs = buffering_.periodUs;
    // A file writer holds back up to a buffer of samples before they reach its file; on a
    // running stream, which nothing drains between tones, a short buffer keeps that short.
    if (buffering_.runningStream && snd_pcm_type(pcm_) == SND_PCM_TYPE_FILE)
        bufferUs = std::min(bufferUs, 3 * periodUs);
    const char* step = "cannot set up";
    if ((err = snd_pcm_hw_params_any(pcm_, hw)) < 0
        || (err = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0
        || (err = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16)) < 0
        || (err = snd_pcm_hw_params_set_channels_near(pcm_, hw, &channels)) < 0
        || (err = snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate, nullptr)) < 0
        // The period before the buffer: JACK's plugin refuses a buffer asked for first.
        || (err = snd_pcm_hw_params_set_period_time_near(pcm_, hw, &periodUs, nullptr)) < 0
        || (err = snd_pcm_hw_params_set_buffer_time_near(pcm_, hw, &bufferUs, nullptr)) < 0
        || (err = snd_pcm_hw_params(pcm_, hw)) < 0) {
        reason = Reason(step, err);
        Close();
        return false;
    }
    snd_pcm_uframes_t buffer = 0, period = 0, boundary = 0;
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);

    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    // Each tone starts with its first write: it is all there, or as much as fits.
    if ((err = snd_pcm_sw_params_current(pcm_, sw)) < 0
        || (err = snd_pcm_sw_params_set_start_threshold(pcm_, sw, 1)) < 0
        || (err = snd_pcm_sw_params_set_avail_min(pcm_, sw, period)) < 0) {
        reason = Reason(step, err);
        Close();
        return false;
    }
    // A card plays on for up to a period after the last sample before it notices: have the
    // driver keep silence there. Devices that cannot are covered by the padding.
    if (snd_pcm_sw_params_get_boundary(sw, &boundary) == 0) {
        snd_pcm_sw_params_set_silence_threshold(pcm_, sw, 0);
        snd_pcm_sw_params_set_silence_size(pcm_, sw, boundary);
    }
    if ((err = snd_pcm_sw_params(pcm_, sw)) < 0) {
        reason = Reason(step, err);
        Close();
        return false;
    }
    setup_ = Setup { rate, channels, period, buffer };
    padFrames_ = uint64_t { rate } * PadMs / 1000;
    leadFrames_ = std::min<uint64_t>(
        period + uint64_t { rate } * static_cast<uint64_t>((FeedEvery + FeedSlack + FeedHold).count()) / 1000,
        buffer * 3 / 4);
    chunk_.assign(static_cast<size_t>(buffer) * channels, 0);
    return Ready(reason);
}

bool AlsaOutput::Ready(std::string& reason)
{
    Listen();
    int err = 0;
    switch (snd_pcm_state(pcm_)) {
    case SND_PCM_STATE_PREPARED:
    // Still playing the silence after the last tone: this one follows it. Stopping the
    // stream instead would cut the last tone's end where the device said too soon that it
    // had been heard (a sound server's estimate, on a busy machine), and a stream started
    // again can lose its first samples inside a sound server.
    case SND_PCM_STATE_RUNNING:
        return true;
    case SND_PCM_STATE_SUSPENDED:
        err = Recover(pcm_, -ESTRPIPE, Clock::now() + milliseconds(500));
        break;
    case SND_PCM_STATE_DRAINING:
    case SND_PCM_STATE_PAUSED:
        snd_pcm_drop(pcm_);
        [[fallthrough]];
    default:
        err = snd_pcm_prepare(pcm_);
    }
    if (err < 0) {
        reason = Reason("cannot prepare", err);
        return false;
    }
    return true;
}

AlsaOutput::Outcome AlsaOutput::Play(
    uint32_t frequencyHz, uint32_t durationMs, Clock::time_point deadline, std::string& reason)
{
    if (!pcm_ && !Open(reason))
        return Outcome::Failed;
    // Prepared only now, as preparing asks a sound server: one that stopped answering then
    // holds this thread before the tone's samples went out, so they cannot sound late, once
    // it answers again.
    if (!Ready(reason))
        return Outcome::Failed;
    Outcome outcome = Write(frequencyHz, durationMs, deadline, reason);
    if (outcome == Outcome::Played)
        outcome = PlayOut(deadline, reason);
    // A file writer keeps samples of its own until drained; nothing else is drained, as a
    // sound server's plugin may wait in there for as long as the server does not answer.
    if (outcome == Outcome::Played && snd_pcm_type(pcm_) == SND_PCM_TYPE_FILE) {
        int err = snd_pcm_drain(pcm_);
        // Its failure to write shows only as a complaint.
        if (err >= 0 && !message_.empty())
            err = -EIO;
        if (err < 0 && err != -EAGAIN && err != -EPIPE) {
            reason = Reason("cannot finish", err);
            return Outcome::Failed;
        }
    }
    return outcome;
}

AlsaOutput::Outcome AlsaOutput::Write(
    uint32_t frequencyHz, uint32_t durationMs, Clock::time_point deadline, std::string& reason)
{
    const uint64_t toneFrames = (uint64_t { durationMs } * setup_.rate + 500) / 1000;
    const uint64_t total = toneFrames + padFrames_;
    SineSource source(frequencyHz, setup_.rate, toneFrames);
    const uint64_t bufferFrames = std::max<uint64_t>(setup_.bufferFrames, 1);
    std::vector<int16_t> chunk(bufferFrames * setup_.channels);
    uint64_t filled = 0;
    size_t pending = 0, offset = 0;
    while (pending > 0 || filled < total) {
        if (Clock::now() >= deadline) {
            reason = "the device stopped taking samples";
            return Outcome::Stalled;
        }
        int err = 0;
        if (pending == 0) {
            const snd_pcm_sframes_t avail = snd_pcm_avail(pcm_);
            if (avail >= 0) {
                // Topped up in large steps: the buffer holds plenty, so waking seldom is safe.
                const uint64_t want = std::min(total - filled, bufferFrames);
                const uint64_t enough = std::min(want, std::max<uint64_t>(bufferFrames / 4, 1));
                if (static_cast<uint64_t>(avail) < enough) {
                    Nap(FramesTime(enough - static_cast<uint64_t>(avail), setup_.rate), deadline);
                    continue;
                }
                pending = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(avail), want));
                const size_t sound = source.Fill(chunk.data(), pending, setup_.channels);
                std::fill(chunk.begin() + static_cast<ptrdiff_t>(sound * setup_.channels),
                    chunk.begin() + static_cast<ptrdiff_t>(pending * setup_.channels), int16_t { 0 });
                filled += pending;
                offset = 0;
                continue;
            }
            err = static_cast<int>(avail);
        } else {
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, chunk.data() + offset * setup_.channels, pending);
            if (n > 0) {
                offset += static_cast<size_t>(n);
                pending -= static_cast<size_t>(n);
                continue;
            }
            if (n == 0 || n == -EAGAIN) {
                Nap(microseconds(1000), deadline);
                continue;
            }
            err = static_cast<int>(n);
        }
        // Before anything of this tone was written it is the last tone's stream that ran
        // dry, as it should.
        if (err == -EPIPE && filled > pending)
            ++underruns_;
        if ((err = Recover(pcm_, err, deadline)) < 0) {
            reason = Reason("cannot play", err);
            return Outcome::Failed;
        }
    }
    return Outcome::Played;
}

AlsaOutput::Outcome AlsaOutput::PlayOut(Clock::time_point deadline, std::string& reason)
{
    for (;;) {
        const snd_pcm_state_t state = snd_pcm_state(pcm_);
        if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_DRAINING)
            return Outcome::Played; // ran out: everything was heard
        snd_pcm_sframes_t delay = 0;
        int err = snd_pcm_delay(pcm_, &delay);
        if (err == -EPIPE)
            return Outcome::Played;
        if (err < 0) {
            if ((err = Recover(pcm_, err, deadline)) < 0) {
                reason = Reason("cannot play", err);
                return Outcome::Failed;
            }
            return Outcome::Played; // suspended and resumed: the rest of the tone is gone
        }
        if (delay <= static_cast<snd_pcm_sframes_t>(padFrames_))
            return Outcome::Played;
        if (Clock::now() >= deadline) {
            reason = "the device stopped playing";
            return Outcome::Stalled;
        }
        Nap(FramesTime(static_cast<uint64_t>(delay) - padFrames_, setup_.rate) / 2, deadline);
    }
}

uint64_t AlsaOutput::FrameAt(Clock::time_point t) const
{
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - anchorTime_).count();
    const int64_t frames = (ns * int64_t { setup_.rate } + (ns >= 0 ? 500'000'000 : -500'000'000)) / 1'000'000'000;
    return frames <= -static_cast<int64_t>(anchorFrame_) ? 0 : anchorFrame_ + static_cast<uint64_t>(frames);
}

// Hands the device what waits in the chunk, then the silence before the tone, the tone, and
// silence up to `idleUntil`, as far as it takes them now. 0, or a negative error.
int AlsaOutput::Pump(uint64_t idleUntil)
{
    const size_t channels = setup_.channels;
    for (;;) {
        if (pendingFrames_ == 0) {
            const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
            if (avail < 0)
                return static_cast<int>(avail);
            TakeConsumed(static_cast<uint64_t>(avail));
            const uint64_t room = std::min<uint64_t>(static_cast<uint64_t>(avail), chunk_.size() / channels);
            if (room == 0)
                return 0;
            size_t n = 0;
            bool silent = true;
            if (gap_ > 0) {
                n = static_cast<size_t>(std::min(room, gap_));
                gap_ -= n;
            } else if (tone_ && !tone_->Done()) {
                // Not before the device shows it still plays: samples handed to a sound
                // server that stopped answering sit in its queue, and would sound, a scrap
                // of them, the moment it comes back. A device that holds nothing queued
                // shows nothing and needs no showing.
                if (!cleared_ && consumed_ <= placedMark_ && consumed_ < written_)
                    return 0;
                cleared_ = true;
                n = tone_->Fill(chunk_.data(), static_cast<size_t>(room), setup_.channels);
                silent = false;
            } else if (written_ < idleUntil) {
                n = static_cast<size_t>(std::min(room, idleUntil - written_));
            } else {
                return 0;
            }
            if (silent)
                std::fill_n(chunk_.begin(), n * channels, int16_t { 0 });
            pendingFrames_ = n;
            pendingOffset_ = 0;
        }
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, chunk_.data() + pendingOffset_ * channels, pendingFrames_);
        if (n > 0) {
            pendingOffset_ += static_cast<size_t>(n);
            pendingFrames_ -= static_cast<size_t>(n);
            written_ += static_cast<uint64_t>(n);
            continue;
        }
        if (n == 0 || n == -EAGAIN)
            return 0;
        return static_cast<int>(n);
    }
}

// What the device has taken, from the room it reports.
void AlsaOutput::TakeConsumed(uint64_t avail)
{
    const uint64_t queued = setup_.bufferFrames - std::min<uint64_t>(avail, setup_.bufferFrames);
    const uint64_t consumed = written_ - std::min(written_, queued);
    // A device that holds nothing is not standing still, however long it waits for more: one
    // that is not paced in real time takes a whole tone at once.
    if (consumed > consumed_ || queued == 0)
        lastMove_ = Clock::now();
    consumed_ = std::max(consumed_, consumed);
}

// A file writer's failure to write shows only as a complaint.
AlsaOutput::Outcome AlsaOutput::Complaint(std::string& reason) const
{
    if (message_.empty() || snd_pcm_type(pcm_) != SND_PCM_TYPE_FILE)
        return Outcome::Played;
    reason = Reason("cannot play", -EIO);
    return Outcome::Failed;
}

AlsaOutput::Outcome AlsaOutput::Place(
    uint32_t frequencyHz, uint32_t durationMs, Clock::time_point asked, std::string& reason)
{
    if (!pcm_ && !Open(reason))
        return Outcome::Failed;
    Listen();
    const bool wasStreaming = streaming_;
    const uint64_t frames = (uint64_t { durationMs } * setup_.rate + 500) / 1000;
    uint64_t at = 0;
    if (!streaming_) {
        // Prepared only now, as preparing asks a sound server: one that stopped answering
        // then holds this thread before the tone's samples went out, so they cannot sound
        // late, once it answers again.
        if (!Ready(reason))
            return Outcome::Failed;
        written_ = consumed_ = placedMark_ = 0;
        pendingFrames_ = 0;
        // Preparing was a round trip: the device answered just now.
        cleared_ = true;
        // The stream starts with this write: the lead is measured from now, however late
        // this thread took the tone, and the timeline from when it was asked for.
        anchorTime_ = asked;
        anchorFrame_ = at = leadFrames_;
        lastMove_ = Clock::now();
        streaming_ = true;
    } else {
        // Read afresh: the tone counts as heard only once the device takes samples after now.
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail >= 0)
            TakeConsumed(static_cast<uint64_t>(avail));
        const uint64_t committed = written_ + pendingFrames_;
        at = FrameAt(asked);
        // Already written past its place (the last tone is still playing, or this one was
        // asked for longer than FeedHold ago): as soon as it can, the run's timeline kept.
        at = std::max(at, committed);
        placedMark_ = consumed_;
        cleared_ = false;
    }
    gap_ = at - (written_ + pendingFrames_);
    tone_ = std::make_unique<SineSource>(frequencyHz, setup_.rate, frames);
    toneStart_ = at;
    toneEnd_ = at + frames;
    toneEndTime_ = asked + std::chrono::milliseconds(durationMs);
    const int err = Pump(0);
    snd_pcm_sframes_t delay = 0;
    if (err >= 0 && snd_pcm_delay(pcm_, &delay) == 0) {
        // The frame after the last one written is heard `delay` frames from now.
        const auto ahead = static_cast<int64_t>(toneStart_) - static_cast<int64_t>(written_) + delay;
        toneHeardAt_ = Clock::now() + std::chrono::nanoseconds(ahead * 1'000'000'000 / std::max(setup_.rate, 1u));
    } else {
        // The stream's first frame went out as it started.
        toneHeardAt_ = anchorTime_ + FramesTime(toneStart_, setup_.rate);
    }
    if (err < 0) {
        const Outcome outcome = Broken(err, reason);
        // The silence before it ran out (this thread was held up): the tone starts a new
        // stream instead, whole, and only this step of the run is off.
        if (err == -EPIPE && wasStreaming && outcome == Outcome::Played)
            return Place(frequencyHz, durationMs, asked, reason);
        return outcome;
    }
    return Complaint(reason);
}

// A write that failed: a file writer's complaint, or the device ran dry (the stream then
// stops, and the next tone starts a new one), or worse.
AlsaOutput::Outcome AlsaOutput::Broken(int err, std::string& reason)
{
    if (Complaint(reason) != Outcome::Played)
        return Outcome::Failed;
    // Running dry in the silence between tones breaks no note; inside one it does.
    if (err == -EPIPE && consumed_ >= toneStart_ && consumed_ < toneEnd_)
        ++underruns_;
    streaming_ = false;
    tone_.reset();
    pendingFrames_ = gap_ = 0;
    if ((err = Recover(pcm_, err, Clock::now() + SuspendResumeLimit)) < 0) {
        reason = Reason("cannot play", err);
        return Outcome::Failed;
    }
    return Outcome::Played;
}

AlsaOutput::Outcome AlsaOutput::Feed(Clock::time_point now, std::string& reason)
{
    if (!pcm_ || !streaming_)
        return Outcome::Played;
    const uint64_t due = FrameAt(now - FeedHold);
    const bool toneDone = !tone_ || (tone_->Done() && pendingFrames_ == 0);
    if (toneDone && now >= toneEndTime_ + IdleStop) {
        Halt();
        return Complaint(reason);
    }
    if (consumed_ >= toneEnd_ && written_ - consumed_ > leadFrames_ + setup_.rate / 10) {
        // It holds far more than the lead: the device stood still for a while and plays
        // late. The next tone starts a new stream, on time.
        Halt();
        return Complaint(reason);
    }
    const int err = Pump(due);
    if (err < 0)
        return Broken(err, reason);
    if (Clock::now() - lastMove_ > StandstillLimit) {
        reason = "the device stopped playing";
        return Outcome::Stalled;
    }
    return Complaint(reason);
}

void AlsaOutput::Halt()
{
    if (!pcm_ || !streaming_)
        return;
    streaming_ = false;
    tone_.reset();
    pendingFrames_ = gap_ = 0;
    // A file writer hands over what it holds only when drained; nothing else is drained,
    // as a sound server's plugin may wait in there for as long as the server does not answer.
    if (snd_pcm_type(pcm_) == SND_PCM_TYPE_FILE)
        snd_pcm_drain(pcm_);
    else
        snd_pcm_drop(pcm_);
}
