#pragma once

// Finding tones and their onsets in captured samples: the ALSA tests' exact captures, where
// nothing played is exact zeros, and the benchmarks' recordings of a sound server.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace measure {

// Samples [first, last) with sound in them.
struct SoundRun {
    size_t first;
    size_t last;

    size_t Length() const { return last - first; }
    bool operator==(const SoundRun&) const = default;
};

// Runs of sound: a sample is sound when its magnitude is above `level` (0: any sample that
// is not exactly zero), and `gap` silent samples in a row end a run.
template <class Sample> std::vector<SoundRun> SoundRuns(const std::vector<Sample>& s, double level, size_t gap)
{
    std::vector<SoundRun> runs;
    size_t silent = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::abs(static_cast<double>(s[i])) <= level) {
            ++silent;
            continue;
        }
        if (runs.empty() || silent >= gap)
            runs.push_back(SoundRun { i, i + 1 });
        runs.back().last = i + 1;
        silent = 0;
    }
    return runs;
}

template <class Sample> double PeakOf(const std::vector<Sample>& s)
{
    double peak = 0;
    for (const Sample v : s)
        peak = std::max(peak, std::abs(static_cast<double>(v)));
    return peak;
}

// A tone's length and how many of its samples at each end round to zero: its fades begin
// and end at zero, so its sound starts `leading` samples after the tone does.
struct ToneShape {
    size_t frames;
    size_t leading;
    size_t trailing;
};

// The shape of a tone, from its samples as the program makes them.
inline ToneShape ShapeOf(const std::vector<int16_t>& tone)
{
    const auto sound = [](int16_t v) { return v != 0; };
    const size_t leading = static_cast<size_t>(std::find_if(tone.begin(), tone.end(), sound) - tone.begin());
    const size_t trailing = leading == tone.size()
        ? 0
        : static_cast<size_t>(std::find_if(tone.rbegin(), tone.rend(), sound) - tone.rbegin());
    return ToneShape { tone.size(), leading, trailing };
}

// The whole tone of this shape whose sound `run` is, its silent ends included; nothing when
// the run is not as long as that tone's sound.
inline std::optional<SoundRun> ToneAt(SoundRun run, ToneShape shape)
{
    if (run.Length() + shape.leading + shape.trailing != shape.frames || run.first < shape.leading)
        return std::nullopt;
    return SoundRun { run.first - shape.leading, run.first - shape.leading + shape.frames };
}

struct ToneFault {
    size_t tone; // from 0, in the order asked for
    std::string what;
};

struct Placement {
    std::vector<size_t> onsets; // where each tone found begins
    std::vector<ToneFault> faults;
};

// Where tones of these shapes, played in this order with silence or nothing between them,
// begin in a capture whose silence is exact zeros; each is looked for after the end of the
// one before, so tones that meet are parted by their lengths. A tone whose sound stops
// before its length says, goes on past it (into the next one's silent start, or `hole`
// samples past the last), or has `hole` silent samples in a row inside is a fault; the
// search ends at a tone not found.
inline Placement PlaceTones(const std::vector<int16_t>& capture, const std::vector<ToneShape>& tones, size_t hole)
{
    Placement p;
    size_t from = 0;
    for (size_t n = 0; n < tones.size(); ++n) {
        const ToneShape& tone = tones[n];
        const auto sound = std::find_if(
            capture.begin() + static_cast<ptrdiff_t>(from), capture.end(), [](int16_t v) { return v != 0; });
        const size_t first = static_cast<size_t>(sound - capture.begin());
        if (sound == capture.end() || first < from + tone.leading) {
            p.faults.push_back({ n, "no sound where it could begin, after sample " + std::to_string(from) });
            return p;
        }
        p.onsets.push_back(first - tone.leading);
        from = first - tone.leading + tone.frames;
        // Its last sound where its length says, then silence up to the next one's sound.
        const size_t last = from - 1 - tone.trailing;
        const size_t quiet = from + (n + 1 < tones.size() ? tones[n + 1].leading : hole);
        if (last >= capture.size() || capture[last] == 0)
            p.faults.push_back({ n, "ends early" });
        if (std::any_of(capture.begin() + static_cast<ptrdiff_t>(std::min(last + 1, capture.size())),
                capture.begin() + static_cast<ptrdiff_t>(std::min(quiet, capture.size())),
                [](int16_t v) { return v != 0; }))
            p.faults.push_back({ n, "ends late" });
        size_t zeros = 0;
        for (size_t i = first; i < std::min(last, capture.size()); ++i) {
            zeros = capture[i] == 0 ? zeros + 1 : 0;
            if (zeros == hole) {
                p.faults.push_back({ n, "falls silent at sample " + std::to_string(i + 1 - hole) });
                break;
            }
        }
    }
    return p;
}

} // namespace measure
