#include "sound/AlsaOutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string_view>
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

std::chrono::nanoseconds FramesTime(double frames, unsigned rate)
{
    return std::chrono::nanoseconds(static_cast<int64_t>(frames * 1e9 / std::max(rate, 1u)));
}

// The sound server whose plugin the device is, by the name in its dump.
AlsaOutput::Server ServerOf(snd_pcm_t* pcm)
{
    snd_output_t* out = nullptr;
    if (snd_output_buffer_open(&out) < 0)
        return AlsaOutput::Server::None;
    snd_pcm_dump(pcm, out);
    char* text = nullptr;
    const size_t size = snd_output_buffer_string(out, &text);
    const std::string_view dump = text ? std::string_view(text, size) : std::string_view();
    AlsaOutput::Server server = AlsaOutput::Server::None;
    if (dump.find("PipeWire") != std::string_view::npos)
        server = AlsaOutput::Server::PipeWire;
    else if (dump.find("PulseAudio") != std::string_view::npos)
        server = AlsaOutput::Server::PulseAudio;
    else if (dump.find("JACK") != std::string_view::npos)
        server = AlsaOutput::Server::Jack;
    snd_output_close(out);
    return server;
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
    unsigned periodUs = periodUs_ ? periodUs_ : buffering_.periodUs;
    unsigned periods = std::max(buffering_.periods, 2u) + extraPeriods_;
    // Opened again (after trouble, or for a longer queue): as measured the first time, at
    // once, so a tone asked for as a server comes back finds the device ready.
    if (periodUs_)
        return Configure(periodUs, periods, reason);
    for (unsigned attempt = 0;; ++attempt) {
        if (!Configure(periodUs, periods, reason))
            return false;
        if (!setup_.paced || attempt == ProbeAttempts) {
            periodUs_ = setup_.paced ? periodUs : 0;
            return true;
        }
        // A JACK server runs a period of its own, which its clients cannot change: a shorter
        // one of ours gains nothing, and its plugin then tells the delay (when a tone is
        // heard) worse.
        const bool ownPeriod = server_ == Server::Jack;
        if (ownPeriod && periodUs < OwnPeriodFloorUs) {
            periodUs = OwnPeriodFloorUs;
            continue;
        }
        Cycle cycle = ProbeCycle();
        const uint64_t period = std::max<uint64_t>(setup_.periodFrames, 1);
        if (attempt == 0 && (cycle.slow || cycle.needed > setup_.queueFrames)) {
            // A busy machine can hold the server up for one look, not for two: what the first
            // look asks for counts only if a second shows it too (one look under load doubled
            // the period and queued 26 ms ahead of every key for the rest of the run). Later
            // looks follow a need already shown.
            const Cycle again = ProbeCycle();
            cycle.slow = cycle.slow && again.slow;
            cycle.needed = std::min(cycle.needed, again.needed);
            cycle.most = std::min(cycle.most, again.most);
        }
        if (cycle.most > period + period / 2 && ownPeriod) {
            periodUs = static_cast<unsigned>(cycle.most * 1'000'000 / setup_.rate);
            periods = std::max(buffering_.periods, 2u);
        } else if (cycle.slow && period < setup_.rate / 40) {
            // A server whose own cycle is longer than our period may take our samples only
            // every other cycle: periods twice as long, the buffer kept.
            periodUs *= 2;
            periods = std::max(2u, (periods + 1) / 2);
        } else if (cycle.needed > setup_.queueFrames) {
            periods = static_cast<unsigned>(std::min<uint64_t>((cycle.needed + period - 1) / period, MaxProbedPeriods));
        } else {
            // Kept for the streams to come: each reopening starts from here.
            periodUs_ = periodUs;
            extraPeriods_ = periods - std::min(periods, std::max(buffering_.periods, 2u));
            return true;
        }
    }
}

// A sound server takes a cycle's samples at a time, and its cycle is its own (a desktop may
// run 1024 frames whatever its clients ask): a buffer shorter than that runs dry at once. A
// moment of silence shows what it takes at a time and how fast, once the server has settled
// on its cycle for the stream (a desktop's shortens it for a client that asks for less).
AlsaOutput::Cycle AlsaOutput::ProbeCycle()
{
    const uint64_t buffer = setup_.bufferFrames, period = setup_.periodFrames, queue = setup_.queueFrames;
    std::vector<int16_t> silence(static_cast<size_t>(queue) * setup_.channels, 0);
    uint64_t written = 0, consumed = 0, most = 0, settledTaken = 0;
    bool ranDry = false, settled = false, retried = false;
    Clock::time_point firstMove {}, settledAt {};
    Clock::time_point until = Clock::now() + ProbeStartLimit;
    while (Clock::now() < until) {
        snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        snd_pcm_sframes_t n = 0;
        if (avail > 0) {
            const uint64_t held = buffer - std::min<uint64_t>(static_cast<uint64_t>(avail), buffer);
            const uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(avail), queue - std::min(queue, held));
            if (want > 0)
                n = snd_pcm_writei(pcm_, silence.data(), static_cast<snd_pcm_uframes_t>(want));
        }
        if (avail == -EPIPE || n == -EPIPE) {
            // Running dry while the server settles is its own doing; once more from there.
            if (!settled && firstMove != Clock::time_point {} && !retried) {
                retried = true;
                snd_pcm_prepare(pcm_);
                written = consumed = 0;
                firstMove = {};
                until = Clock::now() + ProbeStartLimit;
                continue;
            }
            ranDry = true;
            break;
        }
        if (avail < 0 || n < 0)
            break;
        const uint64_t queued = buffer - std::min<uint64_t>(static_cast<uint64_t>(avail), buffer);
        const uint64_t taken = written - std::min<uint64_t>(written, queued);
        written += static_cast<uint64_t>(n);
        const Clock::time_point now = Clock::now();
        if (taken > consumed && firstMove == Clock::time_point {}) {
            // Timed from its first take: a server links a new stream first.
            firstMove = now;
            until = firstMove + ProbeSettle + ProbeTime;
        } else if (!settled && firstMove != Clock::time_point {} && now - firstMove >= ProbeSettle) {
            settled = true;
            settledAt = now;
            settledTaken = taken;
        } else if (settled) {
            most = std::max(most, taken - consumed);
        }
        consumed = taken;
        std::array<pollfd, 8> fds {};
        const int count = snd_pcm_poll_descriptors(pcm_, fds.data(), static_cast<unsigned>(fds.size()));
        poll(fds.data(), static_cast<nfds_t>(std::max(count, 0)), 5);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - settledAt).count();
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
    Cycle cycle;
    if (ranDry) {
        cycle.needed = 2 * queue;
        return cycle;
    }
    if (!settled)
        return cycle; // it showed nothing: taken as it is
    // Well under the rate, even allowing a cycle it had yet to take.
    cycle.slow = static_cast<double>(consumed - settledTaken + most) < 0.8 * seconds * setup_.rate;
    // What it takes at once, and a period of this thread's own to refill behind it.
    cycle.needed = most + period > queue ? most + period : 0;
    cycle.most = most;
    return cycle;
}

bool AlsaOutput::Configure(unsigned periodUs, unsigned periods, std::string& reason)
{
    Close();
    // Non-blocking throughout: a blocked write inside a sound server's plugin can hang for good.
    int err = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
        pcm_ = nullptr;
        reason = Reason("cannot open", err);
        return false;
    }
    server_ = ServerOf(pcm_);

    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = PreferredRate;
    unsigned channels = 1;
    // Room for whole tones ahead, so that a moment this thread is held up cannot break a
    // note once it is written; what waits ahead of a key is only the queue of silence kept.
    // A file writer holds back up to a buffer of samples before they reach its file, and
    // PipeWire's plugin takes what it is given into buffers of the server's own, as far as the
    // ALSA buffer lets it (a long one was measured adding 80 ms to every key): a short one
    // keeps either short.
    unsigned bufferUs = snd_pcm_type(pcm_) == SND_PCM_TYPE_FILE || server_ == Server::PipeWire
        ? std::max(periods, 2u) * periodUs
        : buffering_.bufferUs;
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
    period = std::max<snd_pcm_uframes_t>(period, 1);

    // Silence is kept queued `periods` periods ahead of the device, which wakes this thread
    // as a period of it goes.
    const uint64_t queue = std::min<uint64_t>(uint64_t { period } * std::max(periods, 2u), buffer);
    availMin_ = static_cast<unsigned long>(std::min<uint64_t>(buffer, buffer - queue + period));
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    // Each stream starts with its first write.
    if ((err = snd_pcm_sw_params_current(pcm_, sw)) < 0
        || (err = snd_pcm_sw_params_set_start_threshold(pcm_, sw, 1)) < 0
        || (err = snd_pcm_sw_params_set_avail_min(pcm_, sw, availMin_)) < 0) {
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
    const snd_pcm_type_t type = snd_pcm_type(pcm_);
    setup_ = Setup { rate, channels, period, buffer, static_cast<unsigned long>(queue), 0,
        type != SND_PCM_TYPE_FILE && type != SND_PCM_TYPE_NULL };
    padFrames_ = uint64_t { rate } * PadMs / 1000;
    chunk_.assign(static_cast<size_t>(buffer) * channels, 0);
    return Ready(reason);
}

bool AlsaOutput::Ready(std::string& reason)
{
    Listen();
    int err = 0;
    switch (snd_pcm_state(pcm_)) {
    case SND_PCM_STATE_PREPARED:
        return true;
    case SND_PCM_STATE_SUSPENDED:
        err = Recover(pcm_, -ESTRPIPE, Clock::now() + SuspendResumeLimit);
        break;
    case SND_PCM_STATE_RUNNING:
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
            TakeConsumed(static_cast<uint64_t>(avail), Clock::now());
            const uint64_t room = std::min<uint64_t>(static_cast<uint64_t>(avail), chunk_.size() / channels);
            if (room == 0)
                return 0;
            size_t n = 0;
            bool silent = true;
            while (!queue_.empty() && queue_.front().gap == 0 && queue_.front().tone.Done())
                queue_.pop_front();
            if (!queue_.empty() && queue_.front().gap > 0) {
                Segment& next = queue_.front();
                n = static_cast<size_t>(std::min(room, next.gap));
                next.gap -= n;
            } else if (!queue_.empty()) {
                Segment& next = queue_.front();
                // Not before the device shows it still plays: samples handed to a sound
                // server that stopped answering sit in its queue, and would sound, a scrap
                // of them, the moment it comes back. A device that holds nothing queued
                // shows nothing and needs no showing. A tone already begun goes on.
                if (!next.begun && !cleared_ && consumed_ <= placedMark_ && consumed_ < written_)
                    return 0;
                if (queue_.size() == 1)
                    cleared_ = true;
                next.begun = true;
                n = next.tone.Fill(chunk_.data(), static_cast<size_t>(room), setup_.channels);
                silent = false;
            } else if (const uint64_t until
                       = setup_.paced && idleUntil == UINT64_MAX ? consumed_ + setup_.queueFrames : idleUntil;
                       written_ < until) {
                n = static_cast<size_t>(std::min(room, until - written_));
            } else {
                return 0;
            }
            if (silent)
                std::fill_n(chunk_.begin(), n * channels, int16_t { 0 });
            pendingTone_ = !silent;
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
void AlsaOutput::TakeConsumed(uint64_t avail, Clock::time_point now)
{
    const uint64_t queued = setup_.bufferFrames - std::min<uint64_t>(avail, setup_.bufferFrames);
    const uint64_t consumed = written_ - std::min(written_, queued);
    // A device that holds nothing is not standing still, however long it waits for more: one
    // that is not paced in real time takes a whole tone at once.
    if (consumed > consumed_ || queued == 0)
        lastMove_ = now;
    consumed_ = std::max(consumed_, consumed);
    if (setup_.paced)
        clock_.Observe(now, consumed_);
}

// A file writer's failure to write shows only as a complaint.
AlsaOutput::Outcome AlsaOutput::Complaint(std::string& reason) const
{
    if (message_.empty() || snd_pcm_type(pcm_) != SND_PCM_TYPE_FILE)
        return Outcome::Played;
    reason = Reason("cannot play", -EIO);
    return Outcome::Failed;
}

void AlsaOutput::NoteLateness(std::chrono::microseconds late)
{
    // The worst of the last few seconds counts, fading by half in about a second of wake-ups.
    lateUs_ = std::max(lateUs_ * 0.995, static_cast<double>(late.count()));
}

bool AlsaOutput::Start(Clock::time_point now, std::string& reason)
{
    // A device that ran dry gets a longer queue from its next stream on.
    if (reopen_) {
        reopen_ = false;
        if (!Open(reason))
            return false;
    }
    // Prepared only now, as preparing asks a sound server: one that stopped answering then
    // holds this thread before the tone's samples went out, so they cannot sound late, once
    // it answers again.
    if (!Ready(reason))
        return false;
    written_ = consumed_ = placedMark_ = 0;
    pendingFrames_ = 0;
    haveTone_ = false;
    heardValid_ = false;
    // Preparing was a round trip: the device answered just now.
    cleared_ = true;
    lastMove_ = now;
    clock_.Start(now, setup_.rate);
    // The lead for this stream: its queue, and this thread's lateness in taking a tone over,
    // at least a millisecond, as lately seen. A stream that follows one run dry keeps that
    // one's lead: the late wake-up that ran it dry lengthens the queue if it cost a tone, and
    // counted in the lead as well it put every later key of the run 10 ms behind.
    if (!keepLead_) {
        const double lateUs = std::clamp(lateUs_ * 1.5, 1000.0, 10'000.0);
        lateFrames_ = static_cast<unsigned long>(lateUs * setup_.rate / 1e6);
    }
    keepLead_ = false;
    setup_.leadFrames = setup_.queueFrames + lateFrames_;
    streaming_ = true;
    return true;
}

bool AlsaOutput::Begin(std::string& reason, Placing placing)
{
    if (!pcm_ && !Open(reason))
        return false;
    Listen();
    // Not for a tone on a sequence's beat: a server whose main thread a busy machine holds up
    // takes nothing meanwhile too, as its playing thread plays on, and starting afresh then
    // would cost the beat.
    if (streaming_ && placing != Placing::Following && WaitsToRefill())
        Halt();
    return streaming_ || Start(Clock::now(), reason);
}

// A sound server that finds a stream run dry before its plugin can tell us waits, taking
// nothing, until it holds its prebuffer again (PulseAudio's plugin asks for all but a period
// of the buffer), which the silence kept queued never reaches: a tone written there would
// never sound. Such a stream holds no tone still to play, so starting afresh loses nothing.
bool AlsaOutput::WaitsToRefill()
{
    if (!setup_.paced || written_ == 0)
        return false;
    const Clock::time_point now = Clock::now();
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    if (avail < 0)
        return false; // the next write says what is wrong
    TakeConsumed(static_cast<uint64_t>(avail), now);
    return consumed_ < written_ && (!haveTone_ || consumed_ >= toneEnd_) && now - lastMove_ > RefillWaitLimit;
}

AlsaOutput::Outcome AlsaOutput::Place(uint32_t frequencyHz, uint32_t durationMs, Placing placing, uint32_t pauseMs,
    Clock::time_point asked, std::string& reason)
{
    // Begun already, as a rule: beginning again would forget what the device said meanwhile.
    if (!streaming_ && !Begin(reason))
        return Outcome::Failed;
    const Clock::time_point now = Clock::now();
    // Read afresh on a stream that has been fed: the tone counts as heard only once the
    // device takes samples after now. A new one has taken nothing.
    if (written_ > 0) {
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail >= 0)
            TakeConsumed(static_cast<uint64_t>(avail), now);
        placedMark_ = consumed_;
        cleared_ = false;
    }
    const uint64_t rate = setup_.rate;
    const uint64_t frames = (uint64_t { durationMs } * rate + 500) / 1000;
    // Every key the same lead after it was asked for, so keys played in time are heard in
    // time; a sequence's first tone leaves room for its next to be asked for late.
    const uint64_t extra = placing == Placing::OnItsOwn ? 0 : rate * static_cast<uint64_t>(LateOnBeat.count()) / 1000;
    const auto lead = static_cast<double>(setup_.leadFrames + extra);
    const double fromAsk = clock_.FrameAt(asked) + lead;
    uint64_t at = static_cast<uint64_t>(std::max<int64_t>(std::llround(fromAsk), 0));
    const uint64_t afterPause = toneEnd_ + (uint64_t { pauseMs } * rate + 500) / 1000;
    // Where its pause ends, or as soon after as the stream still can: silence already handed
    // over there (a server that took a burst as the stream started runs ahead of its clock)
    // costs the beat only that much, not a lead from its asking.
    const bool onBeat = placing == Placing::Following && haveTone_;
    if (onBeat)
        at = afterPause;
    // A sequence's tone asked for too late for its beat keeps its pause all the same, however
    // late the one before sounds (the stream ran dry in it).
    else if (placing != Placing::OnItsOwn && haveTone_)
        at = std::max(at, afterPause);
    at = std::max(at, Frontier());
    if (!onBeat)
        sequenceLead_ = clock_.TimeOf(static_cast<double>(at)) - asked;
    queue_.push_back(Segment { at - Frontier(), SineSource(frequencyHz, setup_.rate, frames) });
    toneStart_ = at;
    toneEnd_ = at + frames;
    haveTone_ = true;
    toneAsked_ = asked;
    toneMs_ = durationMs;
    if (const int err = Pump(0); err < 0) {
        // The queue ran out before it (this thread was held up): the stream starts again
        // with what is left to write, this tone whole among it.
        const Outcome outcome = Broken(err, reason);
        if (outcome != Outcome::Played || !streaming_)
            return outcome;
    }
    Clock::time_point heard = clock_.TimeOf(static_cast<double>(toneStart_));
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) == 0) {
        // The frame after the last one written is heard `delay` frames from now.
        const double ahead
            = static_cast<double>(toneStart_) - static_cast<double>(written_) + static_cast<double>(delay);
        heard = Clock::now() + FramesTime(ahead, setup_.rate);
    }
    // A device tells its delay in steps (a server's cycle, a period): a tone on its beat is
    // heard where the one before was plus the frames between them, drawn slowly towards
    // what the device tells, so the times follow the stream's own rhythm and its drift.
    if (onBeat && heardValid_) {
        const Clock::time_point predicted
            = toneHeardAt_ + FramesTime(static_cast<double>(toneStart_ - heardFrame_), setup_.rate);
        heard = predicted + (heard - predicted) / HeardSmoothing;
    }
    toneHeardAt_ = heard;
    heardFrame_ = toneStart_;
    // What a device tells before it has taken its first samples leaves out how long it takes
    // to start: no tone is drawn from that.
    heardValid_ = clock_.Moving();
    return Complaint(reason);
}

uint64_t AlsaOutput::Frontier() const
{
    const uint64_t handed = written_ + pendingFrames_;
    return queue_.empty() ? handed : std::max(handed, toneEnd_);
}

AlsaOutput::Clock::time_point AlsaOutput::EndFor() const
{
    const auto length = std::chrono::milliseconds(toneMs_);
    const auto nominal = toneAsked_ + length;
    if (!haveTone_)
        return nominal;
    // To the microsecond: finer is the rounding of the clock's arithmetic.
    const auto paced = nominal
        + std::chrono::round<std::chrono::microseconds>(
            clock_.TimeOf(static_cast<double>(toneEnd_)) - sequenceLead_ - nominal);
    // The device's clock is trusted a little: enough for a card 2 % off, and for the
    // corrections of its clock's estimate, never for a server's wild jump.
    const auto leeway = std::chrono::duration_cast<Clock::duration>(length / 50 + std::chrono::milliseconds(3));
    return std::clamp(paced, nominal - leeway, nominal + leeway);
}

// A write that failed: a file writer's complaint, or the device ran dry (the stream then
// stops, and the next tone starts a new one), or worse.
AlsaOutput::Outcome AlsaOutput::Broken(int err, std::string& reason)
{
    if (Complaint(reason) != Outcome::Played)
        return Outcome::Failed;
    if (err == -EPIPE) {
        // The device is opened afresh for the next stream. Only running dry with a tone still
        // to write says the queue was too short for this device and machine: the next stream
        // gets a period more, up to a few. Silence lost between tones costs nothing, and
        // counted too it lengthened every key of a run on a busy machine (three periods
        // more, keys 16 ms after a bare player instead of 3).
        reopen_ = true;
        keepLead_ = streaming_;
        if (streaming_ && TakeBackPending()) {
            extraPeriods_ = std::min(extraPeriods_ + 1, MaxExtraPeriods);
            return Resume(reason);
        }
    }
    streaming_ = false;
    queue_.clear();
    haveTone_ = false;
    pendingFrames_ = 0;
    if ((err = Recover(pcm_, err, Clock::now() + SuspendResumeLimit)) < 0) {
        reason = Reason("cannot play", err);
        return Outcome::Failed;
    }
    return Outcome::Played;
}

// Samples made but not yet handed over go back where they came from; whether any tone is
// left to write.
bool AlsaOutput::TakeBackPending()
{
    if (pendingFrames_ > 0 && !queue_.empty()) {
        if (pendingTone_)
            queue_.front().tone.Rewind(pendingFrames_);
        else
            queue_.front().gap += pendingFrames_;
    }
    pendingFrames_ = 0;
    return std::any_of(queue_.begin(), queue_.end(), [](const Segment& s) { return !s.tone.Done(); });
}

// The device ran dry with tones still to write. All it was given has been played by then, so
// a new stream goes on from where the writing stood: no sample of a tone is lost, and the
// silence while it stood is the only harm (inside a tone, a gap).
AlsaOutput::Outcome AlsaOutput::Resume(std::string& reason)
{
    const SineSource& front = queue_.front().tone;
    if (front.Written() > 0 && !front.Done())
        ++underruns_;
    const int err = Recover(pcm_, -EPIPE, Clock::now() + SuspendResumeLimit);
    // The new stream counts from where the writing stood.
    const uint64_t from = written_;
    toneStart_ -= std::min(toneStart_, from);
    toneEnd_ -= std::min(toneEnd_, from);
    const bool haveTone = haveTone_;
    streaming_ = false;
    if (err < 0 || !Start(Clock::now(), reason)) {
        if (err < 0)
            reason = Reason("cannot play", err);
        queue_.clear();
        haveTone_ = false;
        return Outcome::Failed;
    }
    haveTone_ = haveTone;
    const int pumped = Pump(0);
    if (pumped < 0 && pumped != -EPIPE) {
        reason = Reason("cannot play", pumped);
        Halt();
        return Outcome::Failed;
    }
    return Complaint(reason);
}

AlsaOutput::Outcome AlsaOutput::Feed(Clock::time_point now, std::string& reason, bool deviceWoke)
{
    if (!pcm_ || !streaming_)
        return Outcome::Played;
    const Clock::time_point idleEnd = toneAsked_ + std::chrono::milliseconds(toneMs_) + IdleStop;
    if (haveTone_ && pendingFrames_ == 0 && now >= idleEnd && written_ >= toneEnd_ + padFrames_) {
        // A file writer's stream holds the silence up to the stop, however late this thread
        // woke for it: a recording of the device must not lose time there.
        if (!setup_.paced) {
            const int err = Pump(static_cast<uint64_t>(std::max<int64_t>(std::llround(clock_.FrameAt(idleEnd)), 0))
                + setup_.queueFrames);
            if (err < 0)
                return Broken(err, reason);
        }
        Halt();
        const Outcome outcome = Complaint(reason);
        // PulseAudio's client wakes a few times a second for a stream, even one stopped or
        // only prepared, while a closed device costs nothing; opening it again costs the
        // next key about a millisecond here.
        if (server_ == Server::PulseAudio)
            Close();
        return outcome;
    }
    // A paced device's room keeps its queue; one that is not is kept to the system clock.
    const uint64_t idleUntil = setup_.paced
        ? UINT64_MAX
        : static_cast<uint64_t>(std::max<int64_t>(std::llround(clock_.FrameAt(now)), 0)) + setup_.queueFrames;
    const uint64_t before = written_;
    const int err = Pump(idleUntil);
    if (err < 0)
        return Broken(err, reason);
    // A plugin that says it wants samples while its queue is full would keep this thread
    // spinning: it gets a timer of a period instead, until it next takes some.
    wokeEmpty_ = deviceWoke && written_ == before;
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
    queue_.clear();
    haveTone_ = false;
    pendingFrames_ = 0;
    // A file writer hands over what it holds only when drained; nothing else is drained,
    // as a sound server's plugin may wait in there for as long as the server does not answer.
    if (snd_pcm_type(pcm_) == SND_PCM_TYPE_FILE)
        snd_pcm_drain(pcm_);
    else
        snd_pcm_drop(pcm_);
}

int AlsaOutput::PollDescriptors(pollfd* fds, int space) const
{
    if (!pcm_ || !streaming_ || !setup_.paced || wokeEmpty_)
        return 0;
    const int n = snd_pcm_poll_descriptors(pcm_, fds, static_cast<unsigned>(space));
    return std::max(n, 0);
}

bool AlsaOutput::PollReady(pollfd* fds, int count)
{
    if (count <= 0 || !pcm_)
        return false;
    unsigned short revents = 0;
    if (snd_pcm_poll_descriptors_revents(pcm_, fds, static_cast<unsigned>(count), &revents) < 0)
        return true; // let the next write say what is wrong
    return (revents & (POLLOUT | POLLERR)) != 0;
}

AlsaOutput::Clock::time_point AlsaOutput::NextWake(Clock::time_point now) const
{
    if (!streaming_)
        return Clock::time_point::max();
    const auto period = FramesTime(static_cast<double>(setup_.periodFrames), setup_.rate);
    // Not paced, or its descriptors cried wolf: a timer of a period keeps the queue.
    Clock::time_point wake = now
        + std::chrono::duration_cast<Clock::duration>(
            setup_.paced && !wokeEmpty_ ? std::chrono::nanoseconds(StandstillLimit) / 4 : period);
    if (haveTone_)
        wake = std::min(wake, toneAsked_ + std::chrono::milliseconds(toneMs_) + IdleStop);
    // A tone counts as heard once the device takes samples after it was placed, and its
    // caller waits for that: looked for every period, as a device that has a whole tone
    // written may not ask for more until after its end.
    if (haveTone_ && !Moved())
        wake = std::min(wake, now + std::chrono::duration_cast<Clock::duration>(period));
    return std::max(wake, now);
}
