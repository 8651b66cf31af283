/*
 * Computes each sample from the frame position and an integer phase. Fill advances both together
 * and Rewind steps both back, so chunk sizes and repeats leave the samples unchanged.
 */
#include "sound/SineSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>

SineSource::SineSource(uint32_t frequencyHz, unsigned rate, uint64_t frames)
    : frequency_(frequencyHz)
    , rate_(rate)
    , frames_(frames)
    , fade_(std::min<uint64_t>(uint64_t { rate } * FadeMs / 1000, frames / 2))
    , silent_(rate == 0 || frequencyHz == 0 || uint64_t { frequencyHz } * 2 >= rate)
{
}

double SineSource::Gain(uint64_t frame) const
{
    // Needs frame < frames_, which Fill's count ensures. A zero fade_ returns here, before the
    // division.
    const uint64_t fromEdge = std::min(frame, frames_ - 1 - frame);
    if (fromEdge >= fade_)
        return 1.0;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(fromEdge) / static_cast<double>(fade_));
}

size_t SineSource::Fill(int16_t* out, size_t maxFrames, unsigned channels)
{
    const size_t count = static_cast<size_t>(std::min<uint64_t>(maxFrames, frames_ - position_));
    for (size_t i = 0; i < count; ++i, ++position_) {
        int16_t sample = 0;
        if (!silent_) {
            const double angle = 2.0 * std::numbers::pi * static_cast<double>(phase_) / static_cast<double>(rate_);
            sample = static_cast<int16_t>(std::lround(Peak * Gain(position_) * std::sin(angle)));
            phase_ += frequency_;
            // One subtraction is enough: a tone that is not silent has a frequency below half the
            // rate.
            if (phase_ >= rate_)
                phase_ -= rate_;
        }
        std::fill_n(out + i * channels, channels, sample);
    }
    return count;
}

void SineSource::Rewind(uint64_t frames)
{
    frames = std::min(frames, position_);
    position_ -= frames;
    // Adding rate_ first keeps the unsigned difference from going below zero: at 48000, phase 100
    // less 440 gives 47660.
    if (!silent_)
        phase_
            = static_cast<uint32_t>((uint64_t { phase_ } + rate_ - uint64_t { frequency_ } * frames % rate_) % rate_);
}
