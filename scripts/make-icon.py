#!/usr/bin/env python3
"""Draws the program's icon: a page with a red removal stroke, 16 colours, 32x32 and 16x16."""
import struct, sys

# The standard 16-colour palette (B, G, R, 0).
PALETTE = [(0,0,0),(128,0,0),(0,128,0),(128,128,0),(0,0,128),(128,0,128),(0,128,128),(192,192,192),
           (128,128,128),(255,0,0),(0,255,0),(255,255,0),(0,0,255),(255,0,255),(0,255,255),(255,255,255)]
BLACK, GREY, WHITE, RED, TEAL = 0, 8, 15, 9, 6
TRANSPARENT = None

def draw(size):
    s = size / 32.0
    px = [[TRANSPARENT] * size for _ in range(size)]
    left, right, top, bottom, fold = int(6*s), int(25*s), int(2*s), int(29*s), int(6*s)
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x - (right - fold) > y - top:      # cut corner
                continue
            edge = x in (left, right) or y in (top, bottom) or x - (right - fold) == y - top
            px[y][x] = BLACK if edge else WHITE
    for y in range(top + 1, top + fold + 1):     # the fold
        px[y][right - fold] = BLACK
    for x in range(right - fold, right - fold + fold + 1):
        if top + fold < size:
            px[top + fold][x] = BLACK
    for i, y in enumerate(range(int(9*s), bottom - int(3*s), max(1, int(4*s)))):   # text lines
        for x in range(left + int(3*s), right - int(3*s) - (i % 2) * int(4*s)):
            px[y][x] = TEAL
    width = max(1, int(3*s))                      # the removal stroke
    for t in range(int(4*s), size - int(4*s)):
        for w in range(width):
            x, y = t + w - width // 2, size - 1 - t
            if 0 <= x < size and 0 <= y < size:
                px[y][x] = RED
    return px

def image(size):
    px = draw(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    xor_row = (size * 4 + 31) // 32 * 4
    and_row = (size + 31) // 32 * 4
    xor, andmask = b'', b''
    for y in reversed(range(size)):               # bottom-up rows
        row = bytearray(xor_row)
        mask = bytearray(and_row)
        for x in range(size):
            c = px[y][x]
            if c is None:
                mask[x // 8] |= 0x80 >> (x % 8)
                c = 0
            row[x // 2] |= c << (4 if x % 2 == 0 else 0)
        xor += bytes(row)
        andmask += bytes(mask)
    return header + palette + xor + andmask

def main(out):
    images = [image(32), image(16)]
    data = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, img in zip((32, 16), images):
        data += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(img), offset)
        offset += len(img)
    open(out, 'wb').write(data + b''.join(images))

if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'res/lvuninst.ico')
