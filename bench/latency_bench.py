#!/usr/bin/env python3
"""Key press to sound through each sound server, beside the bare player, quiet and under a
busy loop per core; then the program's processor time during an Auto Play and its wake-ups
once the stream has stopped. The real program under a virtual display, clicked through the X
server, its sound recorded from the server as the end-to-end tests record it
(tests/e2e/cases_latency.py measures the same way and judges it). Figures only.

  latency_bench.py --app SONBREL --x-probe X_PROBE --bare-player BARE_PLAYER --pipewire-alsa DIR
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import cases_latency as latency  # noqa: E402
from desktop import Setting, wait_until  # noqa: E402
from program import AUTO_PLAY, NOTE_HZ, PLAY_TIME_FIELD, set_server  # noqa: E402
from record_clock import RecordClock  # noqa: E402

QUICK = os.environ.get("SONBREL_BENCH_QUICK", "0") not in ("", "0")
PRESSES = 2 if QUICK else latency.PRESSES
FIRST_NOTES = 1 if QUICK else latency.FIRST_NOTES
AUTO_PLAY_S = 2 if QUICK else 10
IDLE_S = 1 if QUICK else 4


def setting(args, out, server):
    s = Setting(os.path.abspath(args.app), out, server, args.pipewire_alsa)
    s.x_probe = os.path.abspath(args.x_probe)
    s.bare_player_path = os.path.abspath(args.bare_player)
    set_server("pipewire" if server == "pipewire_desktop" else server)
    s.start_display()
    s.start_sound()
    return s


def label(server):
    return "PipeWire (desktop cycle)" if server != "pulse" else "PulseAudio"


def row(name, values):
    return f"{name} median {statistics.median(values):.1f} ms (min {min(values):.1f}, max {max(values):.1f}, n {len(values)})"


def key_latencies(args, out, server, busy):
    """The bare player's figures, a key following a key, and (quiet only) the first key after quiet."""
    s = setting(args, out, server)
    try:
        clock = RecordClock(s)
        s.start_app()
        if busy:
            s.start_load()
        # Notes heard broken are figures like the others: the end-to-end cases judge them.
        broken, bare_broken = [], []
        base = latency.floor(s, clock, PRESSES, bare_broken)
        first = []
        if not busy:
            first = latency.onsets(s, clock, lambda: latency.press_key(s), NOTE_HZ[latency.KEY], 100, "first key",
                                   FIRST_NOTES, before=lambda: s.wait_quiet(latency.QUIET_S, 10), broken=broken)
        follow = latency.onsets(s, clock, lambda: latency.press_key(s), NOTE_HZ[latency.KEY], 100, "key", PRESSES,
                                broken=broken)
    finally:
        s.stop_load()
        s.stop()
    floor = statistics.median(base)
    case = f"{label(server)}, {'busy' if busy else 'quiet'}"
    print(f"{case:34}: {row('bare player', base)}; its notes heard broken (in pieces, or not their pitch at "
          f"first): {len(bare_broken)} of {len(base)}{''.join('; ' + b for b in bare_broken)}")
    print(f"{case:34}: {row('key following a key', follow)}; beyond the floor "
          f"{statistics.median(follow) - floor:+.1f} ms (target +{latency.LOAD_MS if busy else latency.FOLLOW_MS})")
    if first:
        print(f"{case:34}: {row('first key after quiet', first)}; beyond the floor {max(first) - floor:+.1f} ms "
              f"at most (target +{latency.FIRST_MS})")
    print(f"{case:34}: notes heard broken (in pieces, or not their length): {len(broken)} of "
          f"{len(first) + len(follow)} (target 0){''.join('; ' + b for b in broken)}")


def task_switches(pid):
    """Voluntary context switches (each a wake-up after sleeping) of each thread, by thread id."""
    found = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
            found[tid] = (status["Name"].strip(), int(status["voluntary_ctxt_switches"]))
        except (OSError, KeyError):
            pass
    return found


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def auto_play_and_idle(args, out, server):
    s = setting(args, out, server)
    try:
        s.start_app()
        pid = s.app.pid
        s.type_into(PLAY_TIME_FIELD, str(AUTO_PLAY_S))
        s.click(AUTO_PLAY)
        began, cpu = time.monotonic(), cpu_seconds(pid)
        wait_until(lambda: s.tones(), 10, "Auto Play's first note")
        # Over once the recording has been quiet longer than any rest of Auto Play's.
        s.wait_quiet(1.0, AUTO_PLAY_S + 20)
        wall, used = time.monotonic() - began - 1.0, cpu_seconds(pid) - cpu
        notes = len(s.tones())
        # The stream stops a second after the last note; a little more for it to close.
        time.sleep(1.0)
        before = task_switches(pid)
        time.sleep(IDLE_S)
        after = task_switches(pid)
        # What keeping a running stream of short periods costs on this server at all: the bare
        # player, silent, for as long.
        player = latency.BarePlayer(s)
        began, cpu = time.monotonic(), cpu_seconds(player.p.pid)
        time.sleep(AUTO_PLAY_S)
        bare = (cpu_seconds(player.p.pid) - cpu) / (time.monotonic() - began)
        player.close()
    finally:
        s.stop()
    print(f"{label(server)}: processor time of the program during an Auto Play of {AUTO_PLAY_S} s ({notes} notes, "
          f"{wall:.1f} s): {100 * used / wall:.2f} % of one core (target under 1 %); the bare player keeping its "
          f"running stream (period and buffer {' '.join(player.setup)} frames), silent: {100 * bare:.2f} %")
    rates = sorted(((after[t][1] - before[t][1]) / IDLE_S, t, after[t][0]) for t in after if t in before)
    print(f"{label(server)}: wake-ups per second once the stream has stopped ({IDLE_S} s idle): {sum(r for r, _, _ in rates):.1f} in "
          f"all, {len(rates)} threads; by thread: " + ", ".join(f"{t} {name} {r:.1f}" for r, t, name in reversed(rates))
          + " (target 0 from the sound thread)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("app", "x-probe", "bare-player", "pipewire-alsa"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    out = tempfile.mkdtemp(prefix="sonbrel-latency-bench-")
    print("Key press (through the X server) to the tone's onset in the server's recording, beside the bare player\n"
          "(a running stream of 2.5 ms periods) measured the same way in the same run; the recorder's delay is in\n"
          "both. Notes follow each other: each press soon after the last tone ended.")
    try:
        for server in ("pulse", "pipewire_desktop"):
            for busy in (False, True):
                folder = os.path.join(out, f"{server}-{'busy' if busy else 'quiet'}")
                os.makedirs(folder)
                key_latencies(args, folder, server, busy)
        for server in ("pulse", "pipewire_desktop"):
            folder = os.path.join(out, f"auto-play-{server}")
            os.makedirs(folder)
            auto_play_and_idle(args, folder, server)
    except Exception as e:
        sys.exit(f"latency_bench: {e} (logs in {out})")
    shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
