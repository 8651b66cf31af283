#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "measure/ToneAnalysis.h"

// Every test process gets a fresh folder and an ALSA configuration of its own, set up
// before the first ALSA call (ALSA reads its configuration once per process). Its devices:
//   capture      a file writer over null: raw 16-bit samples land in Path("capture.raw")
//   default      the same, into Path("default.raw")
//   full         writes into /dev/full, so every write to the file fails
//   nodir        writes into a folder that never exists
//   later        writes into Path("later/later.raw"), a folder a test may create midway
//   piped        writes into a shell that records its pid in Path("piped.pid") and
//                runs cat into Path("piped.raw"); killing it breaks the device
//   noserver     a sound server client pointed at a socket where nothing listens
//   stalling     writes into a FIFO that a StallingReader empties, or stops emptying
//   drift_fast   plays in real time, 1000 ppm faster than the system clock counts, into
//                Path("drift_fast.raw") on its own timeline (DriftDevice.cpp); what it saw
//                is in Path("drift_fast.report"), read by ReadDriftReport
//   drift_slow   the same, 1000 ppm slower
//   drift_held   in time, but once, 60 ms into the first sound it plays, it holds its player
//                700 ms inside a call, longer than the buffer the player keeps, so a tone
//                longer than that runs dry in its middle
//   drift_cycled in time, but it tells where it stands only every 256 frames, as a sound
//                server's plugin does once a server cycle
//   drift_late   in time, but each stream takes its first sample 150 ms after it starts,
//                as a sound server links a new stream first
//   drift_refill in time, but once, 150 ms into the first sound it plays (in the silence
//                after a short tone), it holds its player 60 ms, and then, run dry, waits
//                without a word to be refilled to all but a period of its buffer, as
//                PulseAudio does
namespace alsa_fixture {

// The folder of this test process.
const std::string& Dir();
std::string Path(const std::string& name);

// The 16-bit samples in a capture file (empty when it does not exist).
std::vector<int16_t> ReadSamples(const std::string& path);

// A tone's samples exactly as the program makes them, mono.
std::vector<int16_t> ToneSamples(uint32_t frequencyHz, size_t frames);

// The runs of sound in a capture, with no whole millisecond of silence inside. Tones played
// back to back make one run.
using measure::SoundRun;
std::vector<SoundRun> SoundRuns(const std::vector<int16_t>& capture);

// Where each of these tones (Hz, frames), played in this order, begins in a capture, each
// found after the end of the one before: a tone of the wrong length, or with a millisecond
// of silence inside, fails the test.
std::vector<size_t> Onsets(const std::vector<int16_t>& capture, const std::vector<std::pair<uint32_t, size_t>>& tones);

// The tone of this frequency and length that `run` is, alone: its samples, from its first
// (which lies before the run by the samples of its fade that round to zero) to its last. A
// run of another length fails the test and gives nothing.
std::vector<int16_t> ToneOf(const std::vector<int16_t>& capture, SoundRun run, uint32_t frequencyHz, size_t frames);

// What a drift device saw, from its report (written at each stop and at close).
struct DriftReport {
    bool found = false;
    // Streams that carried sound, from start to stop.
    unsigned starts = 0;
    // Device frames where the stream ran dry.
    std::vector<uint64_t> dryAt;
    // Frames handed over and not yet played, at most.
    uint64_t largestQueue = 0;
    // For each tone, frames from where the device played to the tone's first sound, as
    // that sound was handed over.
    std::vector<uint64_t> onsetLeads;
};
DriftReport ReadDriftReport(const std::string& device);

// Milliseconds a call took, on the monotonic clock.
template <class F> double TimeMs(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sends standard error to a file while alive.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // The non-empty lines written so far.
    std::vector<std::string> Lines() const;

private:
    std::string path_;
    int saved_ = -1;
};

// The reader of the stalling device's FIFO, which holds only a page: once it stops reading,
// the device's next write blocks inside ALSA, as a call into a sound server that stopped
// answering does, until it reads again.
class StallingReader {
public:
    StallingReader();
    ~StallingReader();
    StallingReader(const StallingReader&) = delete;
    StallingReader& operator=(const StallingReader&) = delete;

    void Stop() { reading_ = false; }
    void Resume() { reading_ = true; }
    // The samples read since the last call.
    std::vector<int16_t> Take();

private:
    void Run();

    int fd_ = -1;
    std::atomic<bool> reading_ { true };
    std::atomic<bool> quit_ { false };
    std::mutex mutex_;
    std::vector<char> bytes_;
    std::thread thread_;
};

// Threads and open descriptors of this process.
size_t ThreadCount();
size_t DescriptorCount();

} // namespace alsa_fixture
