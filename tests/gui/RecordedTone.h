#pragma once

#include <cstdint>
#include <ostream>

// One tone as the window tests record it through the app's tone sink.
struct Tone {
    uint32_t frequency;
    uint32_t duration;
    bool operator==(const Tone&) const = default;
};

inline void PrintTo(const Tone& t, std::ostream* os) { *os << t.frequency << " Hz for " << t.duration << " ms"; }
