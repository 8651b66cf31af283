/*
 * Maps time to frames along a line through one anchor, which Start sets and each accepted Observe
 * moves; FrameAt and TimeOf are inverse readings of it.
 */
#include "sound/StreamClock.h"

#include <algorithm>
#include <cmath>

void StreamClock::Start(Clock::time_point t, unsigned rate)
{
    anchorTime_ = t;
    anchorFrame_ = 0;
    // At least 1, as TimeOf divides by it.
    rate_ = std::max(rate, 1u);
    moving_ = false;
}

void StreamClock::Observe(Clock::time_point t, uint64_t consumed)
{
    const auto taken = static_cast<double>(consumed);
    if (!moving_) {
        // Nothing taken yet: the stream stands at its start, now.
        anchorTime_ = t;
        anchorFrame_ = taken;
        moving_ = consumed > 0;
        return;
    }
    if (t < anchorTime_)
        return;
    const double predicted = FrameAt(t);
    const double error = taken - predicted;
    anchorTime_ = t;
    // At 48000 Hz, an error of 320 frames moves the anchor by 10, while one above 4800 frames is
    // taken over whole.
    anchorFrame_
        = std::abs(error) > rate_ * std::chrono::duration<double>(Jump).count() ? taken : predicted + error * Gain;
}

double StreamClock::FrameAt(Clock::time_point t) const
{
    const double seconds = std::chrono::duration<double>(t - anchorTime_).count();
    return anchorFrame_ + seconds * rate_;
}

StreamClock::Clock::time_point StreamClock::TimeOf(double frame) const
{
    const double seconds = (frame - anchorFrame_) / rate_;
    return anchorTime_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}
