#pragma once

#include <cstddef>
#include <cstdint>

// The samples of one tone: a sine of exactly the requested number of frames, faded in and
// out over a few milliseconds so that it starts and stops without a click. Frequencies the
// rate cannot carry (0, or half the rate and above) give silence of the same length rather
// than an aliased tone. Produced a chunk at a time, so a long tone needs no long buffer.
class SineSource {
public:
    SineSource(uint32_t frequencyHz, unsigned rate, uint64_t frames);

    // Writes the next frames, at most maxFrames, each sample repeated on every channel, and
    // returns how many it wrote (0 once the tone is complete).
    size_t Fill(int16_t* out, size_t maxFrames, unsigned channels);

    // Takes back the last `frames` written (at most all of them): they are written again next.
    void Rewind(uint64_t frames);

    bool Done() const { return position_ >= frames_; }
    uint64_t Written() const { return position_; }
    bool Silent() const { return silent_; }

    static constexpr unsigned FadeMs = 4;
    static constexpr double Peak = 16384.0;

private:
    double Gain(uint64_t frame) const;

    uint32_t frequency_;
    unsigned rate_;
    uint64_t frames_;
    uint64_t fade_;
    bool silent_;
    uint64_t position_ = 0;
    // Phase in steps of 1/rate of a cycle: advancing by the frequency each frame keeps it
    // exact over any length.
    uint32_t phase_ = 0;
};
