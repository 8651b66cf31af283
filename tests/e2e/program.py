"""What the end-to-end cases know of the program: its tuning table, its window's layout in
client coordinates, how near a heard tone must come to the one asked for, and the words it
says on standard error."""
import re
import time

from desktop import check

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
server = "pulse"  # of the scenario running: set_server() before each


def set_server(name):
    global server
    server = name


def length_ok(heard_ms, ms):
    shorter, longer = LENGTH_TOL[server]
    return ms - shorter <= heard_ms <= ms + longer


def check_tone(tone, hz, ms, what):
    check(abs(tone.hz - hz) <= HZ_TOL + 0.003 * hz, f"{what}: expected {hz} Hz, heard {tone}")
    if ms is not None:
        check(length_ok(tone.ms, ms), f"{what}: expected {ms} ms, heard {tone}")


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


BACKGROUND = (428, 70)


def context_menu(s, entry):
    """Picks an entry of the background's menu with the keyboard: 0 for the first enabled one."""
    s.click((BACKGROUND[0], BACKGROUND[1], 0, 0), button=3)
    time.sleep(0.5)
    s.key(*["Down"] * (entry + 1), "Return")


# Its one line when no MIDI input could be opened.
MIDI_LINE = re.compile(r"^sonbrel: no MIDI input")
