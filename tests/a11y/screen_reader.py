#!/usr/bin/env python3
"""The program's window as a screen reader finds it: through the desktop's accessibility bus.

Starts a private D-Bus session with its own accessibility bus, a virtual display and the
built sonbrel with Qt's accessibility on, then walks the window's accessible tree from
outside and compares every control's role and name (and each slider's value) with the table
below; then runs Flow Play and checks that the key given the focus, as a screen reader hears
of it, follows the notes.

Needs the Debian packages at-spi2-core and python3-pyatspi (the system's python3).
"""
import argparse
import os
import shutil
import sys
import time

if "SONBREL_A11Y_SESSION" not in os.environ:
    # A session bus of our own, ended with this script; never the desktop's.
    os.environ["SONBREL_A11Y_SESSION"] = "1"
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv])

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from desktop import Setting, check, log, wait_until  # noqa: E402
from program import NOTE_HZ  # noqa: E402

import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

# Scientific pitch notation, as the tuning table names the keys: key 10 is A4 = 440 Hz.
NOTES = ["C", "C sharp", "D", "D sharp", "E", "F", "F sharp", "G", "G sharp", "A", "A sharp", "B"]


def key_name(key):
    note, octave = NOTES[(key - 1) % 12], 4 + (key - 1) // 12
    return f"{note}{' ' if ' ' in note else ''}{octave}, {NOTE_HZ[key]} Hz"


# Every control and label shown in the window: (role, name).
CONTROLS = sorted([
    ("label", "Frequency (Hz)"), ("label", "Delay (ms)"), ("label", "Sec"), ("label", "Joy / Sad"),
    ("label", "Vol. L"), ("label", "Vol. R"),
    ("text", "Frequency (Hz)"), ("push button", "Frequency (Hz) up"), ("push button", "Frequency (Hz) down"),
    ("text", "Delay (ms)"), ("push button", "Delay (ms) up"), ("push button", "Delay (ms) down"),
    ("text", "Play time (Sec)"),
    ("push button", "Play"), ("push button", "Auto Play"), ("push button", "Stop"),
    ("push button", "Flow Play"), ("push button", "About"),
    ("check box", "Auto Tempo"),
    ("slider", "Joy / Sad"), ("slider", "Vol. L"), ("slider", "Vol. R"),
] + [("push button", key_name(key)) for key in range(1, 37)])

# Slider name: (value, minimum, maximum) on a fresh start.
SLIDERS = {"Joy / Sad": (8, 1, 20), "Vol. L": (9000, 0, 10000), "Vol. R": (9000, 0, 10000)}


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def descendants(acc):
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield child
            yield from descendants(child)


def find_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    return next((a for a in desktop if a is not None and a.name == name), None)


def check_tree(frame):
    check((frame.getRoleName(), frame.name) == ("frame", "Sonbrel"),
          f"window: {frame.getRoleName()} {frame.name!r}, expected frame 'Sonbrel'")
    # Containers without a name of their own (the scrolling area's inside) are not controls.
    found = sorted((a.getRoleName(), a.name) for a in descendants(frame)
                   if showing(a) and a.getRoleName() != "filler")
    missing = [c for c in CONTROLS if c not in found]
    extra = [c for c in found if c not in CONTROLS]
    check(not missing and not extra, f"accessible tree: missing {missing}, unexpected {extra}")
    for acc in descendants(frame):
        if acc.getRoleName() == "slider":
            value = acc.queryValue()
            got = (value.currentValue, value.minimumValue, value.maximumValue)
            check(got == SLIDERS[acc.name], f"slider {acc.name!r}: value, min, max {got}, expected {SLIDERS[acc.name]}")
    log(f"accessible tree: frame 'Sonbrel' with {len(found)} controls and labels, all named as expected; "
        f"slider values {[SLIDERS[n][0] for n in SLIDERS]}")


def control(frame, role, name):
    return next(a for a in descendants(frame) if (a.getRoleName(), a.name) == (role, name))


def check_flow_play_focus(frame):
    """Flow Play moves the focus from key to key; a screen reader hears each move."""
    focused = []
    loop = GLib.MainLoop()

    def on_focus(event):
        if event.detail1:
            focused.append(event.source.name)

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    flow, stop = control(frame, "push button", "Flow Play"), control(frame, "push button", "Stop")
    stopped_at = []

    def step():
        keys = [n for n in focused if n.endswith(" Hz")]
        if not stopped_at and len(keys) >= 6:
            stopped_at.append(len(keys))
            stop.queryAction().doAction(0)
        elif stopped_at and keys and keys[-1] == key_name(36):
            loop.quit()
            return False
        return True

    began = time.monotonic()
    flow.queryAction().doAction(0)
    GLib.timeout_add(50, step)
    GLib.timeout_add_seconds(30, loop.quit)
    loop.run()
    pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    keys = [n for n in focused if n.endswith(" Hz")]
    check(stopped_at, f"Flow Play: focus moved to {focused} in 30 s, expected the keys one by one")
    # The run ends after the note sounding when Stop came, then plays key 36 once more.
    up = len(keys) - 1
    expected = [key_name(k) for k in range(1, up + 1)] + [key_name(36)]
    check(keys == expected and stopped_at[0] <= up <= stopped_at[0] + 4,
          f"Flow Play stopped after {stopped_at[0]} keys: focus moved to {keys}")
    log(f"Flow Play: the focus was announced on {up} keys up from {keys[0]!r}, Stop, then {keys[-1]!r} "
        f"({time.monotonic() - began:.1f} s)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the built sonbrel")
    parser.add_argument("--out", required=True, help="folder for logs and screenshots")
    args = parser.parse_args()
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    s = Setting(os.path.abspath(args.app), args.out, sound=None)
    s.env.update(DBUS_SESSION_BUS_ADDRESS=os.environ["DBUS_SESSION_BUS_ADDRESS"],
                 QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    try:
        s.start_display()
        # The accessibility bus and its registry come up before the program looks for them.
        pyatspi.Registry.getDesktop(0)
        s.start_app()
        app = wait_until(lambda: find_app("sonbrel"), 20, "sonbrel on the accessibility bus")
        frame = wait_until(lambda: app.childCount and app.getChildAtIndex(0), 10, "the window's accessible")
        check_tree(frame)
        check_flow_play_focus(frame)
    except Exception as e:
        try:
            s.shot("failure")
        except Exception:
            pass
        log(f"FAIL: {e}\n  logs and screenshots: {args.out}")
        sys.exit(1)
    finally:
        s.stop()
    log("PASS")


if __name__ == "__main__":
    main()
