#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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
namespace alsa_fixture {

// The folder of this test process.
const std::string& Dir();
std::string Path(const std::string& name);

// The 16-bit samples in a capture file (empty when it does not exist).
std::vector<int16_t> ReadSamples(const std::string& path);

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

} // namespace alsa_fixture
