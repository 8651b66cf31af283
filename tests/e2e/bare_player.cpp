// The floor the end-to-end latency cases and the benchmarks judge Sonbrel by: the least a
// program can do on an ALSA device ("default" unless named). It keeps a stream of short periods running,
// fed with silence, and on each line of standard input starts a tone in the very next write
// the device takes, printing the monotonic time (CLOCK_MONOTONIC, seconds) at which the line
// came. The tone is shaped as Sonbrel shapes its own (4 ms raised-cosine fades), so that both
// cross a level the same time after their first sample.
//   bare_player [HZ [MS [PERIOD_FRAMES [DEVICE]]]]   default 880 Hz, 100 ms, 120 frames (2.5 ms)
// Says "ready <period> <buffer>" once the stream runs; ends at the end of its input.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr unsigned Rate = 48000;

double Monotonic()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<int16_t> Tone(unsigned hz, unsigned ms)
{
    const size_t frames = (static_cast<size_t>(ms) * Rate + 500) / 1000;
    const size_t fade = std::min<size_t>(Rate * 4 / 1000, frames / 2);
    std::vector<int16_t> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        const size_t edge = std::min(i, frames - 1 - i);
        const double gain
            = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(edge) / fade);
        const double phase = static_cast<double>((i * hz) % Rate) / Rate;
        out[i] = static_cast<int16_t>(std::lround(16384.0 * gain * std::sin(2 * std::numbers::pi * phase)));
    }
    return out;
}

bool Fail(const char* what, int err)
{
    std::fprintf(stderr, "bare_player: %s: %s\n", what, snd_strerror(err));
    return false;
}

bool Configure(snd_pcm_t* pcm, snd_pcm_uframes_t& period, snd_pcm_uframes_t& buffer)
{
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm, hw);
    unsigned rate = Rate;
    if (err >= 0)
        err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0)
        err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
    if (err >= 0)
        err = snd_pcm_hw_params_set_channels(pcm, hw, 1);
    if (err >= 0)
        err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
    if (err >= 0)
        err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    // Three periods: one playing, one queued, one being written.
    buffer = 3 * period;
    if (err >= 0)
        err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if (err >= 0)
        err = snd_pcm_hw_params(pcm, hw);
    if (err < 0)
        return Fail("hardware parameters", err);
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm, sw);
    snd_pcm_sw_params_set_start_threshold(pcm, sw, period);
    snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    if ((err = snd_pcm_sw_params(pcm, sw)) < 0)
        return Fail("software parameters", err);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned hz = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 880;
    const unsigned ms = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 100;
    snd_pcm_uframes_t period = argc > 3 ? static_cast<snd_pcm_uframes_t>(std::atoi(argv[3])) : 120;
    const char* device = argc > 4 ? argv[4] : "default";
    const std::vector<int16_t> tone = Tone(hz, ms);

    snd_pcm_t* pcm = nullptr;
    if (int err = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); err < 0)
        return Fail(device, err), 1;
    snd_pcm_uframes_t buffer = 0;
    if (!Configure(pcm, period, buffer))
        return 1;

    const int count = snd_pcm_poll_descriptors_count(pcm);
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    fds[0] = { STDIN_FILENO, POLLIN, 0 };
    snd_pcm_poll_descriptors(pcm, fds.data() + 1, static_cast<unsigned>(count));

    std::vector<int16_t> chunk(buffer);
    size_t played = tone.size(); // into the tone; past its end: silence
    std::string line;
    bool ready = false;
    for (;;) {
        // Fill all the device takes now: a tone just asked for goes out in this very write.
        for (;;) {
            snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
            if (avail < 0) {
                if (snd_pcm_recover(pcm, static_cast<int>(avail), 1) < 0)
                    return Fail("recover", static_cast<int>(avail)), 1;
                continue;
            }
            if (avail == 0)
                break;
            const size_t n = std::min<size_t>(static_cast<size_t>(avail), chunk.size());
            for (size_t i = 0; i < n; ++i)
                chunk[i] = played < tone.size() ? tone[played++] : 0;
            const snd_pcm_sframes_t wrote = snd_pcm_writei(pcm, chunk.data(), n);
            if (wrote < 0) {
                if (snd_pcm_recover(pcm, static_cast<int>(wrote), 1) < 0)
                    return Fail("write", static_cast<int>(wrote)), 1;
            }
        }
        if (!ready && snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING) {
            std::printf("ready %lu %lu\n", period, buffer);
            std::fflush(stdout);
            ready = true;
        }
        for (auto& fd : fds)
            fd.revents = 0;
        if (poll(fds.data(), fds.size(), 100) < 0)
            continue;
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            const double at = Monotonic();
            char c;
            const ssize_t got = read(STDIN_FILENO, &c, 1);
            if (got <= 0)
                break;
            if (c == '\n') {
                played = 0;
                std::printf("%.6f\n", at);
                std::fflush(stdout);
            }
        }
    }
    snd_pcm_close(pcm);
    return 0;
}
