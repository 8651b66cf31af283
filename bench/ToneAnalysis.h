#pragma once

// Reading a captured WAV file and measuring the tone in it, for the tone benchmark.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "measure/Frequency.h"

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

// Magnitude of the Hann-windowed spectrum of x at frequency f (Hz).
inline double SpectrumAt(const std::vector<double>& x, unsigned rate, double f)
{
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * f / rate);
    std::complex<double> turn = 1, sum = 0;
    const double n = static_cast<double>(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (n - 1));
        sum += x[i] * w * turn;
        turn *= step;
        if ((i & 1023) == 1023)
            turn /= std::abs(turn);
    }
    return std::abs(sum);
}

// Frequency: rough from the zero crossings, then the peak of the windowed spectrum found
// to a thousandth of a hertz by golden-section search around it.
inline double MeasureFrequency(const std::vector<double>& x, unsigned rate)
{
    const double rough = measure::Frequency(x, rate);
    if (rough == 0)
        return 0;
    const double golden = (std::sqrt(5.0) - 1) / 2;
    double lo = std::max(1.0, rough - 8), hi = rough + 8;
    double a = hi - golden * (hi - lo), b = lo + golden * (hi - lo);
    double fa = SpectrumAt(x, rate, a), fb = SpectrumAt(x, rate, b);
    while (hi - lo > 1e-3) {
        if (fa < fb) {
            lo = a, a = b, fa = fb;
            b = lo + golden * (hi - lo), fb = SpectrumAt(x, rate, b);
        } else {
            hi = b, b = a, fb = fa;
            a = hi - golden * (hi - lo), fa = SpectrumAt(x, rate, a);
        }
    }
    return (lo + hi) / 2;
}

// Onset and end are measured where the sound starts and stops, past any silent padding.
inline ToneFigures Analyze(const std::vector<double>& all, unsigned rate)
{
    ToneFigures t;
    t.samples = all.size();
    const auto first = std::find_if(all.begin(), all.end(), [](double v) { return v != 0; });
    const auto last = std::find_if(all.rbegin(), all.rend(), [](double v) { return v != 0; }).base();
    if (first >= last || rate == 0)
        return t;
    t.lead = static_cast<size_t>(first - all.begin());
    t.trail = static_cast<size_t>(all.end() - last);
    const std::vector<double> x(first, last);
    double peak = 0;
    for (double v : x)
        peak = std::max(peak, std::abs(v));
    if (peak == 0)
        return t;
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
        t.hz = MeasureFrequency(std::vector<double>(x.begin() + edge, x.end() - edge), rate);
    return t;
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
