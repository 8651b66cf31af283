"""Placing a recording's samples on the monotonic clock (record_clock.place) from what the
watcher sees of a recorder that writes in chunks, some time after the sink played them, and
now and then loses a stretch of samples, and of a graph that hands out each cycle's samples
as the cycle begins, its cycle changing length."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from record_clock import AFTER_S, WINDOW_S, Looks, place  # noqa: E402

RATE = 16000
START = 1000.0  # monotonic s at which the recording's first sample played


def watch(writes, seconds):
    """The watcher's lines for a recording that grew to `samples` at each (moment, samples)
    of `writes`, looked at every millisecond."""
    lines, written, w = [], 0, 0
    looks = Looks(RATE)
    window_end = START + WINDOW_S
    for tick in range(int(seconds * 1000)):
        now = START + tick / 1000
        while w < len(writes) and writes[w][0] <= now:
            written = writes[w][1]
            w += 1
        looks.look(now, written)
        if now >= window_end:
            lines.append(looks.line(now))
            window_end = now + WINDOW_S
    return lines


def watcher_lines(chunk_ms, delay_s, losses, seconds):
    """A recorder writing chunk_ms of samples at a time, delay_s after the last of them
    played; losses: (recording s, lost s) from where the samples lag that much more."""
    chunk = chunk_ms * RATE // 1000

    def lag(position):
        return sum(lost for at, lost in losses if position >= at)
    return watch([(START + end / RATE + delay_s + lag((end - 1) / RATE), end)
                  for end in range(chunk, int(seconds * RATE), chunk)], seconds)


def graph_lines(cycles, delay_s, seconds):
    """A graph that hands its recorder a whole cycle's samples delay_s after the cycle begins,
    the cycle's first sample playing as it begins; cycles: (from recording s, frames), the
    cycle's length changing at each."""
    writes, start = [], 0
    while start < seconds * RATE:
        frames = [n for at, n in cycles if start >= at * RATE][-1]
        writes.append((START + start / RATE + delay_s, start + frames))
        start += frames
    return watch(writes, seconds)


class Place(unittest.TestCase):
    def test_samples_land_where_they_played_plus_the_recorders_delay(self):
        cases = [  # (what, watcher's lines, chunk_start, sample s, expected lag s)
            ("a steady recorder in 20 ms chunks", watcher_lines(20, 0.005, [], 4.0), False, 1.5, 0.005),
            ("a recorder in 21.3 ms cycles", watcher_lines(21, 0.002, [], 4.0), False, 2.345, 0.002),
            ("a sample after the recorder lost 30 ms", watcher_lines(20, 0.005, [(2.0, 0.030)], 4.0), False, 2.1,
             0.035),
            ("a sample just before it lost them", watcher_lines(20, 0.005, [(2.0, 0.030)], 4.0), False, 1.95, 0.005),
            ("a sample after two losses", watcher_lines(10, 0.003, [(1.0, 0.021), (2.0, 0.010)], 4.0), False, 2.5,
             0.034),
            # 1024 frames at 48 kHz, then 128 from the moment a short stream joins
            ("a graph's cycle, steady", graph_lines([(0, 341)], 0.001, 4.0), True, 1.5, 0.001),
            ("the first cycle after it shortens", graph_lines([(0, 341), (2.0, 43)], 0.001, 4.0), True, 2.01, 0.001),
            ("the last long cycle before it", graph_lines([(0, 341), (2.0, 43)], 0.001, 4.0), True, 1.99, 0.001),
            ("the first cycle after it lengthens", graph_lines([(0, 43), (2.0, 341)], 0.001, 4.0), True, 2.01, 0.001),
        ]
        for what, lines, chunk_start, sample, lag in cases:
            with self.subTest(what):
                placed = place(lines, sample, RATE, chunk_start)
                expected = START + sample + lag
                # No earlier than the truth, later by at most the watcher's look of a millisecond.
                self.assertGreaterEqual(placed, expected - 1e-9)
                self.assertLess(placed - expected, 0.0015)

    def test_not_placed_before_the_watcher_has_looked_long_enough_after_it(self):
        lines = watcher_lines(20, 0.005, [], 2.0)
        self.assertIsNone(place(lines, 2.5, RATE))  # not yet written
        self.assertIsNone(place(lines, 2.0 - AFTER_S / 2, RATE))  # written, looked at too briefly
        self.assertIsNotNone(place(lines, 2.0 - 2 * AFTER_S, RATE))


if __name__ == "__main__":
    unittest.main()
