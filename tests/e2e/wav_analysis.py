"""A WAV file that sonbrel recorded, read back with Python's own wave module and cut into
tones. Between tones the program writes exact zeros, so a tone is a run of samples with no
whole millisecond of zeros in it; each run is compared sample by sample with the tone the
program is meant to make."""
import array
import math
import os
import sys
import wave

RATE = 48000
FADE_MS = 4
PEAK = 16384.0


class WavError(Exception):
    pass


def read_wav(path):
    """The samples of a 48 kHz mono 16-bit file whose header counts every byte after it."""
    with wave.open(path, "rb") as w:
        params = (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getcomptype())
        if params != (1, 2, RATE, "NONE"):
            raise WavError(f"{path}: {params}, expected 48 kHz mono 16-bit PCM")
        frames = w.getnframes()
        data = w.readframes(frames)
    if len(data) != frames * 2:
        raise WavError(f"{path}: header counts {frames} samples, the file holds {len(data) // 2}")
    size = os.path.getsize(path)
    if size != 44 + frames * 2:
        raise WavError(f"{path}: {size} bytes, but the header counts {44 + frames * 2}")
    samples = array.array("h")
    samples.frombytes(data)
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def tone_frames(ms):
    return (ms * RATE + 500) // 1000


def reference(hz, ms):
    """The samples of a tone as the program sends them to the sound device."""
    frames = tone_frames(ms)
    fade = min(RATE * FADE_MS // 1000, frames // 2)
    if hz == 0 or 2 * hz >= RATE:
        return [0] * frames
    out = []
    phase = 0
    for i in range(frames):
        edge = min(i, frames - 1 - i)
        gain = 1.0 if edge >= fade else 0.5 - 0.5 * math.cos(math.pi * edge / fade)
        v = PEAK * gain * math.sin(2 * math.pi * phase / RATE)
        out.append(int(math.copysign(math.floor(abs(v) + 0.5), v)))
        phase = (phase + hz) % RATE
    return out


class Run:
    """Samples [first, last) with sound in them."""

    def __init__(self, samples, first, last):
        self.samples, self.first, self.last = samples, first, last

    def hz(self):
        """Frequency from the rising zero crossings, found independently of the reference."""
        crossings = []
        s = self.samples
        for i in range(self.first + 1, self.last):
            if s[i - 1] < 0 <= s[i]:
                crossings.append(i - 1 + (-s[i - 1]) / (s[i] - s[i - 1]))
        if len(crossings) < 2:
            return 0.0
        return (len(crossings) - 1) * RATE / (crossings[-1] - crossings[0])


def sound_runs(samples, min_gap=RATE // 1000):
    runs = []
    first = last = None
    zeros = 0
    for i, v in enumerate(samples):
        if v:
            if first is None:
                first = i
            elif zeros >= min_gap:
                runs.append(Run(samples, first, last + 1))
                first = i
            last = i
            zeros = 0
        else:
            zeros += 1
    if first is not None:
        runs.append(Run(samples, first, last + 1))
    return runs


class Tone:
    def __init__(self, start, frames, hz):
        self.start = start  # sample where the tone's first sample lies
        self.frames = frames
        self.hz = hz  # measured

    @property
    def end(self):
        return self.start + self.frames

    def __repr__(self):
        return f"{self.hz:7.1f} Hz {self.frames * 1000 / RATE:6.1f} ms at {self.start / RATE:7.3f} s"


def match(run, hz, ms, cut=False):
    """The tone that `run` is, when it is exactly `hz` for `ms` as the program makes it (each
    sample within 1 of the reference, for rounding), or with `cut` the start of it; None
    otherwise."""
    ref = reference(hz, ms)
    lead = next((i for i, v in enumerate(ref) if v), None)
    if lead is None:
        return None
    trail = next(i for i, v in enumerate(reversed(ref)) if v)
    body = ref[lead:len(ref) - trail]
    got = run.samples[run.first:run.last]
    if cut and len(got) < len(body):
        body = body[:len(got)]
    if len(got) != len(body) or any(abs(a - b) > 1 for a, b in zip(got, body)):
        return None
    return Tone(run.first - lead, len(ref), run.hz())
