"""Draws the program icon and the four-way move cursor ("VT_MOVEALL") as .ico/.cur files.
Run once when the artwork changes; the outputs are committed in src/app/res/."""
import math
import struct
import sys
from pathlib import Path

out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1] / "src/app/res")


def dib(size, pixel):
    """32-bit bottom-up DIB (BITMAPINFOHEADER + BGRA + AND mask) from pixel(x, y) -> (r,g,b,a)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = bytearray()
    mask = bytearray()
    stride = ((size + 31) // 32) * 4
    for y in range(size - 1, -1, -1):
        line = bytearray(stride)
        for x in range(size):
            r, g, b, a = pixel(x, y)
            rows += bytes((b, g, r, a))
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(rows) + bytes(mask)


def container(kind, images, hotspot=(0, 0)):
    head = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    data = b""
    for size, blob in images:
        p1, p2 = (1, 32) if kind == 1 else hotspot
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, p1, p2, len(blob), offset + len(data))
        data += blob
    return head + entries + data


def icon_pixel(size):
    def px(x, y):
        # Graphite rounded square with a ruby record dot.
        u, v = (x + 0.5) / size, (y + 0.5) / size
        r = 0.18
        dx = max(abs(u - 0.5) - (0.5 - r), 0)
        dy = max(abs(v - 0.5) - (0.5 - r), 0)
        if math.hypot(dx, dy) > r:
            return (0, 0, 0, 0)
        d = math.hypot(u - 0.5, v - 0.5)
        if d < 0.27:
            shade = int(40 * (1 - d / 0.27))
            return (200 + shade // 2, 30 + shade, 45 + shade, 255)
        if d < 0.33:
            return (230, 230, 235, 255)
        g = int(70 - 30 * v)
        return (g, g + 2, g + 6, 255)
    return px


def cursor_pixel(size):
    c = size // 2

    def inside(x, y):
        ax, ay = abs(x - c), abs(y - c)
        # Shaft of the cross.
        if (ax <= 1 and ay <= 11) or (ay <= 1 and ax <= 11):
            return True
        # Arrow heads at the four ends.
        if ay >= 8 and ay <= 14 and ax <= 14 - ay and ax <= 5:
            return True
        if ax >= 8 and ax <= 14 and ay <= 14 - ax and ay <= 5:
            return True
        return False

    def px(x, y):
        if inside(x, y):
            return (0, 0, 0, 255)
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                if inside(x + dx, y + dy):
                    return (255, 255, 255, 255)
        return (0, 0, 0, 0)
    return px


out.mkdir(parents=True, exist_ok=True)
(out / "KorvaneScreenRec.ico").write_bytes(container(1, [(s, dib(s, icon_pixel(s))) for s in (16, 24, 32, 48)]))
(out / "VT_MOVEALL.cur").write_bytes(container(2, [(32, dib(32, cursor_pixel(32)))], hotspot=(16, 16)))
print("written to", out)
