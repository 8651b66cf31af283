"""MIDI keyboards, through a JACK server on its dummy driver (no ALSA sequencer here)."""
import os
import re
import signal
import time

from desktop import check, log, wait_until
from program import FLOW_PLAY, FREQ_FIELD, MIDI_LINE, NOTE_HZ, check_tone, focused_keys, key_of, key_rect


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


def exit_limit_s():
    """ExitLimit of sound/TimeLimits.h: how long ending the program waits for what does not answer."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sound", "TimeLimits.h")
    with open(header) as f:
        return int(re.search(r"ExitLimit \{ (\d+) \}", f.read()).group(1)) / 1000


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
    # Beyond the exit limit: the window closing and the process's end.
    check(took <= exit_limit_s() + 1.0, f"the exit took {took:.2f} s with the JACK server stopped")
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
