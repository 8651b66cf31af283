"""Keys and the Play button as heard through a sound server, and the program without one or
with one that stops answering or goes away."""
import re
import signal
import time

from desktop import Failure, Skipped, check, log, wait_until
from program import DELAY_FIELD, FREQ_FIELD, NOTE_HZ, PLAY, check_tone, key_rect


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


# Longer than this without an answer, a PulseAudio server holds a tone's samples as it would
# if it were stopped: Sonbrel counts it as standing still after half a second.
SERVER_ANSWERS = 0.4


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
    # A server held up again meanwhile, by a busy machine, plays a key no better: the key is
    # played again, up to three times, and judged where the server answered in time.
    held_up = []
    for attempt in range(3):
        with s.watch_server() as watch:
            s.click(key_rect(12))
            tones = s.wait_tones(1, 15, quiet=1.0, since=heard)
        try:
            check(len(tones) == 1, f"after the server came back, expected key 12 alone, heard {tones}")
            check_tone(tones[0], NOTE_HZ[12], 1000, "key 12 after the server came back")
            break
        except Failure as fault:
            if watch.worst < SERVER_ANSWERS:
                raise
            held_up.append(f"{watch.worst:.2f} s")
            log(f"{fault}, with the server taking {watch.worst:.2f} s to answer: played again")
            heard = len(s.tones())
    else:
        raise Skipped(f"key 12 after the server came back not judged: the server took {', '.join(held_up)} "
                      f"to answer in three tries")
    log(f"server back: key 12 {tones[0]}")
    later = [l for l in s.app_stderr().splitlines() if re.search(r"sound|audio|alsa|pcm|device", l, re.I)]
    # A server held up that long did stop answering, and may be said to.
    said = [l for l in later[len(lines):] if not (held_up and "stopped" in l)]
    check(later[:len(lines)] == lines and not said, f"more lines about the sound device once it works again: {later[1:]}")
    s.save_tones(s.tones())
