#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "sound/Shutdown.h"
#include "sound/SineSource.h"
#include "sound/ToneRecording.h"
#include "sound/WavRecorder.h"

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t { b[at] } | uint32_t { b[at + 1] } << 8 | uint32_t { b[at + 2] } << 16
        | uint32_t { b[at + 3] } << 24;
}

using namespace std::chrono_literals;
using Clock = WavRecorder::Clock;

// Time as the test sets it, read by the recorder's writer thread too.
class FakeClock {
public:
    WavRecorder::Now Now()
    {
        return [this] { return Clock::time_point(std::chrono::microseconds(us_.load())); };
    }
    void SetMs(int64_t ms) { us_ = ms * 1000; }

private:
    std::atomic<int64_t> us_ { 1'000'000 };
};

// A file in memory that can run out of room after `capacity` bytes, as a full disk does: the
// write that crosses it stores what fits, then fails.
class MemoryFile : public RecordFile {
public:
    struct State {
        std::mutex mutex;
        std::vector<uint8_t> bytes;
        uint64_t capacity = UINT64_MAX;
        bool store = true;
        uint64_t size = 0;
        // Set when the header ever claimed data that was not there.
        bool headerAhead = false;
        // While `hold` is set, a write of samples waits, as on a disk that stopped answering;
        // `held` tells that one does.
        bool hold = false;
        bool held = false;
        std::condition_variable changed;
    };
    explicit MemoryFile(std::shared_ptr<State> state)
        : state_(std::move(state))
    {
    }
    size_t Write(uint64_t offset, const void* data, size_t size, std::string& reason) override
    {
        std::unique_lock lock(state_->mutex);
        if (offset >= WavRecorder::HeaderBytes && state_->hold) {
            state_->held = true;
            state_->changed.notify_all();
            state_->changed.wait(lock, [this] { return !state_->hold; });
            state_->held = false;
        }
        const uint64_t room = offset >= state_->capacity ? 0 : state_->capacity - offset;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, room));
        if (state_->store || offset < WavRecorder::HeaderBytes) {
            if (state_->bytes.size() < offset + n)
                state_->bytes.resize(offset + n);
            std::memcpy(state_->bytes.data() + offset, data, n);
        }
        state_->size = std::max(state_->size, offset + n);
        if (state_->bytes.size() >= WavRecorder::HeaderBytes && Le32(state_->bytes, 40) + 44 > state_->size)
            state_->headerAhead = true;
        if (n < size)
            reason = std::strerror(ENOSPC);
        return n;
    }
    void Truncate(uint64_t size) override
    {
        std::lock_guard lock(state_->mutex);
        state_->size = std::min(state_->size, size);
        if (state_->bytes.size() > size)
            state_->bytes.resize(size);
    }

private:
    std::shared_ptr<State> state_;
};

// Checks the header of a whole file and returns the samples it counts.
std::vector<int16_t> Samples(const std::vector<uint8_t>& file)
{
    EXPECT_GE(file.size(), 44u);
    if (file.size() < 44)
        return {};
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(file, 16), 16u);
    EXPECT_EQ(Le32(file, 20), 1u | 1u << 16); // PCM, mono
    EXPECT_EQ(Le32(file, 24), 48000u);
    EXPECT_EQ(Le32(file, 28), 96000u);
    EXPECT_EQ(Le32(file, 32), 2u | 16u << 16);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    const uint32_t data = Le32(file, 40);
    EXPECT_EQ(Le32(file, 4), data + 36);
    EXPECT_EQ(data % 2, 0u) << "half a sample counted";
    EXPECT_EQ(file.size(), 44u + data) << "the header must count every byte after it";
    std::vector<int16_t> samples;
    for (size_t i = 44; i + 1 < file.size() && i < 44 + data; i += 2)
        samples.push_back(static_cast<int16_t>(file[i] | file[i + 1] << 8));
    return samples;
}

// What the file should hold, built from silences and tones as the device gets them.
struct Expected {
    std::vector<int16_t> samples;
    Expected& Silence(size_t frames)
    {
        samples.resize(samples.size() + frames, 0);
        return *this;
    }
    Expected& Tone(uint32_t hz, uint32_t ms)
    {
        SineSource source(hz, 48000, (uint64_t { ms } * 48000 + 500) / 1000);
        std::vector<int16_t> chunk(1000);
        while (size_t n = source.Fill(chunk.data(), chunk.size(), 1))
            samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
        return *this;
    }
};

// A tone handed over at `atMs` after the recording began, starting then or, where the
// sound placed it a moment earlier, at `startsMs`.
struct Step {
    int64_t atMs;
    uint32_t hz;
    uint32_t ms;
    std::optional<int64_t> startsMs = std::nullopt;
};

void Play(WavRecorder& recorder, FakeClock& clock, const std::vector<Step>& steps)
{
    uint64_t lastEnd = 0;
    for (const Step& s : steps) {
        if (s.startsMs) {
            // As between two real notes: the writer is done with the last one before this
            // one comes.
            const auto deadline = Clock::now() + std::chrono::seconds(5);
            while (recorder.Frames() < lastEnd && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        clock.SetMs(1000 + s.atMs);
        const int64_t starts = s.startsMs.value_or(s.atMs);
        if (s.startsMs)
            recorder.Tone(s.hz, s.ms, Clock::time_point(std::chrono::milliseconds(1000 + starts)));
        else
            recorder.Tone(s.hz, s.ms);
        lastEnd = WavRecorder::ToneFrames(static_cast<uint32_t>(starts + s.ms));
    }
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

struct Script {
    const char* name;
    std::vector<Step> steps;
    int64_t stopMs;
    Expected expected;
};

} // namespace

TEST(WavRecorder, FileHoldsEachToneAsPlayedAndTheSilencesAsTheyPassed)
{
    const Script scripts[] = {
        { "two notes 20 ms apart, then a rest up to the stop", { { 50, 440, 100 }, { 170, 1996, 100 } }, 400,
            Expected().Silence(2400).Tone(440, 100).Silence(960).Tone(1996, 100).Silence(6240) },
        // The tone service can return a moment early by the clock's reckoning; the next tone
        // still follows the whole of the last one.
        { "a tone handed over before the last one's samples ran out", { { 0, 262, 100 }, { 99, 278, 100 } }, 199,
            Expected().Tone(262, 100).Tone(278, 100) },
        { "frequencies the rate cannot carry and a tone of no length",
            { { 10, 24000, 30 }, { 40, 0, 20 }, { 60, 300, 0 }, { 70, 23999, 5 } }, 80,
            Expected().Silence(480).Silence(1440).Silence(960).Silence(480).Tone(23999, 5).Silence(240) },
        { "stopped before any tone", {}, 250, Expected().Silence(12000) },
        // The sound keeps a sequence's beat for a note asked for late; so does the file.
        { "a note handed over 7 ms late, placed where its pause ended", { { 0, 262, 100 }, { 127, 440, 100, 120 } },
            300, Expected().Tone(262, 100).Silence(960).Tone(440, 100).Silence(3840) },
    };
    const auto dir = std::filesystem::temp_directory_path() / ("sonbrel-wav-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const Script& s : scripts) {
        const auto path = dir / "take.wav";
        std::string reason;
        auto file = OpenRecordFile(path.string(), reason);
        ASSERT_TRUE(file) << reason;
        FakeClock clock;
        WavRecorder recorder(std::move(file), {}, clock.Now());
        Play(recorder, clock, s.steps);
        clock.SetMs(1000 + s.stopMs);
        recorder.Stop();
        EXPECT_EQ(recorder.Failure(), "") << s.name;
        EXPECT_EQ(recorder.Frames(), s.expected.samples.size()) << s.name;
        EXPECT_TRUE(Samples(ReadFile(path)) == s.expected.samples) << s.name;
    }
    std::string reason;
    EXPECT_FALSE(OpenRecordFile((dir / "no-such-folder" / "take.wav").string(), reason));
    EXPECT_EQ(reason, "No such file or directory");
    std::filesystem::remove_all(dir);
}

TEST(WavRecorder, HeaderFollowsThePassingSilenceWithoutAToneOrAStop)
{
    auto state = std::make_shared<MemoryFile::State>();
    FakeClock clock;
    WavRecorder recorder(std::make_unique<MemoryFile>(state), {}, clock.Now());
    clock.SetMs(3000); // two seconds on
    // The writer looks in by itself; allow it far more than its half second.
    const auto deadline = Clock::now() + 10s;
    uint32_t counted = 0;
    while (Clock::now() < deadline) {
        {
            std::lock_guard lock(state->mutex);
            counted = Le32(state->bytes, 40);
        }
        if (counted == 2 * 96000u)
            break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(counted, 2 * 96000u);
    recorder.Stop();
    EXPECT_FALSE(state->headerAhead) << "the header counted data before it was written";
}

TEST(WavRecorder, FullDiskEndsTheRecordingOnceAndKeepsEveryWholeSampleWritten)
{
    const std::vector<Step> steps { { 50, 440, 100 }, { 170, 1996, 100 } };
    const Expected all = Expected().Silence(2400).Tone(440, 100).Silence(960).Tone(1996, 100).Silence(6240);
    struct Case {
        const char* name;
        uint64_t capacity;
        size_t kept; // samples
        bool failsAtOnce;
    };
    const Case cases[] = {
        { "no room for the header", 20, 0, true },
        { "room for the header alone", 44, 0, false },
        { "full in the first silence, half a sample over", 44 + 2 * 1000 + 1, 1000, false },
        { "full in the first tone", 44 + 2 * 3000, 3000, false },
        { "full in the second tone, half a sample over", 44 + 2 * 9000 + 1, 9000, false },
    };
    for (const Case& c : cases) {
        auto state = std::make_shared<MemoryFile::State>();
        state->capacity = c.capacity;
        std::mutex mutex;
        std::condition_variable told;
        int failures = 0;
        FakeClock clock;
        WavRecorder recorder(
            std::make_unique<MemoryFile>(state),
            [&] {
                std::lock_guard lock(mutex);
                ++failures;
                told.notify_all();
            },
            clock.Now());
        Play(recorder, clock, steps);
        clock.SetMs(1400);
        if (!c.failsAtOnce) {
            std::unique_lock lock(mutex);
            EXPECT_TRUE(told.wait_for(lock, 10s, [&] { return failures > 0; })) << c.name;
        }
        EXPECT_EQ(recorder.Failure(), "No space left on device") << c.name;
        // Nothing more is taken once the recording has ended.
        clock.SetMs(1500);
        recorder.Tone(880, 100);
        recorder.Stop();
        EXPECT_EQ(failures, c.failsAtOnce ? 0 : 1) << c.name;
        EXPECT_EQ(recorder.Frames(), c.kept) << c.name;
        if (c.failsAtOnce)
            continue;
        const std::vector<int16_t> kept(all.samples.begin(), all.samples.begin() + static_cast<long>(c.kept));
        EXPECT_TRUE(Samples(state->bytes) == kept) << c.name;
        EXPECT_FALSE(state->headerAhead) << c.name;
    }
}

TEST(WavRecorder, EndsAtTheLargestSizeTheHeaderCanCount)
{
    auto state = std::make_shared<MemoryFile::State>();
    state->store = false;
    FakeClock clock;
    WavRecorder recorder(std::make_unique<MemoryFile>(state), {}, clock.Now());
    // A tone after thirteen idle hours.
    Play(recorder, clock, { { 13 * 3600 * 1000LL, 440, 100 } });
    recorder.Stop();
    EXPECT_EQ(recorder.Failure(), "the file has reached the largest size a WAV file can have");
    const uint64_t bytes = recorder.Frames() * 2;
    EXPECT_LE(bytes, WavRecorder::MaxDataBytes);
    EXPECT_GT(bytes, WavRecorder::MaxDataBytes - 96000);
    EXPECT_EQ(Le32(state->bytes, 40), bytes);
    EXPECT_EQ(Le32(state->bytes, 4), bytes + 36);
    EXPECT_EQ(state->size, 44 + bytes);
}

namespace {

// A recording through the program's recording slot onto a file in memory, with its first
// tone written and the disk stopped at the next write of samples.
struct HeldDisk {
    std::shared_ptr<MemoryFile::State> state = std::make_shared<MemoryFile::State>();
    FakeClock clock;
    ToneRecording recording;
    const Expected written = Expected().Silence(2400).Tone(440, 100);

    void Hold()
    {
        recording.Start(std::make_shared<WavRecorder>(
                            std::make_unique<MemoryFile>(state), [] {}, clock.Now()),
            Clock::now());
        clock.SetMs(1050);
        recording.Tone(440, 100);
        for (int i = 0; i < 1000 && Snapshot().size() < 44 + 2 * written.samples.size(); ++i)
            std::this_thread::sleep_for(5ms);
        std::unique_lock lock(state->mutex);
        state->hold = true;
        clock.SetMs(1400);
        EXPECT_TRUE(state->changed.wait_for(lock, 10s, [&] { return state->held; })) << "the writer never wrote again";
    }
    void Release()
    {
        std::lock_guard lock(state->mutex);
        state->hold = false;
        state->changed.notify_all();
    }
    std::vector<uint8_t> Snapshot()
    {
        std::lock_guard lock(state->mutex);
        return state->bytes;
    }
};

} // namespace

TEST(ToneRecording, StoppingOnADiskThatStoppedAnsweringWaitsOnlyUntilTheDeadlineAndKeepsAValidFile)
{
    HeldDisk disk;
    ASSERT_NO_FATAL_FAILURE(disk.Hold());
    const auto start = Clock::now();
    EXPECT_FALSE(disk.recording.Stop(start + 200ms));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 700ms);
    // The tones handed over later go nowhere, and what is on the disk is a whole WAV file.
    disk.recording.Tone(880, 100);
    EXPECT_TRUE(Samples(disk.Snapshot()) == disk.written.samples);
    EXPECT_FALSE(disk.recording.Finish(Clock::now() + 50ms)) << "the writer is still held up";

    // Once the disk answers, the writer finishes the file on its own: the silence up to the
    // stop, at 400 ms, and nothing of the later tone.
    disk.Release();
    EXPECT_TRUE(disk.recording.Finish(Clock::now() + 10s));
    EXPECT_TRUE(Samples(disk.Snapshot()) == Expected(disk.written).Silence(19200 - 7200).samples);
    EXPECT_FALSE(disk.state->headerAhead);
}

TEST(ToneRecordingDeathTest, EndingTheProgramWithTheDiskHeldUpSaysSoInOneLineAndEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    {
        // The disk answering: the writer is waited for, and the process goes on.
        HeldDisk disk;
        disk.recording.Start(std::make_shared<WavRecorder>(std::make_unique<MemoryFile>(disk.state)), Clock::now());
        disk.recording.Tone(440, 100);
        ShutdownSound(nullptr, disk.recording, Clock::now() + 5s, 3);
        EXPECT_TRUE(disk.recording.Finish(Clock::now())) << "a writer outlived the shutdown";
    }
    HeldDisk disk;
    ASSERT_NO_FATAL_FAILURE(disk.Hold());
    const auto start = Clock::now();
    EXPECT_EXIT(ShutdownSound(nullptr, disk.recording, Clock::now() + 300ms, 3), testing::ExitedWithCode(3),
        "^sonbrel: a recording's file was still not answering at exit; ending without waiting for them\n$");
    // The child starts this test afresh, so allow for its setting up.
    EXPECT_LT(Clock::now() - start, 10s);
    disk.Release();
    EXPECT_TRUE(disk.recording.Finish(Clock::now() + 10s));
}
