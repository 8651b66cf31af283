#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AlsaFixture.h"
#include "Signal.h"
#include "sound/AlsaTone.h"
#include "sound/TimeLimits.h"

using namespace alsa_fixture;
using namespace signal_check;

namespace {

struct Tone {
    uint32_t hz;
    uint32_t ms;
};

// However the device fails, a tone lasts no longer than its length plus the time allowed
// for the device to answer, and a little for this machine to schedule it.
constexpr double UpperMarginMs = std::chrono::milliseconds(ToneOverrunLimit).count() + 250.0;

// Plays the tones, each of which must last its length whatever the device does.
void PlayEach(AlsaTone& tone, std::initializer_list<Tone> tones)
{
    for (const Tone t : tones) {
        const double elapsed = TimeMs([&] { tone.Play(t.hz, t.ms); });
        EXPECT_GE(elapsed, t.ms) << t.hz << " Hz, " << t.ms << " ms on " << tone.Device();
        EXPECT_LE(elapsed, t.ms + UpperMarginMs) << t.hz << " Hz, " << t.ms << " ms on " << tone.Device();
    }
}

// The pid the piped device's shell recorded, once it differs from `previous`.
pid_t PipedReaderPid(pid_t previous)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::ifstream in(Path("piped.pid"));
        pid_t pid = 0;
        if (in >> pid && pid > 0 && pid != previous)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Kills the reader of the piped device and waits until its end of the pipe is closed.
void BreakPipe(pid_t pid)
{
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::ifstream in(stat);
        std::string text;
        std::getline(in, text);
        const size_t paren = text.rfind(')');
        if (!in || paren == std::string::npos || text.compare(paren, 3, ") Z") == 0)
            return; // gone, or a zombie holding no files
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "pid " << pid << " did not die";
}

} // namespace

TEST(AlsaToneFault, AnUnusableDeviceKeepsTheLengthAndWarnsOnceNamingDeviceAndReason)
{
    struct Case {
        const char* device;
        const char* reason;
    };
    for (const Case c : { Case { "nonexistent", "Unknown PCM nonexistent" }, Case { "noserver", "Connection refused" },
             Case { "full", "No space left on device" }, Case { "nodir", "write failed" } }) {
        SCOPED_TRACE(c.device);
        StderrCapture err;
        {
            AlsaTone tone(c.device);
            PlayEach(tone, { { 440, 120 }, { 262, 60 }, { 1996, 60 } });
        }
        const std::vector<std::string> lines = err.Lines();
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_NE(lines[0].find(std::string("\"") + c.device + "\""), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    }
}

TEST(AlsaToneFault, TriesTheDeviceAgainAndPlaysOnceItWorks)
{
    std::filesystem::remove_all(Path("later"));
    StderrCapture err;
    AlsaTone tone("later");
    PlayEach(tone, { { 440, 60 }, { 440, 60 } });
    EXPECT_EQ(err.Lines().size(), 1u);

    std::filesystem::create_directory(Path("later"));
    PlayEach(tone, { { 440, 100 } });
    tone.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    const std::vector<int16_t> capture = ReadSamples(Path("later/later.raw"));
    const std::vector<SoundRun> runs = SoundRuns(capture);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(Frequency(ToneOf(capture, runs[0], 440, 4800), 48000, 480), 440, 0.5);
    EXPECT_EQ(err.Lines().size(), 1u) << "no new warning once it plays";
}

// Waits until the stream has stopped, a second after the last tone.
void UntilStopped(const AlsaTone& tone)
{
    for (int attempt = 0; attempt < 400 && tone.Streaming(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(tone.Streaming());
}

TEST(AlsaToneFault, ADeviceThatBreaksWhileOpenIsReopenedAndWarnsAgainAfterWorking)
{
    StderrCapture err;
    AlsaTone tone("piped");
    PlayEach(tone, { { 440, 100 } });
    pid_t reader = PipedReaderPid(0);
    EXPECT_TRUE(err.Lines().empty()) << testing::PrintToString(err.Lines());

    // The reader goes away under an open, stopped device: the next write fails (and must
    // not kill us).
    UntilStopped(tone);
    BreakPipe(reader);
    PlayEach(tone, { { 440, 100 }, { 262, 60 } });
    ASSERT_EQ(err.Lines().size(), 1u) << testing::PrintToString(err.Lines());
    EXPECT_NE(err.Lines()[0].find("\"piped\""), std::string::npos) << err.Lines()[0];

    // The second tone above opened the device afresh, with a new reader, and played.
    reader = PipedReaderPid(reader);
    PlayEach(tone, { { 440, 100 } });
    EXPECT_EQ(err.Lines().size(), 1u);

    // Broken while the stream runs between tones: the silence written there finds it, and
    // the next tone opens the device afresh and plays, so nobody hears of it.
    BreakPipe(reader);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PlayEach(tone, { { 440, 100 } });
    EXPECT_EQ(err.Lines().size(), 1u) << testing::PrintToString(err.Lines());
    reader = PipedReaderPid(reader);
    EXPECT_GT(reader, 0) << "not opened afresh";

    UntilStopped(tone);
    BreakPipe(reader);
    PlayEach(tone, { { 440, 100 } });
    EXPECT_EQ(err.Lines().size(), 2u) << "a new failure after the device worked is reported again";
}
