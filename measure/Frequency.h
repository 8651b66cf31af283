#pragma once

#include <algorithm>
#include <cstddef>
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

} // namespace measure
