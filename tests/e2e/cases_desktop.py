"""The window on the desktop: where the window manager puts it and how it looks, its fields
and keys as typed into, closing it, its answers to the desktop during a long tone, the note
names kept in the settings, and Wayland."""
import os
import re
import time

from desktop import NAVY, SCREEN, check, log, wait_until
from program import (AUTO_PLAY, CLIENT_SIZE, DELAY_FIELD, FREQ_FIELD, MIDI_LINE, NOTE_HZ, PLAY, PLAY_TIME_FIELD,
                     check_tone, context_menu, focused_keys, is_black, key_rect)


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


def settled(read):
    """A look for wait_until: what `read` gives once two reads in a row agree (a screenshot
    taken while the keys repaint one by one catches only some of them)."""
    last = [None]

    def look():
        now = read()
        agreed = now and now == last[0]
        last[0] = now
        return now if agreed else None
    return look


def scenario_note_names(s):
    settings = os.path.join(s.env["XDG_CONFIG_HOME"], "sonbrel", "sonbrel.conf")
    s.start_app()
    check(name_band_marks(s.shot("names-first-start")) == [], "note names shown at the first start")
    context_menu(s, 1)  # Record to WAV..., then Show note names
    marked = wait_until(settled(lambda: name_band_marks(s.shot())), 10, "the note names")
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
