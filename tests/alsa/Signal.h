#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Measurements on captured samples, independent of how the tone was made.
namespace signal_check {

inline int Peak(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX)
{
    int peak = 0;
    for (size_t i = from; i < std::min(to, s.size()); ++i)
        peak = std::max(peak, std::abs(int { s[i] }));
    return peak;
}

// Frequency from the rising zero crossings, interpolated between samples, over the samples
// from `skip` after the start to `skip` before the end. 0 when there are fewer than two.
inline double Frequency(const std::vector<int16_t>& s, unsigned rate, size_t skip)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = std::max<size_t>(skip, 1); i + skip < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double t = static_cast<double>(i - 1) + (-s[i - 1]) / static_cast<double>(s[i] - s[i - 1]);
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

// The largest step between neighbouring samples: a click shows as a step a sine of this
// frequency and peak cannot make.
inline int LargestStep(const std::vector<int16_t>& s)
{
    int step = 0;
    for (size_t i = 1; i < s.size(); ++i)
        step = std::max(step, std::abs(s[i] - s[i - 1]));
    return step;
}

} // namespace signal_check
