#include "sound/AlsaTone.h"

#include "sound/PiMutex.h"
#include "sound/RealTime.h"
#include "sound/Wakeup.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>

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
    Shared()
        : bell(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    ~Shared()
    {
        if (bell >= 0)
            close(bell);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    PiMutex mutex;
    // An eventfd, rung for every tone and for the end.
    const int bell;
    Wakeup toCaller;
    bool stop = false;
    bool exited = false;

    // Tones are numbered; the device thread takes the latest posted.
    uint64_t posted = 0;
    uint32_t frequencyHz = 0;
    uint32_t durationMs = 0;
    AlsaOutput::Placing placing = AlsaOutput::Placing::OnItsOwn;
    uint32_t pauseMs = 0;
    Clock::time_point asked;
    Clock::time_point postedAt;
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
    // When its caller goes on, as the device's clock tells lately.
    Clock::time_point endFor;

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
        uint64_t tone, Outcome result, const std::string& why, AlsaOutput& output, std::unique_lock<PiMutex>& lock)
    {
        finished = tone;
        outcome = result;
        reason = why;
        Publish(output);
        toCaller.Notify();
        AfterTrouble(result, output, lock);
        settled = tone;
        Publish(output);
        toCaller.Notify();
    }

    // A device that failed is opened afresh by the next tone, when it may work again; one
    // that stood still is back once its call returns, and is opened afresh right away.
    static void AfterTrouble(Outcome result, AlsaOutput& output, std::unique_lock<PiMutex>& lock)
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

// The device thread's doorbell: rung for each tone and for the end, so the thread sleeps on
// it and the device alone, and wakes at once for either.
void Ring(int bell)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(bell, &one, sizeof one);
}

void Answer(int bell)
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(bell, &count, sizeof count);
}

// The device held this thread until after the caller of `tone` gave up on it, and answers
// again: the tone, and whatever of it waits in a sound server or card, would sound that
// late, after the tones its caller went on to. The stream stops with them, and the next
// tone starts it anew. A file writer has taken what it was given, as it was given it.
void DropLateTone(AlsaTone::Shared& s, uint64_t tone, AlsaOutput& output, std::unique_lock<PiMutex>& lock)
{
    lock.unlock();
    if (output.DeviceSetup().paced)
        output.Halt();
    lock.lock();
    s.Finish(tone, Outcome::Played, {}, output, lock);
}

// Tones on one running stream, fed between them.
void RunOnOneStream(AlsaTone::Shared& s, AlsaOutput& output, std::unique_lock<PiMutex>& lock)
{
    uint64_t taken = 0;
    // The tone placed whose outcome is not known yet: known once the device takes samples.
    uint64_t awaited = 0;
    Clock::time_point awaitedUntil;
    bool deviceWoke = false;
    for (;;) {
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
            const uint32_t hz = s.frequencyHz, ms = s.durationMs, pause = s.pauseMs;
            const AlsaOutput::Placing placing = s.placing;
            const Clock::time_point asked = s.asked, posted = s.postedAt, deadline = s.deadline;
            lock.unlock();
            output.NoteLateness(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - posted));
            std::string reason;
            Outcome outcome = output.Begin(reason, placing) ? Outcome::Played : Outcome::Failed;
            lock.lock();
            const bool givenUp = s.abandoned >= taken;
            lock.unlock();
            if (outcome == Outcome::Played && !givenUp)
                outcome = output.Place(hz, ms, placing, pause, asked, reason);
            lock.lock();
            if (outcome != Outcome::Played) {
                s.Finish(taken, outcome, reason, output, lock);
                continue;
            }
            if (s.abandoned >= taken) {
                DropLateTone(s, taken, output, lock);
                continue;
            }
            s.placed = taken;
            s.heardAt = output.ToneHeardAt();
            s.endFor = output.EndFor();
            s.toCaller.Notify();
            awaited = taken;
            awaitedUntil = deadline;
            if (s.posted > taken)
                continue;
        }
        // Given up on while the device stood still: dropped before any more of it is handed
        // over, which would sound late once the device answers again.
        if (awaited && s.abandoned >= awaited) {
            DropLateTone(s, awaited, output, lock);
            awaited = 0;
            continue;
        }
        const Clock::time_point now = Clock::now();
        lock.unlock();
        std::string reason;
        Outcome outcome = output.Feed(now, reason, deviceWoke);
        const bool moved = output.Moved();
        const Clock::time_point endFor = output.EndFor();
        lock.lock();
        if (s.placed == taken)
            s.endFor = endFor;
        if (awaited && outcome == Outcome::Played && s.abandoned >= awaited) {
            DropLateTone(s, awaited, output, lock);
            awaited = 0;
        } else if (awaited) {
            if (outcome == Outcome::Played && !moved && Clock::now() >= awaitedUntil) {
                outcome = Outcome::Stalled;
                reason = "the device stopped playing";
            }
            if (outcome != Outcome::Played || moved) {
                s.Finish(awaited, outcome, reason, output, lock);
                awaited = 0;
            }
        } else {
            // Between tones nobody waits: trouble is dealt with quietly; a tone that finds it
            // still there says so.
            AlsaTone::Shared::AfterTrouble(outcome, output, lock);
        }
        s.Publish(output);
        if (s.stop || s.posted > taken)
            continue;

        // Sleep on the doorbell and, while the stream runs, on the device; with the stream
        // stopped nothing here wakes until a tone comes.
        Clock::time_point wake = output.NextWake(Clock::now());
        if (awaited)
            wake = std::min(wake, awaitedUntil);
        std::array<pollfd, 8> fds {};
        fds[0] = pollfd { s.bell, POLLIN, 0 };
        lock.unlock();
        const int device = output.PollDescriptors(fds.data() + 1, static_cast<int>(fds.size()) - 1);
        // Without a doorbell (no eventfd to be had) the thread looks every 2 ms instead.
        if (s.bell < 0)
            wake = std::min(wake, Clock::now() + std::chrono::milliseconds(2));
        timespec timeout {};
        if (wake != Clock::time_point::max()) {
            const auto left = std::max<Clock::duration>(wake - Clock::now(), Clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout = timespec { static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000) };
        }
        const int ready = ppoll(fds.data(), static_cast<nfds_t>(1 + device),
            wake == Clock::time_point::max() ? nullptr : &timeout, nullptr);
        deviceWoke = ready > 0 && device > 0 && output.PollReady(fds.data() + 1, device);
        if (ready > 0 && (fds[0].revents & POLLIN))
            Answer(s.bell);
        else if (ready == 0 && wake != Clock::time_point::max())
            output.NoteLateness(std::chrono::duration_cast<std::chrono::microseconds>(
                std::max(Clock::duration::zero(), Clock::now() - wake)));
        lock.lock();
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

    // Woken by the device every few milliseconds, it must not sleep longer than asked.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    // Before the device is opened, so a sound server plugin's own threads, started then,
    // inherit it. Without it everything works, only less surely on a busy machine.
    std::string how;
    RaiseThisThreadToRealTime(how);
    AlsaTone::Shared& s = *shared;
    AlsaOutput output(device, buffering);
    std::string ignored;
    // Opened now, so the first tone does not wait for it; a failure is reported by the
    // tone that meets it.
    output.Open(ignored);
    std::unique_lock lock(s.mutex);
    s.Publish(output);
    RunOnOneStream(s, output, lock);
    lock.unlock();
    output.Close();
    lock.lock();
    s.open = s.streaming = false;
    s.exited = true;
    s.toCaller.Notify();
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
    Ring(shared_->bell);
    const bool exited = shared_->toCaller.WaitUntil(lock, deadline, [&] { return shared_->exited; });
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

AlsaTone::Ticket AlsaTone::AskFirst(uint32_t frequencyHz, uint32_t durationMs, Clock::time_point now)
{
    return Post(frequencyHz, durationMs, AlsaOutput::Placing::Opening, 0, now);
}

AlsaTone::Ticket AlsaTone::AskAfter(
    uint32_t frequencyHz, uint32_t durationMs, milliseconds pause, Clock::time_point now)
{
    if (lastEnd_) {
        const auto due = *lastEnd_ + pause;
        if (now >= due - EarlyOnBeat && now <= due + LateOnBeat)
            return Post(
                frequencyHz, durationMs, AlsaOutput::Placing::Following, static_cast<uint32_t>(pause.count()), due);
        // Later than that: as of LateOnBeat ago, so the run loses only what is beyond it,
        // and never its pause.
        if (now > due)
            return Post(frequencyHz, durationMs, AlsaOutput::Placing::Opening, static_cast<uint32_t>(pause.count()),
                now - LateOnBeat);
    }
    return AskFirst(frequencyHz, durationMs, now);
}

AlsaTone::Ticket AlsaTone::Ask(uint32_t frequencyHz, uint32_t durationMs, Clock::time_point asked)
{
    return Post(frequencyHz, durationMs, AlsaOutput::Placing::OnItsOwn, 0, asked);
}

AlsaTone::Ticket AlsaTone::Post(
    uint32_t frequencyHz, uint32_t durationMs, AlsaOutput::Placing placing, uint32_t pauseMs, Clock::time_point asked)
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
    if (heldUp && !s.toCaller.WaitUntil(lock, std::min(end, asked + Grace), [&] { return s.abandoned <= s.settled; }))
        return Ticket { 0, end }; // still held up: silent, but as long as asked
    if (s.finished > seen_) {
        // A tone given up on was heard in the end, or dropped as too late: the device
        // answers again.
        if (s.outcome == Outcome::Played)
            warned_ = stalled_ = false;
        seen_ = s.finished;
    }
    const uint64_t tone = ++s.posted;
    s.frequencyHz = frequencyHz;
    s.durationMs = durationMs;
    s.placing = placing;
    s.pauseMs = pauseMs;
    s.asked = asked;
    s.deadline = end + ToneOverrunLimit;
    s.postedAt = Clock::now();
    Ring(s.bell);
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
    Clock::time_point proved {};
    if (s.toCaller.WaitUntil(lock, limit, [&] { return s.finished >= ticket.tone; })) {
        proved = Clock::now();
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
        SleepUntil(ticket.end);
        return;
    }
    // Its end as the device's clock tells, looked at again shortly before, when that clock
    // has seen more of the device. Devices that are not paced in real time take a whole tone
    // at once.
    const auto endFor = [&] {
        std::lock_guard guard(s.mutex);
        return s.placed == ticket.tone ? s.endFor : ticket.end;
    };
    SleepUntil(endFor() - LookAgain);
    const auto end = endFor();
    SleepUntil(end);
    // A tone counts as played once the device takes samples: a new stream's device that took
    // its first only after the tone's end (a server links the stream first) held this call
    // that long, and the sequence goes on from there, so its next tone keeps its beat after
    // this one in the sound.
    if (lastEnd_ == ticket.end)
        lastEnd_ = std::max(end, proved);
}

std::optional<Clock::time_point> AlsaTone::HeardAt(const Ticket& ticket, Clock::time_point deadline)
{
    if (ticket.tone == 0)
        return std::nullopt;
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.toCaller.WaitUntil(lock, deadline, [&] { return s.placed >= ticket.tone || s.finished >= ticket.tone; });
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
