"""Key press to sound, end to end: from the moment a piano key is clicked (or a MIDI note-on
is sent) to the tone's onset in the sound server's recording, beside the bare player
(bare_player.cpp), the least any program can do on the same server, measured the same way in
the same run. Both are put on the monotonic clock through the same recording (record_clock.py),
so the recorder's own delay is in both and cancels in the difference."""
import os
import random
import select
import statistics
import subprocess
import time

from cases_midi import PULSE_NO_SEQUENCER, note_on
from desktop import Failure, Skipped, check, log, wait_until
from program import NOTE_HZ, check_tone, key_rect
from record_clock import RecordClock

KEY = 10
FLOOR_HZ, FLOOR_MS = 880, 100
PRESSES = 8
FIRST_NOTES = 5
# Beyond the floor, in ms: the median of notes that follow each other, each first note after
# QUIET_S of silence, the median under a busy loop per core, the median of MIDI note-ons.
FOLLOW_MS, FIRST_MS, LOAD_MS, MIDI_MS = 10, 25, 15, 15
QUIET_S = 1.8
# A press comes this soon after the previous tone was heard to end, at a random moment within
# a few server cycles of that, so that no press keeps step with the server.
SOON_S = (0.03, 0.08)


def wait_tone(s, heard, hz, ms, what, whole=True, broken=None):
    """Waits until the tone after the first `heard` is over and checks it is one whole tone
    (with `whole` false, only that it begins with its pitch). Given a list `broken`, a tone
    that is not whole is told there instead of failing."""
    def done():
        tones = s.tones()[heard:]
        return tones if tones and s.recording.seconds() - tones[-1].end >= SOON_S[0] else None
    tones = wait_until(done, 10, what, interval=0.01)
    if broken is not None:
        try:
            check_tone(tones[0], hz, ms if whole else None, what)
            whole_tone = len(tones) == 1
        except Failure:
            whole_tone = False
        if not whole_tone:
            broken.append(f"{what}: {tones}")
    elif whole:
        check(len(tones) == 1, f"{what}: expected one tone of {hz} Hz, heard {tones} (a note broken in pieces?)")
        check_tone(tones[0], hz, ms, what)
    else:
        check_tone(tones[0], hz, None, what)
        if len(tones) > 1:
            log(f"{what}: heard in pieces {tones}")
    return tones[0]


class BarePlayer:
    def __init__(self, s):
        with open(os.path.join(s.out, "bare-player.log"), "ab") as log_file:
            self.p = subprocess.Popen([s.bare_player_path, str(FLOOR_HZ), str(FLOOR_MS)], env=s.env,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log_file)
        s.procs.append(("bare-player", self.p))
        self.setup = self.line("the bare player's stream to run").split()[1:]

    def line(self, what):
        ready, _, _ = select.select([self.p.stdout], [], [], 10)
        check(ready, f"timed out waiting for {what}")
        text = self.p.stdout.readline().decode().strip()
        check(text, f"the bare player ended: see bare-player.log ({what})")
        return text

    def trigger(self):
        self.p.stdin.write(b"\n")
        self.p.stdin.flush()
        return float(self.line("the bare player's trigger"))

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=5)


def onsets(s, clock, act, hz, ms, what, count, before=lambda: time.sleep(random.uniform(*SOON_S)), whole=True,
           broken=None):
    """Acts `count` times, each after `before`; the latency in ms of each act to its tone's onset."""
    stamped = []
    for n in range(count):
        before()
        heard = len(s.tones())
        at = act()
        stamped.append((at, wait_tone(s, heard, hz, ms, f"{what} {n + 1}", whole, broken).start))
    # Only now: placing a sample on the clock waits for the clock's look around it.
    return [(clock.monotonic(start) - at) * 1000 for at, start in stamped]


def floor(s, clock, count=PRESSES, broken=None):
    """The bare player's latencies; it ends afterwards, so that on PipeWire its short periods
    no longer set the cycle the program is then measured in. Its tones heard broken are
    logged, and added to `broken` when given."""
    player = BarePlayer(s)
    time.sleep(0.5)
    # Its short periods run dry now and then on a busy machine (a piece too short to show its
    # pitch first, then the rest): only where its tones begin counts.
    broken = [] if broken is None else broken
    found = onsets(s, clock, player.trigger, FLOOR_HZ, FLOOR_MS, "bare player's tone", count, whole=False,
                   broken=broken)
    player.close()
    log(f"bare player (period, buffer frames {player.setup}): {figures(found)}")
    if broken:
        log(f"the bare player's tones heard in pieces: {broken}")
    return found


def figures(values, statistic=statistics.median):
    return f"{statistic.__name__} {statistic(values):.1f} ms of [{', '.join(f'{v:.1f}' for v in values)}]"


def judge(what, found, bound, faults, statistic=statistics.median):
    log(f"{what}: {figures(found, statistic)}; bound {bound:.1f} ms")
    if statistic(found) > bound:
        faults.append(f"{what}: {figures(found, statistic)}, over the bound of {bound:.1f} ms")


def press_key(s):
    return s.press(key_rect(KEY))


def on_whole_recordings(s, measure, tries=3):
    """Runs `measure` (which returns the faults it found) until a run whose recording the
    server kept whole. A busy machine can make PipeWire miss graph cycles of its own
    recorder ("client too slow"): that recording lost time and no latency can be read from
    it, so a failed run it names is measured again, and one that is never whole is not
    judged. A run with faults and a whole recording fails."""
    lost = []
    for _ in range(tries):
        said = len(s.server_complaints())
        try:
            faults = measure()
        except Failure as fault:
            # A note heard in pieces, say.
            faults = [str(fault)]
        missed = [line for line in s.server_complaints()[said:] if "e2e-recorder" in line]
        if not faults or not missed:
            if faults:
                raise Failure("; ".join(faults))
            return
        lost.append(missed[0])
        log(f"{'; '.join(faults)}; the server's recorder missed cycles ({missed[0]}): measured again")
    raise Skipped(f"not judged: in {tries} runs the server's recorder missed cycles: {lost}")


def scenario_latency(s):
    """Notes that follow each other, and the first note after a quiet spell."""
    clock = RecordClock(s)
    s.start_app()

    def after_quiet():
        s.wait_quiet(QUIET_S, 10)
        time.sleep(random.uniform(*SOON_S))

    def measure():
        base = statistics.median(floor(s, clock))
        first = onsets(s, clock, lambda: press_key(s), NOTE_HZ[KEY], 100, "first key after quiet", FIRST_NOTES,
                       before=after_quiet)
        follow = onsets(s, clock, lambda: press_key(s), NOTE_HZ[KEY], 100, "key following a key", PRESSES)
        faults = []
        judge(f"key following a key (floor {base:.1f} ms)", follow, base + FOLLOW_MS, faults)
        # Their median: one click of five that the X server or a busy machine took 30 ms to
        # hand over (seen beside the sanitizer round) is the desktop's, not the sound's.
        what = f"first key after {QUIET_S} s of quiet (floor {base:.1f} ms)"
        if s.sound == "pipewire":
            # A stream that starts waits for PipeWire's graph to finish the long cycle it runs
            # while no client asks for a short one (1024 frames, 21 ms) and to take the new
            # one up: a bare player starting a stream for each tone measured 7-38 ms here, its
            # median 17-21. Told, not judged, until that start is ours to shorten.
            log(f"{what}: {figures(first)}, {figures(first, max)}; not judged on PipeWire")
        else:
            judge(what, first, base + FIRST_MS, faults)
        s.save_tones(s.tones())
        return faults
    on_whole_recordings(s, measure)


def scenario_latency_load(s):
    """Notes that follow each other under a busy loop per core, beside the bare player under
    the same load: every note whole, and the median near the floor."""
    clock = RecordClock(s)
    s.start_app()

    def measure():
        s.start_load()
        try:
            base = statistics.median(floor(s, clock))
            follow = onsets(s, clock, lambda: press_key(s), NOTE_HZ[KEY], 100, "key under load", PRESSES)
        finally:
            s.stop_load()
        faults = []
        judge(f"key following a key under a busy loop per core (floor under the same load {base:.1f} ms)", follow,
              base + LOAD_MS, faults)
        s.save_tones(s.tones())
        return faults
    on_whole_recordings(s, measure)


def scenario_latency_midi(s):
    """MIDI note-ons through a JACK server of short periods, beside the bare player."""
    s.alsa_config(PULSE_NO_SEQUENCER)
    period = 256
    s.start_jack(period)
    keyboard = s.start_midi_keyboard(s.midi_send_path)
    clock = RecordClock(s)
    s.start_app()
    wait_until(lambda: "Sonbrel:input" in s.jack_connections().get(keyboard, []), 10,
               "Sonbrel to connect itself to the keyboard")
    base = statistics.median(floor(s, clock))
    sent_log = os.path.join(s.out, f"midi-send-{len(s.midi_keyboards)}.log")

    def sent():
        with open(sent_log) as f:
            return [float(line.rsplit(" at ", 1)[1]) for line in f if line.startswith("sent ")]

    def send():
        before = len(sent())
        s.send_midi(note_on(69))
        return wait_until(lambda: sent()[before:], 5, "the keyboard to send the note")[0]
    found = onsets(s, clock, send, NOTE_HZ[KEY], 100, f"MIDI note-on, JACK period {period}", PRESSES)
    faults = []
    judge(f"MIDI note-on through JACK, period {period} frames (floor {base:.1f} ms)", found, base + MIDI_MS, faults)
    s.save_tones(s.tones())
    if faults:
        raise Failure("; ".join(faults))
