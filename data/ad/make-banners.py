#!/usr/bin/env python3
"""Draws the bundled demo banners (512 x 256 PNGs) of the studio's other games.

Run from data/ad/: python3 make-banners.py. Plain shapes only, made for this project.
"""
import math, struct, zlib

W, H = 512, 256

def png(path, pixels):
    raw = b"".join(b"\0" + bytes(row) for row in pixels)
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)

def canvas(fn):
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            r, g, b = fn(x, y)
            row += [max(0, min(255, int(r))), max(0, min(255, int(g))), max(0, min(255, int(b))), 255]
        rows.append(row)
    return rows

def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))

def harbor(x, y):  # a sunset harbour with a hopping frog-boat
    c = mix((255, 140, 60), (70, 40, 120), y / H)
    if (x - 380) ** 2 + (y - 120) ** 2 < 45 ** 2: c = (255, 220, 120)
    if y > 170 + 6 * math.sin(x / 18): c = mix((20, 90, 140), (10, 30, 60), (y - 170) / 86)
    if (x - 140) ** 2 / 70 ** 2 + (y - 165) ** 2 / 22 ** 2 < 1 and y < 175: c = (60, 200, 90)
    return c

def kart(x, y):  # a racing kart on a checkered track
    c = (30, 30, 36)
    if y > 190: c = (240, 240, 240) if ((x // 16) + (y // 16)) % 2 else (20, 20, 20)
    if 40 < y < 60 or 150 < y < 160: c = (230, 60, 40)
    if 180 < x < 330 and 110 < y < 170: c = (250, 200, 30)
    for cx in (205, 305):
        if (x - cx) ** 2 + (y - 175) ** 2 < 20 ** 2: c = (15, 15, 15)
    return c

def moss(x, y):  # a forest with a rook on a mossy stone
    c = mix((150, 210, 170), (40, 90, 60), y / H)
    for tx in (60, 150, 420, 480):
        if abs(x - tx) < (y - 40) * 0.35 and y < 200: c = (20, 70, 40)
    if (x - 260) ** 2 / 110 ** 2 + (y - 230) ** 2 / 50 ** 2 < 1: c = (90, 140, 60)
    if (x - 260) ** 2 + (y - 150) ** 2 < 32 ** 2: c = (25, 25, 30)
    if 285 < x < 310 and 140 < y < 152: c = (240, 180, 40)
    return c

def courier(x, y):  # a skyline at night with a parcel drone
    c = mix((10, 20, 50), (60, 40, 110), y / H)
    for bx, bw, bh in ((20, 60, 140), (90, 50, 180), (150, 80, 110), (340, 70, 160), (420, 70, 120)):
        if bx < x < bx + bw and y > H - bh:
            c = (30, 35, 60)
            if (x // 10) % 2 and (y // 14) % 2 and (x * 7 + y * 3) % 5: c = (250, 220, 120)
    if 250 < x < 300 and 70 < y < 110: c = (200, 120, 60)
    if 225 < x < 325 and 62 < y < 68: c = (200, 200, 210)
    return c

def lanterns(x, y):  # lanterns over a frozen lake
    c = mix((20, 40, 80), (180, 220, 240), y / H)
    for lx, ly in ((100, 80), (220, 60), (330, 95), (440, 70)):
        if (x - lx) ** 2 + (y - ly) ** 2 < 18 ** 2: c = (255, 170, 60)
    if y > 200: c = (220, 235, 250)
    return c

for name, fn in (("harbor-hopper", harbor), ("cinder-kart", kart), ("moss-and-rook", moss),
                 ("skyline-courier", courier), ("frost-lanterns", lanterns)):
    png(f"banners/{name}.png", canvas(fn))
