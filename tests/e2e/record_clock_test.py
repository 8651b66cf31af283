"""Placing a recording's samples on the monotonic clock (record_clock.place) from what the
watcher sees of a recorder that writes in chunks, some time after the sink played them, and
now and then loses a stretch of samples."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from record_clock import AFTER_S, WINDOW_S, place  # noqa: E402

RATE = 16000
START = 1000.0  # monotonic s at which the recording's first sample played


def watcher_lines(chunk_ms, delay_s, losses, seconds):
    """The watcher's lines for a recorder writing chunk_ms of samples at a time, delay_s after
    the last of them played; losses: (recording s, lost s) from where the samples lag that
    much more."""
    chunk = chunk_ms * RATE // 1000

    def lag(position):
        return sum(lost for at, lost in losses if position >= at)
    # (moment written, samples then) for each chunk
    writes = [(START + end / RATE + delay_s + lag((end - 1) / RATE), end)
              for end in range(chunk, int(seconds * RATE), chunk)]
    lines, least, written, w = [], None, 0, 0
    window_end = START + WINDOW_S
    for tick in range(int(seconds * 1000)):
        now = START + tick / 1000
        while w < len(writes) and writes[w][0] <= now:
            written = writes[w][1]
            w += 1
        offset = now - written / RATE
        least = offset if least is None else min(least, offset)
        if now >= window_end:
            lines.append((now, least, written))
            least, window_end = None, now + WINDOW_S
    return lines


class Place(unittest.TestCase):
    def test_samples_land_where_they_played_plus_the_recorders_delay(self):
        cases = [  # (what, chunk ms, delay s, losses, sample s, expected lag s)
            ("a steady recorder in 20 ms chunks", 20, 0.005, [], 1.5, 0.0),
            ("a recorder in 21.3 ms cycles", 21, 0.002, [], 2.345, 0.0),
            ("a sample after the recorder lost 30 ms", 20, 0.005, [(2.0, 0.030)], 2.1, 0.030),
            ("a sample just before it lost them", 20, 0.005, [(2.0, 0.030)], 1.95, 0.0),
            ("a sample after two losses", 10, 0.003, [(1.0, 0.021), (2.0, 0.010)], 2.5, 0.031),
        ]
        for what, chunk_ms, delay, losses, sample, lag in cases:
            with self.subTest(what):
                placed = place(watcher_lines(chunk_ms, delay, losses, 4.0), sample, RATE)
                expected = START + sample + delay + lag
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
