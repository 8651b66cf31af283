/*
 * Gives the tests virtual ALSA devices and reads back what was played to them. Before the first
 * test, an environment makes a temporary directory, writes a configuration there and points
 * XDG_CONFIG_HOME at it, so that a device name leads to a file, a pipe or the drift device. Tests
 * then read the raw capture and compare it, through the measure helpers, with tones made by
 * SineSource. The other helpers collect standard error, play a reader that stalls, and count
 * threads and descriptors. Paths hold only between SetUp and TearDown.
 */
#include "AlsaFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "sound/SineSource.h"

namespace alsa_fixture {
namespace {

    // Empty until SetUp fills it, so a Path built in a static initializer would point at the file
    // system's root.
    std::string& DirStorage()
    {
        static std::string dir;
        return dir;
    }

    // The file plugin writes the raw samples while its null slave discards them, so no sound card
    // is needed.
    std::string FilePcm(const std::string& name, const std::string& file)
    {
        return "pcm." + name + " { type file; slave.pcm \"null\"; format \"raw\"; file \"" + file + "\" }\n";
    }

    // `more` goes straight after the report's closing quote, so it has to begin with its own
    // separator.
    std::string DriftPcm(const std::string& name, int ppm, const std::string& more = {})
    {
        return "pcm." + name + " { type drift; ppm " + std::to_string(ppm) + "; capture \"" + Path(name + ".raw")
            + "\"; report \"" + Path(name + ".report") + "\"" + more + " }\n";
    }

    class AlsaEnvironment : public testing::Environment {
    public:
        void SetUp() override
        {
            // A writable array, because mkdtemp replaces the X's in place.
            char pattern[] = "/tmp/sonbrel-alsa-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            DirStorage() = pattern;
            // Read after every other configuration, the machine's and the user's, so that
            // their choice of "default" cannot win.
            std::filesystem::create_directories(Path("config/alsa"));
            const std::string config = Path("config/alsa/asoundrc");
            // Has to exist before the device is opened: the file plugin would otherwise create an
            // ordinary file, which never stalls a writer.
            ASSERT_EQ(mkfifo(Path("stalling").c_str(), 0600), 0);
            std::ofstream out(config);
            // The "!" replaces an earlier "default" instead of merging with it. In "piped", the
            // shell writes its process id and then becomes cat through exec, so piped.pid names
            // the process that is reading.
            out << FilePcm("capture", Path("capture.raw")) << FilePcm("!default", Path("default.raw"))
                << FilePcm("full", "/dev/full") << FilePcm("nodir", Path("nodir/never.raw"))
                << FilePcm("later", Path("later/later.raw"))
                << FilePcm("piped", "|echo $$ > " + Path("piped.pid") + "; exec cat > " + Path("piped.raw"))
                << FilePcm("stalling", Path("stalling"))
                << "pcm.noserver { type pulse; server \"unix:" << Path("nothing.sock") << "\" }\n"
                << "pcm_type.drift { lib \"" << SONBREL_DRIFT_DEVICE << "\" }\n"
                << DriftPcm("drift_fast", 1000) << DriftPcm("drift_slow", -1000)
                << DriftPcm("drift_held", 0, "; hold_ms 700; hold_after_ms 60")
                << DriftPcm("drift_cycled", 0, "; cycle_frames 256") << DriftPcm("drift_late", 0, "; start_ms 150")
                << DriftPcm("drift_refill", 0, "; hold_ms 60; hold_after_ms 150; waits_to_refill 1");
            // Closing flushes, so the check after it also covers a write that failed late.
            out.close();
            ASSERT_TRUE(out) << config;
            setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
        }

        void TearDown() override
        {
            std::error_code ignored;
            std::filesystem::remove_all(DirStorage(), ignored);
        }
    };

    // The variable is there for its initializer, which registers the environment before main runs;
    // googletest owns the object and deletes it.
    [[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new AlsaEnvironment);

} // namespace

const std::string& Dir() { return DirStorage(); }

std::string Path(const std::string& name) { return DirStorage() + "/" + name; }

namespace {

    // Bytes come low half first: 34 12 (hex) gives 0x1234. Going through uint8_t keeps a negative
    // char from spreading its sign over the high byte. An odd last byte is dropped.
    std::vector<int16_t> SamplesOf(const std::vector<char>& bytes)
    {
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(
                static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        return samples;
    }

} // namespace

// A file that cannot be opened gives an empty vector, not a failure.
std::vector<int16_t> ReadSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return SamplesOf(std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

namespace {

    constexpr unsigned Rate = 48000; // the test devices take the rate the tone asks for
    constexpr size_t Millisecond = Rate / 1000;

    measure::ToneShape ShapeOf(uint32_t frequencyHz, size_t frames)
    {
        return measure::ShapeOf(ToneSamples(frequencyHz, frames));
    }

} // namespace

// Uses the program's own generator, so the expected tone has the same fades as the one played.
std::vector<int16_t> ToneSamples(uint32_t frequencyHz, size_t frames)
{
    std::vector<int16_t> tone(frames);
    SineSource(frequencyHz, Rate, frames).Fill(tone.data(), frames, 1);
    return tone;
}

std::vector<SoundRun> SoundRuns(const std::vector<int16_t>& capture)
{
    return measure::SoundRuns(capture, 0, Millisecond);
}

std::vector<size_t> Onsets(const std::vector<int16_t>& capture, const std::vector<std::pair<uint32_t, size_t>>& tones)
{
    std::vector<measure::ToneShape> shapes;
    for (const auto& [hz, frames] : tones)
        shapes.push_back(ShapeOf(hz, frames));
    const measure::Placement placed = measure::PlaceTones(capture, shapes, Millisecond);
    // Faults are reported without ending the test, so every one shows up and the caller still gets
    // the onsets. Shapes keep the order of `tones`, so a fault's index serves for both.
    for (const measure::ToneFault& fault : placed.faults)
        ADD_FAILURE() << "tone " << fault.tone + 1 << " (" << tones[fault.tone].first << " Hz, "
                      << tones[fault.tone].second << " frames): " << fault.what;
    return placed.onsets;
}

std::vector<int16_t> ToneOf(const std::vector<int16_t>& capture, SoundRun run, uint32_t frequencyHz, size_t frames)
{
    const std::optional<SoundRun> tone = measure::ToneAt(run, ShapeOf(frequencyHz, frames));
    EXPECT_TRUE(tone) << run.Length() << " samples of sound in a run, for a tone of " << frequencyHz << " Hz and "
                      << frames << " frames";
    // EXPECT_TRUE does not return, so the empty optional must be caught here before it is read.
    if (!tone)
        return {};
    return std::vector<int16_t>(
        capture.begin() + static_cast<ptrdiff_t>(tone->first), capture.begin() + static_cast<ptrdiff_t>(tone->last));
}

// Each line is a key followed by numbers: "dry_at 480 960" gives dryAt {480, 960}. A repeated key
// overwrites the earlier value. With no file or no lines, the report keeps its defaults.
DriftReport ReadDriftReport(const std::string& device)
{
    DriftReport report;
    std::ifstream in(Path(device + ".report"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        std::vector<uint64_t> values;
        for (uint64_t v = 0; fields >> v;)
            values.push_back(v);
        if (key == "starts" && values.size() == 1)
            report.starts = static_cast<unsigned>(values[0]);
        else if (key == "dry_at")
            report.dryAt = values;
        else if (key == "largest_queue" && values.size() == 1)
            report.largestQueue = values[0];
        else if (key == "onset_leads")
            report.onsetLeads = values;
        else
            ADD_FAILURE() << "drift report line not understood: " << line;
        report.found = true;
    }
    return report;
}

// Swaps descriptor 2 itself, so output that bypasses C++ streams is caught too. The object's
// address in the name keeps captures that are alive together in separate files.
StderrCapture::StderrCapture()
    : path_(Path("stderr-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".txt"))
{
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
}

StderrCapture::~StderrCapture()
{
    // Flushed before the swap back, so that buffered text still lands in the capture file.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
}

// Opens the file afresh each time, so it can be called repeatedly during a capture and returns all
// lines so far.
std::vector<std::string> StderrCapture::Lines() const
{
    std::fflush(stderr);
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// O_NONBLOCK lets the open succeed with no writer yet. The pipe is cut to 4096 bytes, 2048 samples
// or about 43 ms of mono at 48 kHz, so a writer soon stalls once reading pauses.
StallingReader::StallingReader()
    : fd_(open(Path("stalling").c_str(), O_RDONLY | O_NONBLOCK))
{
    EXPECT_GE(fd_, 0);
    fcntl(fd_, F_SETPIPE_SZ, 4096);
    thread_ = std::thread(&StallingReader::Run, this);
}

StallingReader::~StallingReader()
{
    quit_ = true;
    // Joined before the close, so Run never polls a descriptor that is closed or reused.
    thread_.join();
    close(fd_);
}

void StallingReader::Run()
{
    char buffer[4096];
    while (!quit_) {
        // While paused, the bytes stay in the pipe, which fills and holds up the writer.
        if (!reading_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        pollfd p { fd_, POLLIN, 0 };
        // The 5 ms limit lets the loop notice quit_ and reading_ even when nothing arrives.
        const ssize_t n = poll(&p, 1, 5) > 0 ? read(fd_, buffer, sizeof buffer) : -1;
        if (n > 0) {
            std::lock_guard lock(mutex_);
            bytes_.insert(bytes_.end(), buffer, buffer + n);
        } else if (n == 0) {
            // With the writing end closed, poll returns at once; without this sleep the loop would
            // spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // no writer
        }
    }
}

std::vector<int16_t> StallingReader::Take()
{
    std::lock_guard lock(mutex_);
    std::vector<int16_t> samples = SamplesOf(bytes_);
    bytes_.clear();
    return samples;
}

size_t ThreadCount()
{
    const auto it = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(it), end(it)));
}

// Includes the descriptor the iterator itself holds open, so compare two counts rather than rely
// on one.
size_t DescriptorCount()
{
    const auto it = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<size_t>(std::distance(begin(it), end(it)));
}

} // namespace alsa_fixture
