"""Standard MIDI Files against an independent reader and writer (mido).

Files the instrument writes must read in mido with the same notes, channels,
times, resolution and end of track; files mido writes (running status, tempo,
time signature, several tracks) must import into the same events.

Usage: midi_interop.py VELMORA_MIDI_INTEROP WORK_FOLDER
Exits 77 (skipped) when mido is not installed.
"""

import os
import subprocess
import sys

try:
    import mido
except ImportError:
    print("mido is not installed: skipped")
    sys.exit(77)

TOOL = sys.argv[1]
WORK = sys.argv[2]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def parse(text):
    """The tool's listing: header lines, then events as (time, status, data1, data2)."""
    result = {"events": []}
    for line in text.splitlines():
        words = line.split()
        if words[0] in ("resolution", "length"):
            result[words[0]] = int(words[1])
        elif words[0] in ("tempo", "bar"):
            result[words[0]] = float(words[1])
        else:
            result["events"].append(tuple(int(w) for w in words))
    return result


def channel_events(track):
    """(absolute time, status, data1, data2) of the track's channel messages,
    its names and the time of its end of track."""
    time = 0
    events, names, end = [], [], None
    for msg in track:
        time += msg.time
        if msg.is_meta:
            if msg.type == "track_name":
                names.append(msg.name)
            elif msg.type == "end_of_track":
                end = time
        else:
            data = msg.bytes()
            events.append((time, data[0], data[1], data[2] if len(data) > 2 else 0))
    return events, names, end


def check_our_files():
    subprocess.run([TOOL, "export", WORK], check=True)
    with open(os.path.join(WORK, "expected.txt")) as f:
        expected = parse(f.read())
    events = expected["events"]
    end = max([expected["length"]] + [e[0] for e in events])

    type0 = mido.MidiFile(os.path.join(WORK, "type0.mid"))
    check(type0.type == 0 and len(type0.tracks) == 1, "type 0: one track")
    check(type0.ticks_per_beat == expected["resolution"], "type 0: resolution")
    got, _, got_end = channel_events(type0.tracks[0])
    check(got == events, "type 0: events %s, expected %s" % (got, events))
    check(got_end == end, "type 0: end of track at %s, expected %s" % (got_end, end))

    type1 = mido.MidiFile(os.path.join(WORK, "type1.mid"))
    check(type1.type == 1 and len(type1.tracks) == 6, "type 1: six tracks")
    check(type1.ticks_per_beat == expected["resolution"], "type 1: resolution")
    for t, track in enumerate(type1.tracks):
        got, names, got_end = channel_events(track)
        mine = [e for e in events if e[1] & 0x0F == t]
        check(names == ["Track %d" % (t + 1)], "type 1: track %d named %s" % (t + 1, names))
        check(got == mine, "type 1: track %d events %s, expected %s" % (t + 1, got, mine))
        check(got_end == end, "type 1: track %d ends at %s, expected %s" % (t + 1, got_end, end))


def check_their_files():
    division = 120
    song = mido.MidiFile(type=1, ticks_per_beat=division)
    conductor = mido.MidiTrack([
        mido.MetaMessage("time_signature", numerator=3, denominator=4, time=0),
        mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(100), time=0),
        mido.MetaMessage("end_of_track", time=0),
    ])
    # Running status throughout: each channel's notes follow one another.
    lead = mido.MidiTrack([
        mido.Message("note_on", channel=0, note=60, velocity=100, time=0),
        mido.Message("note_on", channel=0, note=64, velocity=90, time=0),
        mido.Message("note_on", channel=0, note=60, velocity=0, time=240),
        mido.Message("control_change", channel=0, control=7, value=100, time=0),
        mido.Message("note_off", channel=0, note=64, velocity=40, time=240),
        mido.MetaMessage("end_of_track", time=120),
    ])
    bass = mido.MidiTrack([
        mido.Message("program_change", channel=2, program=5, time=0),
        mido.Message("note_on", channel=2, note=36, velocity=80, time=120),
        mido.Message("note_on", channel=8, note=50, velocity=80, time=0),  # channel 9: no track
        mido.Message("pitchwheel", channel=2, pitch=1000, time=60),
        mido.Message("note_off", channel=2, note=36, velocity=0, time=60),
        mido.Message("note_off", channel=8, note=50, velocity=0, time=0),
        mido.Message("sysex", data=[0x43, 0x10], time=0),
        mido.Message("note_on", channel=5, note=72, velocity=1, time=300),
        mido.Message("note_off", channel=5, note=72, velocity=0, time=2),
    ])
    song.tracks += [conductor, lead, bass]
    path = os.path.join(WORK, "theirs.mid")
    song.save(path)
    with open(path, "rb") as f:
        raw = f.read()
    check(bytes([0x00, 0x90, 60, 100, 0x00, 64, 90]) in raw, "mido wrote no running status")

    listing = subprocess.run([TOOL, "import", path], check=True, capture_output=True, text=True).stdout
    got = parse(listing)
    expected = [
        (0, 0x90, 60, 100),
        (0, 0x90, 64, 90),
        (120, 0x92, 36, 80),
        (240, 0x90, 60, 0),
        (240, 0x82, 36, 0),
        (480, 0x80, 64, 40),
        (540, 0x95, 72, 1),
        (542, 0x85, 72, 0),
    ]
    check(got["events"] == expected, "imported %s, expected %s" % (got["events"], expected))
    check(got["resolution"] == division, "imported resolution %s" % got["resolution"])
    check(abs(got["tempo"] - 100.0) < 1e-6, "imported tempo %s" % got["tempo"])
    check(abs(got["bar"] - 0.75) < 1e-9, "imported bar ratio %s" % got["bar"])
    # The last end of track at 600, in bars of 360 ticks: the next whole bar.
    check(got["length"] == 720, "imported length %s" % got["length"])


check_our_files()
check_their_files()
for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
