#!/usr/bin/env python3
"""Runs the built sonbrel as a user would and checks what a user sees and hears.

Each scenario gets its own setting, started and stopped here: a virtual X display with a
small window manager, and a PulseAudio server with a null sink whose monitor is recorded.
ALSA's "default" device is routed to that server. The window is driven from outside with
xdotool and wmctrl; the recording is cut into tones by energy and pitch, and each tone's
frequency and length are compared with the values written below.

Screenshots, the recording (rec.wav), the tones found (tones.txt) and the program's
standard error stay in <out>/<scenario>/ for a person to look at.

Only the Python standard library is used; the tools come from Debian packages that
scripts/packages.sh lists.
"""
import argparse
import array
import ctypes
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import wave
import zlib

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
NAVY = (0, 0, 128)

RATE = 16000  # recording rate: plenty for tones up to 2 kHz
SCREEN = (1280, 1024)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout, what, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def log(message):
    print(message, flush=True)


def _die_with_parent():
    # Children get SIGTERM if this script is killed (a CTest time-out), so nothing lingers.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


# ---------------------------------------------------------------------------------------
# Sound analysis


class Tone:
    def __init__(self, start, end, hz, sound=None, pieces=1):
        self.start = start  # seconds from the start of the recording
        self.end = end
        self.hz = hz
        self.sound = end - start if sound is None else sound  # seconds actually sounding
        self.pieces = pieces

    @property
    def ms(self):
        return self.sound * 1000.0

    def __repr__(self):
        broken = f" in {self.pieces} pieces over {(self.end - self.start) * 1000:.1f} ms" if self.pieces > 1 else ""
        return f"{self.hz:7.1f} Hz {self.ms:6.1f} ms at {self.start:7.3f} s{broken}"


def join_dropouts(fragments):
    """Joins pieces of one pitch less than 120 ms apart into one tone that lasts as long as
    they sound together. On a busy machine the sound server can run dry in the middle of a
    tone; the rest of the tone still comes, later. (Equal notes in a row with no rest
    between them are joined too.)"""
    tones = []
    for f in fragments:
        last = tones[-1] if tones else None
        if last and abs(f.hz - last.hz) <= 0.01 * last.hz and f.start - last.end < 0.12:
            sound = last.sound + f.sound
            hz = (last.hz * last.sound + f.hz * f.sound) / sound
            tones[-1] = Tone(last.start, f.end, hz, sound, last.pieces + f.pieces)
        else:
            tones.append(f)
    return tones


def read_recording(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def _pitch_runs(samples, start, end, level):
    """Splits samples[start:end] where the pitch changes; yields (first, last, hz)."""
    # Rising zero crossings, interpolated, in samples. Only a swing from below -level to
    # above +level counts, so noise around zero at a tone's ends adds none.
    crossings = []
    armed = False
    candidate = None
    prev = samples[start]
    for i in range(start + 1, end):
        cur = samples[i]
        if cur < -level:
            armed = True
        elif armed:
            if prev < 0 <= cur:
                candidate = i - 1 + (-prev) / (cur - prev)
            if cur > level and candidate is not None:
                crossings.append(candidate)
                armed = False
                candidate = None
        prev = cur
    if len(crossings) < 3:
        return
    periods = [b - a for a, b in zip(crossings, crossings[1:])]
    # Periods are grouped into tones. One that differs by more than 3 % from the tone's recent
    # periods starts a new tone when the next three agree with it; otherwise it is a dropout
    # or a click inside the tone and is left out.
    runs = [[0]]
    for i in range(1, len(periods)):
        ref = statistics.median(periods[j] for j in runs[-1][-8:])
        if abs(periods[i] - ref) <= 0.03 * ref:
            runs[-1].append(i)
            continue
        following = periods[i:i + 3]
        if len(following) == 3 and max(following) - min(following) <= 0.03 * min(following):
            runs.append([i])
    for n, run in enumerate(runs):
        if len(run) < 2:
            continue
        period = sum(periods[j] for j in run) / len(run)
        # Where a tone meets the next, it ends one period after its last crossing and the
        # next begins one period before its first.
        first = start if n == 0 else int(crossings[run[0]] - period)
        last = end if n == len(runs) - 1 else int(crossings[run[-1] + 1] + period)
        if last - first >= 0.010 * RATE:  # shorter: a crackle where two tones meet
            yield first, last, RATE / period


def find_tones(samples, begin=0):
    """Tones of samples[begin:]: runs of sound split by silence and by pitch. A gap of up to
    12 ms is a dropout inside a tone (the next note comes at least 20 ms later)."""
    if len(samples) <= begin:
        return []
    part = samples[begin:]
    peak = max(max(part), -min(part))
    if peak < 300:
        return []
    level = peak * 0.1
    gap = int(0.012 * RATE)
    tones = []
    start = None
    last = None
    for i in range(begin, len(samples)):
        s = samples[i]
        if s > level or -s > level:
            if start is None:
                start = i
            elif i - last > gap:
                tones.extend(_segment(samples, start, last + 1, level))
                start = i
            last = i
    if start is not None:
        tones.extend(_segment(samples, start, last + 1, level))
    return tones


class Recording:
    """The sink's monitor as it is being recorded. Analysed as it grows: tones followed by
    enough silence are final and not looked at again, so waiting costs little processor
    time beside the program that plays."""

    def __init__(self, path):
        self.path = path
        self.samples = array.array("h")
        self.read_bytes = 0
        self.final = []
        self.begin = 0  # first sample not yet covered by a final tone

    def update(self):
        """All tones heard so far, the last perhaps still sounding."""
        with open(self.path, "rb") as f:
            f.seek(self.read_bytes)
            data = f.read()
        data = data[: len(data) // 2 * 2]
        self.read_bytes += len(data)
        more = array.array("h")
        more.frombytes(data)
        if sys.byteorder != "little":
            more.byteswap()
        self.samples.extend(more)
        tones = find_tones(self.samples, self.begin)
        done = 0
        for i, tone in enumerate(tones):
            following = tones[i + 1].start if i + 1 < len(tones) else self.seconds()
            if following - tone.end >= 0.05:
                done = i + 1
        if done:
            self.final.extend(tones[:done])
            self.begin = int((tones[done - 1].end + 0.025) * RATE)
        return self.final + tones[done:]

    def seconds(self):
        return len(self.samples) / RATE


def _segment(samples, start, end, level):
    # Shorter than 15 ms: a click, not a tone.
    if end - start < 0.015 * RATE:
        return []
    return [Tone(a / RATE, b / RATE, hz) for a, b, hz in _pitch_runs(samples, start, end, level)]


def key_of(hz):
    """The key whose table frequency is within 1 % of hz, or None."""
    for key in range(1, 37):
        if abs(hz - NOTE_HZ[key]) <= 0.01 * NOTE_HZ[key]:
            return key
    return None


HZ_TOL = 3.0  # Hz, plus 0.3 %


def ms_tol(tone):
    """Length tolerance: 30 ms, and 20 ms more for each time the server ran dry in the tone
    (recovering from it can drop or repeat a few milliseconds)."""
    return 30.0 + 20.0 * (tone.pieces - 1)


def check_tone(tone, hz, ms, what):
    check(abs(tone.hz - hz) <= HZ_TOL + 0.003 * hz, f"{what}: expected {hz} Hz, heard {tone}")
    if ms is not None:
        check(abs(tone.ms - ms) <= ms_tol(tone), f"{what}: expected {ms} ms, heard {tone}")


# ---------------------------------------------------------------------------------------
# Images


def read_ppm(data):
    """(width, height, rgb bytes) of a binary 8-bit PPM."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    check(fields[0] == b"P6" and fields[3] == b"255", "screenshot is not an 8-bit PPM")
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def write_png(path, width, height, rgb):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    stride = width * 3
    raw = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


class Shot:
    """A screenshot of the window's client area, addressed in client coordinates."""

    def __init__(self, width, height, rgb, origin):
        self.width, self.height, self.rgb = width, height, rgb
        self.ox, self.oy = origin

    def px(self, x, y):
        i = ((self.oy + y) * self.width + self.ox + x) * 3
        return tuple(self.rgb[i:i + 3])

    def is_white(self, x, y):
        return min(self.px(x, y)) >= 220

    def is_dark(self, x, y):
        return max(self.px(x, y)) <= 70

    def is_navy(self, x, y):
        return self.px(x, y) == NAVY


# ---------------------------------------------------------------------------------------
# The setting


class Setting:
    def __init__(self, app, out_dir, sound=True):
        self.app_path = app
        self.out = out_dir
        self.tmp = tempfile.mkdtemp(prefix="sonbrel-e2e-")
        self.procs = []  # (name, Popen), ended in reverse order
        self.app = None
        self.rec_path = os.path.join(self.out, "rec.raw")
        self.shots = 0
        run = os.path.join(self.tmp, "run")
        os.makedirs(os.path.join(run, "pulse"), mode=0o700)
        os.chmod(run, 0o700)
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PULSE_", "ALSA_", "XDG_", "QT_", "WAYLAND_", "DBUS_", "ASOUNDRC"))}
        self.socket = os.path.join(run, "pulse", "native")
        client_conf = self._write("client.conf", "autospawn = no\n")
        env.update(HOME=home, XDG_RUNTIME_DIR=run, PULSE_RUNTIME_PATH=os.path.join(run, "pulse"),
                   PULSE_SERVER="unix:" + self.socket, PULSE_CLIENTCONFIG=client_conf,
                   QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8")
        # Under LeakSanitizer: the D-Bus library that Qt loads on X11 leaks a buffer of its own.
        suppressions = self._write("lsan.supp", "leak:libdbus-1.so\n")
        env["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"), "suppressions=" + suppressions]))
        self.env = env
        if sound:
            self.alsa_config(["pcm.!default { type pulse }", "ctl.!default { type pulse }"])

    def _write(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def alsa_config(self, lines):
        """ALSA's own configuration followed by ours, which decides where "default" goes."""
        own = self._write("asound.conf", "\n".join(lines) + "\n")
        self.env["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf:" + own

    def spawn(self, name, argv, **kw):
        """Starts a process whose output goes to <out>/<name>.log."""
        with open(os.path.join(self.out, name + ".log"), "wb") as log_file:
            p = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=log_file,
                                 stderr=subprocess.STDOUT, preexec_fn=_die_with_parent, **kw)
        self.procs.append((name, p))
        return p

    def run(self, *argv, timeout=10, check_rc=True):
        r = subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout)
        if check_rc and r.returncode != 0:
            raise Failure(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr.decode(errors='replace').strip()}")
        return r.stdout.decode(errors="replace")

    # -- display

    def start_display(self):
        read_fd, write_fd = os.pipe()
        self.spawn("xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                            f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
                   pass_fds=(write_fd,))
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        os.set_blocking(read_fd, False)
        while not number.endswith(b"\n"):
            check(time.monotonic() < deadline, "timed out waiting for Xvfb to pick a display")
            try:
                chunk = os.read(read_fd, 16)
            except BlockingIOError:
                time.sleep(0.05)
                continue
            check(chunk, "Xvfb ended before it opened a display")
            number += chunk
        os.close(read_fd)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        self.spawn("openbox", ["openbox", "--sm-disable"])
        wait_until(lambda: "window id #" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check_rc=False),
                   15, "the window manager")

    # -- sound

    def start_sound(self):
        pulse = os.path.join(self.tmp, "pulse.pa")
        with open(pulse, "w") as f:
            f.write(f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}\n"
                    "load-module module-null-sink sink_name=e2e rate=48000\n"
                    "set-default-sink e2e\n")
        self.spawn("pulseaudio", ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F", pulse,
                                  "--system=false", "--disallow-exit", "--use-pid-file=no", "--disable-shm=yes",
                                  "--log-target=stderr"])
        wait_until(lambda: self.run("pactl", "info", check_rc=False).find("Default Sink: e2e") >= 0,
                   15, "the sound server")
        # An idle null sink renders far ahead, which would hold every tone for about 2 s:
        # a silent stream keeps it running in real time.
        self.spawn("silence", ["pacat", "--playback", "--raw", "--device=e2e", "--format=s16le",
                               "--rate=48000", "--channels=2", "--latency-msec=20", "/dev/zero"])
        time.sleep(2)
        self.spawn("parecord", ["parecord", "--raw", "--device=e2e.monitor", "--format=s16le",
                                f"--rate={RATE}", "--channels=1", "--latency-msec=20", self.rec_path])
        wait_until(lambda: os.path.exists(self.rec_path), 10, "the recording to start")
        self.recording = Recording(self.rec_path)

    def tones(self):
        return join_dropouts(self.recording.update())

    def wait_tones(self, count, timeout, quiet=0.4, since=0):
        """Waits until at least `count` tones after index `since` were heard and the sink has
        been quiet for `quiet` s; returns those tones."""
        def done():
            tones = self.tones()[since:]
            if len(tones) < count or self.recording.seconds() - tones[-1].end < quiet:
                return None
            return tones
        return wait_until(done, timeout, f"{count} tones", interval=0.25)

    def wait_quiet(self, quiet, timeout):
        def done():
            tones = self.tones()
            return self.recording.seconds() - (tones[-1].end if tones else 0) >= quiet
        wait_until(done, timeout, f"{quiet} s of silence", interval=0.25)

    # -- the program

    def start_app(self, name="sonbrel"):
        self.app_err = os.path.join(self.out, name + ".log")
        self.app = self.spawn(name, [self.app_path])
        self.win = wait_until(lambda: self.find_window("Sonbrel"), 20, 'the window "Sonbrel"')
        # Painted once the navy background shows beside the keys.
        wait_until(lambda: self.shot().is_navy(2, 150), 10, "the window to be painted", interval=0.2)
        return self.win

    def app_stderr(self):
        with open(self.app_err, "rb") as f:
            return f.read().decode(errors="replace")

    def find_window(self, name, exclude=()):
        out = self.run("xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$", check_rc=False)
        wins = [w for w in out.split() if w not in exclude]
        return wins[0] if wins else None

    def geometry(self, win):
        info = self.run("xwininfo", "-id", win)
        get = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
        return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")

    def click(self, rect, button=1, dx=None, dy=None):
        left, top, w, h = rect
        x = left + (w // 2 if dx is None else dx)
        y = top + (h // 2 if dy is None else dy)
        self.run("xdotool", "mousemove", "--window", self.win, str(x), str(y), "click", str(button))

    def key(self, *keys):
        self.run("xdotool", "key", "--clearmodifiers", *keys)

    def select_field(self, rect):
        """Clicks into a field and selects its text the way every edit box takes."""
        self.click(rect)
        self.key("End", "shift+Home")

    def type_into(self, rect, text):
        self.select_field(rect)
        self.run("xdotool", "type", "--delay", "40", text)

    def clipboard_after_copy(self, what):
        """Presses Ctrl+C in the focused window and returns the clipboard's text."""
        self.run("xdotool", "key", "--clearmodifiers", "ctrl+c")
        return wait_until(lambda: self.run("xclip", "-o", "-selection", "clipboard", timeout=5, check_rc=False),
                          10, what)

    def field_text(self, rect):
        self.select_field(rect)
        # Clear first, so an old copy cannot pass for this one.
        subprocess.run(["xclip", "-selection", "clipboard", "-i", "/dev/null"], env=self.env, timeout=5)
        return self.clipboard_after_copy("the field's text").strip()

    def box_text(self, box):
        self.run("xdotool", "windowactivate", "--sync", box, check_rc=False)
        subprocess.run(["xclip", "-selection", "clipboard", "-i", "/dev/null"], env=self.env, timeout=5)
        return self.clipboard_after_copy("the box's text")

    def request_close(self, win=None):
        self.run("wmctrl", "-i", "-c", win or self.win)

    def shot(self, name=None):
        """Screenshot of the whole screen, addressed in the window's client coordinates."""
        data = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                              capture_output=True, timeout=20, check=True).stdout
        width, height, rgb = read_ppm(data)
        if name:
            self.shots += 1
            write_png(os.path.join(self.out, f"{self.shots:02d}-{name}.png"), width, height, rgb)
        x, y, _, _ = self.geometry(self.win)
        return Shot(width, height, rgb, (x, y))

    def app_alive(self):
        return self.app.poll() is None

    # -- ending

    def stop(self):
        for name, p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(timeout=5)
        self.procs.clear()
        if os.path.exists(self.rec_path):
            with wave.open(os.path.join(self.out, "rec.wav"), "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(RATE)
                w.writeframes(read_recording(self.rec_path).tobytes())
            os.remove(self.rec_path)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def save_tones(self, tones):
        with open(os.path.join(self.out, "tones.txt"), "w") as f:
            f.writelines(f"{t}\n" for t in tones)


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
    s.click(FLOW_PLAY)
    # Mid-run: the key that sounds has the focus look.
    heard = len(s.wait_tones(12, 30, quiet=0))
    shot = s.shot("flow-play-mid-run")
    focused = focused_keys(shot)
    check(len(focused) == 1, f"mid-run screenshot: keys with the focus look {focused}, expected one")
    check(heard - 1 <= focused[0] <= heard + 3,
          f"mid-run: key {focused[0]} has the focus look while key {heard} was last heard")
    log(f"mid-run screenshot: key {focused[0]} has the focus look, {heard} tones heard")

    # Key 36 sounds twice with only the pause between: heard as one tone of 200 ms in two pieces.
    tones = s.wait_tones(71, 40, quiet=0.5)
    s.save_tones(tones)
    keys = [key_of(t.hz) for t in tones]
    expected = up + up[-2::-1]
    check(keys == expected, f"expected keys 1..36, 36..1; heard {keys}")
    for n, (tone, key) in enumerate(zip(tones, expected)):
        check_tone(tone, NOTE_HZ[key], 200 if key == 36 else 100, f"Flow Play key {key}")
    check(tones[35].pieces >= 2, f"key 36 sounded once on the turn, as {tones[35]}")
    gaps = [b.start - a.end for a, b in zip(tones, tones[1:])]
    check(min(gaps) >= 0.015, f"pause between notes as short as {min(gaps) * 1000:.1f} ms")
    log(f"full run: 72 notes, keys 1..36, 36..1; lengths {min(t.ms for t in tones):.1f}..{max(t.ms for t in tones if t is not tones[35]):.1f} ms, "
        f"pauses {min(gaps) * 1000:.1f}..{max(gaps) * 1000:.1f} ms, run {tones[-1].end - tones[0].start:.2f} s; "
        f"{sum(t.pieces > 1 for t in tones) - 1} notes broken by the sound server running dry")

    # Second run, stopped on the way up: it ends with key 36 after the current note.
    s.click(FLOW_PLAY)
    at_stop = len(s.wait_tones(6, 20, quiet=0, since=71))
    s.click(STOP)
    tones = s.wait_tones(2, 20, quiet=1.0, since=71)
    s.save_tones(s.tones())
    keys = [key_of(t.hz) for t in tones]
    last_up = len(keys) - 1
    check(keys == list(range(1, last_up + 1)) + [36], f"stopped run played keys {keys}")
    check(at_stop <= last_up <= at_stop + 4,
          f"stopped run went on to key {last_up} after Stop, which came when {at_stop} notes had sounded")
    for tone, key in zip(tones, keys):
        check_tone(tone, NOTE_HZ[key], 100, f"stopped run, key {key}")
    log(f"stopped run: Stop after {at_stop} notes, heard keys 1..{last_up} then 36")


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
    # (equal notes with no rest between them are heard as one tone as long as their sum).
    for n, t in enumerate(tones):
        rest = t.ms - (100 if n == 0 else 0)
        steps = round(rest / 250)
        check(steps >= (0 if n == 0 else 1) and abs(rest - 250 * steps) <= ms_tol(t),
              f"note {n + 1}, {t}: not {'100 ms plus ' if n == 0 else ''}a multiple of 250 ms")
    # Where the server ran dry the rest of the run was heard later than it was played.
    late = sum(t.end - t.start - t.sound for t in tones[:-1])
    last_start = tones[-1].start - tones[0].start - late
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


SCENARIOS = {
    "start": (scenario_start, True),
    "keys": (scenario_keys, True),
    "delay_play": (scenario_delay_play, True),
    "flow_play": (scenario_flow_play, True),
    "auto_play": (scenario_auto_play, True),
    "closing": (scenario_closing, True),
    "no_sound": (scenario_no_sound, False),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the built sonbrel")
    parser.add_argument("--out", required=True, help="folder for screenshots, recordings and logs")
    parser.add_argument("scenarios", nargs="*", help=f"some of {', '.join(SCENARIOS)}; all when none given")
    args = parser.parse_args()
    unknown = set(args.scenarios) - set(SCENARIOS)
    if unknown:
        parser.error(f"unknown scenarios: {', '.join(sorted(unknown))}")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    missing = [t for t in ("Xvfb", "openbox", "xdotool", "wmctrl", "xprop", "xwininfo", "xclip", "import",
                           "pulseaudio", "pactl", "pacat", "parecord") if not shutil.which(t)]
    if missing:
        sys.exit(f"missing tools: {' '.join(missing)} (./test.sh installs them)")
    failed = []
    for name in args.scenarios or list(SCENARIOS):
        run, sound = SCENARIOS[name]
        out = os.path.join(args.out, name)
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        s = Setting(os.path.abspath(args.app), out, sound)
        began = time.monotonic()
        try:
            s.start_display()
            if sound:
                s.start_sound()
            run(s)
            log(f"PASS {name} ({time.monotonic() - began:.1f} s)")
        except Exception as e:  # a failed check, a tool that timed out or failed
            try:
                s.shot("failure")
            except Exception:
                pass
            log(f"FAIL {name}: {e}\n  screenshots, recording and logs: {out}")
            failed.append(name)
        finally:
            s.stop()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
