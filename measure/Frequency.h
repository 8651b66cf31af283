#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace measure {

// Frequency from the rising zero crossings, interpolated between samples, over the samples
// from `skip` after the start to `skip` before the end; 0 when there are fewer than two.
// Samples of any signed type: 16-bit as captured, or scaled to full scale = 1.
template <class Sample> double Frequency(const std::vector<Sample>& s, unsigned rate, size_t skip = 0)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = std::max<size_t>(skip, 1); i + skip < s.size(); ++i) {
        const double before = static_cast<double>(s[i - 1]), now = static_cast<double>(s[i]);
        if (before < 0 && now >= 0) {
            const double t = static_cast<double>(i - 1) - before / (now - before);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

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

// Frequency to a thousandth of a hertz: rough from the zero crossings, then the peak of the
// windowed spectrum found by golden-section search around it.
inline double PreciseFrequency(const std::vector<double>& x, unsigned rate)
{
    const double rough = Frequency(x, rate);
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

} // namespace measure
