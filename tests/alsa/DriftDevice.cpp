// An ALSA device that plays in real time at 48 kHz off by a chosen number of parts per
// million, as a real card's crystal is off against the system clock. The file writers the
// other tests use take samples as fast as they come and keep no time, so nothing else shows
// a stream paced by the system clock drifting away from the card: running dry on a card
// that is fast, piling up on one that is slow. Loaded by ALSA as a plugin module
// (libasound_module_pcm_drift.so), configured by AlsaFixture:
//   pcm.NAME { type drift; ppm 1000; capture "FILE"; report "FILE" }
// Optionally `hold_ms M; hold_after_ms A`: once per capture file (an opening that finds sound
// in it already holds nothing), A ms into the first sound it plays, the device holds the
// thread that writes to it for M ms, as a sound server's plugin stuck in a round
// trip does, so that its player finds it run dry.
// Optionally `start_ms S`: each stream takes its first sample S ms after it starts, as a
// sound server links a new stream first.
// Optionally `waits_to_refill 1`: a stream that runs dry does not say so; it waits, taking
// nothing, until it holds all but a period of its buffer again, as PulseAudio does with a
// stream whose player it found run dry before its plugin could tell the player.
// Optionally `cycle_frames C`: it tells where it stands only in whole steps of C frames, as
// a sound server's plugin learns it once a server cycle (its delay then steps too).
// The capture holds 16-bit mono samples on the device's own timeline: sample n is what the
// device played at its frame n since it was opened, zero where no stream ran or it ran dry.
// Each opening adds its timeline after those before.
// The report, written at each stop and at close, says what it saw (AlsaFixture's
// ReadDriftReport reads it).

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned Rate = 48000;
// A whole millisecond of silence parts two tones: the next sound after it is an onset.
constexpr uint64_t OnsetGap = Rate / 1000;

long double Seconds(const timespec& t) { return static_cast<long double>(t.tv_sec) + t.tv_nsec / 1e9L; }

timespec Now()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

struct Drift {
    snd_pcm_ioplug_t io {};
    long double framesPerSecond = Rate;
    std::string capturePath;
    std::string reportPath;
    int captureFd = -1;
    std::vector<int16_t> captured;
    int timerFd = -1;
    timespec opened {};

    std::vector<int16_t> ring;
    snd_pcm_uframes_t availMin = 1;
    snd_pcm_uframes_t boundary = 0;

    // The stream: its frame k plays at device frame startFrame + k. Frames counted from its
    // start: handed over, and played (or, once it ran dry, lost).
    bool running = false;
    bool dry = false;
    uint64_t startFrame = 0;
    uint64_t written = 0;
    uint64_t played = 0;
    uint64_t lastSound = 0;
    bool sounded = false;
    // Stream frame of the stream's first sound.
    uint64_t firstSound = 0;

    uint64_t cycle = 1;
    uint64_t startDelay = 0;
    unsigned holdUs = 0;
    uint64_t holdAfter = 0;
    bool held = false;
    bool waitsToRefill = false;
    // Run dry and waiting to be refilled (with waitsToRefill).
    bool waiting = false;

    unsigned starts = 0;
    std::vector<uint64_t> dryAt;
    uint64_t largestQueue = 0;
    std::vector<uint64_t> onsetLeads;

    // The device's frame clock, counted since it was opened.
    long double FrameAt(const timespec& t) const { return (Seconds(t) - Seconds(opened)) * framesPerSecond; }

    uint64_t PlayedBy(const timespec& t) const
    {
        const long double frames = std::floor(FrameAt(t)) - static_cast<long double>(startFrame);
        return frames <= 0 ? 0 : static_cast<uint64_t>(frames);
    }

    uint64_t Prebuffer() const { return ring.size() - std::min<uint64_t>(io.period_size, ring.size()); }

    // Plays what the clock says has played by now.
    void Advance()
    {
        if (!running || dry)
            return;
        const timespec now = Now();
        if (waiting) {
            if (written - played < Prebuffer())
                return;
            // Plays on from here.
            waiting = false;
            startFrame = static_cast<uint64_t>(std::floor(FrameAt(now))) - played;
        }
        uint64_t target = PlayedBy(now);
        bool ranDry = false;
        if (target > written) {
            // Draining ends here as it should; anything else ran dry, and stops as a card
            // does at its default stop threshold, or waits to be refilled.
            if (io.state != SND_PCM_STATE_DRAINING) {
                ranDry = true;
                dryAt.push_back(startFrame + written);
            }
            target = written;
        }
        while (played < target) {
            const size_t at = static_cast<size_t>(played % ring.size());
            const size_t n = static_cast<size_t>(std::min<uint64_t>(target - played, ring.size() - at));
            // Kept in memory and written at close: a card does no disk writes on its player's
            // thread, and a write that waits on a busy disk would make that thread late.
            const size_t from = static_cast<size_t>(startFrame + played);
            if (captured.size() < from + n)
                captured.resize(from + n);
            std::copy_n(ring.begin() + static_cast<ptrdiff_t>(at), n, captured.begin() + static_cast<ptrdiff_t>(from));
            played += n;
        }
        if (ranDry && waitsToRefill)
            waiting = true;
        else if (ranDry)
            dry = true;
    }

    // Readable at once: a poller finds room, as at a card that does not run.
    void ArmReady()
    {
        itimerspec soon {};
        soon.it_value.tv_nsec = 1;
        timerfd_settime(timerFd, 0, &soon, nullptr);
    }

    // Readable once there is the room its player asked to be woken for (avail_min), as a
    // card's driver wakes a poller only then, not at every period.
    void ArmWake()
    {
        const uint64_t keep = ring.size() - std::min<uint64_t>(availMin, ring.size());
        const uint64_t target = written > keep ? written - keep : 0;
        if (!running || dry || played >= target) {
            ArmReady();
            return;
        }
        if (waiting) {
            // Nothing plays until its writer fills it: no room comes by itself.
            const itimerspec never {};
            timerfd_settime(timerFd, 0, &never, nullptr);
            return;
        }
        const long double at = Seconds(opened) + static_cast<long double>(startFrame + target) / framesPerSecond;
        itimerspec timer {};
        timer.it_value.tv_sec = static_cast<time_t>(at);
        timer.it_value.tv_nsec = static_cast<long>((at - static_cast<long double>(timer.it_value.tv_sec)) * 1e9L);
        timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &timer, nullptr);
    }

    void EndStream()
    {
        // A stream that played nothing but silence (a player looking at the device's cycle
        // as it opens it) is not one the notes were on.
        if (running && sounded)
            ++starts;
        running = dry = waiting = sounded = false;
        written = played = 0;
        ArmReady();
    }

    void Report() const
    {
        FILE* out = std::fopen(reportPath.c_str(), "w");
        if (!out)
            return;
        const auto list = [out](const char* key, const std::vector<uint64_t>& values) {
            std::fprintf(out, "%s", key);
            for (const uint64_t v : values)
                std::fprintf(out, " %llu", static_cast<unsigned long long>(v));
            std::fprintf(out, "\n");
        };
        std::fprintf(out, "starts %u\n", starts);
        list("dry_at", dryAt);
        std::fprintf(out, "largest_queue %llu\n", static_cast<unsigned long long>(largestQueue));
        list("onset_leads", onsetLeads);
        std::fclose(out);
    }
};

Drift& Of(snd_pcm_ioplug_t* io) { return *static_cast<Drift*>(io->private_data); }

// Whether an earlier opening played sound into the capture: one that ran dry in silence
// before its first tone (a player late at a stream's start) has not had its hold yet.
bool HasSound(const char* capture)
{
    FILE* in = std::fopen(capture, "rb");
    if (!in)
        return false;
    int16_t samples[4096];
    bool sound = false;
    for (size_t n; !sound && (n = std::fread(samples, sizeof samples[0], std::size(samples), in)) > 0;)
        sound = std::any_of(samples, samples + n, [](int16_t s) { return s != 0; });
    std::fclose(in);
    return sound;
}

int Start(snd_pcm_ioplug_t* io)
{
    Drift& d = Of(io);
    const timespec now = Now();
    d.startFrame = static_cast<uint64_t>(std::ceil(d.FrameAt(now))) + d.startDelay;
    d.running = true;
    d.dry = false;
    d.played = 0;
    d.ArmWake();
    return 0;
}

int Stop(snd_pcm_ioplug_t* io)
{
    Drift& d = Of(io);
    d.Advance();
    d.EndStream();
    d.Report();
    return 0;
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io)
{
    Drift& d = Of(io);
    d.Advance();
    if (d.dry)
        return -EPIPE;
    const uint64_t told = d.played - d.played % d.cycle;
    return static_cast<snd_pcm_sframes_t>(d.boundary ? told % d.boundary : told);
}

snd_pcm_sframes_t Transfer(
    snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    Drift& d = Of(io);
    if (d.holdUs > 0 && !d.held && d.running && d.sounded && d.PlayedBy(Now()) >= d.firstSound + d.holdAfter) {
        d.held = true;
        usleep(d.holdUs);
    }
    d.Advance();
    if (d.dry)
        return -EPIPE;
    const uint64_t queued = d.written - d.played;
    const uint64_t n = std::min<uint64_t>(size, d.ring.size() - std::min<uint64_t>(queued, d.ring.size()));
    const char* base = static_cast<const char*>(areas[0].addr);
    for (uint64_t i = 0; i < n; ++i) {
        int16_t sample;
        std::memcpy(&sample, base + (areas[0].first + (offset + i) * areas[0].step) / 8, sizeof sample);
        const uint64_t frame = d.written + i;
        d.ring[static_cast<size_t>(frame % d.ring.size())] = sample;
        if (sample == 0)
            continue;
        // How far ahead of the device a tone's first sound was handed over: how late it is
        // heard after it was written, which a stream paced by another clock lets grow.
        if (!d.sounded || frame - d.lastSound > OnsetGap)
            d.onsetLeads.push_back(frame - d.played);
        if (!d.sounded)
            d.firstSound = frame;
        d.sounded = true;
        d.lastSound = frame;
    }
    d.written += n;
    d.largestQueue = std::max(d.largestQueue, d.written - d.played);
    d.ArmWake();
    return static_cast<snd_pcm_sframes_t>(n);
}

int Close(snd_pcm_ioplug_t* io)
{
    Drift* d = &Of(io);
    d->Report();
    const char* bytes = reinterpret_cast<const char*>(d->captured.data());
    for (size_t done = 0, size = d->captured.size() * sizeof(int16_t); done < size;) {
        const ssize_t n = write(d->captureFd, bytes + done, size - done);
        if (n <= 0) {
            perror("drift device: capture");
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(d->captureFd);
    close(d->timerFd);
    delete d;
    return 0;
}

int HwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*)
{
    Drift& d = Of(io);
    d.ring.assign(io->buffer_size, 0);
    return 0;
}

int SwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params)
{
    Drift& d = Of(io);
    snd_pcm_sw_params_get_avail_min(params, &d.availMin);
    snd_pcm_sw_params_get_boundary(params, &d.boundary);
    return 0;
}

int Prepare(snd_pcm_ioplug_t* io)
{
    Drift& d = Of(io);
    d.EndStream();
    return 0;
}

int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents)
{
    Drift& d = Of(io);
    if (nfds != 1)
        return -EINVAL;
    if (!d.running) {
        *revents = d.written < d.ring.size() ? POLLOUT : 0;
        return 0;
    }
    if (pfd->revents & POLLIN) {
        uint64_t ticks = 0;
        if (read(d.timerFd, &ticks, sizeof ticks) < 0 && errno != EAGAIN)
            return -errno;
    }
    d.Advance();
    d.ArmWake();
    if (d.dry) {
        // As a card's driver does, so that a waiting writer learns of it as an underrun.
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
        *revents = POLLOUT | POLLERR;
        return 0;
    }
    const uint64_t avail = d.ring.size() - (d.written - d.played);
    *revents = avail >= d.availMin ? POLLOUT : 0;
    return 0;
}

const snd_pcm_ioplug_callback_t callbacks = [] {
    snd_pcm_ioplug_callback_t c {};
    c.start = Start;
    c.stop = Stop;
    c.pointer = Pointer;
    c.transfer = Transfer;
    c.close = Close;
    c.hw_params = HwParams;
    c.sw_params = SwParams;
    c.prepare = Prepare;
    c.poll_revents = PollRevents;
    return c;
}();

int Constrain(snd_pcm_ioplug_t* io)
{
    const unsigned access[] = { SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED };
    const unsigned format[] = { SND_PCM_FORMAT_S16_LE };
    // Periods of 64 to 8192 frames, 2 to 64 of them: what cards and sound servers offer.
    constexpr unsigned Bytes = sizeof(int16_t);
    int err = 0;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0
        || (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, format)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, Rate, Rate)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64 * Bytes, 8192 * Bytes)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0
        || (err
               = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 2 * 64 * Bytes, 64 * 8192 * Bytes))
            < 0)
        return err;
    return 0;
}

} // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(drift)
{
    (void)root;
    double ppm = 0;
    long holdMs = 0, holdAfterMs = 0, cycleFrames = 1, startMs = 0, waitsToRefill = 0;
    const char* capture = nullptr;
    const char* report = nullptr;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        const std::string key = id;
        if (key == "comment" || key == "type" || key == "hint")
            continue;
        if (key == "ppm" && snd_config_get_ireal(n, &ppm) == 0)
            continue;
        if (key == "hold_ms" && snd_config_get_integer(n, &holdMs) == 0 && holdMs >= 0 && holdMs < 10'000)
            continue;
        if (key == "hold_after_ms" && snd_config_get_integer(n, &holdAfterMs) == 0 && holdAfterMs >= 0)
            continue;
        if (key == "waits_to_refill" && snd_config_get_integer(n, &waitsToRefill) == 0)
            continue;
        if (key == "start_ms" && snd_config_get_integer(n, &startMs) == 0 && startMs >= 0 && startMs < 10'000)
            continue;
        if (key == "cycle_frames" && snd_config_get_integer(n, &cycleFrames) == 0 && cycleFrames >= 1
            && cycleFrames <= 8192)
            continue;
        if (key == "capture" && snd_config_get_string(n, &capture) == 0)
            continue;
        if (key == "report" && snd_config_get_string(n, &report) == 0)
            continue;
        SNDERR("drift device: unknown or bad field %s", id);
        return -EINVAL;
    }
    if (!capture || !report || stream != SND_PCM_STREAM_PLAYBACK || std::abs(ppm) >= 1e5)
        return -EINVAL;

    auto* d = new Drift;
    d->framesPerSecond = Rate * (1 + static_cast<long double>(ppm) / 1e6L);
    d->capturePath = capture;
    d->reportPath = report;
    d->holdUs = HasSound(capture) ? 0 : static_cast<unsigned>(holdMs * 1000);
    d->holdAfter = static_cast<uint64_t>(holdAfterMs) * Rate / 1000;
    d->cycle = static_cast<uint64_t>(cycleFrames);
    d->startDelay = static_cast<uint64_t>(startMs) * Rate / 1000;
    d->waitsToRefill = waitsToRefill != 0;
    d->opened = Now();
    d->captureFd = open(capture, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    d->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (d->captureFd < 0 || d->timerFd < 0) {
        const int err = -errno;
        if (d->captureFd >= 0)
            close(d->captureFd);
        if (d->timerFd >= 0)
            close(d->timerFd);
        delete d;
        return err;
    }
    d->ArmReady();
    d->io.version = SND_PCM_IOPLUG_VERSION;
    d->io.name = "Sonbrel's drifting test device";
    d->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
    d->io.poll_fd = d->timerFd;
    d->io.poll_events = POLLIN;
    d->io.mmap_rw = 0;
    d->io.callback = &callbacks;
    d->io.private_data = d;
    int err = snd_pcm_ioplug_create(&d->io, name, stream, mode);
    if (err < 0) {
        close(d->captureFd);
        close(d->timerFd);
        delete d;
        return err;
    }
    if ((err = Constrain(&d->io)) < 0) {
        snd_pcm_ioplug_delete(&d->io); // closes it through Close
        return err;
    }
    *pcmp = d->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(drift)
}
