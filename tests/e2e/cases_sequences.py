"""Flow Play and Auto Play: the notes they play, and each note on its beat."""
import time

from desktop import check, log, wait_until
from program import (AUTO_PLAY, FLOW_PLAY, NOTE_HZ, PLAY_TIME_FIELD, STOP, check_tone, focused_keys, key_of, key_rect,
                     length_ok)


def scenario_flow_play(s):
    s.start_app()
    up = list(range(1, 37))
    # The machine busy on every core, and the screen read as a screenshot tool does.
    s.start_load()
    s.click(FLOW_PLAY)
    # Mid-run: the key that sounds has the focus look. On a machine this busy a screenshot
    # can catch the keys half repainted, between one key's focus and the next: one of three
    # must show it whole.
    seen = []
    for shots in range(1, 4):
        heard = len(s.wait_tones(12, 30, quiet=0))
        focused = focused_keys(s.shot("flow-play-mid-run"))
        seen.append((heard, focused))
        if len(focused) == 1:
            break
    check(len(focused) == 1, f"mid-run screenshots: keys with the focus look {seen} (tones heard, keys), expected one")
    check(heard - 1 <= focused[0] <= heard + 3,
          f"mid-run: key {focused[0]} has the focus look while key {heard} was last heard")
    log(f"mid-run screenshot: key {focused[0]} has the focus look, {heard} tones heard")
    until = time.monotonic() + 30
    while len(s.tones()) < 60 and time.monotonic() < until:
        s.shot()
        shots += 1

    # Every note whole: a dropout would split one into pieces of the wrong length.
    tones = s.wait_tones(72, 40, quiet=0.5)
    s.stop_load()
    s.save_tones(tones)
    keys = [key_of(t.hz) for t in tones]
    expected = up + up[::-1]
    check(keys == expected, f"expected keys 1..36, 36..1; heard {keys}: {tones}")
    for tone, key in zip(tones, expected):
        check_tone(tone, NOTE_HZ[key], 100, f"Flow Play key {key}")
    gaps = [b.start - a.end for a, b in zip(tones, tones[1:])]
    check(min(gaps) >= 0.015, f"pause between notes as short as {min(gaps) * 1000:.1f} ms")
    log(f"full run under a busy loop per core with {shots} screenshots: 72 whole notes, keys 1..36, 36..1; "
        f"lengths {min(t.ms for t in tones):.1f}..{max(t.ms for t in tones):.1f} ms, "
        f"pauses {min(gaps) * 1000:.1f}..{max(gaps) * 1000:.1f} ms, run {tones[-1].end - tones[0].start:.2f} s")

    # Second run, stopped on the way up: it ends with key 36 after the current note.
    s.click(FLOW_PLAY)
    at_stop = len(s.wait_tones(6, 20, quiet=0, since=72))
    s.click(STOP)
    tones = s.wait_tones(2, 20, quiet=1.0, since=72)
    s.save_tones(s.tones())
    keys = [key_of(t.hz) for t in tones]
    last_up = len(keys) - 1
    check(keys == list(range(1, last_up + 1)) + [36], f"stopped run played keys {keys}: {tones}")
    check(at_stop <= last_up <= at_stop + 4,
          f"stopped run went on to key {last_up} after Stop, which came when {at_stop} notes had sounded")
    for tone, key in zip(tones, keys):
        check_tone(tone, NOTE_HZ[key], 100, f"stopped run, key {key}")
    log(f"stopped run: Stop after {at_stop} notes, heard keys 1..{last_up} then 36")


# -- Tempo: each note starts on its beat. Onsets are where sound begins after silence; where
# a note follows the last one with no rest, at the quietest millisecond between the two.

FLOW_STEP_MS = 120.0  # a 100 ms note and a 20 ms pause
FLOW_RUN_S = 71 * FLOW_STEP_MS / 1000


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, round(p / 100 * (len(ordered) - 1))))]


def flow_play_tempo(s, what):
    before = len(s.tones())
    s.click(FLOW_PLAY)
    tones = s.wait_tones(72, 40, quiet=0.5, since=before)
    keys = [key_of(t.hz) for t in tones]
    up = list(range(1, 37))
    check(keys == up + up[::-1], f"{what}: expected keys 1..36, 36..1; heard {keys}")
    starts = [t.start for t in tones]
    steps = [(b - a) * 1000 for a, b in zip(starts, starts[1:])]
    median = percentile(steps, 50)
    p5, p95 = percentile(steps, 5), percentile(steps, 95)
    run = starts[-1] - starts[0]
    log(f"Flow Play {what}: steps median {median:.2f} ms, p5 {p5:.2f}, p95 {p95:.2f}, min {min(steps):.2f}, "
        f"max {max(steps):.2f}; first to last onset {run:.4f} s (nominal {FLOW_RUN_S:.2f})")
    odd = [(n + 1, round(x, 2)) for n, x in enumerate(steps) if abs(x - FLOW_STEP_MS) > 1.0]
    if odd:
        log(f"Flow Play {what}: steps more than 1 ms off (from note, ms): {odd}")
    faults = []
    if abs(median - FLOW_STEP_MS) > 0.005 * FLOW_STEP_MS:
        faults.append(f"{what}: median step {median:.2f} ms")
    if p95 - p5 > 2.0:
        faults.append(f"{what}: steps spread {p5:.2f}..{p95:.2f} ms between the 5th and 95th percentile: "
                      f"{[round(x, 1) for x in steps]}")
    if abs(run - FLOW_RUN_S) > 0.005 * FLOW_RUN_S:
        faults.append(f"{what}: first to last onset {run:.4f} s")
    return faults


def scenario_tempo(s):
    s.start_app()
    # All figures first, then the verdict, so that one run shows them all.
    faults = flow_play_tempo(s, "on a quiet machine")
    s.start_load()
    try:
        faults += flow_play_tempo(s, "under a busy loop per core")
    finally:
        s.stop_load()
    s.save_tones(s.tones())

    # Auto Play, 5 s with Auto Tempo (on from the start): the first note lasts the Delay
    # field's 100 ms, the others a multiple of 250 ms; the rest after each is 0 or 250 ms.
    # Equal notes with no rest between them are heard as one, as long as their sum. The melody
    # is random: a run whose notes are so long or so alike that it gives fewer than two onsets
    # to judge is played again, three runs at most.
    s.type_into(PLAY_TIME_FIELD, "5")
    off, heard = [], []
    for _ in range(3):
        before = len(s.tones())
        s.click(AUTO_PLAY)
        s.wait_tones(1, 15, quiet=0, since=before)
        s.wait_quiet(2.5, 60)
        tones = s.tones()[before:]
        heard.append(len(tones))
        starts = [t.start for t in tones]
        lengths = []
        for n, t in enumerate(tones):
            extra = 100 if n == 0 else 0
            lengths.append(extra + 250 * round((t.ms - extra) / 250))
        for n in range(1, len(tones)):
            rest = (starts[n] - starts[n - 1]) * 1000 - lengths[n - 1]
            off.append(min((rest - wait for wait in (0, 250)), key=abs))
        if len(off) >= 2:
            break
    s.save_tones(s.tones())
    log(f"Auto Play 5 s: {heard} notes heard per run; onset against its beat (previous onset + length + rest): "
        f"{[round(x, 2) for x in off]} ms")
    if len(off) < 2:
        faults.append(f"Auto Play gave {len(off)} onsets to judge in {len(heard)} runs of 5 s")
    elif max(abs(x) for x in off) > 2.0:
        faults.append(f"an Auto Play note {max(off, key=abs):+.2f} ms off its beat")
    check(not faults, "; ".join(faults))


def scenario_auto_play(s):
    s.start_app()
    s.type_into(PLAY_TIME_FIELD, "3")
    s.click(AUTO_PLAY)
    s.wait_tones(1, 15, quiet=0)
    s.wait_quiet(1.5, 40)
    tones = s.tones()
    s.save_tones(tones)
    keys = [key_of(t.hz) for t in tones]
    check(None not in keys, f"tones off the tuning table: {[t for t, k in zip(tones, keys) if k is None]}")
    check(7 <= keys[0] <= 16, f"the walk started on key {keys[0]}, expected one of 7..16")
    for a, b in zip(keys, keys[1:]):
        check(-5 <= b - a <= 4 or (a <= 5 and b <= 10) or (a >= 33 and b >= 27), f"step from key {a} to key {b}")
    for t, k in zip(tones, keys):
        check_tone(t, NOTE_HZ[k], None, "Auto Play")
    # The first note has the Delay field's length, the others lengths drawn in steps of 250 ms
    # (equal notes with no rest between them may be heard as one tone as long as their sum).
    for n, t in enumerate(tones):
        rest = t.ms - (100 if n == 0 else 0)
        steps = round(rest / 250)
        check(steps >= (0 if n == 0 else 1) and length_ok(rest, 250 * steps),
              f"note {n + 1}, {t}: not {'100 ms plus ' if n == 0 else ''}a multiple of 250 ms")
    last_start = tones[-1].start - tones[0].start
    total = tones[-1].end - tones[0].start
    log(f"Auto Play 3 s: {len(tones)} tones, keys {keys}, lengths {[round(t.ms) for t in tones]} ms, "
        f"last tone began {last_start:.2f} s after the first, sound ended after {total:.2f} s")
    check(last_start < 3.0 + 0.3, f"a note began {last_start:.2f} s after the first: past the 3 s play time")
    check(total >= 3.0 - 0.25 - 0.3, f"sound ended {total:.2f} s after the first note: too early for 3 s")

    # A play time that is not an integer: the error box, no note, and the program goes on.
    s.type_into(PLAY_TIME_FIELD, "1.5")
    s.click(AUTO_PLAY)
    box = wait_until(lambda: s.find_window("Sonbrel", exclude=(s.win,)), 10, "the error box")
    text = s.box_text(box)
    check("'1.5' is not a valid integer value." in text.splitlines(), f"error box says {text!r}")
    s.key("Return")
    wait_until(lambda: not s.find_window("Sonbrel", exclude=(s.win,)), 10, "the error box to close")
    check(len(s.tones()) == len(tones), "a note sounded after the failed Auto Play")
    s.click(key_rect(10))
    after = s.wait_tones(1, 15, since=len(tones))
    check_tone(after[0], 440, 100, "key 10 after the error box")
    log(f"play time 1.5: error box {text.splitlines()[1]!r}; then key 10: {after[0]}")
