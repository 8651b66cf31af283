#!/usr/bin/env python3
"""Runs the built sonbrel as a user would and checks what a user sees and hears.

Each scenario gets its own setting (desktop.py): a virtual display with a window manager,
and a sound server whose output is recorded. The window is driven from outside; the
recording is cut into tones (tones.py), and each tone's frequency and length are compared
with the program's (program.py). The scenarios live by area in cases_*.py: sound and
servers, sequences and tempo, desktop and window manager, MIDI, recording; SCENARIOS below
names them all.

Screenshots, the recording (rec.wav), the tones found (tones.txt) and the program's
standard error stay in <out>/<scenario>/ for a person to look at.

Only the Python standard library is used; the tools come from Debian packages that
scripts/packages.sh lists.
"""
import argparse
import os
import shutil
import signal
import sys
import time

import cases_desktop as desktop
import cases_latency as latency
import cases_midi as midi
import cases_midi_out as midi_out
import program
import cases_recording as recording
import cases_sequences as sequences
import cases_sound as sound
from desktop import Setting, Skipped, log
from program import set_server

# Each scenario by name: the function that runs it on a fresh setting, and the sound server
# it gets (None: none). A new scenario goes here and into tests/CMakeLists.txt's list.
SCENARIOS = {
    "start": (desktop.scenario_start, "pulse"),
    "keys": (sound.scenario_keys, "pulse"),
    "delay_play": (sound.scenario_delay_play, "pulse"),
    "flow_play": (sequences.scenario_flow_play, "pulse"),
    "auto_play": (sequences.scenario_auto_play, "pulse"),
    "tempo": (sequences.scenario_tempo, "pulse"),
    "typing": (desktop.scenario_typing, "pulse"),
    "closing": (desktop.scenario_closing, "pulse"),
    "no_sound": (sound.scenario_no_sound, None),
    "computer_keys": (desktop.scenario_computer_keys, "pulse"),
    "server_stop": (lambda s: sound.server_trouble(s, signal.SIGSTOP), "pulse"),
    "server_kill": (lambda s: sound.server_trouble(s, signal.SIGKILL), "pulse"),
    "record_flow_play": (recording.scenario_record_flow_play, None),
    "record_kill": (recording.scenario_record_kill, None),
    "record_errors": (recording.scenario_record_errors, None),
    "record_menu": (recording.scenario_record_menu, None),
    "ping_during_tone": (desktop.scenario_ping_during_tone, "pulse"),
    "close_during_tone": (desktop.scenario_close_during_tone, "pulse"),
    "wayland": (desktop.scenario_wayland, "pulse"),
    "midi": (midi.scenario_midi, "pulse"),
    "midi_none": (midi.scenario_midi_none, "pulse"),
    "midi_server_stop": (midi.scenario_midi_server_stop, "pulse"),
    "note_names": (desktop.scenario_note_names, None),
    "latency": (latency.scenario_latency, "pulse"),
    "latency_load": (latency.scenario_latency_load, "pulse"),
    "latency_midi": (latency.scenario_latency_midi, "pulse"),
    # PipeWire as a desktop runs it, its cycle shortened by streams that ask for less.
    "pw_latency": (latency.scenario_latency, "pipewire_desktop"),
    "pw_latency_load": (latency.scenario_latency_load, "pipewire_desktop"),
}
# MIDI output, each case given the window's layout and helpers.
SCENARIOS.update(midi_out.scenarios(program))
# The same, each on PipeWire instead of PulseAudio.
PIPEWIRE_SCENARIOS = ("flow_play", "tempo", "server_stop", "server_kill")
SCENARIOS.update({"pw_" + name: (SCENARIOS[name][0], "pipewire") for name in PIPEWIRE_SCENARIOS})


# CTest reports a scenario that exits with this as skipped.
SKIP_STATUS = 77


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the built sonbrel")
    parser.add_argument("--out", required=True, help="folder for screenshots, recordings and logs")
    parser.add_argument("--pipewire-alsa", help="folder where scripts/pipewire-alsa.sh put PipeWire's ALSA plugin")
    parser.add_argument("--x-probe", help="the built x_probe")
    parser.add_argument("--midi-send", help="the built midi_send")
    parser.add_argument("--bare-player", help="the built bare_player")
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
        run, server = SCENARIOS[name]
        out = os.path.join(args.out, name)
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        set_server("pipewire" if server == "pipewire_desktop" else server or "pulse")
        s = Setting(os.path.abspath(args.app), out, server, args.pipewire_alsa)
        s.x_probe = args.x_probe and os.path.abspath(args.x_probe)
        s.midi_send_path = args.midi_send and os.path.abspath(args.midi_send)
        s.bare_player_path = args.bare_player and os.path.abspath(args.bare_player)
        began = time.monotonic()
        try:
            s.start_display()
            if server:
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
