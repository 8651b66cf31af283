"""What Sonbrel sends out as MIDI, heard by a receiver on a JACK server (its dummy driver, a
short period) that stamps every event, and Sonbrel's own sound routed to it, with the
server's frame count: the notes, their rhythm, and their place beside the tones."""
import array
import os
import subprocess
import time

from desktop import Failure, Skipped, _die_with_parent, check, log, wait_until
from tones import run_hz, sound_runs

RATE = 48000
PERIOD = 256  # frames: 5.3 ms
# Sonbrel's sound goes to the receiver; no ALSA sequencer even where the machine has one, so
# MIDI is on JACK too.
# JACK's plugin takes only floats: "plug" converts, exactly.
TO_RECEIVER = ["pcm.receiver { type jack playback_ports { 0 e2e-receiver:audio_in } }",
               "pcm.!default { type plug slave.pcm receiver }",
               "seq.!default { type absent }"]


class Receiver:
    def __init__(self, s, path):
        self.log_path = os.path.join(s.out, "midi-receive.log")
        self.audio_path = os.path.join(s.out, "receiver.f32")
        log_file = open(self.log_path, "wb")
        self.p = subprocess.Popen([path, self.audio_path], env=s.env, stdin=subprocess.PIPE, stdout=log_file,
                                  stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)
        s.procs.append(("midi-receive", self.p))
        wait_until(lambda: "ready" in self.lines(), 10, "the MIDI receiver")

    def lines(self):
        with open(self.log_path, errors="replace") as f:
            return f.read().splitlines()

    def events(self):
        """(frame, bytes) of every MIDI event received."""
        out = []
        for line in self.lines():
            if line.startswith("midi "):
                words = line.split()
                out.append((int(words[1]), tuple(int(b, 16) for b in words[2:])))
        return out

    def audio(self):
        """The frame of the first sample, and the samples."""
        start = next(int(l.split()[1]) for l in self.lines() if l.startswith("audio "))
        samples = array.array("f")
        with open(self.audio_path, "rb") as f:
            data = f.read()
        samples.frombytes(data[: len(data) // 4 * 4])
        return start, samples

    def gaps(self):
        """The cycles the server skipped, whose events it may have lost."""
        return [l for l in self.lines() if l.startswith("gap ")]

    def lost_time(self):
        """Where the server's frames fell behind the system clock: the cycles it skipped, and
        those it began late (all of its frames after such a one stand later)."""
        return [l for l in self.lines() if l.startswith(("gap ", "late "))]


def start(s):
    s.alsa_config(TO_RECEIVER)
    s.spawn("jackd", ["jackd", "-d", "dummy", "-r", str(RATE), "-p", str(PERIOD)])
    wait_until(lambda: s.run("jack_lsp", check_rc=False).find("system:") >= 0, 15, "the JACK server")
    receiver = Receiver(s, os.path.join(os.path.dirname(s.midi_send_path), "midi_receive"))
    s.start_app()
    ports = wait_until(lambda: [p for p in s.jack_connections() if p.startswith("Sonbrel:")] or None, 10,
                       "Sonbrel's ports")
    check(sorted(ports) == ["Sonbrel:input", "Sonbrel:output"], f"Sonbrel's JACK ports: {ports}")
    # Sonbrel connects its output to nothing by itself.
    check(not s.jack_connections()["Sonbrel:output"], "Sonbrel connected its output by itself")
    s.run("jack_connect", "Sonbrel:output", "e2e-receiver:midi_in")
    return receiver


def wait_notes(receiver, count, since, timeout, quiet=None):
    """The events from index `since` on, once `count` note-offs came (or, with `quiet`, none
    for that many seconds after some came), and none came for another half second."""
    last = [0, time.monotonic()]

    def done():
        events = receiver.events()[since:]
        if len(events) != last[0]:
            last[:] = [len(events), time.monotonic()]
        if sum(1 for _, b in events if b[0] == 0x80) >= count or (quiet and events and time.monotonic() - last[1] >= quiet):
            return events
        return None
    wait_until(done, timeout, f"{count} note-offs", interval=0.25)
    seen = [len(receiver.events())]

    def still():
        time.sleep(0.5)
        now = len(receiver.events())
        done, seen[0] = now == seen[0], now
        return done
    wait_until(still, 10, "the events to stop")
    return receiver.events()[since:]


def check_pairs(events, what):
    """Each note-on, channel 1 velocity 100, followed by its own note-off; the note-ons."""
    ons = []
    for i in range(0, len(events), 2):
        pair = events[i:i + 2]
        check(len(pair) == 2 and pair[0][1][0] == 0x90 and pair[0][1][2] == 100 and pair[1][1][:2] == (0x80, pair[0][1][1]),
              f"{what}: events {i}, {i + 1} are {pair}, expected a note-on and its note-off")
        ons.append((pair[0][0], pair[0][1][1]))
    return ons


def tone_starts(receiver):
    """(frame, Hz) of each tone the server played."""
    start, samples = receiver.audio()
    return [(start + first - 1, run_hz(samples, (first, last))) for first, last in sound_runs(samples)]


def flow_play(s, ui, receiver):
    """One Flow Play: its events, and the cycles the server skipped, and where it lost time,
    meanwhile."""
    since, gaps, lost = len(receiver.events()), len(receiver.gaps()), len(receiver.lost_time())
    s.click(ui.FLOW_PLAY)
    # A run lasts 8.6 s; 2 s without an event is its end.
    events = wait_notes(receiver, 72, since, 40, quiet=2.0)
    return events, receiver.gaps()[gaps:], receiver.lost_time()[lost:]


def judge_flow_play(ui, receiver, events):
    """What is wrong with a Flow Play's events, beside the sound: the notes or sound lost, and
    the faults of timing."""
    try:
        ons = check_pairs(events, "Flow Play")
    except Exception as e:
        return [str(e)], []
    lost, faults = [], []
    notes = [n for _, n in ons]
    if notes != list(range(60, 96)) + list(range(95, 59, -1)):
        lost.append(f"Flow Play sent notes {notes}")
    steps = [b[0] - a[0] for a, b in zip(ons, ons[1:])]
    if steps:
        log(f"Flow Play: {len(ons)} note-ons with their note-offs; onset to onset {min(steps) / RATE * 1000:.2f}.."
            f"{max(steps) / RATE * 1000:.2f} ms")
        at = max(range(len(steps)), key=lambda i: abs(steps[i] - 0.120 * RATE))
        worst = abs(steps[at] - 0.120 * RATE)
        if worst > RATE // 1000 + PERIOD:
            faults.append(f"onset to onset off 120 ms by up to {worst / RATE * 1000:.2f} ms "
                          f"(note-ons {at + 1} and {at + 2} of {len(ons)})")
    # Beside the sound: each note-on where the server played its tone's first sample.
    tones = tone_starts(receiver)
    offsets = []
    for frame, note in ons:
        hz = ui.NOTE_HZ[note - 59]
        near = [t for t, h in tones if abs(h - hz) < hz * 0.03]
        if not near:
            lost.append(f"no tone of note {note} ({hz} Hz) in the server's sound")
            continue
        offsets.append(min((frame - t for t in near), key=abs))
    if offsets:
        log(f"note-on minus its tone's first sample: {min(offsets) / RATE * 1000:+.2f}.."
            f"{max(offsets) / RATE * 1000:+.2f} ms (period {PERIOD / RATE * 1000:.2f} ms)")
        if max(abs(o) for o in offsets) > PERIOD + 2 * RATE // 1000:
            far = [i + 1 for i, o in enumerate(offsets) if abs(o) > PERIOD + 2 * RATE // 1000]
            faults.append(f"note-ons {min(offsets)}..{max(offsets)} frames from their tones "
                          f"(too far: note-ons {far[:8]} of {len(offsets)})")
    return lost, faults


def scenario_midi_out(s, ui):
    """Flow Play out on JACK: 72 notes, each with its note-off, 120 ms apart to a millisecond
    plus a period, each where its tone starts in the server's own sound; Stop, and closing
    the window during a run, leave no note without its note-off."""
    receiver = start(s)
    # A server that skipped cycles, or began one late (a busy machine, no real-time
    # priority), puts events and sound where it resumes, and may lose the events and sound
    # of the cycles it skipped: a run that fails where it did so is played again, up to
    # three times.
    for attempt in range(3):
        events, gaps, lost_time = flow_play(s, ui, receiver)
        lost, mistimed = judge_flow_play(ui, receiver, events)
        faults = lost + mistimed
        if not faults:
            break
        # Notes and sound are lost only in cycles skipped; timing goes with any time lost.
        check(gaps if lost else lost_time, "; ".join(faults))
        log(f"run {attempt + 1}: {faults[0]}, with the server losing time ({lost_time[:3]}): played again")
    # A fault in a run where the server kept time has failed above; three runs it broke judge
    # nothing of the timing, which is then reported as not judged, never as passed.
    unjudged = faults and f"Flow Play's timing not judged: the JACK server lost time in each of three runs ({faults[0]})"
    if unjudged:
        log(unjudged)

    # Stopped in the middle, the note sounding then still ends. A server that skipped cycles
    # may have lost an event: such a run is played again, up to three times.
    for attempt in range(3):
        since, gaps = len(receiver.events()), len(receiver.gaps())
        s.click(ui.FLOW_PLAY)
        wait_until(lambda: len(receiver.events()) - since >= 20, 20, "ten notes of the next run")
        s.click(ui.STOP)
        events = wait_notes(receiver, 72, since, 20, quiet=2.0)
        try:
            ons = check_pairs(events, "Flow Play stopped")
            break
        except Failure as e:
            skipped = receiver.gaps()[gaps:]
            check(skipped and attempt < 2, f"{e}{' (the server skipped cycles in each run)' if skipped else ''}")
            log(f"stopped run {attempt + 1}: {e}, with the server skipping cycles ({skipped[:3]}): played again")
    check(10 <= len(ons) < 72, f"the stopped run sent {len(ons)} notes")
    log(f"stopped run: {len(ons)} note-ons, each with its note-off")

    # Closed during a run: the program ends, and every note-on sent has its note-off.
    since, gaps = len(receiver.events()), len(receiver.gaps())
    s.click(ui.FLOW_PLAY)
    wait_until(lambda: len(receiver.events()) - since >= 10, 20, "five notes of the last run")
    s.request_close()
    wait_until(lambda: s.find_window("Confirm"), 10, 'the "Confirm" box')
    s.key("Return")
    wait_until(lambda: s.app.poll() is not None, 10, "the program to end")
    check(s.app.returncode == 0, f"exit status {s.app.returncode}")
    events = wait_notes(receiver, 72, since, 10, quiet=1.0)
    # A note still sounding as the program ends is ended at once, its own note-off (then due
    # later) following at once, and "all notes off" after them.
    check(all(b[0] in (0x80, 0x90) or b == (0xB0, 123, 0) for _, b in events), f"at exit Sonbrel sent {events[-4:]}")
    ons = [(i, b[1]) for i, (_, b) in enumerate(events) if b[0] == 0x90]
    hanging = [n for i, n in ons if not any(b[:2] == (0x80, n) for _, b in events[i + 1:])]
    skipped = receiver.gaps()[gaps:]
    if hanging and skipped:
        raise Skipped(f"closed during a run: notes {hanging} have no note-off, not judged: the server skipped cycles "
                      f"({skipped[:3]}) and may have lost them")
    check(ons and not hanging, f"closed during a run: notes {hanging} of {[n for _, n in ons]} have no note-off")
    ended = "then all notes off" if events[-1][1] == (0xB0, 123, 0) else "nothing sounding at exit"
    log(f"closed during a run: {len(ons)} note-ons, each with its note-off; {ended}")
    if unjudged:
        raise Skipped(unjudged)


def scenario_midi_out_silent(s, ui):
    """"Sound the keys here" off: no sound, the notes still go out, and a key still lasts its
    length; the choice is kept."""
    receiver = start(s)
    ui.context_menu(s, 2)  # Record to WAV..., Show note names, Sound the keys here
    s.type_into(ui.DELAY_FIELD, "1000")
    # The note's length is read in the server's frames: a server that lost time meanwhile
    # counted fewer than went by, and the keys are played again, up to three times.
    for attempt in range(3):
        since, lost = len(receiver.events()), len(receiver.lost_time())
        s.click(ui.key_rect(10))
        s.click(ui.key_rect(1))
        events = wait_notes(receiver, 2, since, 20)
        lost = receiver.lost_time()[lost:]
        ons = check_pairs(events, "two keys")
        check([n for _, n in ons] == [69, 60], f"two keys sent notes {ons}")
        # The second key waited for the first one's length.
        check(ons[1][0] >= events[1][0], "key 1 was played before key 10's tone ended")
        lasted = events[1][0] - events[0][0]
        if abs(lasted - RATE) <= RATE // 1000 + PERIOD or not lost:
            break
        log(f"key 10's note lasted {lasted / RATE * 1000:.1f} ms with the server losing time ({lost[:3]}): again")
    check(abs(lasted - RATE) <= RATE // 1000 + PERIOD, f"key 10's note lasted {lasted / RATE * 1000:.1f} ms")
    _, samples = receiver.audio()
    check(not sound_runs(samples), "the keys sounded with \"Sound the keys here\" off")
    with open(os.path.join(s.tmp, "config", "sonbrel", "sonbrel.conf")) as f:
        check("SoundKeysHere=false" in f.read(), "the choice was not kept in the settings")
    log(f"silent: notes 69 then 60 went out, 69 for {lasted / RATE * 1000:.1f} ms, key 1 after it; no sound")


def scenarios(ui):
    """The scenarios of this file, each given the window's layout and helpers (program.py) as `ui`."""
    return {
        "midi_out": (lambda s: scenario_midi_out(s, ui), None),
        "midi_out_silent": (lambda s: scenario_midi_out_silent(s, ui), None),
    }
