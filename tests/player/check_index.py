#!/usr/bin/python3
"""Checks, byte by byte, the index file that the player built beside a recording.

Walks the recording from the format alone to know where keyframes belong (one when a record's
time is at least one interval after the previous keyframe, or after 0, once a screen of some size
has been announced and no picture's pieces are open: after a first or next piece 0xEA, 0xEC a
keyframe waits for the 0xED, 0xEB or 0xE9 that ends them; no more than count), then requires of the index: header 67 03 43 47, 4 zero
bytes, count u64, flags 0x11, 7 zero bytes; those slots with those times and record offsets, the
keyframes back to back after the table with the picture size and quality code in force and a zlib
stream of exactly the slot's length; unused slots all zero and nothing after the last keyframe.
Prints one line per keyframe: slot time record_offset keyframe_offset length width height code.
Exit status 1 with a reason on the first difference.
"""
import struct
import sys
import zlib


def fail(reason):
    print('index check failed:', reason)
    sys.exit(1)


def expected_keyframes(recording, interval):
    duration = struct.unpack_from('<Q', recording, 8)[0]
    count = min(duration // interval + 1, max(1, (len(recording) - 32) // 24), 0x7fffffff // 32)
    keyframes = []
    width = height = 0
    quality = 80
    last = 0
    open_pieces = False
    pos = 32
    while pos < len(recording) and len(keyframes) < count:
        if pos + 24 > len(recording):
            break
        kind, time, length = struct.unpack_from('<B3x4xqq', recording, pos)
        # A record cut short, or of a length no file holds, ends the records.
        if length < 0 or pos + 24 + length > len(recording):
            break
        offset = pos
        data = recording[pos + 24:pos + 24 + length]
        pos += 24 + length
        if kind & 0x10:
            data = zlib.decompress(data)
            kind &= ~0x10
        if kind == 2 and len(data) >= 8 and data[0] == 0xE9:
            width, height, code = struct.unpack_from('>HHB', data, 2)
            quality = (25500 - 100 * code) // 255
            open_pieces = False
        elif kind == 2 and len(data) >= 1 and 0xEA <= data[0] <= 0xED and width > 0:
            open_pieces = data[0] in (0xEA, 0xEC)
        if time - last >= interval and width > 0 and height > 0 and not open_pieces:
            keyframes.append((time, offset, width, height, 255 - quality * 255 // 100))
            last = time
    return count, keyframes


def main():
    recording = open(sys.argv[1], 'rb').read()
    index = open(sys.argv[2], 'rb').read()
    interval = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    count, keyframes = expected_keyframes(recording, interval)
    if len(index) < 24:
        fail('short header')
    if index[0:4] != b'\x67\x03\x43\x47' or index[4:8] != bytes(4):
        fail('magic or reserved bytes %s' % index[0:8].hex())
    if struct.unpack_from('<Q', index, 8)[0] != count:
        fail('count %d, expected %d' % (struct.unpack_from('<Q', index, 8)[0], count))
    if index[16] != 0x11 or index[17:24] != bytes(7):
        fail('flags or reserved bytes %s' % index[16:24].hex())
    next_keyframe = 24 + 32 * count
    for slot in range(count):
        time, record, kf_offset, kf_length = struct.unpack_from('<QQQQ', index, 24 + 32 * slot)
        if slot >= len(keyframes):
            if (time, record, kf_offset, kf_length) != (0, 0, 0, 0):
                fail('unused slot %d is not zero' % slot)
            continue
        e_time, e_record, width, height, code = keyframes[slot]
        if (time, record) != (e_time, e_record):
            fail('slot %d holds time %d record %d, expected %d %d' % (slot, time, record, e_time, e_record))
        if kf_offset != next_keyframe or kf_length == 0:
            fail('slot %d keyframe at %d length %d, expected at %d' % (slot, kf_offset, kf_length, next_keyframe))
        w, h, c = struct.unpack_from('>HHB', index, kf_offset)
        if (w, h, c) != (width, height, code):
            fail('slot %d keyframe header %d x %d code %d, expected %d x %d code %d' % (slot, w, h, c, width, height, code))
        stream = index[kf_offset + 5:kf_offset + 5 + kf_length]
        inflater = zlib.decompressobj()
        try:
            inflater.decompress(stream)
        except zlib.error as e:
            fail('slot %d keyframe is not zlib: %s' % (slot, e))
        if not inflater.eof or inflater.unused_data:
            fail('slot %d zlib stream does not end with its length' % slot)
        next_keyframe = kf_offset + 5 + kf_length
        print(slot, time, record, kf_offset, kf_length, w, h, c)
    if len(index) != next_keyframe:
        fail('%d bytes after the last keyframe' % (len(index) - next_keyframe))


if __name__ == '__main__':
    main()
