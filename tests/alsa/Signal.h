#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "measure/Frequency.h"

// Measurements on captured samples, independent of how the tone was made.
namespace signal_check {

inline int Peak(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX)
{
    int peak = 0;
    for (size_t i = from; i < std::min(to, s.size()); ++i)
        peak = std::max(peak, std::abs(int { s[i] }));
    return peak;
}

using measure::Frequency;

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
