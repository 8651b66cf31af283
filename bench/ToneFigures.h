#pragma once

// Reading a captured WAV file and the tone benchmark's figures of the tone in it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "measure/Frequency.h"
#include "measure/ToneAnalysis.h"

struct Capture {
    unsigned rate = 0;
    unsigned channels = 0;
    unsigned bits = 0;
    std::vector<double> samples; // first channel, full scale = 1
};

// The samples of a WAV file written by ALSA's file plugin. The data length in the header
// is only fixed up on close, so the data runs to the end of the file.
inline Capture ReadWav(const std::string& path)
{
    Capture c;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) { return static_cast<unsigned>(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0)
        return c;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const unsigned size = u32(at + 4);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 24 <= b.size()) {
            c.channels = u16(at + 10);
            c.rate = u32(at + 12);
            c.bits = u16(at + 22);
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            const size_t frame = c.channels * c.bits / 8;
            if (frame == 0 || (c.bits != 16 && c.bits != 32))
                return c;
            for (size_t f = at + 8; f + frame <= b.size(); f += frame) {
                if (c.bits == 16)
                    c.samples.push_back(static_cast<int16_t>(u16(f)) / 32768.0);
                else
                    c.samples.push_back(static_cast<int32_t>(u32(f)) / 2147483648.0);
            }
            return c;
        }
        at += 8 + size + (size & 1);
    }
    return c;
}

struct ToneFigures {
    double hz = 0; // measured frequency
    size_t samples = 0; // played length
    size_t lead = 0; // silent samples before the tone
    size_t trail = 0; // silent samples after it
    double onset = 0; // largest level in the first 1 ms, relative to the tone's peak
    double end = 0; // the same for the last 1 ms
    double firstLast = 0; // the larger of the first and the last sample, relative to the peak
};

// Onset and end are measured where the sound starts and stops, past any silent padding.
inline ToneFigures Analyze(const std::vector<double>& all, unsigned rate)
{
    ToneFigures t;
    t.samples = all.size();
    // All of it one run: silence inside a tone is part of what is measured.
    const std::vector<measure::SoundRun> sound = measure::SoundRuns(all, 0, all.size() + 1);
    if (sound.empty() || rate == 0)
        return t;
    t.lead = sound[0].first;
    t.trail = all.size() - sound[0].last;
    const std::vector<double> x(
        all.begin() + static_cast<ptrdiff_t>(sound[0].first), all.begin() + static_cast<ptrdiff_t>(sound[0].last));
    const double peak = measure::PeakOf(x);
    const size_t ms = rate / 1000, edge = rate / 200;
    auto level = [&](size_t from, size_t to) {
        double m = 0;
        for (size_t i = from; i < std::min(to, x.size()); ++i)
            m = std::max(m, std::abs(x[i]));
        return m / peak;
    };
    t.onset = level(0, ms);
    t.end = level(x.size() - std::min(ms, x.size()), x.size());
    t.firstLast = std::max(std::abs(x.front()), std::abs(x.back())) / peak;
    if (x.size() > 4 * edge)
        t.hz = measure::PreciseFrequency(std::vector<double>(x.begin() + edge, x.end() - edge), rate);
    return t;
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
