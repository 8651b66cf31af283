"""The recording's analysis on tones made as the program makes them (phase 0, 4 ms raised
cosine fades), at the recording's rate: where tones meet, where a rest parts them, and a
dropout inside a tone."""
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recording import RATE, find_tones  # noqa: E402


def tone(hz, ms):
    frames = ms * RATE // 1000
    fade = min(RATE * 4 // 1000, frames // 2)
    out = []
    for i in range(frames):
        edge = min(i, frames - 1 - i)
        gain = 1.0 if edge >= fade else 0.5 - 0.5 * math.cos(math.pi * edge / fade)
        out.append(round(16384 * gain * math.sin(2 * math.pi * hz * i / RATE)))
    return out


MEET = 0.0002  # s
QUIET = 0.001


def silence(ms):
    return [0] * (ms * RATE // 1000)


class FindTones(unittest.TestCase):
    def test_edges_where_tones_meet_or_rest(self):
        # (hz, ms, rest after in ms); low notes have the longest periods, the hardest edges.
        cases = [
            [(131, 750, 0), (147, 250, 0), (131, 1000, 0)],
            [(371, 100, 0), (312, 750, 0), (262, 750, 250), (416, 750, 0), (499, 1000, 0)],
            [(1976, 100, 0), (131, 100, 20), (139, 100, 0)],
            # The period that spans the border is as long as one of the other tone's.
            [(262, 100, 0), (330, 750, 0), (416, 250, 0), (440, 1000, 0)],
        ]
        for notes in cases:
            with self.subTest(notes=notes):
                samples = silence(200)
                expected = []
                meets = False  # the tone before ends where this one starts
                for n, (hz, ms, rest) in enumerate(notes):
                    start = len(samples) / RATE
                    meets_next = rest == 0 and n + 1 < len(notes)
                    expected.append((hz, start, meets, start + ms / 1000, meets_next))
                    samples += tone(hz, ms) + silence(rest)
                    meets = meets_next
                samples += silence(200)
                heard = find_tones(samples)
                self.assertEqual(len(heard), len(notes), heard)
                for (hz, start, starts_met, end, ends_met), t in zip(expected, heard):
                    self.assertAlmostEqual(t.hz, hz, delta=0.01 * hz)
                    # Where tones meet, to a few samples; beside silence, sound counts from
                    # 2 % of the peak, which the fades pass a fraction of a millisecond in.
                    self.assertAlmostEqual(t.start, start, delta=MEET if starts_met else QUIET, msg=str(t))
                    self.assertAlmostEqual(t.end, end, delta=MEET if ends_met else QUIET, msg=str(t))

    def test_a_dropout_splits_the_tone(self):
        samples = silence(100) + tone(262, 1000)
        cut = len(silence(100)) + len(silence(500))
        samples[cut:cut + len(silence(5))] = silence(5)
        heard = find_tones(samples + silence(100))
        self.assertEqual(len(heard), 2, heard)
        self.assertTrue(all(t.ms < 500 for t in heard), heard)


if __name__ == "__main__":
    unittest.main()
