"""Recording to a WAV file, from the command line and from the background's menu; killed
mid-run, to a folder that does not exist and to a disk that fills."""
import os
import signal
import subprocess
import time

from desktop import Skipped, check, log, wait_until
from program import CLIENT_SIZE, FLOW_PLAY, NOTE_HZ, context_menu, focused_keys, key_rect
from tones import DEVICE_RATE, WavError, match, read_wav, run_hz, sound_runs


# -- Recording to a WAV file. The program runs with no sound device here: the file alone
# says what was played.
NO_DEVICE = ["pcm.!default { type hw card 31 }", "ctl.!default { type hw card 31 }"]
REC_MARK = (776, 32, 28, 13)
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
        tone = match(samples, run, hz, ms, cut and n == len(runs) - 1)
        check(tone is not None, f"{what}: tone {n + 1} is not {hz} Hz for {ms} ms as the program makes it "
                                f"({run[1] - run[0]} samples of sound, {run_hz(samples, run):.1f} Hz)")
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
        held = int.from_bytes(header[40:44], "little") / 2 / DEVICE_RATE if len(header) == 44 else 0.0
        lag.append((round(now - shown, 2), round(held - (now - shown), 3)))
        check(now - shown - 1.0 <= held <= now - spawned + 0.1,
              f"{now - shown:.3f} s after the window showed, the file holds {held:.3f} s")
        if held < 72 * 0.12 + 0.5 or len(lag) % 10:
            return False
        samples = readable_wav(path)
        runs = sound_runs(samples) if samples else []
        return len(runs) >= 72 and len(samples) - runs[-1][1] >= DEVICE_RATE // 2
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
    gaps = [(b.start - a.end) * 1000 for a, b in zip(tones, tones[1:])]
    short = [(n + 2, round(g, 2)) for n, g in enumerate(gaps) if g < GAP_MIN_MS]
    check(not short, f"pauses shorter than {GAP_MIN_MS} ms before notes {short}")
    median = sorted(gaps)[len(gaps) // 2]
    check(median <= GAP_MEDIAN_MS, f"pauses typically {median:.2f} ms: {[round(g, 1) for g in gaps]}")
    # The recording ran from before the window showed until after the close was confirmed.
    length = len(samples) / DEVICE_RATE
    check(asked - shown <= length <= ended - spawned,
          f"file lasts {length:.3f} s; the program ran {ended - spawned:.3f} s, shown to confirmed {asked - shown:.3f} s")
    run = tones[-1].end - tones[0].start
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
    length = len(samples) / DEVICE_RATE
    check(killed - shown - 1.0 <= length <= killed - spawned + 0.1,
          f"killed file lasts {length:.3f} s; recorded at most {killed - spawned:.3f} s, at least {killed - shown:.3f} s")
    count = len(sound_runs(samples))
    tones = recorded_tones(samples, [(hz, 100) for hz in FLOW_PLAY_NOTES[:count]], "killed Flow Play")
    check(count >= 10 and tones[0].start >= 1.0, f"{count} notes, the first at {tones[0]}")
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
        held = len(samples) / DEVICE_RATE
        check(abs(kept - held) <= 0.05, f"box says {kept} s, the file holds {held} s")
        count = len(sound_runs(samples))
        recorded_tones(samples, [(hz, 100) for hz in FLOW_PLAY_NOTES[:count]], "full disk", cut=True)
        log(f"full disk: {line!r}; file whole with {len(samples)} samples and {count} notes; Flow Play went on")
    finally:
        if s.app_alive():
            s.app.kill()
            s.app.wait(timeout=10)
        subprocess.run(["umount", "-l", disk])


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
