"""Where a recording's samples lie on the monotonic clock that clicks and triggers are stamped
with. A watcher process looks at how far the recording has grown every millisecond: sample n
was written no later than the moment the file was seen holding it, so (that moment - n / rate)
is never earlier than the sample's place on the clock, and its least value over the looks
just after a sample was written comes within a millisecond or so of it. What is left is the
recorder's own delay, the same for every player measured in one run, which comparing them
cancels.

Run as a program it is the watcher: record_clock.py RECORDING RATE OUT writes, every 50 ms, a
line "<monotonic s> <least offset s> <samples then> <least start offset s>" to OUT, the
start offset (that moment - the samples before the growth / rate, inf when it did not grow)
placing a chunk's first sample instead of its last.
"""
import math
import os
import sys
import time

from desktop import wait_until
from tones import RECORD_RATE

WINDOW_S = 0.05
# The looks that place a sample: from the one during which it was written, for this long.
# Only those: a recorder that lost samples (as PipeWire's did when a stream joined) shifts
# the offsets from then on, and an earlier look would place a later sample too early.
AFTER_S = 0.2


class RecordClock:
    def __init__(self, s):
        """Starts watching the setting's current recording."""
        # PipeWire's graph hands its monitor a whole cycle's samples as the cycle begins, and
        # the cycle changes length as clients come and go (1024 frames idle, 128 while a
        # short stream plays): placing a chunk by its last sample would move the clock by
        # the cycle's length each time it changes.
        self.chunk_start = s.sound == "pipewire"
        self.path = os.path.join(s.out, f"clock-{len(s.recordings)}.txt")
        self.rate = RECORD_RATE
        argv = [sys.executable, os.path.abspath(__file__), s.recordings[-1], str(self.rate), self.path]
        self.proc = s.spawn("record-clock", argv)
        wait_until(lambda: len(self.offsets()) >= 4, 10, "the recording's clock")

    def offsets(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path) as f:
            return [tuple(map(float, line.split())) for line in f.readlines() if line.endswith("\n")]

    def monotonic(self, seconds):
        """The moment on the monotonic clock of the sample `seconds` into the recording."""
        return wait_until(lambda: place(self.offsets(), seconds, self.rate, self.chunk_start), 10,
                          "the recording's clock to pass the sample")


def place(offsets, seconds, rate, chunk_start=False):
    """Where on the monotonic clock the sample `seconds` into the recording lies, from the
    watcher's lines (monotonic s, least offset s, samples then, least start offset s); None
    until the watcher has looked for AFTER_S since the sample was written. With
    `chunk_start`, a chunk's first sample is taken to play as the chunk arrives (a graph
    whose cycle hands out a cycle's samples as it begins), else its last (a recorder that
    takes what has played)."""
    written = next((line[0] for line in offsets if line[2] > seconds * rate), None)
    if written is None or offsets[-1][0] < written + AFTER_S:
        return None
    column = 3 if chunk_start else 1
    return seconds + min(line[column] for line in offsets if written <= line[0] <= written + AFTER_S)


class Looks:
    """The watcher's looks at the recording through one window: how far the file had grown,
    and when. `line` ends the window with what the window's line holds."""
    def __init__(self, rate, samples=0):
        self.rate = rate
        self.before = samples
        self.least = self.least_start = None

    def look(self, now, samples):
        offset = now - samples / self.rate
        self.least = offset if self.least is None else min(self.least, offset)
        if samples > self.before:
            # What grew since the last look arrived no earlier than that look: its first
            # sample is placed by the moment it was seen.
            start = now - self.before / self.rate
            self.least_start = start if self.least_start is None else min(self.least_start, start)
        self.before = samples

    def line(self, now):
        """(monotonic s, least offset s, samples then, least start offset s: inf when it did
        not grow), and a new window."""
        line = (now, self.least, self.before, math.inf if self.least_start is None else self.least_start)
        self.least = self.least_start = None
        return line


def watch(path, rate, out):
    with open(out, "w") as f:
        looks = Looks(rate, os.stat(path).st_size // 2)
        while True:
            end = time.monotonic() + WINDOW_S
            while time.monotonic() < end:
                samples = os.stat(path).st_size // 2
                now = time.monotonic()
                looks.look(now, samples)
                time.sleep(0.001)
            f.write("{:.6f} {:.6f} {} {:.6f}\n".format(*looks.line(now)))
            f.flush()


if __name__ == "__main__":
    watch(sys.argv[1], int(sys.argv[2]), sys.argv[3])
