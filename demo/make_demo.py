#!/usr/bin/env python3
"""Composes the demo song (demo.mid): "Harbour Lights", about a minute of General MIDI in
C major at 96 beats per minute. Five tracks: a conductor track (tempo, time signature, key,
name, General MIDI marker), piano chords, fingered bass, a flute melody and drums on channel 10.
Run it again to rebuild demo.mid; the output is the same every time."""
import os
import struct

PPQ = 120
BPM = 96
HERE = os.path.dirname(os.path.abspath(__file__))


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


class Track:
    def __init__(self, name, channel=None, program=None, instrument=None):
        self.events = []  # (tick, order, bytes)
        self.meta(0, 0x03, name.encode())
        if instrument:
            self.meta(0, 0x04, instrument.encode())
        self.channel = channel
        if program is not None:
            self.events.append((0, 1, bytes([0xC0 | channel, program])))

    def meta(self, tick, kind, data):
        self.events.append((tick, 0, bytes([0xFF, kind]) + vlq(len(data)) + data))

    def cc(self, tick, number, value):
        self.events.append((tick, 1, bytes([0xB0 | self.channel, number, value])))

    def note(self, tick, length, key, velocity):
        self.events.append((tick, 2, bytes([0x90 | self.channel, key, velocity])))
        self.events.append((tick + length, -1, bytes([0x80 | self.channel, key, 0])))

    def body(self):
        out = bytearray()
        now = 0
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            out += vlq(tick - now) + data
            now = tick
        out += b"\x00\xFF\x2F\x00"
        return bytes(out)


BEAT = PPQ
BAR = 4 * BEAT
# Chords as (root for the bass, chord tones for the piano), two per phrase line.
C, Am, F, G, Em, Dm, E7 = ((36, [60, 64, 67]), (33, [57, 60, 64]), (41, [57, 60, 65]),
                           (43, [55, 59, 62]), (40, [55, 59, 64]), (38, [57, 62, 65]),
                           (40, [56, 59, 62, 64]))
VERSE = [C, Am, F, G, C, Am, Dm, G]
BRIDGE = [F, G, Em, Am, Dm, G, E7, Am]
FORM = VERSE + BRIDGE + VERSE[:6] + [G, C]  # 24 bars, 60 s at 96 bpm

# The melody: a scale degree (0 = C5) and a length in eighths, two bars per line.
MELODY = [
    [(4, 2), (2, 1), (4, 1), (7, 3), (6, 1), (5, 2), (4, 2), (2, 4)],
    [(3, 2), (4, 1), (5, 1), (7, 4), (6, 2), (4, 2), (5, 4)],
    [(4, 2), (2, 1), (4, 1), (7, 3), (8, 1), (9, 2), (7, 2), (5, 4)],
    [(5, 3), (6, 1), (7, 4), (8, 2), (7, 2), (6, 4)],
    [(4, 3), (5, 1), (6, 4), (4, 2), (2, 2), (0, 4)],
    [(5, 2), (6, 2), (7, 2), (9, 2), (8, 4), (7, 4)],
    [(6, 2), (5, 2), (4, 2), (2, 2), (1, 4), (2, 4)],
    [(4, 2), (2, 1), (4, 1), (7, 3), (6, 1), (5, 2), (4, 2), (2, 4)],
    [(3, 2), (4, 1), (5, 1), (7, 4), (6, 2), (4, 2), (5, 4)],
    [(4, 2), (5, 2), (7, 2), (9, 2), (7, 4), (5, 2), (4, 2)],
    [(2, 2), (4, 2), (1, 4), (0, 8)],
]
SCALE = [72, 74, 76, 77, 79, 81, 83, 84, 86, 88]


def compose():
    conductor = Track("Harbour Lights")
    conductor.meta(0, 0x7F, b"\x00\x00\x41")
    conductor.meta(0, 0x59, b"\x00\x00")
    conductor.meta(0, 0x58, b"\x04\x02\x18\x08")
    conductor.meta(0, 0x51, struct.pack(">I", 60000000 // BPM)[1:])
    conductor.meta(0, 0x01, b"Composed for the Quaverbox demo")
    conductor.meta(8 * BAR, 0x06, b"Bridge")
    conductor.meta(16 * BAR, 0x06, b"Verse")
    conductor.meta(22 * BAR, 0x51, struct.pack(">I", 60000000 // (BPM - 8))[1:])

    piano = Track("Piano", 0, 0, "Acoustic Grand Piano")
    bass = Track("Bass", 1, 33, "Fingered Bass")
    flute = Track("Melody", 2, 73, "Flute")
    drums = Track("Drums", 9, None, "Standard Kit")
    for t, volume in ((piano, 88), (bass, 100), (flute, 96)):
        t.cc(0, 7, volume)
        t.cc(0, 91, 40)
    piano.cc(0, 10, 44)
    flute.cc(0, 10, 84)

    for bar, (root, tones) in enumerate(FORM):
        start = bar * BAR
        last = bar == len(FORM) - 1
        # Piano: the chord on 1, then broken on the offbeats.
        for key in tones:
            piano.note(start, BAR if last else 2 * BEAT - 10, key, 70)
        if not last:
            for i, key in enumerate([tones[0], tones[1], tones[-1], tones[1]]):
                piano.note(start + 2 * BEAT + i * BEAT // 2, BEAT // 2 - 5, key + 12, 54)
        # Bass: root, fifth, octave walk.
        if last:
            bass.note(start, BAR, root, 96)
        else:
            for i, step in enumerate([0, 7, 12, 7]):
                bass.note(start + i * BEAT, BEAT - 12, root + step, 92 if i % 2 == 0 else 78)
        # Drums: kick, snare, hi-hat eighths, crash at each phrase.
        if bar % 8 == 0 or last:
            drums.note(start, BEAT, 49, 100)
        if last:
            drums.note(start, BEAT, 36, 110)
            continue
        for beat in range(4):
            at = start + beat * BEAT
            drums.note(at, BEAT // 4, 36 if beat % 2 == 0 else 38, 104 if beat % 2 == 0 else 92)
            for half in range(2):
                drums.note(at + half * BEAT // 2, BEAT // 4, 42, 70 if half == 0 else 52)
        if bar % 4 == 3:
            drums.note(start + 3 * BEAT + BEAT // 2, BEAT // 4, 38, 70)

    # Melody enters after two bars of accompaniment, one line every two bars.
    at = 2 * BAR
    for line in MELODY:
        for degree, eighths in line:
            length = eighths * BEAT // 2
            flute.note(at, length - 8, SCALE[degree], 84)
            at += length
        at = ((at + 2 * BAR - 1) // (2 * BAR)) * 2 * BAR

    return [conductor, piano, bass, flute, drums]


def main():
    tracks = compose()
    out = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ)
    for t in tracks:
        body = t.body()
        out += b"MTrk" + struct.pack(">I", len(body)) + body
    with open(os.path.join(HERE, "demo.mid"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
