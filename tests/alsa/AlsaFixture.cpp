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

    std::string& DirStorage()
    {
        static std::string dir;
        return dir;
    }

    std::string FilePcm(const std::string& name, const std::string& file)
    {
        return "pcm." + name + " { type file; slave.pcm \"null\"; format \"raw\"; file \"" + file + "\" }\n";
    }

    class AlsaEnvironment : public testing::Environment {
    public:
        void SetUp() override
        {
            char pattern[] = "/tmp/sonbrel-alsa-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            DirStorage() = pattern;
            // Read after every other configuration, the machine's and the user's, so that
            // their choice of "default" cannot win.
            std::filesystem::create_directories(Path("config/alsa"));
            const std::string config = Path("config/alsa/asoundrc");
            ASSERT_EQ(mkfifo(Path("stalling").c_str(), 0600), 0);
            std::ofstream out(config);
            out << FilePcm("capture", Path("capture.raw")) << FilePcm("!default", Path("default.raw"))
                << FilePcm("full", "/dev/full") << FilePcm("nodir", Path("nodir/never.raw"))
                << FilePcm("later", Path("later/later.raw"))
                << FilePcm("piped", "|echo $$ > " + Path("piped.pid") + "; exec cat > " + Path("piped.raw"))
                << FilePcm("stalling", Path("stalling"))
                << "pcm.noserver { type pulse; server \"unix:" << Path("nothing.sock") << "\" }\n";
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

    [[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new AlsaEnvironment);

} // namespace

const std::string& Dir() { return DirStorage(); }

std::string Path(const std::string& name) { return DirStorage() + "/" + name; }

namespace {

    std::vector<int16_t> SamplesOf(const std::vector<char>& bytes)
    {
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(
                static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        return samples;
    }

} // namespace

std::vector<int16_t> ReadSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return SamplesOf(std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

std::vector<SoundRun> SoundRuns(const std::vector<int16_t>& capture)
{
    constexpr size_t Gap = 48;
    std::vector<SoundRun> runs;
    size_t zeros = Gap;
    for (size_t i = 0; i < capture.size(); ++i) {
        if (capture[i] == 0) {
            ++zeros;
            continue;
        }
        if (zeros >= Gap || runs.empty())
            runs.push_back(SoundRun { i, i + 1 });
        runs.back().last = i + 1;
        zeros = 0;
    }
    return runs;
}

namespace {

    // How many samples at the start and at the end of a tone of this frequency and length
    // round to zero (its fade begins and ends at zero), so that where a run of sound begins
    // tells where the tone's first sample lies.
    struct ZeroEdges {
        size_t leading;
        size_t trailing;
    };
    ZeroEdges EdgesOf(uint32_t frequencyHz, size_t frames)
    {
        std::vector<int16_t> r(frames);
        SineSource(frequencyHz, 48000, frames).Fill(r.data(), frames, 1);
        const auto sound = [](int16_t v) { return v != 0; };
        return ZeroEdges { static_cast<size_t>(std::find_if(r.begin(), r.end(), sound) - r.begin()),
            static_cast<size_t>(std::find_if(r.rbegin(), r.rend(), sound) - r.rbegin()) };
    }

} // namespace

std::vector<size_t> Onsets(const std::vector<int16_t>& capture, const std::vector<std::pair<uint32_t, size_t>>& tones)
{
    std::vector<size_t> onsets;
    size_t from = 0;
    for (const auto& [hz, frames] : tones) {
        const auto sound = std::find_if(
            capture.begin() + static_cast<ptrdiff_t>(from), capture.end(), [](int16_t v) { return v != 0; });
        const size_t first = static_cast<size_t>(sound - capture.begin());
        const ZeroEdges edges = EdgesOf(hz, frames);
        const size_t lead = edges.leading;
        if (sound == capture.end() || first < from + lead) {
            ADD_FAILURE() << "no tone of " << hz << " Hz after sample " << from;
            return onsets;
        }
        onsets.push_back(first - lead);
        from = first - lead + frames;
        // Its last sound where its length says, then silence up to the next.
        const size_t last = from - 1 - edges.trailing;
        EXPECT_NE(capture[last], 0) << "tone " << onsets.size() << " ends early";
        EXPECT_TRUE(std::all_of(capture.begin() + static_cast<ptrdiff_t>(last + 1),
            capture.begin() + static_cast<ptrdiff_t>(std::min(from, capture.size())), [](int16_t v) { return v == 0; }))
            << "tone " << onsets.size() << " ends late";
    }
    return onsets;
}

std::vector<int16_t> ToneOf(const std::vector<int16_t>& capture, SoundRun run, uint32_t frequencyHz, size_t frames)
{
    const ZeroEdges edges = EdgesOf(frequencyHz, frames);
    const size_t lead = edges.leading, trail = edges.trailing;
    EXPECT_EQ(run.last - run.first, frames - lead - trail)
        << "samples of sound in a run, for a tone of " << frequencyHz << " Hz and " << frames << " frames";
    if (run.last - run.first != frames - lead - trail || run.first < lead)
        return {};
    return std::vector<int16_t>(capture.begin() + static_cast<ptrdiff_t>(run.first - lead),
        capture.begin() + static_cast<ptrdiff_t>(run.first - lead + frames));
}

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
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
}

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
    thread_.join();
    close(fd_);
}

void StallingReader::Run()
{
    char buffer[4096];
    while (!quit_) {
        if (!reading_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        pollfd p { fd_, POLLIN, 0 };
        const ssize_t n = poll(&p, 1, 5) > 0 ? read(fd_, buffer, sizeof buffer) : -1;
        if (n > 0) {
            std::lock_guard lock(mutex_);
            bytes_.insert(bytes_.end(), buffer, buffer + n);
        } else if (n == 0) {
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

size_t DescriptorCount()
{
    const auto it = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<size_t>(std::distance(begin(it), end(it)));
}

} // namespace alsa_fixture
