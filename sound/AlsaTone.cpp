#include "sound/AlsaTone.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <sys/prctl.h>

namespace {

using Clock = AlsaOutput::Clock;
using Outcome = AlsaOutput::Outcome;
using std::chrono::milliseconds;

// How long the caller waits beyond a tone's own deadline for the device thread to say why
// it gave up, before it takes the thread to be held up; and beyond a tone's length while
// the device stands still.
constexpr milliseconds Grace { 100 };

void SleepUntil(Clock::time_point when)
{
    // The caller's next tone is asked for as it wakes, so its wake-up is part of the rhythm:
    // without this the kernel may let it sleep 50 us longer, to wake it with others.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    while (Clock::now() < when)
        std::this_thread::sleep_until(when);
}

} // namespace

// What the caller and the device thread share, guarded by `mutex`. Owned by both, so a
// device thread left held up at exit still has it.
struct AlsaTone::Shared {
    std::mutex mutex;
    std::condition_variable toDevice;
    std::condition_variable toCaller;
    bool stop = false;
    bool exited = false;

    // Tones are numbered; the device thread takes the latest posted.
    uint64_t posted = 0;
    uint32_t frequencyHz = 0;
    uint32_t durationMs = 0;
    Clock::time_point asked;
    Clock::time_point deadline;
    // The caller stopped waiting for this tone.
    uint64_t abandoned = 0;
    // The device thread played or gave up on this tone, with this outcome...
    uint64_t finished = 0;
    Outcome outcome = Outcome::Played;
    std::string reason;
    // ... and is ready for the next.
    uint64_t settled = 0;
    // The last tone placed on the device, and when its first sample is heard.
    uint64_t placed = 0;
    Clock::time_point heardAt;

    AlsaOutput::Setup setup;
    bool open = false;
    bool streaming = false;
    unsigned long underruns = 0;

    void Publish(const AlsaOutput& output)
    {
        setup = output.DeviceSetup();
        open = output.IsOpen();
        streaming = output.Streaming();
        underruns = output.Underruns();
    }

    // The device thread is done with `tone`, and gets the device ready for the next.
    void Finish(
        uint64_t tone, Outcome result, const std::string& why, AlsaOutput& output, std::unique_lock<std::mutex>& lock)
    {
        finished = tone;
        outcome = result;
        reason = why;
        Publish(output);
        toCaller.notify_all();
        AfterTrouble(result, output, lock);
        settled = tone;
        Publish(output);
        toCaller.notify_all();
    }

    // A device that failed is opened afresh by the next tone, when it may work again; one
    // that stood still is back once its call returns, and is opened afresh right away.
    static void AfterTrouble(Outcome result, AlsaOutput& output, std::unique_lock<std::mutex>& lock)
    {
        if (result == Outcome::Played)
            return;
        lock.unlock();
        std::string ignored;
        if (result == Outcome::Failed)
            output.Close();
        else
            output.Open(ignored);
        lock.lock();
    }
};

namespace {

// Tones each on a stream of its own, started for it and waited for until heard.
void RunEachOnItsOwn(AlsaTone::Shared& s, AlsaOutput& output, std::unique_lock<std::mutex>& lock)
{
    uint64_t taken = 0;
    for (;;) {
        s.toDevice.wait(lock, [&] { return s.stop || s.posted > taken; });
        if (s.stop)
            return;
        taken = s.posted;
        if (s.abandoned >= taken) {
            s.finished = s.settled = taken;
            continue;
        }
        const uint32_t hz = s.frequencyHz, ms = s.durationMs;
        const Clock::time_point deadline = s.deadline;
        // Started for this tone: heard about now, a server's cycle or so later.
        s.placed = taken;
        s.heardAt = Clock::now();
        s.toCaller.notify_all();
        lock.unlock();
        std::string reason;
        const Outcome outcome = output.Play(hz, ms, deadline, reason);
        lock.lock();
        s.Finish(taken, outcome, reason, output, lock);
    }
}

// Tones on one running stream, fed between them.
void RunOnOneStream(AlsaTone::Shared& s, AlsaOutput& output, std::unique_lock<std::mutex>& lock)
{
    uint64_t taken = 0;
    // The tone placed whose outcome is not known yet: known once the device takes samples.
    uint64_t awaited = 0;
    Clock::time_point awaitedUntil;
    Clock::time_point nextFeed = Clock::now();
    for (;;) {
        const auto ready = [&] { return s.stop || s.posted > taken; };
        if (output.Streaming() || awaited)
            s.toDevice.wait_until(lock, nextFeed, ready);
        else
            s.toDevice.wait(lock, ready);
        if (s.stop)
            return;
        if (s.posted > taken) {
            if (awaited)
                s.Finish(awaited, Outcome::Played, {}, output, lock);
            awaited = 0;
            taken = s.posted;
            if (s.abandoned >= taken) {
                s.finished = s.settled = taken;
                continue;
            }
            const uint32_t hz = s.frequencyHz, ms = s.durationMs;
            const Clock::time_point asked = s.asked, deadline = s.deadline;
            lock.unlock();
            std::string reason;
            const Outcome outcome = output.Place(hz, ms, asked, reason);
            lock.lock();
            if (outcome != Outcome::Played) {
                s.Finish(taken, outcome, reason, output, lock);
                continue;
            }
            s.placed = taken;
            s.heardAt = output.ToneHeardAt();
            s.toCaller.notify_all();
            awaited = taken;
            awaitedUntil = deadline;
            if (s.posted > taken)
                continue;
        }
        const Clock::time_point now = Clock::now();
        nextFeed = now + (output.Clearing() ? AlsaOutput::ClearEvery : AlsaOutput::FeedEvery);
        lock.unlock();
        std::string reason;
        Outcome outcome = output.Feed(now, reason);
        const bool moved = output.Moved();
        lock.lock();
        if (awaited) {
            if (outcome == Outcome::Played && !moved) {
                if (Clock::now() < awaitedUntil) {
                    s.Publish(output);
                    continue;
                }
                outcome = Outcome::Stalled;
                reason = "the device stopped playing";
            }
            s.Finish(awaited, outcome, reason, output, lock);
            awaited = 0;
        } else {
            // Between tones nobody waits: trouble is dealt with quietly; a tone that finds it
            // still there says so.
            AlsaTone::Shared::AfterTrouble(outcome, output, lock);
        }
        s.Publish(output);
    }
}

void RunDevice(
    const std::shared_ptr<AlsaTone::Shared>& shared, const std::string& device, AlsaTone::Buffering buffering)
{
    // A plugin that writes into a pipe whose reader has gone would end the program with
    // SIGPIPE; held back on this thread, the write fails with EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    AlsaTone::Shared& s = *shared;
    AlsaOutput output(device, buffering);
    std::string ignored;
    // Opened now, so the first tone does not wait for it; a failure is reported by the
    // tone that meets it.
    output.Open(ignored);
    std::unique_lock lock(s.mutex);
    s.Publish(output);
    if (buffering.runningStream)
        RunOnOneStream(s, output, lock);
    else
        RunEachOnItsOwn(s, output, lock);
    lock.unlock();
    output.Close();
    lock.lock();
    s.open = s.streaming = false;
    s.exited = true;
    s.toCaller.notify_all();
}

} // namespace

AlsaTone::AlsaTone(std::string device, Buffering buffering)
    : device_(std::move(device))
    , shared_(std::make_shared<Shared>())
    , thread_(RunDevice, shared_, device_, buffering)
{
}

AlsaTone::~AlsaTone()
{
    // A device thread held up in a server that does not answer is left behind.
    if (!Stop(Clock::now() + ExitLimit))
        thread_.detach();
}

bool AlsaTone::Stop(Clock::time_point deadline)
{
    if (!thread_.joinable())
        return true;
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    shared_->toDevice.notify_one();
    const bool exited = shared_->toCaller.wait_until(lock, deadline, [&] { return shared_->exited; });
    lock.unlock();
    if (exited)
        thread_.join();
    return exited;
}

void AlsaTone::Warn(const std::string& reason)
{
    if (warned_)
        return;
    warned_ = true;
    std::fprintf(stderr, "sonbrel: no sound from ALSA device \"%s\": %s\n", device_.c_str(), reason.c_str());
    std::fflush(stderr);
}

void AlsaTone::Play(uint32_t frequencyHz, uint32_t durationMs) { Await(Ask(frequencyHz, durationMs, Clock::now())); }

AlsaTone::Ticket AlsaTone::AskAfter(
    uint32_t frequencyHz, uint32_t durationMs, milliseconds pause, Clock::time_point now)
{
    Clock::time_point asked = now;
    if (lastEnd_) {
        const auto due = *lastEnd_ + pause;
        if (now >= due - EarlyOnBeat)
            asked = std::max(due, now - LateOnBeat);
    }
    return Ask(frequencyHz, durationMs, asked);
}

AlsaTone::Ticket AlsaTone::Ask(uint32_t frequencyHz, uint32_t durationMs, Clock::time_point asked)
{
    const auto end = asked + milliseconds(durationMs);
    lastEnd_ = end;
    if (durationMs == 0)
        return Ticket { 0, end };
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    // A server that has just come back frees the device thread within milliseconds: a tone
    // asked for in that moment waits for it, briefly and within its own length, rather than
    // go silent.
    const bool heldUp = s.abandoned > s.settled;
    if (heldUp && !s.toCaller.wait_until(lock, std::min(end, asked + Grace), [&] { return s.abandoned <= s.settled; }))
        return Ticket { 0, end }; // still held up: silent, but as long as asked
    if (s.finished > seen_) {
        // A tone given up on was heard in the end: the device answers again.
        if (s.outcome == Outcome::Played)
            warned_ = stalled_ = false;
        seen_ = s.finished;
    }
    const uint64_t tone = ++s.posted;
    s.frequencyHz = frequencyHz;
    s.durationMs = durationMs;
    s.asked = asked;
    s.deadline = end + ToneOverrunLimit;
    s.toDevice.notify_one();
    return Ticket { tone, end, heldUp };
}

void AlsaTone::Await(const Ticket& ticket)
{
    if (ticket.tone == 0) {
        SleepUntil(ticket.end);
        return;
    }
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    // While the device is known to stand still, tones keep about their own length: the
    // grace is what a device that is back needs beyond it to be heard.
    // One that was held up until a moment ago has been opened afresh: it gets the full margin.
    const auto limit = (stalled_ && !ticket.afterHoldUp ? ticket.end : ticket.end + ToneOverrunLimit) + Grace;
    Outcome outcome = Outcome::Stalled;
    std::string reason = "the sound device stopped answering";
    if (s.toCaller.wait_until(lock, limit, [&] { return s.finished >= ticket.tone; })) {
        outcome = s.outcome;
        reason = s.reason;
        seen_ = ticket.tone;
    } else {
        s.abandoned = ticket.tone;
    }
    lock.unlock();
    if (outcome == Outcome::Played) {
        warned_ = stalled_ = false;
    } else {
        stalled_ = outcome == Outcome::Stalled;
        Warn(reason);
    }
    // Devices that are not paced in real time take a whole tone at once.
    SleepUntil(ticket.end);
}

std::optional<Clock::time_point> AlsaTone::HeardAt(const Ticket& ticket, Clock::time_point deadline)
{
    if (ticket.tone == 0)
        return std::nullopt;
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.toCaller.wait_until(lock, deadline, [&] { return s.placed >= ticket.tone || s.finished >= ticket.tone; });
    if (s.placed != ticket.tone)
        return std::nullopt;
    return s.heardAt;
}

AlsaTone::Setup AlsaTone::DeviceSetup() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->setup;
}

unsigned long AlsaTone::Underruns() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->underruns;
}

bool AlsaTone::IsOpen() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->open;
}

bool AlsaTone::Streaming() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->streaming;
}

bool AlsaTone::Answering() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->abandoned <= shared_->settled;
}
