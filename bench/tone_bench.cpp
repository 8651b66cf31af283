// The tone: what reaches ALSA (frequency, length, fades) for our tone and for sox's, through
// ALSA's file plugin; how long a tone call blocks, on the file device and, when PulseAudio
// is installed, on a sound server's null sink, which is paced in real time. On that sink
// also, each beside the bare player (tests/e2e/bare_player.cpp, a running stream of 2.5 ms
// periods, the least a program can do): notes broken on a machine busy on every core;
// Flow Play's rhythm as the sink played it, quiet and busy; the processor time taken while
// a melody plays; and what 50 stalls of the server (SIGSTOP) cost in time, threads and
// descriptors.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BarePlayer.h"
#include "BusyLoops.h"
#include "QuickMode.h"
#include "ToneFigures.h"
#include "platform/Beep.h"
#include "sound/AlsaTone.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::vector<uint32_t> Frequencies
    = BenchSize<std::vector<uint32_t>>({ 37, 262, 440, 1996, 8000, 20000 }, { 440 });
const std::vector<uint32_t> Lengths = BenchSize<std::vector<uint32_t>>({ 100, 250, 1000 }, { 100 });
const int Runs = BenchSize(3, 1);

std::string dir;

std::string Path(const std::string& name) { return dir + "/" + name; }

bool OnPath(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& log)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

double RunMs(const std::vector<std::string>& args)
{
    const auto start = Clock::now();
    const pid_t pid = Spawn(args, Path("commands.log"));
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Seconds(uint32_t ms)
{
    return std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
}

void PrintSetup(const char* what, const AlsaTone& tone)
{
    const AlsaTone::Setup s = tone.DeviceSetup();
    if (s.rate == 0) {
        std::printf("%s: device did not open\n", what);
        return;
    }
    std::printf("%s: %u Hz, %u channel(s), period %lu frames (%.2f ms), buffer %lu frames (%.2f ms)\n", what, s.rate,
        s.channels, s.periodFrames, 1000.0 * s.periodFrames / s.rate, s.bufferFrames, 1000.0 * s.bufferFrames / s.rate);
}

void PrintHeader()
{
    std::printf("%-5s %6s %5s | %12s %9s | %8s %8s %6s %5s %5s | %6s %6s %6s\n", "who", "Hz", "ms", "measured Hz",
        "error Hz", "samples", "request", "diff", "lead", "trail", "onset", "end", "edge");
}

// Medians over the runs of one request.
void PrintRow(const char* who, uint32_t hz, uint32_t ms, unsigned rate, const std::vector<ToneFigures>& runs)
{
    std::vector<double> f, n, lead, trail, onset, end, edge;
    for (const ToneFigures& t : runs) {
        f.push_back(t.hz), n.push_back(static_cast<double>(t.samples));
        lead.push_back(static_cast<double>(t.lead)), trail.push_back(static_cast<double>(t.trail));
        onset.push_back(t.onset), end.push_back(t.end), edge.push_back(t.firstLast);
    }
    const double request = static_cast<double>(ms) * rate / 1000;
    std::printf("%-5s %6u %5u | %12.3f %+9.3f | %8.0f %8.0f %+6.0f %5.0f %5.0f | %6.3f %6.3f %6.3f\n", who, hz, ms,
        Median(f), Median(f) - hz, Median(n), request, Median(n) - request, Median(lead), Median(trail), Median(onset),
        Median(end), Median(edge));
}

void MeasureOurs()
{
    for (uint32_t hz : Frequencies)
        for (uint32_t ms : Lengths) {
            std::vector<ToneFigures> runs;
            unsigned rate = 0;
            for (int r = 0; r < Runs; ++r) {
                // Each on a device of its own, stopped at once: the file writer hands over the
                // stream (the lead of silence, the tone) when it closes.
                {
                    AlsaTone tone("default");
                    tone.Play(hz, ms);
                    if (hz == Frequencies.back() && ms == Lengths.back() && r == Runs - 1)
                        PrintSetup("our device", tone);
                }
                const Capture c = ReadWav(Path("capture.wav"));
                rate = c.rate;
                runs.push_back(Analyze(c.samples, c.rate));
            }
            PrintRow("ours", hz, ms, rate, runs);
        }
}

void MeasureSox()
{
    setenv("AUDIODRIVER", "alsa", 1);
    setenv("AUDIODEV", "default", 1);
    for (uint32_t hz : Frequencies)
        for (uint32_t ms : Lengths) {
            std::vector<ToneFigures> runs;
            unsigned rate = 0;
            for (int r = 0; r < Runs; ++r) {
                RunMs({ "play", "-q", "-n", "synth", Seconds(ms), "sine", std::to_string(hz) });
                const Capture c = ReadWav(Path("capture.wav"));
                rate = c.rate;
                runs.push_back(Analyze(c.samples, c.rate));
            }
            PrintRow("sox", hz, ms, rate, runs);
        }
    const Capture c = ReadWav(Path("capture.wav"));
    std::printf("sox wrote %u Hz, %u channel(s), %u-bit samples\n", c.rate, c.channels, c.bits);
}

// How long each call blocks beyond the request; on a paced device also how often it ran
// dry mid-tone and how often it gave up.
template <class PlayFn>
void MeasureBlocking(const char* what, PlayFn play, int runs, const std::vector<uint32_t>& lengths = Lengths)
{
    runs = BenchSize(runs, 1);
    for (uint32_t ms : lengths) {
        std::vector<double> over;
        int failed = 0;
        unsigned long underruns = 0;
        for (int r = 0; r < runs; ++r) {
            const auto start = Clock::now();
            const auto [ok, dry] = play(440, ms);
            over.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() - ms);
            failed += ok ? 0 : 1;
            underruns += dry;
        }
        std::sort(over.begin(), over.end());
        std::printf("%-38s %5u ms: blocks +%7.1f ms median (min +%.1f, max +%.1f); underruns %lu; gave up %d of %d\n",
            what, ms, Median(over), over.front(), over.back(), underruns, failed, runs);
    }
}

struct Pulse {
    pid_t server = 0;
    pid_t silence = 0;
};

Pulse StartPulse()
{
    Pulse p;
    std::filesystem::create_directories(Path("run/pulse"));
    std::filesystem::create_directories(Path("home"));
    std::ofstream(Path("pulse.pa")) << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                    << Path("run/pulse/native") << "\n"
                                    << "load-module module-null-sink sink_name=bench rate=48000\n"
                                    << "set-default-sink bench\n";
    setenv("HOME", Path("home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", Path("run").c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", Path("run/pulse").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + Path("run/pulse/native")).c_str(), 1);
    p.server = Spawn({ "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F", Path("pulse.pa"),
                         "--system=false", "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr" },
        Path("pulse.log"));
    for (int i = 0; i < 100 && !std::filesystem::exists(Path("run/pulse/native")); ++i)
        std::this_thread::sleep_for(milliseconds(100));
    std::this_thread::sleep_for(milliseconds(500));
    return p;
}

void StopPulse(Pulse& pulse)
{
    Stop(pulse.silence);
    Stop(pulse.server);
    std::error_code ignored;
    std::filesystem::remove_all(Path("run"), ignored);
}

// A null sink's state lingers (how far ahead it renders), so each setting gets a fresh
// server. keepAliveMs: -1 no other stream, 0 a silent stream at pacat's default latency,
// otherwise a silent stream asking for that latency.
bool StartPulseWith(Pulse& pulse, int keepAliveMs)
{
    pulse = StartPulse();
    if (!std::filesystem::exists(Path("run/pulse/native"))) {
        std::printf("paced device: pulseaudio did not start (see its log), skipped\n");
        StopPulse(pulse);
        return false;
    }
    if (keepAliveMs >= 0) {
        std::vector<std::string> args { "pacat", "--playback", "--raw", "--device=bench", "--format=s16le",
            "--rate=48000", "--channels=2" };
        if (keepAliveMs > 0)
            args.push_back("--latency-msec=" + std::to_string(keepAliveMs));
        args.push_back("/dev/zero");
        pulse.silence = Spawn(args, Path("pacat.log"));
        std::this_thread::sleep_for(milliseconds(1500));
    }
    return true;
}

auto PlayOn(AlsaTone& tone)
{
    return [&tone](uint32_t hz, uint32_t ms) {
        const unsigned long before = tone.Underruns();
        tone.Play(hz, ms);
        return std::pair { tone.IsOpen(), tone.Underruns() - before };
    };
}

std::vector<int16_t> ReadRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Runs of sound in a recording, above the peak / levelDivisor: 3 ms of silence ends one.
std::vector<measure::SoundRun> SoundRuns(const std::vector<int16_t>& s, unsigned rate, int levelDivisor)
{
    const double level = std::max(static_cast<int>(measure::PeakOf(s)) / levelDivisor, 1);
    return measure::SoundRuns(s, level, rate * 3 / 1000);
}

constexpr unsigned RecordRate = 16000;

pid_t StartRecording(const std::string& path)
{
    return Spawn({ "parecord", "--raw", "--device=bench.monitor", "--format=s16le",
                     "--rate=" + std::to_string(RecordRate), "--channels=1", "--latency-msec=20", path },
        Path("parecord.log"));
}

// Plays notes on the paced device through the tone layer or the bare player; each call
// returns once the note has been heard (the bare player's: once its length has passed).
class NotePlayer {
public:
    explicit NotePlayer(bool bare, uint32_t bareMs = 100)
    {
        if (bare)
            bare_.emplace("paced", 440, bareMs, Path("bare-player.log"));
        else
            tone_.emplace("paced");
    }
    bool Bare() const { return bare_.has_value(); }
    AlsaTone* Tone() { return tone_ ? &*tone_ : nullptr; }
    BarePlayer* Player() { return bare_ ? &*bare_ : nullptr; }
    // The bare player plays its one tone, whatever `hz`.
    void Play(uint32_t hz, uint32_t ms)
    {
        if (tone_) {
            tone_->Play(hz, ms);
            return;
        }
        const auto start = Clock::now();
        bare_->Trigger();
        std::this_thread::sleep_until(start + milliseconds(ms));
    }
    unsigned long Underruns() const { return tone_ ? tone_->Underruns() : 0; }

private:
    std::optional<AlsaTone> tone_;
    std::optional<BarePlayer> bare_;
};

// Notes of 60 ms with 30 ms rests, as a quick run over the keys plays them, while every core
// is busy; a note is whole when the sink played it as one run of sound of its length.
void MeasureBrokenNotes(const char* what, bool bare)
{
    const int Notes = BenchSize(1000, 20);
    constexpr uint32_t NoteMs = 60;
    Pulse pulse;
    if (!StartPulseWith(pulse, 20))
        return;
    const pid_t recorder = StartRecording(Path("notes.raw"));
    std::this_thread::sleep_for(milliseconds(500));
    unsigned long underruns = 0;
    {
        NotePlayer notes(bare, NoteMs);
        notes.Play(440, NoteMs); // opened, and the server has seen the stream once
        const std::vector<pid_t> loops = StartBusyLoops();
        const unsigned long before = notes.Underruns();
        for (int n = 0; n < Notes; ++n) {
            notes.Play(n % 2 ? 523 : 440, NoteMs);
            std::this_thread::sleep_for(milliseconds(30));
        }
        underruns = notes.Underruns() - before;
        StopBusyLoops(loops);
        std::this_thread::sleep_for(milliseconds(500));
    }
    Stop(recorder);
    StopPulse(pulse);
    // A note is sound above a tenth of the peak.
    const std::vector<measure::SoundRun> runs = SoundRuns(ReadRaw(Path("notes.raw")), RecordRate, 10);
    const size_t tolerance = RecordRate * 6 / 1000, expected = RecordRate * NoteMs / 1000;
    const long whole = std::count_if(runs.begin() + std::min<size_t>(runs.size(), 1), runs.end(),
        [&](measure::SoundRun r) { return r.Length() + tolerance >= expected && r.Length() <= expected + tolerance; });
    std::printf("%-44s broken notes: %ld of %d (%.1f per 1,000); %zu runs of sound heard; "
                "underruns seen by ALSA %s\n",
        what, Notes - whole, Notes, 1000.0 * static_cast<double>(Notes - whole) / Notes, runs.size() - 1,
        bare ? "(not counted)" : std::to_string(underruns).c_str());
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(std::lround(p / 100 * static_cast<double>(v.size() - 1)))];
}

// Flow Play's rhythm on the tone layer alone: notes of 100 ms up the keys and down, each
// asked for 20 ms after the last one's call returned, as its paced wait does, and saying
// so; the steps from onset to onset as the sink played them, and how much later than the
// others the first note (on a stopped stream) was heard, each against when it was asked for.
// The bare player is asked the same way, for its one tone.
void MeasureRhythm(const char* what, bool bare, bool busy)
{
    constexpr unsigned Rate = 48000;
    const int Notes = BenchSize(72, 12);
    Pulse pulse;
    if (!StartPulseWith(pulse, 20))
        return;
    const pid_t recorder
        = Spawn({ "parecord", "--raw", "--device=bench.monitor", "--format=s16le", "--rate=" + std::to_string(Rate),
                    "--channels=1", "--latency-msec=20", Path("rhythm.raw") },
            Path("parecord.log"));
    std::vector<Clock::time_point> asked;
    {
        NotePlayer notes(bare);
        std::this_thread::sleep_for(milliseconds(1500));
        const std::vector<pid_t> loops = busy ? StartBusyLoops() : std::vector<pid_t> {};
        for (int n = 0; n < Notes; ++n) {
            const int key = n < Notes / 2 ? n : Notes - 1 - n;
            asked.push_back(Clock::now());
            const uint32_t hz = 262 + 24 * static_cast<uint32_t>(key);
            // As the sequences ask: each note after the first follows a 20 ms pause.
            if (AlsaTone* tone = notes.Tone())
                tone->Await(n == 0 ? tone->AskFirst(hz, 100, asked.back())
                                   : tone->AskAfter(hz, 100, milliseconds(20), asked.back()));
            else
                notes.Play(hz, 100);
            std::this_thread::sleep_until(Clock::now() + milliseconds(20));
        }
        StopBusyLoops(loops);
        std::this_thread::sleep_for(milliseconds(500));
    }
    Stop(recorder);
    StopPulse(pulse);
    // A note begins where its fade passes a fiftieth of the peak.
    std::vector<size_t> onsets;
    for (const measure::SoundRun& run : SoundRuns(ReadRaw(Path("rhythm.raw")), Rate, 50))
        onsets.push_back(run.first);
    if (onsets.size() != asked.size()) {
        std::printf("rhythm, %-32s %-10s: %zu notes heard of %d (broken or lost), no figures\n", what,
            busy ? "busy" : "quiet", onsets.size(), Notes);
        return;
    }
    std::vector<double> steps, late;
    for (size_t n = 0; n < onsets.size(); ++n) {
        const double heard = 1000.0 * static_cast<double>(onsets[n]) / Rate;
        late.push_back(heard - std::chrono::duration<double, std::milli>(asked[n] - asked[0]).count());
        if (n > 0)
            steps.push_back(1000.0 * static_cast<double>(onsets[n] - onsets[n - 1]) / Rate);
    }
    const double others = Median(std::vector<double>(late.begin() + 1, late.end()));
    std::printf("rhythm, %-32s %-10s: steps median %.2f ms, p5 %.2f, p95 %.2f, max %.2f (asked every ~120); "
                "first note after idle heard %+.2f ms against the others\n",
        what, busy ? "busy" : "quiet", Median(steps), Percentile(steps, 5), Percentile(steps, 95),
        *std::max_element(steps.begin(), steps.end()), late[0] - others);
}

double CpuSeconds()
{
    rusage use {};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec)
        + static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

size_t Entries(const char* folder)
{
    const auto it = std::filesystem::directory_iterator(folder);
    return static_cast<size_t>(std::distance(begin(it), end(it)));
}

// A melody as Auto Play makes it: notes of 250 or 500 ms, with or without a 250 ms rest (the
// bare player's notes are all 250 ms, followed by silence for the rest of their length).
void MeasureCpu(const char* what, bool bare)
{
    Pulse pulse;
    if (!StartPulseWith(pulse, 20))
        return;
    {
        NotePlayer notes(bare, 250);
        notes.Play(440, 100);
        const auto cpuNow = [&] { return bare ? notes.Player()->CpuSeconds() : CpuSeconds(); };
        const auto start = Clock::now();
        const double cpu = cpuNow();
        for (int n = 0; n < BenchSize(24, 4); ++n) {
            notes.Play(262 + 37 * static_cast<uint32_t>(n % 7), n % 3 ? 250 : 500);
            if (n % 2)
                std::this_thread::sleep_for(milliseconds(250));
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("processor time of %s (its device thread and the sound server's client) while it plays a "
                    "melody for %.1f s: %.2f %% of one core\n",
            what, wall, 100.0 * (cpuNow() - cpu) / wall);
    }
    StopPulse(pulse);
}

// The server stopped (SIGSTOP) before a tone and continued after: how long the tone held its
// caller, how long the silent tones after it took, and what is left in this process.
void MeasureStalls()
{
    const int Stalls = BenchSize(50, 2);
    Pulse pulse;
    if (!StartPulseWith(pulse, 20))
        return;
    {
        AlsaTone tone("paced");
        tone.Play(440, 100);
        const size_t threads = Entries("/proc/self/task"), descriptors = Entries("/proc/self/fd");
        size_t mostThreads = threads, mostDescriptors = descriptors;
        std::vector<double> held, silent, back;
        int answered = 0;
        for (int n = 0; n < Stalls; ++n) {
            // A key pressed a moment after the last tone ended, as most are.
            std::this_thread::sleep_for(milliseconds(200));
            kill(pulse.server, SIGSTOP);
            auto start = Clock::now();
            tone.Play(440, 100);
            held.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() - 100);
            start = Clock::now();
            tone.Play(262, 100);
            silent.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() - 100);
            mostThreads = std::max(mostThreads, Entries("/proc/self/task"));
            mostDescriptors = std::max(mostDescriptors, Entries("/proc/self/fd"));
            kill(pulse.server, SIGCONT);
            start = Clock::now();
            for (int wait = 0; wait < 200 && !tone.Answering(); ++wait)
                std::this_thread::sleep_for(milliseconds(5));
            back.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            tone.Play(523, 100);
            answered += tone.Answering() ? 1 : 0;
        }
        std::sort(held.begin(), held.end());
        std::sort(silent.begin(), silent.end());
        std::sort(back.begin(), back.end());
        std::printf("%d stalls of the server: the tone in the stall held its caller its length +%.0f ms median "
                    "(max +%.0f); silent tones after it +%.1f ms median (max +%.1f); answering again %.1f ms "
                    "after SIGCONT (max %.1f), and after the next tone in %d of %d\n",
            Stalls, Median(held), held.back(), Median(silent), silent.back(), Median(back), back.back(), answered,
            Stalls);
        std::printf("threads %zu before, at most %zu during, %zu after; descriptors %zu before, at most %zu during, "
                    "%zu after\n",
            threads, mostThreads, Entries("/proc/self/task"), descriptors, mostDescriptors, Entries("/proc/self/fd"));
    }
    StopPulse(pulse);
}

void MeasurePaced()
{
    if (!OnPath("pulseaudio") || !OnPath("pacat")) {
        std::printf("paced device: pulseaudio not installed, skipped\n");
        return;
    }
    Pulse pulse;
    // An idle null sink renders up to 2 s ahead, and a new stream waits for its next wake-up;
    // a silent stream at low latency keeps it running in small steps, like a sound card.
    const struct {
        const char* name;
        int keepAliveMs;
        int runs;
    } settings[] = { { "ours, idle null sink", -1, 3 }, { "ours, null sink + silent stream", 0, 3 },
        { "ours, null sink + silent 10 ms stream", 10, 5 } };
    for (const auto& setting : settings) {
        if (!StartPulseWith(pulse, setting.keepAliveMs))
            return;
        AlsaTone tone("paced");
        MeasureBlocking(setting.name, PlayOn(tone), setting.runs);
        if (setting.keepAliveMs > 0) {
            PrintSetup("paced device", tone);
            // A sink that takes nothing: each tone gives up, with one warning in all.
            RunMs({ "pactl", "suspend-sink", "bench", "1" });
            MeasureBlocking("ours, that sink suspended", PlayOn(tone), 3, std::vector<uint32_t> { 100 });
            RunMs({ "pactl", "suspend-sink", "bench", "0" });
            std::this_thread::sleep_for(milliseconds(500));
            MeasureBlocking("ours, that sink resumed", PlayOn(tone), 3, std::vector<uint32_t> { 100 });
            if (OnPath("play")) {
                setenv("AUDIODEV", "paced", 1);
                auto sox = [](uint32_t hz, uint32_t ms) {
                    RunMs({ "play", "-q", "-n", "synth", Seconds(ms), "sine", std::to_string(hz) });
                    return std::pair { true, 0ul };
                };
                MeasureBlocking("sox play (whole process), same sink", sox, 3);
            }
        }
        StopPulse(pulse);
    }
    std::printf("\nNotes broken on a machine busy on every core, recorded from the sink's monitor:\n");
    MeasureBrokenNotes("bare player (2.5 ms periods)", true);
    MeasureBrokenNotes("today's settings (one running stream)", false);
    std::printf("\nFlow Play's rhythm on the tone layer beside the bare player, asked the same way:\n");
    for (const bool busy : { false, true }) {
        MeasureRhythm("bare player", true, busy);
        MeasureRhythm("one running stream", false, busy);
    }
    std::printf("\n");
    MeasureCpu("the bare player", true);
    MeasureCpu("the tone layer, one running stream", false);
    MeasureStalls();
}

} // namespace

int main()
{
    char pattern[] = "/tmp/sonbrel-tone-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    dir = pattern;
    // Read once by ALSA, at its first use in this process (and by each sox run), after the
    // machine's configuration, which may make a sound server the default.
    std::filesystem::create_directories(Path("config/alsa"));
    std::ofstream(Path("config/alsa/asoundrc"))
        << "pcm.!default { type file; slave.pcm \"null\"; format \"wav\"; file \"" << Path("capture.wav") << "\" }\n"
        << "pcm.paced { type pulse; server \"unix:" << Path("run/pulse/native") << "\" }\n";
    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);

    std::printf("Tones through ALSA's file plugin (not paced), medians of %d runs. samples: all written, of which\n"
                "lead/trail are silent padding before/after the sound; onset/end: largest level in the first/last\n"
                "1 ms of sound relative to its peak; edge: larger of its first and last sample / peak.\n",
        Runs);
    PrintHeader();
    MeasureOurs();
    if (OnPath("play"))
        MeasureSox();
    else
        std::printf("sox not installed: no comparison\n");

    std::printf("\nBlocking, 440 Hz (request vs time the call took):\n");
    AlsaTone sound("default");
    PrepareSound(&sound);
    MeasureBlocking(
        "Beep on the file device (not paced)",
        [](uint32_t hz, uint32_t ms) {
            Beep(hz, ms);
            return std::pair { true, 0ul };
        },
        5);
    PrepareSound(nullptr);
    MeasurePaced();

    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
