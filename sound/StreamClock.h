#pragma once

#include <chrono>
#include <cstdint>

// Where a running stream's device is on its own clock: which frame it takes at a moment of
// the system clock, and the other way round. A card runs tens to hundreds of ppm off the
// system clock, and a sound server takes samples a cycle at a time: the clock follows what
// the device is seen to take, smoothed, at the nominal rate in between. A device that has
// not taken its first sample yet stands at frame 0. No ALSA here, so it runs on any clock.
class StreamClock {
public:
    using Clock = std::chrono::steady_clock;

    // A new stream whose frame 0 goes out at `t` (for a device that is not paced, for good).
    void Start(Clock::time_point t, unsigned rate);
    // The device had taken `consumed` frames at `t`.
    void Observe(Clock::time_point t, uint64_t consumed);

    // The frame the device takes at `t` (fractional; below 0 before the stream's start).
    double FrameAt(Clock::time_point t) const;
    Clock::time_point TimeOf(double frame) const;
    bool Moving() const { return moving_; }

    // How much of each sighting's error the clock takes in: a sound server's cycle is
    // smoothed over some dozens of sightings, while a drift of 1000 ppm seen every 5 ms
    // leaves a steady error of 0.2 ms.
    static constexpr double Gain = 1.0 / 32;
    // A sighting this far off is a jump (the device stood still, or skipped), not noise.
    static constexpr std::chrono::milliseconds Jump { 100 };

private:
    Clock::time_point anchorTime_ {};
    double anchorFrame_ = 0;
    double rate_ = 48000;
    bool moving_ = false;
};
