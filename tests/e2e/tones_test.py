"""The tone analysis on tones made as the program makes them (phase 0, 4 ms raised cosine
fades): in the monitor's recording, where tones meet, where a rest parts them, and a dropout
inside a tone; in a WAV file, each tone told exactly from one played otherwise."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tones import DEVICE_RATE, RECORD_RATE as RATE, find_tones, match, reference, run_hz, sound_runs  # noqa: E402


def tone(hz, ms):
    return reference(hz, ms * RATE // 1000, RATE)


MEET = 0.0002  # s
QUIET = 0.001


def silence(ms, rate=RATE):
    return [0] * (ms * rate // 1000)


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


class WavTones(unittest.TestCase):
    """The program's WAV file: its tones with exact zeros between them, as Flow Play makes
    them (100 ms notes, 20 ms rests), from the lowest key to the highest."""

    NOTES = [262, 1996, 278, 1880]

    def flow_play(self, rest_ms=20):
        samples = silence(50, DEVICE_RATE)
        starts = []
        for hz in self.NOTES:
            starts.append(len(samples) / DEVICE_RATE)
            samples += reference(hz, DEVICE_RATE // 10) + silence(rest_ms, DEVICE_RATE)
        return samples, starts

    def test_each_tone_is_found_exactly(self):
        samples, starts = self.flow_play()
        runs = sound_runs(samples)
        self.assertEqual(len(runs), len(self.NOTES))
        for run, hz, start in zip(runs, self.NOTES, starts):
            t = match(samples, run, hz, 100)
            self.assertIsNotNone(t, (hz, run))
            self.assertEqual(t.start, start)
            self.assertAlmostEqual(t.ms, 100.0, places=9)
            self.assertAlmostEqual(t.hz, hz, delta=0.0005 * hz)

    def test_a_tone_played_otherwise_is_not_the_one_asked_for(self):
        samples, _ = self.flow_play()
        first = sound_runs(samples)[0]
        cases = [
            ("another key", lambda s: None, 278, 100),
            ("another length", lambda s: None, 262, 99),
            ("one sample off by 2", lambda s: s.__setitem__(first[0] + 1000, s[first[0] + 1000] + 2), 262, 100),
            ("cut short", lambda s: s.__setitem__(slice(first[1] - 500, first[1]), [0] * 500), 262, 100),
        ]
        for what, spoil, hz, ms in cases:
            with self.subTest(what):
                s = list(samples)
                spoil(s)
                run = sound_runs(s)[0]
                self.assertIsNone(match(s, run, hz, ms))
        # Cut short is what a recording stopped mid-tone keeps: allowed for the last.
        s = samples[:first[1] - 500]
        t = match(s, sound_runs(s)[0], 262, 100, cut=True)
        self.assertIsNotNone(t)
        self.assertAlmostEqual(run_hz(s, sound_runs(s)[0]), 262, delta=0.5)

    def test_tones_that_meet_make_one_run_and_a_millisecond_of_rest_parts_them(self):
        samples, _ = self.flow_play(rest_ms=0)
        self.assertEqual(len(sound_runs(samples)), 1)
        samples, _ = self.flow_play(rest_ms=1)
        self.assertEqual(len(sound_runs(samples)), len(self.NOTES))


if __name__ == "__main__":
    unittest.main()
