"""The sink's monitor, recorded as raw 16-bit mono samples, cut into tones."""
import array
import statistics
import sys

RATE = 16000  # recording rate: plenty for tones up to 2 kHz


class Tone:
    def __init__(self, start, end, hz):
        self.start = start  # seconds from the start of the recording
        self.end = end
        self.hz = hz  # 0 for a sound too short to have a pitch

    @property
    def ms(self):
        return (self.end - self.start) * 1000.0

    def __repr__(self):
        return f"{self.hz:7.1f} Hz {self.ms:6.1f} ms at {self.start:7.3f} s"


def read_recording(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def _pitch_runs(samples, start, end, level):
    """Splits samples[start:end] where the pitch changes; yields (first, last, hz)."""
    # Rising zero crossings, interpolated, in samples. Only a swing from below -level to
    # above +level counts, so noise around zero at a tone's ends adds none.
    crossings = []
    armed = False
    candidate = None
    prev = samples[start]
    for i in range(start + 1, end):
        cur = samples[i]
        if cur < -level:
            armed = True
        elif armed:
            if prev < 0 <= cur:
                candidate = i - 1 + (-prev) / (cur - prev)
            if cur > level and candidate is not None:
                crossings.append(candidate)
                armed = False
                candidate = None
        prev = cur
    if len(crossings) < 3:
        return
    periods = [b - a for a, b in zip(crossings, crossings[1:])]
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
    borders += [_quietest(samples, crossings[a[-1]], crossings[b[0] + 1]) for a, b in zip(runs, runs[1:])]
    borders.append(end)
    for n, run in enumerate(runs):
        if len(run) < 2:
            continue
        period = sum(periods[j] for j in run) / len(run)
        first, last = borders[n], borders[n + 1]
        if last - first >= 0.010 * RATE:  # shorter: a crackle where two tones meet
            yield first, last, RATE / period


def _quietest(samples, low, high):
    """The middle of the quarter millisecond of samples with the lowest peak whose middle
    lies between low and high. Near the border the fade-out of the one tone and the fade-in
    of the other differ in size; a wider window would move its quietest place toward the
    softer one."""
    half = RATE // 8000
    middles = range(max(half, int(low)), int(high) + 1)
    return min(middles, key=lambda i: max(abs(v) for v in samples[i - half:i + half]))


def find_tones(samples, begin=0):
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
    gap = int(0.003 * RATE)
    tones = []
    start = None
    last = None
    for i in range(begin, len(samples)):
        s = samples[i]
        if s > level or -s > level:
            if start is None:
                start = i
            elif i - last > gap:
                tones.extend(_segment(samples, start, last + 1, level))
                start = i
            last = i
    if start is not None:
        tones.extend(_segment(samples, start, last + 1, level))
    return tones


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
        more = array.array("h")
        more.frombytes(data)
        if sys.byteorder != "little":
            more.byteswap()
        self.samples.extend(more)
        tones = find_tones(self.samples, self.begin)
        done = 0
        for i, tone in enumerate(tones):
            following = tones[i + 1].start if i + 1 < len(tones) else self.seconds()
            if following - tone.end >= 0.05:
                done = i + 1
        if done:
            self.final.extend(tones[:done])
            self.begin = int((tones[done - 1].end + 0.025) * RATE)
        return self.final + tones[done:]

    def seconds(self):
        return len(self.samples) / RATE


def _segment(samples, start, end, level):
    tones = [Tone(a / RATE, b / RATE, hz) for a, b, hz in _pitch_runs(samples, start, end, level)]
    # A sound without a pitch (a click, a scrap of a tone) is kept, so that nothing heard
    # goes unchecked.
    return tones or [Tone(start / RATE, end / RATE, 0.0)]
