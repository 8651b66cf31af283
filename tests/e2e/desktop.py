"""The setting a scenario runs in, started and stopped here: a virtual X display with a small
window manager, a sound server (PulseAudio or PipeWire) with a null sink whose monitor is
recorded, ALSA's "default" device routed to that server for these processes only, and the
program itself, driven with xdotool and wmctrl and looked at through screenshots."""
import ctypes
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave
import zlib

from tones import RECORD_RATE as RATE, Recording, read_recording

SCREEN = (1280, 1024)
NAVY = (0, 0, 128)


class Failure(Exception):
    pass


class Skipped(Exception):
    """A step this machine cannot run; the scenario is reported as skipped, not passed."""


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


def can_be_real_time():
    """Whether a process started here may run at real-time priority (chrt there, and allowed)."""
    try:
        return subprocess.run(["chrt", "-f", "1", "true"], capture_output=True).returncode == 0
    except OSError:
        return False


def log(message):
    print(message, flush=True)


def _die_with_parent():
    # Children get SIGTERM if this script is killed (a CTest time-out), so nothing lingers.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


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


# PipeWire's graph cycle in frames: (default, least, most). The tests force 1024 throughout,
# as PipeWire does itself on a virtual machine; a desktop lets a stream that asks for less
# shorten the cycle down to 16 frames (Debian's pipewire.conf).
VM_CYCLE = (1024, 1024, 1024)
DESKTOP_CYCLE = (1024, 16, 2048)


class ServerWatch:
    """Asks the server for its state again and again in a thread of its own; `worst` is the
    longest it took to answer, in seconds (0 without a server to ask)."""
    def __init__(self, session):
        self.session = session
        self.worst = 0.0
        self.stop = threading.Event()
        self.thread = None

    def __enter__(self):
        if self.session:
            self.thread = threading.Thread(target=self._run, daemon=True)
            self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        if self.thread:
            self.thread.join(timeout=15)
        return False

    def _run(self):
        while not self.stop.is_set():
            began = time.monotonic()
            try:
                self.session.run("pactl", "info", timeout=10, check_rc=False)
            except subprocess.TimeoutExpired:
                pass
            self.worst = max(self.worst, time.monotonic() - began)
            self.stop.wait(0.05)


class Setting:
    def __init__(self, app, out_dir, sound="pulse", pipewire_alsa=None):
        self.app_path = app
        self.out = out_dir
        # "pulse", "pipewire", "pipewire_desktop" (PipeWire with a desktop's cycle) or None
        self.cycle = DESKTOP_CYCLE if sound == "pipewire_desktop" else VM_CYCLE
        self.sound = "pipewire" if sound == "pipewire_desktop" else sound
        self.tmp = tempfile.mkdtemp(prefix="sonbrel-e2e-")
        self.procs = []  # (name, Popen), ended in reverse order
        self.server = []  # the sound server's processes, (name, Popen)
        self.load = []
        self.app = None
        self.x_probe = None  # the built x_probe, for pings and covering windows
        self.recordings = []
        self.midi_keyboards = []  # midi_send processes, the last one played by send_midi
        self.shots = 0
        run = os.path.join(self.tmp, "run")
        os.makedirs(os.path.join(run, "pulse"), mode=0o700)
        os.chmod(run, 0o700)
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PULSE_", "PIPEWIRE_", "ALSA_", "XDG_", "QT_", "WAYLAND_", "DBUS_", "ASOUNDRC"))}
        self.socket = os.path.join(run, "pulse", "native")
        client_conf = self._write("client.conf", "autospawn = no\n")
        env.update(HOME=home, XDG_RUNTIME_DIR=run, PULSE_RUNTIME_PATH=os.path.join(run, "pulse"),
                   PULSE_SERVER="unix:" + self.socket, PULSE_CLIENTCONFIG=client_conf,
                   PIPEWIRE_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(self.tmp, "config"),
                   QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8")
        # Under LeakSanitizer: the D-Bus library that Qt loads on X11 leaks a buffer of its own.
        suppressions = self._write("lsan.supp", "leak:libdbus-1.so\n")
        env["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"), "suppressions=" + suppressions]))
        self.env = env
        self.pipewire_alsa = pipewire_alsa
        if sound == "pulse":
            self.alsa_config(["pcm.!default { type pulse }", "ctl.!default { type pulse }"])

    def _write(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def alsa_config(self, lines):
        """Where "default" goes: ALSA reads the user's own file after the machine's
        configuration (where an installed sound server makes itself the default)."""
        os.makedirs(os.path.join(self.tmp, "config", "alsa"), exist_ok=True)
        self._write(os.path.join("config", "alsa", "asoundrc"), "\n".join(lines) + "\n")

    def spawn(self, name, argv, stdout=None, **kw):
        """Starts a process whose output goes to <out>/<name>.log (standard output to `stdout`
        when given)."""
        with open(os.path.join(self.out, name + ".log"), "ab") as log_file:
            p = subprocess.Popen(argv, env=kw.pop("env", self.env), stdin=subprocess.DEVNULL, stdout=stdout or log_file,
                                 stderr=log_file if stdout else subprocess.STDOUT, preexec_fn=_die_with_parent, **kw)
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
        # A JACK server of the scenario's own, if it starts one, never the machine's: named by
        # the display, which no other running setting has. JACK keeps 8 names in its registry
        # and frees a dead server's entry only for a server of the same name, so names that
        # come back (as display numbers do) keep it from filling up.
        self.env["JACK_DEFAULT_SERVER"] = "sonbrel-e2e-display" + number.decode().strip()
        self.spawn("openbox", ["openbox", "--sm-disable"])
        wait_until(lambda: "window id #" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check_rc=False),
                   15, "the window manager")

    def start_wayland(self):
        """A headless Wayland compositor drawing with the processor, so that its screenshots
        show what its windows drew; --debug lets any client take one."""
        socket = "wayland-e2e"
        self.spawn("weston", ["weston", "--backend=headless-backend.so", "--use-pixman", "--no-config", "--debug",
                              f"--width={SCREEN[0]}", f"--height={SCREEN[1]}", "--idle-time=0", "--socket=" + socket])
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], socket)
        wait_until(lambda: os.path.exists(path), 15, "the Wayland compositor")
        self.env["WAYLAND_DISPLAY"] = socket

    def wayland_shot(self, name):
        """The compositor's screenshot, as (width, height, rgb)."""
        folder = tempfile.mkdtemp(dir=self.tmp)
        subprocess.run(["weston-screenshooter"], env=self.env, cwd=folder, capture_output=True, timeout=20, check=True)
        files = os.listdir(folder)
        check(len(files) == 1, f"weston-screenshooter left {files}")
        shutil.copy(os.path.join(folder, files[0]), os.path.join(self.out, f"wayland-{name}.png"))
        data = subprocess.run(["convert", os.path.join(folder, files[0]), "-depth", "8", "ppm:-"],
                              capture_output=True, timeout=20, check=True).stdout
        return read_ppm(data)

    # -- sound

    def start_sound(self):
        """Starts the sound server and records its sink's monitor from now on."""
        if self.sound == "pipewire":
            self._start_pipewire()
        else:
            self._start_pulse()
        path = os.path.join(self.out, f"rec-{len(self.recordings) + 1}.raw")
        if self.sound == "pipewire":
            # The server writes what its sink played into a pipe from its own real-time thread
            # (the pipe-tunnel in _start_pipewire): a recording client (pw-record) now and then
            # lost a whole graph cycle of it, as two of them in one run disagreed by one.
            # Its reader runs at real-time priority, below the server's: with a plain reader
            # under a busy loop per core, the recorder missed graph cycles ("client too slow"
            # for e2e-recorder), and a note was heard broken, in 2 runs of 8.
            reader = ["chrt", "-f", "1", "cat"] if can_be_real_time() else ["cat"]
            with open(path, "wb") as f:
                self.server.append(("recorder", self.spawn("recorder", reader + [self.monitor_pipe], stdout=f)))
        else:
            self.server.append(("parecord", self.spawn(
                "parecord", ["parecord", "--raw", "--device=e2e.monitor", "--format=s16le", f"--rate={RATE}",
                             "--channels=1", "--latency-msec=20", path])))
        wait_until(lambda: os.path.exists(path), 10, "the recording to start")
        self.recordings.append(path)
        self.recording = Recording(path)

    def _start_pulse(self):
        pulse = self._write("pulse.pa",
                            f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}\n"
                            "load-module module-null-sink sink_name=e2e rate=48000\n"
                            "set-default-sink e2e\n")
        self.server = [("pulseaudio", self.spawn(
            "pulseaudio", ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F", pulse,
                           "--system=false", "--disallow-exit", "--use-pid-file=no", "--disable-shm=yes",
                           "--log-target=stderr"]))]
        wait_until(lambda: self.run("pactl", "info", check_rc=False).find("Default Sink: e2e") >= 0,
                   15, "the sound server")
        # An idle null sink renders far ahead, which would hold every tone for about 2 s:
        # a silent stream keeps it running in real time.
        self.server.append(("silence", self.spawn(
            "silence", ["pacat", "--playback", "--raw", "--device=e2e", "--format=s16le",
                        "--rate=48000", "--channels=2", "--latency-msec=20", "/dev/zero"])))
        time.sleep(2)

    def _start_pipewire(self):
        version = self.run("dpkg-query", "-W", "-f=${Version}", "pipewire")
        plugins = os.path.join(os.path.abspath(self.pipewire_alsa or ""), version)
        check(os.path.exists(os.path.join(plugins, "libasound_module_pcm_pipewire.so")),
              f"PipeWire's ALSA plugin is not in {plugins} (scripts/pipewire-alsa.sh puts it there)")
        self.alsa_config([f'pcm_type.pipewire {{ lib "{plugins}/libasound_module_pcm_pipewire.so" }}',
                          f'ctl_type.pipewire {{ lib "{plugins}/libasound_module_ctl_pipewire.so" }}',
                          'pcm.!default { type pipewire playback_node "-1" capture_node "-1" }',
                          "ctl.!default { type pipewire }"])
        # A fresh runtime folder each time: a server and session manager left from before
        # must not be found there.
        run = self.env["XDG_RUNTIME_DIR"]
        for name in os.listdir(run):
            if name.startswith("pipewire-"):
                os.remove(os.path.join(run, name))
        self.monitor_pipe = os.path.join(run, "monitor.pipe")
        # One null sink drives the graph, at the setting's cycle (VM_CYCLE unless the case
        # asks for a desktop's). Its thread runs at real-time priority, as a desktop's does.
        conf = self._write("pipewire.conf", """
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 48000
    default.clock.quantum = %d
    default.clock.min-quantum = %d
    default.clock.max-quantum = %d
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
    { name = libpipewire-module-pipe-tunnel args = { tunnel.mode = capture pipe.filename = "%s"
        audio.format = S16 audio.rate = %d audio.channels = 1 audio.position = [ MONO ]
        stream.props = { node.name = "e2e-recorder" target.object = "nullsink" stream.capture.sink = true } } }
]
context.objects = [
    { factory = adapter args = { factory.name = support.null-audio-sink node.name = "nullsink"
        media.class = "Audio/Sink" audio.rate = 48000 audio.channels = 1 audio.position = [ MONO ]
        node.driver = true priority.driver = 30000 object.linger = true } }
]
""" % (*self.cycle, self.monitor_pipe, RATE))
        # WirePlumber links the streams, and without a session bus it does not run.
        bus = self.spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                  "--address=unix:path=" + os.path.join(run, "bus")])
        self.server = [("dbus", bus)]
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(run, "bus")
        wait_until(lambda: os.path.exists(os.path.join(run, "bus")), 10, "the session bus")
        # At this level it names a client that missed its graph cycle ("client too slow").
        self.server.append(("pipewire", self.spawn("pipewire", ["pipewire", "-c", conf],
                                                   env={**self.env, "PIPEWIRE_DEBUG": "I"})))
        wait_until(lambda: os.path.exists(os.path.join(run, "pipewire-0")), 10, "the PipeWire socket")
        self.server.append(("wireplumber", self.spawn("wireplumber", ["wireplumber"])))
        wait_until(lambda: "e2e-recorder" in self.run("pw-link", "-l", check_rc=False),
                   15, "the null sink's monitor linked to the recorder")

    def server_complaints(self):
        """What the PipeWire server said about streams that missed a graph cycle."""
        path = os.path.join(self.out, "pipewire.log")
        if self.sound != "pipewire" or not os.path.exists(path):
            return []
        with open(path, errors="replace") as f:
            return [line.rsplit("] ", 1)[-1].strip() for line in f if "too slow" in line or "xrun" in line]

    def watch_server(self):
        """How long the PulseAudio server took to answer, at worst, while the block runs: a
        server whose main thread was held up that long (a busy machine) took no samples for
        that long, as its playing thread played on, and its clients saw it stand still."""
        return ServerWatch(self) if self.sound == "pulse" else ServerWatch(None)

    def server_signal(self, sig):
        """Sends a signal to the sound server itself (its daemon, not its helpers)."""
        for name, p in self.server:
            if name in ("pulseaudio", "pipewire"):
                p.send_signal(sig)
                if sig == signal.SIGKILL:
                    p.wait(timeout=5)

    def restart_sound(self):
        """After the server was killed: its helpers end too, and all start afresh."""
        for name, p in self.server:
            if p.poll() is None:
                p.terminate()
                p.wait(timeout=5)
        self.server = []
        self.start_sound()

    def start_load(self):
        """A busy loop on every core this case may run on."""
        for n in range(len(os.sched_getaffinity(0))):
            self.load.append(self.spawn(f"busy-{n}", [sys.executable, "-c", "while True: pass"]))

    def stop_load(self):
        for p in self.load:
            p.kill()
            p.wait(timeout=5)
        self.load = []

    def tones(self):
        return self.recording.update()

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

    # -- MIDI

    def start_jack(self, period=1024):
        """Starts a JACK server on its dummy driver, under the name only this setting uses."""
        # Long periods by default: without real-time priority, short ones overrun on a busy machine.
        p = self.spawn("jackd", ["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", str(period)])
        wait_until(lambda: self.run("jack_lsp", check_rc=False).find("system:") >= 0, 15, "the JACK server")
        return p

    def jack_connections(self):
        """Each JACK port with the ports connected to it."""
        ports, port = {}, None
        for line in self.run("jack_lsp", "-c", check_rc=False).splitlines():
            if line.startswith((" ", "\t")):
                ports[port].append(line.strip())
            elif line:
                port = line
                ports[port] = []
        return ports

    def start_midi_keyboard(self, midi_send):
        """A MIDI keyboard on the JACK server, played by send_midi; returns its port's name."""
        before = set(self.jack_connections())
        log_file = open(os.path.join(self.out, f"midi-send-{len(self.midi_keyboards) + 1}.log"), "ab")
        p = subprocess.Popen([midi_send], env=self.env, stdin=subprocess.PIPE, stdout=log_file,
                             stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)
        self.procs.append(("midi-send", p))
        self.midi_keyboards.append(p)

        def new_port():
            ports = [n for n in self.jack_connections() if n.startswith("e2e-keyboard") and n not in before]
            return ports[0] if ports else None
        return wait_until(new_port, 10, "the MIDI keyboard's port")

    def send_midi(self, *messages):
        """Each message a string of hex bytes, "90 3c 64", from the keyboard started last."""
        keyboard = self.midi_keyboards[-1]
        for m in messages:
            keyboard.stdin.write((m + "\n").encode())
        keyboard.stdin.flush()

    # -- the program

    def start_app(self, name="sonbrel", args=()):
        self.app_err = os.path.join(self.out, name + ".log")
        self.app = self.spawn(name, [self.app_path, *args])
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

    def press(self, rect):
        """Clicks the middle of rect as click() does; returns the monotonic time of the press."""
        left, top, w, h = rect
        x, y, _, _ = self.geometry(self.win)
        return float(self.run(self.x_probe, "press", str(x + left + w // 2), str(y + top + h // 2)))

    def key(self, *keys):
        self.run("xdotool", "key", "--clearmodifiers", *keys)

    def select_field(self, rect):
        """Clicks into a field and selects its text the way every edit box takes."""
        self.click(rect)
        self.key("End", "shift+Home")

    def type_into(self, rect, text):
        self.select_field(rect)
        self.run("xdotool", "type", "--delay", "40", text)

    def clipboard_after_copy(self, what, copy="ctrl+c"):
        """Presses Ctrl+C (or `copy`) in the focused window and returns the clipboard's text.
        A marker goes there first, so an old copy cannot pass for this one; xclip takes the
        clipboard from a process of its own a moment later, so the copy waits until it has."""
        marker = f"sonbrel-e2e-marker-{time.monotonic_ns()}"
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=marker.encode(), env=self.env, timeout=5)

        def read():
            return self.run("xclip", "-o", "-selection", "clipboard", timeout=5, check_rc=False)
        wait_until(lambda: read() == marker, 10, "the clipboard to hold the marker")
        self.run("xdotool", "key", "--clearmodifiers", copy)
        return wait_until(lambda: (text := read()) != marker and text, 10, what)

    def field_text(self, rect, copy="ctrl+c"):
        self.select_field(rect)
        return self.clipboard_after_copy("the field's text", copy).strip()

    def box_text(self, box):
        self.run("xdotool", "windowactivate", "--sync", box, check_rc=False)
        return self.clipboard_after_copy("the box's text")

    # -- the window manager's view

    def ping(self, timeout_ms):
        """Pings the window as a window manager does; milliseconds until the answer, or None."""
        r = subprocess.run([self.x_probe, "ping", self.win, str(timeout_ms)], env=self.env, capture_output=True,
                           timeout=timeout_ms / 1000 + 10)
        check(r.returncode in (0, 1), f"x_probe ping failed: {r.stderr.decode(errors='replace').strip()}")
        return float(r.stdout) if r.returncode == 0 else None

    def cover(self, rect, ms):
        """Covers a part of the screen with a magenta window for `ms`, then uncovers it."""
        self.run(self.x_probe, "cover", *map(str, rect), str(ms), timeout=ms / 1000 + 10)

    def hung_marks(self):
        """What the window manager shows of a window it takes for hung: a mark in its title,
        or a box offering to end the program."""
        marks = []
        names = self.run("xprop", "-id", self.win, "_NET_WM_VISIBLE_NAME", "WM_NAME", check_rc=False)
        if re.search("not responding", names, re.I):
            marks.append(names.strip())
        for win in self.run("xdotool", "search", "--onlyvisible", "--name", ".", check_rc=False).split():
            name = self.run("xdotool", "getwindowname", win, check_rc=False)
            if re.search("not responding|does not seem to be responding", name, re.I):
                marks.append(f"window {name.strip()!r}")
        return marks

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
        # A keyboard ends at the end of its input, closing its JACK client as a program does; one
        # only killed keeps the server waiting for it when it stops.
        for keyboard in self.midi_keyboards:
            try:
                keyboard.stdin.close()
                keyboard.wait(timeout=5)
            except (OSError, subprocess.TimeoutExpired):
                pass
        for name, p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(timeout=5)
        self.procs.clear()
        for path in self.recordings:
            if os.path.exists(path):
                with wave.open(path[:-len(".raw")] + ".wav", "wb") as w:
                    w.setnchannels(1)
                    w.setsampwidth(2)
                    w.setframerate(RATE)
                    w.writeframes(read_recording(path).tobytes())
                os.remove(path)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def save_tones(self, tones):
        with open(os.path.join(self.out, "tones.txt"), "w") as f:
            f.writelines(f"{t}\n" for t in tones)
