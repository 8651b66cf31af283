"""Finding the program's tones in what it played, by two kinds of listening:

- a WAV file the program recorded (48 kHz): between tones it writes exact zeros, so a tone
  is a run of samples with no whole millisecond of zeros in it, compared sample by sample
  with the tone the program makes (`reference`);
- a sound server's monitor recorded as raw 16-bit mono samples (16 kHz): the fades are
  partly below the level that counts as sound, and tones that meet are parted where the
  pitch changes, at the quietest moment there.

Only the Python standard library is used.
"""
import array
import math
import os
import statistics
import sys
import wave

DEVICE_RATE = 48000  # the program's tones and its WAV files
RECORD_RATE = 16000  # the monitor's recording: plenty for tones up to 2 kHz
FADE_MS = 4
PEAK = 16384.0


class Tone:
    def __init__(self, start, end, hz):
        self.start = start  # seconds from the start of the samples
        self.end = end
        self.hz = hz  # 0 for a sound too short to have a pitch

    @property
    def ms(self):
        return (self.end - self.start) * 1000.0

    def __repr__(self):
        return f"{self.hz:7.1f} Hz {self.ms:6.1f} ms at {self.start:7.3f} s"


# -- The tone as the program makes it (sound/SineSource.cpp).

def tone_frames(ms, rate=DEVICE_RATE):
    return (ms * rate + 500) // 1000


def reference(hz, frames, rate=DEVICE_RATE):
    """The samples of a tone as the program sends them to a device of this rate: phase 0,
    advanced by a whole step per frame; raised-cosine fades of 4 ms; rounded half away from
    zero. A frequency the rate cannot carry gives silence."""
    fade = min(rate * FADE_MS // 1000, frames // 2)
    if hz == 0 or 2 * hz >= rate:
        return [0] * frames
    out = []
    phase = 0
    for i in range(frames):
        edge = min(i, frames - 1 - i)
        gain = 1.0 if edge >= fade else 0.5 - 0.5 * math.cos(math.pi * edge / fade)
        v = PEAK * gain * math.sin(2 * math.pi * phase / rate)
        out.append(int(math.copysign(math.floor(abs(v) + 0.5), v)))
        phase = (phase + hz) % rate
    return out


# -- Shared by both kinds.

def sound_runs(samples, level=0, gap=DEVICE_RATE // 1000, begin=0):
    """[first, last) of each run of sound in samples[begin:]: a sample is sound when its
    magnitude is above `level` (0: any sample not exactly zero), and `gap` silent samples in
    a row end a run."""
    runs = []
    first = last = None
    for i in range(begin, len(samples)):
        v = samples[i]
        if v > level or -v > level:
            if first is None:
                first = i
            elif i - last > gap:
                runs.append((first, last + 1))
                first = i
            last = i
    if first is not None:
        runs.append((first, last + 1))
    return runs


def crossings(samples, first, last, level=0):
    """Rising zero crossings in samples[first:last], interpolated, in samples. Only a swing
    from below -level to above +level counts, so noise around zero at a tone's ends adds
    none."""
    found = []
    armed = False
    candidate = None
    prev = samples[first]
    for i in range(first + 1, last):
        cur = samples[i]
        if cur < -level:
            armed = True
        elif armed:
            if prev < 0 <= cur:
                candidate = i - 1 + (-prev) / (cur - prev)
            if cur > level and candidate is not None:
                found.append(candidate)
                armed = False
                candidate = None
        prev = cur
    return found


def frequency(found, rate):
    """From rising crossings: the mean period's frequency; 0 with fewer than two."""
    if len(found) < 2:
        return 0.0
    return (len(found) - 1) * rate / (found[-1] - found[0])


# -- A WAV file the program recorded.

class WavError(Exception):
    pass


def read_wav(path):
    """The samples of a 48 kHz mono 16-bit file whose header counts every byte after it."""
    with wave.open(path, "rb") as w:
        params = (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getcomptype())
        if params != (1, 2, DEVICE_RATE, "NONE"):
            raise WavError(f"{path}: {params}, expected 48 kHz mono 16-bit PCM")
        frames = w.getnframes()
        data = w.readframes(frames)
    if len(data) != frames * 2:
        raise WavError(f"{path}: header counts {frames} samples, the file holds {len(data) // 2}")
    size = os.path.getsize(path)
    if size != 44 + frames * 2:
        raise WavError(f"{path}: {size} bytes, but the header counts {44 + frames * 2}")
    return _samples(data)


def match(samples, run, hz, ms, cut=False):
    """The tone that run (first, last) of samples is, when it is exactly `hz` for `ms` as
    the program makes it (each sample within 1 of the reference, for rounding), or with
    `cut` the start of it; None otherwise."""
    ref = reference(hz, tone_frames(ms))
    lead = next((i for i, v in enumerate(ref) if v), None)
    if lead is None:
        return None
    trail = next(i for i, v in enumerate(reversed(ref)) if v)
    body = ref[lead:len(ref) - trail]
    first, last = run
    got = samples[first:last]
    if cut and len(got) < len(body):
        body = body[:len(got)]
    if len(got) != len(body) or any(abs(a - b) > 1 for a, b in zip(got, body)):
        return None
    start = first - lead
    return Tone(start / DEVICE_RATE, (start + len(ref)) / DEVICE_RATE, run_hz(samples, run))


def run_hz(samples, run):
    """A run's frequency, found independently of the reference."""
    return frequency(crossings(samples, *run), DEVICE_RATE)


# -- The monitor's recording.

def read_recording(path):
    with open(path, "rb") as f:
        data = f.read()
    return _samples(data[: len(data) // 2 * 2])


def _samples(data):
    samples = array.array("h")
    samples.frombytes(data)
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def find_tones(samples, begin=0, rate=RECORD_RATE):
    """Tones of samples[begin:]: runs of sound split by silence and by pitch. Any silence
    longer than a sine of the lowest frequency spends near zero splits a tone, so a dropout
    shows as a tone in pieces, each too short."""
    if len(samples) <= begin:
        return []
    part = samples[begin:]
    peak = max(max(part), -min(part))
    if peak < 300:
        return []
    level = peak * 0.02
    tones = []
    for first, last in sound_runs(samples, level, int(0.003 * rate), begin):
        pitched = [Tone(a / rate, b / rate, hz) for a, b, hz in _pitch_runs(samples, first, last, level, rate)]
        # A sound without a pitch (a click, a scrap of a tone) is kept, so that nothing heard
        # goes unchecked.
        tones.extend(pitched or [Tone(first / rate, last / rate, 0.0)])
    return tones


def _pitch_runs(samples, start, end, level, rate):
    """Splits samples[start:end] where the pitch changes; yields (first, last, hz)."""
    found = crossings(samples, start, end, level)
    if len(found) < 3:
        return
    periods = [b - a for a, b in zip(found, found[1:])]
    # Periods are grouped into tones. One that differs by more than 3 % from the tone's recent
    # periods starts a new tone when the next three agree with it; otherwise it is a dropout
    # or a click inside the tone and is left out.
    runs = [[0]]
    for i in range(1, len(periods)):
        ref = statistics.median(periods[j] for j in runs[-1][-8:])
        if abs(periods[i] - ref) <= 0.03 * ref:
            runs[-1].append(i)
            continue
        following = periods[i:i + 3]
        if len(following) == 3 and max(following) - min(following) <= 0.03 * min(following):
            runs.append([i])
    # Where a tone meets the next, both fade to nothing: the border is the quietest moment
    # there. The period that spans the border may have joined either tone (its length can
    # match either pitch), so the search spans the last period of the one and the first of
    # the other too.
    borders = [start]
    borders += [_quietest(samples, found[a[-1]], found[b[0] + 1], rate) for a, b in zip(runs, runs[1:])]
    borders.append(end)
    for n, run in enumerate(runs):
        if len(run) < 2:
            continue
        period = sum(periods[j] for j in run) / len(run)
        first, last = borders[n], borders[n + 1]
        if last - first >= 0.010 * rate:  # shorter: a crackle where two tones meet
            yield first, last, rate / period


def _quietest(samples, low, high, rate):
    """The middle of the quarter millisecond of samples with the lowest peak whose middle
    lies between low and high. Near the border the fade-out of the one tone and the fade-in
    of the other differ in size; a wider window would move its quietest place toward the
    softer one."""
    half = rate // 8000
    middles = range(max(half, int(low)), int(high) + 1)
    return min(middles, key=lambda i: max(abs(v) for v in samples[i - half:i + half]))


class Recording:
    """The sink's monitor as it is being recorded. Analysed as it grows: tones followed by
    enough silence are final and not looked at again, so waiting costs little processor
    time beside the program that plays."""

    def __init__(self, path):
        self.path = path
        self.samples = array.array("h")
        self.read_bytes = 0
        self.final = []
        self.begin = 0  # first sample not yet covered by a final tone

    def update(self):
        """All tones heard so far, the last perhaps still sounding."""
        with open(self.path, "rb") as f:
            f.seek(self.read_bytes)
            data = f.read()
        data = data[: len(data) // 2 * 2]
        self.read_bytes += len(data)
        self.samples.extend(_samples(data))
        tones = find_tones(self.samples, self.begin)
        done = 0
        for i, tone in enumerate(tones):
            following = tones[i + 1].start if i + 1 < len(tones) else self.seconds()
            if following - tone.end >= 0.05:
                done = i + 1
        if done:
            self.final.extend(tones[:done])
            self.begin = int((tones[done - 1].end + 0.025) * RECORD_RATE)
        return self.final + tones[done:]

    def seconds(self):
        return len(self.samples) / RECORD_RATE
