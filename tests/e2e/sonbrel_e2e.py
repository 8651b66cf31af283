#!/usr/bin/env python3
"""Runs the built sonbrel as a user would and checks what a user sees and hears.

Each scenario gets its own setting (desktop.py): a virtual display with a window manager,
and a sound server whose output is recorded. The window is driven from outside; the
recording is cut into tones (recording.py), and each tone's frequency and length are
compared with the values written below.

Screenshots, the recording (rec.wav), the tones found (tones.txt) and the program's
standard error stay in <out>/<scenario>/ for a person to look at.

Only the Python standard library is used; the tools come from Debian packages that
scripts/packages.sh lists.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import midi_out
from desktop import NAVY, SCREEN, Setting, check, log, wait_until
from wav_analysis import RATE as WAV_RATE, WavError, match, read_wav, sound_runs

# Tuning table: frequency in Hz of keys 1..36 (index 0 unused).
NOTE_HZ = [0,
           262, 278, 294, 312, 330, 349, 371, 393, 416, 440, 470, 499,
           523, 556, 587, 624, 659, 698, 742, 785, 832, 880, 940, 998,
           1046, 1112, 1174, 1248, 1318, 1396, 1484, 1570, 1664, 1760, 1880, 1996]

# Window layout in client coordinates: (left, top, width, height).
WHITE_OFFSETS = (0, 2, 4, 5, 7, 9, 11)
BLACK_LEFTS = {1: 28, 3: 68, 6: 148, 8: 188, 10: 228}  # semitone offset -> left within octave


def key_rect(key):
    octave, offset = divmod(key - 1, 12)
    if offset in BLACK_LEFTS:
        return (8 + 280 * octave + BLACK_LEFTS[offset], 88, 25, 68)
    white = 7 * octave + WHITE_OFFSETS.index(offset)
    return (8 + 40 * white, 88, 41, 121)


def is_black(key):
    return (key - 1) % 12 in BLACK_LEFTS


PLAY = (98, 23, 32, 25)
FREQ_FIELD = (8, 24, 89, 22)
DELAY_FIELD = (136, 24, 65, 22)
FLOW_PLAY = (202, 23, 53, 25)
STOP = (312, 27, 41, 18)
AUTO_PLAY = (352, 27, 55, 18)
PLAY_TIME_FIELD = (408, 24, 41, 21)
CLIENT_SIZE = (857, 216)


def key_of(hz):
    """The key whose table frequency is within 1 % of hz, or None."""
    for key in range(1, 37):
        if abs(hz - NOTE_HZ[key]) <= 0.01 * NOTE_HZ[key]:
            return key
    return None


HZ_TOL = 3.0  # Hz, plus 0.3 %
# Length, in ms shorter and longer: the fades at both ends are partly below the level that
# counts as sound. PulseAudio's null sink runs ahead of the clock, and when a stream starts
# the sink plays it from now, but its monitor has already given out the time it ran ahead:
# the recording misses up to a few ms at a tone's start, its fade-in (PipeWire's does not).
LENGTH_TOL = {"pulse": (8.0, 3.0), "pipewire": (3.0, 3.0)}
server = "pulse"  # of the scenario running


def length_ok(heard_ms, ms):
    shorter, longer = LENGTH_TOL[server]
    return ms - shorter <= heard_ms <= ms + longer


def check_tone(tone, hz, ms, what):
    check(abs(tone.hz - hz) <= HZ_TOL + 0.003 * hz, f"{what}: expected {hz} Hz, heard {tone}")
    if ms is not None:
        check(length_ok(tone.ms, ms), f"{what}: expected {ms} ms, heard {tone}")


# ---------------------------------------------------------------------------------------
# Scenarios

def scenario_start(s):
    win = s.start_app()
    x, y, w, h = s.geometry(win)
    check((w, h) == CLIENT_SIZE, f"client area {w}x{h}, expected {CLIENT_SIZE[0]}x{CLIENT_SIZE[1]}")
    extents = [int(v) for v in re.findall(r"\d+", s.run("xprop", "-id", win, "_NET_FRAME_EXTENTS").split("=")[-1])]
    left, right, top, bottom = extents if len(extents) == 4 else (0, 0, 0, 0)
    cx = x - left + (w + left + right) / 2
    cy = y - top + (h + top + bottom) / 2
    log(f"window frame centre ({cx:.1f}, {cy:.1f}), screen centre ({SCREEN[0] / 2}, {SCREEN[1] / 2})")
    check(abs(cx - SCREEN[0] / 2) <= 16 and abs(cy - SCREEN[1] / 2) <= 16,
          f"window not centred: frame centre ({cx}, {cy})")
    state = s.run("xprop", "-id", win, "_NET_WM_STATE")
    check("_NET_WM_STATE_ABOVE" in state, f"not kept above other windows: {state.strip()}")

    shot = s.shot("start")
    # Navy around the keyboard, and nowhere a key is not.
    for px in [(2, 2), (2, 150), (7, 150), (849, 150), (854, 150), (428, 70), (428, 87), (428, 209), (428, 213)]:
        check(shot.is_navy(*px), f"expected navy at {px}, found {shot.px(*px)}")
    # Every key's face in its own colour; the keys' outer edges where the layout puts them.
    for key in range(1, 37):
        left, top, w, h = key_rect(key)
        if is_black(key):
            check(shot.is_dark(left + 12, top + 34), f"key {key}: face at {(left + 12, top + 34)} is "
                                                     f"{shot.px(left + 12, top + 34)}, expected black")
            check(shot.is_dark(left + 6, top + h - 3), f"key {key}: not black down to {top + h - 3}")
            # Lit left edge, then the face.
            check(not shot.is_dark(left + 1, top + 34) and shot.is_dark(left + 2, top + 34),
                  f"key {key}: left edge not at x = {left}")
            for px in [(left - 1, top + 34), (left + w, top + 34), (left + 6, top + h)]:
                check(shot.is_white(*px), f"key {key}: expected the white key beside it at {px}, found {shot.px(*px)}")
        else:
            cx = left + 20
            check(shot.is_white(cx, top + 100), f"key {key}: face at {(cx, top + 100)} is "
                                                f"{shot.px(cx, top + 100)}, expected white")
            check(shot.is_navy(cx, top - 1) and not shot.is_navy(cx, top), f"key {key}: top edge not at {top}")
            check(shot.is_navy(cx, top + h) and not shot.is_navy(cx, top + h - 1),
                  f"key {key}: bottom edge not at {top + h - 1}")
            # The shaded right edge (its last column is shared with the next white key, which
            # may lie above it).
            check(not shot.is_white(left + w - 2, top + 100) and shot.is_white(left + w - 4, top + 100),
                  f"key {key}: right edge not at x = {left + w - 1}")
    log("layout: navy background, 21 white and 15 black keys in place")


def scenario_keys(s):
    s.start_app()
    cases = [  # (what, where to click, expected key)
        ("left click on key 10", lambda: s.click(key_rect(10)), 10),
        ("click where key 2 overlaps keys 1 and 3", lambda: s.click(key_rect(2), dx=12, dy=30), 2),
        ("left click on key 36", lambda: s.click(key_rect(36)), 36),
    ]
    heard = 0
    for what, act, key in cases:
        act()
        tones = s.wait_tones(1, 15, since=heard)
        check(len(tones) == 1, f"{what}: expected one tone, heard {tones}")
        check_tone(tones[0], NOTE_HZ[key], 100, what)
        heard += 1
        shown = s.field_text(FREQ_FIELD)
        check(shown == str(NOTE_HZ[key]), f"{what}: the Frequency field shows {shown!r}, expected {NOTE_HZ[key]}")
        log(f"{what}: {tones[0]}; Frequency field shows {shown}")
    err = s.app_stderr()
    check(not re.search(r"sound|audio|alsa|pcm", err, re.I), f"complaint about the sound device: {err}")
    s.save_tones(s.tones())


def scenario_delay_play(s):
    s.start_app()
    s.type_into(DELAY_FIELD, "500")
    s.click(key_rect(1))
    tone = s.wait_tones(1, 15)[0]
    check_tone(tone, NOTE_HZ[1], 500, "key 1 after Delay 500")
    log(f"Delay 500, key 1: {tone}")
    s.type_into(FREQ_FIELD, "1000")
    s.click(PLAY)
    tone = s.wait_tones(1, 15, since=1)[0]
    check_tone(tone, 1000, 500, "Play with Frequency 1000")
    log(f"Play, Frequency 1000: {tone}")
    s.save_tones(s.tones())


def focused_keys(shot):
    """Keys showing the focus look: a dotted rectangle 4 pixels inside the key's edges."""
    found = []
    for key in range(1, 37):
        left, top, w, h = key_rect(key)
        y = top + 4
        xs = range(left + 6, left + w - 6)
        ref = shot.is_white if not is_black(key) else shot.is_dark
        changes = sum(1 for x in xs if ref(x, y) != ref(x + 1, y))
        if changes >= len(xs) // 2:
            found.append(key)
    return found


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


def scenario_typing(s):
    s.start_app()
    # Delete edits and Alt+A types nothing; the play-time field's filter drops Ctrl+C, so
    # its text is copied with Ctrl+Insert.
    s.type_into(PLAY_TIME_FIELD, "12")
    s.key("Home", "Delete", "alt+a")
    shown = s.field_text(PLAY_TIME_FIELD, copy="ctrl+Insert")
    check(shown == "2", f"play-time field '12' after Home, Delete, Alt+A shows {shown!r}, expected '2'")
    log(f"play-time field '12', then Home, Delete, Alt+A: {shown!r}")
    # The spin edits refuse typed characters that no integer is written with.
    s.type_into(FREQ_FIELD, "4a4.0")
    s.key("alt+5")
    shown = s.field_text(FREQ_FIELD)
    check(shown == "440", f"Frequency field after typing '4a4.0' and Alt+5 shows {shown!r}, expected '440'")
    s.click(PLAY)
    tone = s.wait_tones(1, 15)[0]
    check_tone(tone, 440, 100, "Play after typing '4a4.0'")
    log(f"Frequency field after typing '4a4.0' and Alt+5: {shown!r}; Play: {tone}")
    # Auto Play reads the play time it shows, without the error box.
    s.click(AUTO_PLAY)
    s.wait_tones(1, 15, quiet=0, since=1)
    s.wait_quiet(1.5, 30)
    check(not s.find_window("Sonbrel", exclude=(s.win,)), "an error box came up for the play time '2'")
    tones = s.tones()[1:]
    s.save_tones(s.tones())
    span = tones[-1].start - tones[0].start
    check(span < 2.0 + 0.3, f"Auto Play's last note began {span:.2f} s after the first, past the play time of 2 s")
    log(f"Auto Play with play time 2: {len(tones)} tones, the last began {span:.2f} s after the first")


def scenario_closing(s):
    win = s.start_app()
    s.request_close()
    box = wait_until(lambda: s.find_window("Confirm"), 10, 'the "Confirm" box')
    text = s.box_text(box)
    check("Are you sure to exit Sonbrel?" in text.splitlines(), f"Confirm box says {text!r}")
    s.key("Escape")
    wait_until(lambda: not s.find_window("Confirm"), 10, "the box to close")
    time.sleep(0.5)
    check(s.app_alive() and s.find_window("Sonbrel") == win, "Escape did not keep the window")
    s.request_close()
    wait_until(lambda: s.find_window("Confirm"), 10, 'the "Confirm" box again')
    s.key("Return")
    rc = wait_until(lambda: s.app.poll() is not None, 10, "the program to end") and s.app.returncode
    check(rc == 0, f"exit status {rc}")
    log("closing: Confirm box asked; Escape kept the window; Enter ended the program with status 0")


def scenario_no_sound(s):
    cases = [  # (what, ALSA configuration)
        ("no sound server", ["pcm.!default { type pulse }", "ctl.!default { type pulse }"]),
        ("no sound card", ["pcm.!default { type hw card 31 }", "ctl.!default { type hw card 31 }"]),
    ]
    for what, config in cases:
        s.alsa_config(config)
        s.start_app("sonbrel-" + what.replace(" ", "-"))
        s.type_into(DELAY_FIELD, "1000")
        for n in range(2):
            began = time.monotonic()
            s.click(key_rect(10))
            # A close request is answered only once the key's tone has ended.
            s.request_close()
            wait_until(lambda: s.find_window("Confirm"), 15, 'the "Confirm" box')
            took = time.monotonic() - began
            check(took >= 1.0, f"{what}: the key's 1000 ms tone was over after {took * 1000:.0f} ms")
            s.key("Escape")
            wait_until(lambda: not s.find_window("Confirm"), 10, "the box to close")
            log(f"{what}: key click {n + 1} held the window {took * 1000:.0f} ms")
        s.request_close()
        wait_until(lambda: s.find_window("Confirm"), 10, 'the "Confirm" box')
        s.key("Return")
        wait_until(lambda: s.app.poll() is not None, 10, "the program to end")
        lines = [l for l in s.app_stderr().splitlines() if re.search(r"sound|audio|alsa|pcm|device", l, re.I)]
        check(len(lines) == 1, f"{what}: expected one line about the sound device on standard error, got {lines}")
        log(f"{what}: standard error says {lines[0]!r}")


def scenario_computer_keys(s):
    """Keys of the computer keyboard play the piano keys by their place, whatever the layout
    prints on them."""
    s.start_app()
    presses = [  # (layout, key pressed, piano key)
        ("us", "z", 1), ("us", "6", 26), ("us", "bracketleft", 36),
        ("de", "y", 1), ("de", "z", 27),  # where "z" and "y" lie on a US keyboard
    ]
    heard = 0
    for layout, name, key in presses:
        s.run("setxkbmap", layout)
        s.key(name)
        tones = s.wait_tones(1, 15, since=heard)
        what = f"{name!r} on a {layout} keyboard"
        check(len(tones) == 1, f"{what}: expected one tone, heard {tones}")
        check_tone(tones[0], NOTE_HZ[key], 100, what)
        heard += 1
        log(f"{what}: {tones[0]}")
    focused = focused_keys(s.shot("computer-keys"))
    check(focused == [27], f"keys with the focus look {focused}, expected key 27 alone")
    shown = s.field_text(FREQ_FIELD)
    check(shown == str(NOTE_HZ[27]), f"the Frequency field shows {shown!r}, expected {NOTE_HZ[27]}")
    # With the focus in a field a digit, which is also a piano key, types there and plays nothing.
    s.run("setxkbmap", "us")
    s.key("6")
    time.sleep(1.0)
    check(len(s.tones()) == heard, f"a key typed into the Frequency field sounded: {s.tones()[heard:]}")
    shown = s.field_text(FREQ_FIELD)
    check(shown == "6", f"the Frequency field shows {shown!r} after typing 6 over its text")
    s.save_tones(s.tones())
    log(f"key 27 has the focus look and the Frequency field showed {NOTE_HZ[27]}; in the field, 6 typed itself")


# -- Recording to a WAV file. The program runs with no sound device here: the file alone
# says what was played.

NO_DEVICE = ["pcm.!default { type hw card 31 }", "ctl.!default { type hw card 31 }"]
REC_MARK = (776, 32, 28, 13)
BACKGROUND = (428, 70)
FLOW_PLAY_NOTES = [NOTE_HZ[k] for k in list(range(1, 37)) + list(range(36, 0, -1))]
# The pause the program makes is 20 ms by a millisecond tick count; what the file shows adds
# the time from one tone's end to the next one's start (a focus change and its repaint). The
# file keeps real time, and a busy machine stretches single pauses a lot: none may be
# shorter, and the typical one must stay close.
GAP_MIN_MS, GAP_MEDIAN_MS = 19.0, 25.0


def recorded_tones(samples, expected, what, cut=False):
    """The file's tones, each one exactly as the program makes `expected`'s (Hz, ms) in order;
    with `cut`, the last may stop short."""
    runs = sound_runs(samples)
    check(len(runs) == len(expected), f"{what}: {len(runs)} tones in the file, expected {len(expected)}")
    tones = []
    for n, (run, (hz, ms)) in enumerate(zip(runs, expected)):
        tone = match(run, hz, ms, cut and n == len(runs) - 1)
        check(tone is not None, f"{what}: tone {n + 1} is not {hz} Hz for {ms} ms as the program makes it "
                                f"({run.last - run.first} samples of sound, {run.hz():.1f} Hz)")
        tones.append(tone)
    return tones


def shows_rec(s, name=None):
    left, top, w, h = REC_MARK
    shot = s.shot(name)
    return any(shot.px(x, y)[0] >= 200 and max(shot.px(x, y)[1:]) <= 60
               for x in range(left, left + w) for y in range(top, top + h))


def readable_wav(path):
    try:
        return read_wav(path)
    except (OSError, EOFError, WavError):
        return None


def record_from_start(s, name):
    """Starts the program recording to <out>/<name>; returns the file, when it was started and
    when its window showed (the recording began between the two)."""
    s.alsa_config(NO_DEVICE)
    path = os.path.join(s.out, name)
    spawned = time.monotonic()
    s.start_app(args=["--record", path])
    return path, spawned, time.monotonic()


def scenario_record_flow_play(s):
    path, spawned, shown = record_from_start(s, "flow-play.wav")
    check(shows_rec(s, "recording") and s.find_window("Sonbrel") == s.win, "no REC marker, or the title changed")
    s.click(FLOW_PLAY)

    # While it grows the file must keep pace with the clock: at every look it holds all but
    # the last second at most, and never more than has passed (a tone goes in whole as it starts).
    lag = []

    def complete():
        with open(path, "rb") as f:
            header = f.read(44)
        now = time.monotonic()
        held = int.from_bytes(header[40:44], "little") / 2 / WAV_RATE if len(header) == 44 else 0.0
        lag.append((round(now - shown, 2), round(held - (now - shown), 3)))
        check(now - shown - 1.0 <= held <= now - spawned + 0.1,
              f"{now - shown:.3f} s after the window showed, the file holds {held:.3f} s")
        if held < 72 * 0.12 + 0.5 or len(lag) % 10:
            return False
        samples = readable_wav(path)
        runs = sound_runs(samples) if samples else []
        return len(runs) >= 72 and len(samples) - runs[-1].last >= WAV_RATE // 2
    wait_until(complete, 60, "72 notes in the file", interval=0.1)
    s.request_close()
    wait_until(lambda: s.find_window("Confirm"), 10, 'the "Confirm" box')
    asked = time.monotonic()
    s.key("Return")
    wait_until(lambda: s.app.poll() is not None, 10, "the program to end")
    ended = time.monotonic()

    samples = read_wav(path)
    tones = recorded_tones(samples, [(hz, 100) for hz in FLOW_PLAY_NOTES], "Flow Play")
    off = [abs(t.hz - hz) / hz for t, hz in zip(tones, FLOW_PLAY_NOTES)]
    check(max(off) <= 0.002, f"a note {max(off) * 100:.2f} % off its frequency")
    gaps = [(b.start - a.end) * 1000 / WAV_RATE for a, b in zip(tones, tones[1:])]
    short = [(n + 2, round(g, 2)) for n, g in enumerate(gaps) if g < GAP_MIN_MS]
    check(not short, f"pauses shorter than {GAP_MIN_MS} ms before notes {short}")
    median = sorted(gaps)[len(gaps) // 2]
    check(median <= GAP_MEDIAN_MS, f"pauses typically {median:.2f} ms: {[round(g, 1) for g in gaps]}")
    # The recording ran from before the window showed until after the close was confirmed.
    length = len(samples) / WAV_RATE
    check(asked - shown <= length <= ended - spawned,
          f"file lasts {length:.3f} s; the program ran {ended - spawned:.3f} s, shown to confirmed {asked - shown:.3f} s")
    run = (tones[-1].end - tones[0].start) / WAV_RATE
    log(f"Flow Play recorded: 72 notes, each exactly 4800 samples as made, frequencies within "
        f"{max(off) * 100:.3f} %; pauses {min(gaps):.2f}..{max(gaps):.2f} ms (median {median:.2f}, "
        f"{sum(g <= 25 for g in gaps)} of 71 within 25); file against the clock {min(l for _, l in lag):+.3f}.."
        f"{max(l for _, l in lag):+.3f} s over {len(lag)} looks; "
        f"run {run:.3f} s against 72 x 120 ms = 8.640 s; file {os.path.getsize(path)} bytes, {length:.3f} s, "
        f"program ran {ended - spawned:.3f} s")


def scenario_record_kill(s):
    path, spawned, shown = record_from_start(s, "killed.wav")
    time.sleep(1.0)
    s.click(FLOW_PLAY)
    time.sleep(2.5)
    killed = time.monotonic()
    s.app.send_signal(signal.SIGKILL)
    s.app.wait(timeout=10)
    samples = read_wav(path)  # raises when the header does not match the file
    length = len(samples) / WAV_RATE
    check(killed - shown - 1.0 <= length <= killed - spawned + 0.1,
          f"killed file lasts {length:.3f} s; recorded at most {killed - spawned:.3f} s, at least {killed - shown:.3f} s")
    count = len(sound_runs(samples))
    tones = recorded_tones(samples, [(hz, 100) for hz in FLOW_PLAY_NOTES[:count]], "killed Flow Play")
    check(count >= 10 and tones[0].start / WAV_RATE >= 1.0, f"{count} notes, the first at {tones[0]}")
    log(f"SIGKILL {killed - shown:.2f} s after the window showed: file whole, {length:.3f} s, "
        f"{count} Flow Play notes intact")


def scenario_record_errors(s):
    s.alsa_config(NO_DEVICE)
    # A folder that does not exist: the error box, and the program goes on without recording.
    path = os.path.join(s.tmp, "no-such-folder", "take.wav")
    s.app_err = os.path.join(s.out, "sonbrel-unwritable.log")
    s.app = s.spawn("sonbrel-unwritable", [s.app_path, "--record", path])
    # The box may come up before the window it is about: both bear the program's name.
    both = wait_until(lambda: (lambda w: w if len(w) == 2 else None)(
        s.run("xdotool", "search", "--onlyvisible", "--name", "^Sonbrel$", check_rc=False).split()),
        20, "the window and the error box")
    s.win, box = sorted(both, key=lambda w: s.geometry(w)[2:] != CLIENT_SIZE)
    text = s.box_text(box)
    check(f'Cannot record to "{path}": No such file or directory.' in text.splitlines(), f"error box says {text!r}")
    s.key("Return")
    wait_until(lambda: not s.find_window("Sonbrel", exclude=(s.win,)), 10, "the error box to close")
    check(s.app_alive() and not shows_rec(s, "unwritable"), "not running on without REC")
    log(f"unwritable path: {text.splitlines()[1]!r}")
    s.app.kill()
    s.app.wait(timeout=10)

    # A disk that fills: a small tmpfs.
    disk = os.path.join(s.tmp, "disk")
    os.makedirs(disk)
    size = 256 * 1024
    if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", disk], capture_output=True).returncode:
        raise Skipped("full disk: cannot mount a tmpfs here (the recorder's own tests fake one)")
    try:
        path = os.path.join(disk, "take.wav")
        s.start_app("sonbrel-full-disk", args=["--record", path])
        s.click(FLOW_PLAY)
        box = wait_until(lambda: s.find_window("Sonbrel", exclude=(s.win,)), 20, "the error box")
        text = s.box_text(box)
        line = text.splitlines()[1]
        check(line.startswith(f'Recording to "{path}" stopped: No space left on device; the file keeps the first '),
              f"error box says {text!r}")
        s.key("Return")
        wait_until(lambda: not s.find_window("Sonbrel", exclude=(s.win,)), 10, "the error box to close")
        # Playing goes on: Flow Play moves on from key to key.
        focus = set()
        for _ in range(3):
            focus.update(focused_keys(s.shot()))
            time.sleep(0.3)
        check(len(focus) >= 2 and not shows_rec(s, "full-disk"), f"after the box: keys focused {focus}, or REC left")
        samples = read_wav(path)
        check(len(samples) * 2 + 44 > size - 16 * 1024, f"only {len(samples)} samples kept on a {size}-byte disk")
        kept = float(line.rsplit(" ", 2)[-2])
        check(abs(kept - len(samples) / WAV_RATE) <= 0.05, f"box says {kept} s, the file holds {len(samples) / WAV_RATE} s")
        count = len(sound_runs(samples))
        recorded_tones(samples, [(hz, 100) for hz in FLOW_PLAY_NOTES[:count]], "full disk", cut=True)
        log(f"full disk: {line!r}; file whole with {len(samples)} samples and {count} notes; Flow Play went on")
    finally:
        if s.app_alive():
            s.app.kill()
            s.app.wait(timeout=10)
        subprocess.run(["umount", "-l", disk])


def context_menu(s, entry):
    """Picks an entry of the background's menu with the keyboard: 0 for the first enabled one."""
    s.click((BACKGROUND[0], BACKGROUND[1], 0, 0), button=3)
    time.sleep(0.5)
    s.key(*["Down"] * (entry + 1), "Return")


def save_dialog(s, path):
    dialog = wait_until(lambda: s.find_window("Record to WAV"), 10, 'the "Record to WAV" dialog')
    s.run("xdotool", "windowactivate", "--sync", dialog, check_rc=False)
    s.key("ctrl+a")
    s.run("xdotool", "type", "--delay", "20", path)
    s.key("Return")
    return dialog


def scenario_record_menu(s):
    s.alsa_config(NO_DEVICE)
    s.start_app()
    check(not shows_rec(s, "before"), "REC shown before any recording")
    path = os.path.join(s.out, "menu.wav")
    context_menu(s, 0)
    save_dialog(s, path)
    wait_until(lambda: not s.find_window("Record to WAV"), 10, "the dialog to close")
    wait_until(lambda: shows_rec(s), 10, "the REC marker")
    check(s.find_window("Sonbrel") == s.win, "the title changed while recording")
    s.click(key_rect(10))
    time.sleep(0.5)
    context_menu(s, 0)  # the only enabled entry now: Stop recording
    wait_until(lambda: not shows_rec(s), 10, "the REC marker to go", interval=0.2)
    recorded_tones(read_wav(path), [(440, 100)], "menu recording")
    size = os.path.getsize(path)

    # The same file again: the dialog asks before replacing it; No, then Escape, keeps it.
    context_menu(s, 0)
    dialog = save_dialog(s, path)
    ask = wait_until(lambda: s.find_window("Record to WAV", exclude=(dialog,)), 10, "the replace question")
    s.shot("replace-question")
    s.run("xdotool", "windowactivate", "--sync", ask, check_rc=False)
    s.key("Escape")
    wait_until(lambda: not s.find_window("Record to WAV", exclude=(dialog,)), 10, "the question to close")
    s.run("xdotool", "windowactivate", "--sync", dialog, check_rc=False)
    s.key("Escape")
    wait_until(lambda: not s.find_window("Record to WAV"), 10, "the dialog to close")
    time.sleep(0.3)
    check(not shows_rec(s) and os.path.getsize(path) == size, "declining the replacement changed something")
    # And Yes replaces it.
    context_menu(s, 0)
    dialog = save_dialog(s, path)
    ask = wait_until(lambda: s.find_window("Record to WAV", exclude=(dialog,)), 10, "the replace question")
    s.run("xdotool", "windowactivate", "--sync", ask, check_rc=False)
    s.key("alt+y")
    wait_until(lambda: shows_rec(s), 10, "the REC marker")
    context_menu(s, 0)
    wait_until(lambda: not shows_rec(s), 10, "the REC marker to go", interval=0.2)
    check(not sound_runs(read_wav(path)), "the replaced file still holds the old tone")
    log("context menu: recorded key 10 to the chosen file with REC shown; replacing it asked first")


# -- MIDI keyboards, through a JACK server on its dummy driver (no ALSA sequencer here).

MIDI_LINE = re.compile(r"^sonbrel: no MIDI input")
# The sound through PulseAudio, and no ALSA sequencer even where the machine has one: an
# unknown type makes opening it fail as on a machine without one, so JACK is taken.
PULSE_NO_SEQUENCER = ["pcm.!default { type pulse }", "ctl.!default { type pulse }", "seq.!default { type absent }"]


def note_on(note, channel=0, velocity=100):
    return f"{0x90 | channel:02x} {note:02x} {velocity:02x}"


def scenario_midi(s):
    """Keyboards there at start and plugged in later are connected; a note-on plays its key as a
    left click does."""
    s.alsa_config(PULSE_NO_SEQUENCER)
    s.start_jack()
    first = s.start_midi_keyboard(s.midi_send_path)
    s.start_app()
    wait_until(lambda: "Sonbrel:input" in s.jack_connections().get(first, []), 10,
               "Sonbrel to connect itself to the keyboard that was there")
    later = s.start_midi_keyboard(s.midi_send_path)
    # Connected by the program itself when the server announces the new port.
    began = time.monotonic()
    wait_until(lambda: "Sonbrel:input" in s.jack_connections().get(later, []), 10,
               "Sonbrel to connect itself to the keyboard plugged in later")
    log(f"connected to {first}, there at start, and to {later} {time.monotonic() - began:.1f} s after it appeared")
    ports = sorted(p for p in s.jack_connections() if p.startswith("Sonbrel"))
    check(ports == ["Sonbrel:input", "Sonbrel:output"], f"Sonbrel's JACK ports: {ports}, expected an input and an output")
    heard = 0
    for note, channel, key in [(60, 0, 1), (69, 9, 10), (95, 15, 36)]:
        s.send_midi(note_on(note, channel))
        tones = s.wait_tones(1, 15, since=heard)
        what = f"note {note} on channel {channel + 1}"
        check(len(tones) == 1, f"{what}: expected one tone, heard {tones}")
        check_tone(tones[0], NOTE_HZ[key], 100, what)
        heard += 1
        focused = focused_keys(s.shot(f"midi-{note}"))
        check(focused == [key], f"{what}: keys with the focus look {focused}, expected key {key}")
        shown = s.field_text(FREQ_FIELD)
        check(shown == str(NOTE_HZ[key]), f"{what}: the Frequency field shows {shown!r}, expected {NOTE_HZ[key]}")
        log(f"{what}: {tones[0]}, focus on key {key}, Frequency field {shown}")
    # Below the keyboard, a note-off, a silent note-on and a controller: nothing.
    s.send_midi(note_on(59), "80 3c 40", note_on(60, velocity=0), "b0 07 64")
    time.sleep(1.5)
    check(len(s.tones()) == heard, f"note 59, a note-off, velocity 0 or a controller sounded: {s.tones()[heard:]}")
    log("note 59, a note-off, a velocity-0 note-on and a controller: silence")

    # During Flow Play a note plays between two of its notes, and the run goes on.
    s.click(FLOW_PLAY)
    s.wait_tones(20, 30, quiet=0, since=heard)
    s.send_midi(note_on(69))
    tones = s.wait_tones(73, 40, quiet=1.0, since=heard)
    s.save_tones(s.tones())
    keys = [key_of(t.hz) for t in tones]
    up = list(range(1, 37))
    expected = up + up[::-1]
    at = next((i for i, (a, b) in enumerate(zip(keys, expected)) if a != b), len(expected))
    check(at >= 20 and keys[at] == 10 and keys[:at] + keys[at + 1:] == expected,
          f"Flow Play with a MIDI note 69 in between played keys {keys}")
    check_tone(tones[at], 440, 100, "the MIDI note during Flow Play")
    log(f"Flow Play: the MIDI note sounded after the run's note {at} (key {keys[at - 1]}), and the run went on")
    check(not any(MIDI_LINE.match(l) for l in s.app_stderr().splitlines()), "said it had no MIDI input")
    # Closed as a user closes it: it ends well and its port leaves the server.
    s.request_close()
    wait_until(lambda: s.find_window("Confirm"), 10, 'the "Confirm" box')
    s.key("Return")
    wait_until(lambda: s.app.poll() is not None, 10, "the program to end")
    check(s.app.returncode == 0, f"exit status {s.app.returncode} with MIDI connected")
    wait_until(lambda: "Sonbrel:input" not in s.jack_connections(), 5, "Sonbrel's port to go")
    log("closed with the keyboards connected: exit status 0, its port gone")


def scenario_midi_server_stop(s):
    """A JACK server that stops answering (SIGSTOP) while a keyboard is connected holds up
    neither the keys nor the exit: closing ends by the exit deadline, saying why in one line."""
    s.alsa_config(PULSE_NO_SEQUENCER)
    jack = s.start_jack()
    keyboard = s.start_midi_keyboard(s.midi_send_path)
    s.start_app()
    wait_until(lambda: "Sonbrel:input" in s.jack_connections().get(keyboard, []), 10,
               "Sonbrel to connect itself to the keyboard")
    jack.send_signal(signal.SIGSTOP)
    try:
        # Long enough for anything the program asks the server to be held up too.
        time.sleep(2 * 1.5)
        s.click(key_rect(10))
        tones = s.wait_tones(1, 15)
        check_tone(tones[0], 440, 100, "key 10 with the JACK server stopped")
        s.request_close()
        wait_until(lambda: s.find_window("Confirm"), 10, 'the "Confirm" box')
        began = time.monotonic()
        s.key("Return")
        wait_until(lambda: s.app.poll() is not None, 15, "the program to end")
        took = time.monotonic() - began
    finally:
        jack.send_signal(signal.SIGCONT)
    log(f"exit with the JACK server stopped took {took * 1000:.0f} ms, status {s.app.returncode}")
    check(s.app.returncode == 0, f"exit status {s.app.returncode} with the JACK server stopped")
    # The exit deadline is 2 s; the rest is the window closing and the process's end.
    check(took <= 2.0 + 1.0, f"the exit took {took:.2f} s with the JACK server stopped")
    lines = [l for l in s.app_stderr().splitlines() if "MIDI" in l]
    check(len(lines) == 1 and "not answering" in lines[0], f"expected one line about MIDI at exit, got {lines}")
    log(f"standard error says {lines[0]!r}")


def scenario_midi_none(s):
    """Without a sequencer or a JACK server: one line, and the program runs on; --no-midi
    leaves MIDI out without a word, also where a JACK server is there."""
    s.alsa_config(PULSE_NO_SEQUENCER)
    s.start_app()
    time.sleep(1.0)
    s.click(key_rect(10))
    tones = s.wait_tones(1, 15)
    check_tone(tones[0], 440, 100, "key 10 without MIDI")
    lines = [l for l in s.app_stderr().splitlines() if "MIDI" in l]
    check(len(lines) == 1 and MIDI_LINE.match(lines[0]), f"expected one line about MIDI, standard error says {lines}")
    log(f"no sequencer, no JACK: {lines[0]!r}; key 10 played")
    s.app.terminate()
    s.app.wait(timeout=10)
    s.start_jack()
    s.start_app("sonbrel-no-midi", ["--no-midi"])
    time.sleep(2.0)
    ports = s.jack_connections()
    check(not any(p.startswith("Sonbrel") for p in ports), f"--no-midi: the program has JACK ports {list(ports)}")
    check("MIDI" not in s.app_stderr(), f"--no-midi: standard error says {s.app_stderr()!r}")
    log("--no-midi: no port on the JACK server, nothing said")


# -- Note names on the keys, from the background's menu, kept in the user's settings.

NAME_BAND = 18  # the lowest rows of a key's face, where its name goes


def name_band_marks(shot):
    """Keys with grey text in the band above their bottom edge."""
    found = []
    for key in range(1, 37):
        left, top, w, h = key_rect(key)
        # The part of a white key's band that no black key covers.
        xs = range(left + 3, left + w - 3)
        ys = range(top + h - NAME_BAND, top + h - 3)
        grey = sum(1 for x in xs for y in ys if 60 <= min(shot.px(x, y)) and max(shot.px(x, y)) <= 200)
        if grey >= 5:
            found.append(key)
    return found


def scenario_note_names(s):
    settings = os.path.join(s.env["XDG_CONFIG_HOME"], "sonbrel", "sonbrel.conf")
    s.start_app()
    check(name_band_marks(s.shot("names-first-start")) == [], "note names shown at the first start")
    context_menu(s, 1)  # Record to WAV..., then Show note names
    marked = wait_until(lambda: name_band_marks(s.shot()) or None, 10, "the note names")
    s.shot("names-on")
    check(marked == list(range(1, 37)), f"note names on keys {marked}, expected all 36")
    check(os.path.exists(settings), f"the choice was not written to {settings}")
    s.app.terminate()
    s.app.wait(timeout=10)
    s.start_app("sonbrel-restart")
    check(name_band_marks(s.shot("names-after-restart")) == list(range(1, 37)), "note names gone after a restart")
    context_menu(s, 1)
    wait_until(lambda: name_band_marks(s.shot()) == [], 10, "the note names to go")
    s.app.terminate()
    s.app.wait(timeout=10)
    # A damaged settings file starts with the names off, and no complaint.
    with open(settings, "wb") as f:
        f.write(b"\xff\xfe[General\x00ShowNoteNames=\x01tru\n\n=[")
    s.start_app("sonbrel-damaged")
    check(name_band_marks(s.shot("names-damaged-settings")) == [], "note names shown from a damaged settings file")
    check(not s.app_stderr().strip() or all(MIDI_LINE.match(l) for l in s.app_stderr().splitlines()),
          f"standard error says {s.app_stderr()!r}")
    log("note names: off at first, on from the menu on all 36 keys, kept across a restart; "
        "a damaged settings file starts with them off")


def server_trouble(s, trouble):
    """The sound server stops answering (SIGSTOP) or goes away (SIGKILL) before a 1000 ms
    key: the window stays usable, one line on standard error says so, and once the server
    is back a key sounds again."""
    s.start_app()
    s.click(key_rect(10))
    check_tone(s.wait_tones(1, 15)[0], 440, 100, "key 10 before the trouble")
    s.type_into(DELAY_FIELD, "1000")
    s.server_signal(trouble)
    began = time.monotonic()
    s.click(key_rect(10))
    s.request_close()
    wait_until(lambda: s.find_window("Confirm"), 15, 'the "Confirm" box')
    took = time.monotonic() - began
    log(f"{signal.Signals(trouble).name}: the close request was answered {took * 1000:.0f} ms after the 1000 ms key")
    check(1.0 <= took <= 1.0 + 1.5, f"the close request was answered {took:.2f} s after the 1000 ms key")
    s.key("Escape")
    wait_until(lambda: not s.find_window("Confirm"), 10, "the box to close")
    lines = [l for l in s.app_stderr().splitlines() if re.search(r"sound|audio|alsa|pcm|device", l, re.I)]
    check(len(lines) == 1, f"expected one line about the sound device on standard error, got {lines}")
    log(f"standard error says {lines[0]!r}")

    if trouble == signal.SIGSTOP:
        s.server_signal(signal.SIGCONT)
        heard = len(s.tones())
    else:
        s.restart_sound()
        heard = 0
    s.click(key_rect(12))
    tones = s.wait_tones(1, 15, quiet=1.0, since=heard)
    check(len(tones) == 1, f"after the server came back, expected key 12 alone, heard {tones}")
    check_tone(tones[0], NOTE_HZ[12], 1000, "key 12 after the server came back")
    log(f"server back: key 12 {tones[0]}")
    later = [l for l in s.app_stderr().splitlines() if re.search(r"sound|audio|alsa|pcm|device", l, re.I)]
    check(later == lines, f"more lines about the sound device once it works again: {later[1:]}")
    s.save_tones(s.tones())


# -- A long tone holds the window's input until it ends, but not its answers to the desktop.

LONG_MS = 8000


def start_long_tone(s):
    """Delay 8000, then a click on key 10; returns when the click was about to be sent."""
    s.start_app()
    idle = s.ping(2000)
    check(idle is not None, "no answer to a ping with no tone playing")
    s.type_into(DELAY_FIELD, str(LONG_MS))
    before = time.monotonic()
    s.click(key_rect(10))
    return before


def scenario_ping_during_tone(s):
    clicked = start_long_tone(s)
    time.sleep(0.5)
    answers = [s.ping(2000)]
    # A click during the tone, and a part of the window covered and uncovered.
    s.click(key_rect(1))
    x, y, w, h = s.geometry(s.win)
    s.cover((x, y, 320, h), 300)
    time.sleep(0.3)
    shot = s.shot("uncovered-during-tone")
    answers += [s.ping(2000) for _ in range(3)]
    during = time.monotonic() - clicked
    log(f"pings during the tone answered after {answers} ms")
    check(all(a is not None and a <= 200 for a in answers), f"pings during the tone answered after {answers} ms")
    check(during < LONG_MS / 1000, f"the checks took until {during:.1f} s, past the tone")
    magenta = [(px, py) for px in range(0, 320, 4) for py in range(0, h, 4) if shot.px(px, py) == (255, 0, 255)]
    check(not magenta, f"the uncovered part not repainted during the tone: magenta at {magenta[:5]}...")
    for px in [(2, 2), (2, 150), (7, 150)]:
        check(shot.is_navy(*px), f"uncovered during the tone: expected navy at {px}, found {shot.px(*px)}")
    check(shot.is_white(28, 200) and shot.is_dark(40, 110), "uncovered during the tone: keys 1 and 2 not redrawn")

    tones = s.wait_tones(2, 2 * LONG_MS / 1000 + 20, quiet=0.5)
    s.save_tones(tones)
    check(len(tones) == 2, f"expected key 10, then key 1; heard {tones}")
    check_tone(tones[0], NOTE_HZ[10], LONG_MS, "key 10, clicked before the pings")
    check_tone(tones[1], NOTE_HZ[1], LONG_MS, "key 1, clicked during key 10's tone")
    # Where two tones meet, their edges are found to within a few samples.
    check(tones[1].start >= tones[0].end - 0.002, f"key 1 sounded during key 10's tone: {tones}")
    log(f"uncovered part repainted during the tone; key 10 {tones[0]}, then key 1 {tones[1]}")


def scenario_close_during_tone(s):
    clicked = start_long_tone(s)
    time.sleep(0.5)
    s.request_close()
    marks = []

    def confirm():
        marks.extend(s.hung_marks())
        return s.find_window("Confirm")
    box = wait_until(confirm, LONG_MS / 1000 + 20, 'the "Confirm" box', interval=0.25)
    took = time.monotonic() - clicked
    log(f"close request 0.5 s into the tone: the Confirm box came {took:.2f} s after the click")
    check(not marks, f"the window manager took the window for hung: {marks}")
    check(took >= LONG_MS / 1000, f"the Confirm box came {took:.2f} s after the click, before the tone ended")
    tone = s.wait_tones(1, 15)[0]
    s.save_tones(s.tones())
    check_tone(tone, NOTE_HZ[10], LONG_MS, "key 10 with a close request during it")
    s.run("xdotool", "windowactivate", "--sync", box, check_rc=False)
    s.key("Escape")
    wait_until(lambda: not s.find_window("Confirm"), 10, "the box to close")
    check(s.app_alive() and not s.hung_marks(), "the window did not stay after Escape")
    log(f"tone whole: {tone}; no mark of a hung window; Escape kept the window")


# -- Wayland desktops.

def navy_box(shot):
    """(width, height) of the smallest rectangle holding the rows whose navy spans at least
    most of the window's width (so not the small icon in a title bar), or None."""
    width, height, rgb = shot
    navy = bytes(NAVY)
    xs, ys = [], []
    for y in range(height):
        row = rgb[y * width * 3:(y + 1) * width * 3]
        first = row.find(navy)
        while first >= 0 and first % 3:
            first = row.find(navy, first + 1)
        if first < 0:
            continue
        last = row.rfind(navy)
        while last % 3:
            last = row.rfind(navy, 0, last + 2)
        if last - first < 3 * (CLIENT_SIZE[0] - 16):
            continue
        xs += [first // 3, last // 3]
        ys.append(y)
    return (max(xs) - min(xs) + 1, max(ys) - min(ys) + 1) if ys else None


def scenario_wayland(s):
    """With X11 (XWayland, as a Wayland desktop runs it) beside Wayland, the window goes to X11;
    with Wayland alone it runs there, saying once what it cannot do."""
    s.start_wayland()
    del s.env["QT_QPA_PLATFORM"]
    s.start_app("sonbrel-x11-and-wayland")
    state = s.run("xprop", "-id", s.win, "_NET_WM_STATE")
    check("_NET_WM_STATE_ABOVE" in state, f"on X11 beside Wayland, not kept above other windows: {state.strip()}")
    err = s.app_stderr()
    check("Wayland" not in err, f"on X11 beside Wayland, standard error says {err!r}")
    check(navy_box(s.wayland_shot("beside-x11")) is None, "the window showed on Wayland although X11 was there")
    s.app.terminate()
    s.app.wait(timeout=10)
    log("X11 and Wayland: the window opened on X11, kept above others, nothing said")

    display = s.env.pop("DISPLAY")
    s.app_err = os.path.join(s.out, "sonbrel-wayland.log")
    # Without MIDI, whose own line (no sequencer here) is another scenario's business.
    s.app = s.spawn("sonbrel-wayland", [s.app_path, "--no-midi"])
    box = wait_until(lambda: navy_box(s.wayland_shot("alone")), 20, "the window on Wayland", interval=0.5)
    check(box == CLIENT_SIZE, f"on Wayland the window's navy spans {box}, expected {CLIENT_SIZE}")
    time.sleep(1.0)
    check(s.app_alive(), "the program ended on Wayland")
    lines = s.app_stderr().splitlines()
    check(lines == ["sonbrel: running natively on Wayland (no X11 display): the window is neither centred nor "
                    "kept above other windows"], f"on Wayland standard error says {lines}")
    check(not s.tones(), f"sound on Wayland without a key pressed: {s.tones()}")
    s.env["DISPLAY"] = display
    log(f"Wayland alone: the window shows {box[0]}x{box[1]}; standard error says {lines[0]!r}")


SCENARIOS = {
    "start": (scenario_start, "pulse"),
    "keys": (scenario_keys, "pulse"),
    "delay_play": (scenario_delay_play, "pulse"),
    "flow_play": (scenario_flow_play, "pulse"),
    "auto_play": (scenario_auto_play, "pulse"),
    "tempo": (scenario_tempo, "pulse"),
    "typing": (scenario_typing, "pulse"),
    "closing": (scenario_closing, "pulse"),
    "no_sound": (scenario_no_sound, None),
    "computer_keys": (scenario_computer_keys, "pulse"),
    "server_stop": (lambda s: server_trouble(s, signal.SIGSTOP), "pulse"),
    "server_kill": (lambda s: server_trouble(s, signal.SIGKILL), "pulse"),
    "record_flow_play": (scenario_record_flow_play, None),
    "record_kill": (scenario_record_kill, None),
    "record_errors": (scenario_record_errors, None),
    "record_menu": (scenario_record_menu, None),
    "ping_during_tone": (scenario_ping_during_tone, "pulse"),
    "close_during_tone": (scenario_close_during_tone, "pulse"),
    "wayland": (scenario_wayland, "pulse"),
    "midi": (scenario_midi, "pulse"),
    "midi_none": (scenario_midi_none, "pulse"),
    "midi_server_stop": (scenario_midi_server_stop, "pulse"),
    "note_names": (scenario_note_names, None),
}
# MIDI output (midi_out.py), given this file's window helpers.
SCENARIOS.update(midi_out.scenarios(sys.modules[__name__]))
# The same, each on PipeWire instead of PulseAudio.
PIPEWIRE_SCENARIOS = ("flow_play", "tempo", "server_stop", "server_kill")
SCENARIOS.update({"pw_" + name: (SCENARIOS[name][0], "pipewire") for name in PIPEWIRE_SCENARIOS})


class Skipped(Exception):
    """A step this machine cannot run; the scenario is reported as skipped, not passed."""


# CTest reports a scenario that exits with this as skipped.
SKIP_STATUS = 77


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the built sonbrel")
    parser.add_argument("--out", required=True, help="folder for screenshots, recordings and logs")
    parser.add_argument("--pipewire-alsa", help="folder where scripts/pipewire-alsa.sh put PipeWire's ALSA plugin")
    parser.add_argument("--x-probe", help="the built x_probe")
    parser.add_argument("--midi-send", help="the built midi_send")
    parser.add_argument("scenarios", nargs="*", help=f"some of {', '.join(SCENARIOS)}; all when none given")
    args = parser.parse_args()
    unknown = set(args.scenarios) - set(SCENARIOS)
    if unknown:
        parser.error(f"unknown scenarios: {', '.join(sorted(unknown))}")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    missing = [t for t in ("Xvfb", "openbox", "xdotool", "wmctrl", "xprop", "xwininfo", "xclip", "import",
                           "pulseaudio", "pactl", "pacat", "parecord", "pipewire", "wireplumber",
                           "pw-link", "dbus-daemon", "weston", "weston-screenshooter", "convert",
                           "jackd", "jack_lsp") if not shutil.which(t)]
    if missing:
        sys.exit(f"missing tools: {' '.join(missing)} (./test.sh installs them)")
    failed, skipped = [], []
    for name in args.scenarios or list(SCENARIOS):
        run, sound = SCENARIOS[name]
        out = os.path.join(args.out, name)
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        global server
        server = sound or "pulse"
        s = Setting(os.path.abspath(args.app), out, sound, args.pipewire_alsa)
        s.x_probe = args.x_probe and os.path.abspath(args.x_probe)
        s.midi_send_path = args.midi_send and os.path.abspath(args.midi_send)
        began = time.monotonic()
        try:
            s.start_display()
            if sound:
                s.start_sound()
            run(s)
            log(f"PASS {name} ({time.monotonic() - began:.1f} s)")
        except Skipped as e:
            log(f"SKIP {name}: {e}")
            skipped.append(name)
        except Exception as e:  # a failed check, a tool that timed out or failed
            try:
                s.shot("failure")
            except Exception:
                pass
            log(f"FAIL {name}: {e}\n  screenshots, recording and logs: {out}")
            for line in s.server_complaints()[:5]:
                log(f"  the sound server said: {line}")
            failed.append(name)
        finally:
            s.stop()
    sys.exit(1 if failed else SKIP_STATUS if skipped else 0)


if __name__ == "__main__":
    main()
