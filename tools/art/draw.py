#!/usr/bin/python3
"""Draws recordbook's pictures and icons; run from anywhere, it writes into the repository:
wwwroot/favicon.ico, wwwroot/images/bg.jpg, wwwroot/images/tmbg-white.png,
res/active.ico and res/inactive.ico. Needs Python 3 with PIL (Debian: python3-pil)."""

import io
import random
import struct
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter

ROOT = Path(__file__).resolve().parents[2]
SUPERSAMPLE = 8  # icons are drawn this much larger, then reduced, for smooth edges


def write_ico(path, images):
    """Writes classic 32-bit BMP-style icon entries (readable everywhere), in the given order."""
    entries = []
    for im in images:
        w, h = im.size
        pixels = im.convert("RGBA").transpose(Image.FLIP_TOP_BOTTOM)  # rows bottom-up
        r, g, b, a = pixels.split()
        xor = Image.merge("RGBA", (b, g, r, a)).tobytes()  # BGRA byte order
        # AND mask: 1 bit per pixel, rows padded to 32 bits; set where fully transparent.
        stride = (w + 31) // 32 * 4
        mask = bytearray(stride * h)
        alpha = a.load()
        for y in range(h):
            for x in range(w):
                if alpha[x, y] == 0:
                    mask[y * stride + x // 8] |= 0x80 >> (x % 8)
        header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        entries.append((w, h, header + xor + bytes(mask)))
    out = io.BytesIO()
    out.write(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for w, h, data in entries:
        out.write(struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset))
        offset += len(data)
    for _, _, data in entries:
        out.write(data)
    path.write_bytes(out.getvalue())


def canvas(size):
    """A transparent supersampled canvas and a function that maps icon pixels onto it."""
    im = Image.new("RGBA", (size * SUPERSAMPLE,) * 2, (0, 0, 0, 0))
    return im, ImageDraw.Draw(im), lambda *v: [c * SUPERSAMPLE for c in v]


def reduce(im, size):
    return im.resize((size, size), Image.BOX)  # a plain average of each block: no ringing


# ---- favicon: a light-blue tile holding a stack of three white bars ----

FAVICON = {  # per size: corner radius, bar left/right, bar height, bar tops
    16: dict(radius=3, left=4, right=12, height=2, tops=(4, 7, 10)),
    32: dict(radius=6, left=7, right=25, height=4, tops=(8, 14, 20)),
}


def favicon(size):
    p = FAVICON[size]
    im, d, s = canvas(size)
    d.rounded_rectangle(s(0, 0, size, size), radius=p["radius"] * SUPERSAMPLE, fill=(86, 170, 232))
    for top in p["tops"]:
        d.rounded_rectangle(s(p["left"], top, p["right"], top + p["height"]),
                            radius=p["height"] * SUPERSAMPLE // 4, fill=(255, 255, 255))
    return reduce(im, size)


# ---- tray icons: a server rack with a state badge ----

RACK = {  # per size, in icon pixels: rack box, unit height and gap, unit outline, indicator
    # lights (centres from the rack's left, radius), drive slot, badge centre, radius, ring, stroke
    32: dict(left=2, right=24, top=2, unit=8, gap=1, edge=0.5, lights=(4, 8), light=1.5, slot=True,
             badge=(23, 23), r=7.5, ring=1.5, stroke=2.2),
    16: dict(left=1, right=12, top=1, unit=4, gap=1, edge=0.375, lights=(2, 4.5), light=1.0, slot=False,
             badge=(11, 11), r=4.5, ring=0.5, stroke=1.1),
}
SLATE = (58, 72, 110)
SLATE_EDGE = (98, 114, 158)
LIGHTS = ((110, 231, 140), (120, 200, 255))


def tray_icon(size, ok):
    p = RACK[size]
    im, d, s = canvas(size)
    for i in range(3):
        top = p["top"] + i * (p["unit"] + p["gap"])
        box = s(p["left"], top, p["right"], top + p["unit"])
        d.rounded_rectangle(box, radius=SUPERSAMPLE * p["unit"] // 4, fill=SLATE, outline=SLATE_EDGE,
                            width=round(p["edge"] * SUPERSAMPLE))
        cy = top + p["unit"] / 2
        for dx, colour in zip(p["lights"], LIGHTS):
            cx = p["left"] + dx
            d.ellipse(s(cx - p["light"], cy - p["light"], cx + p["light"], cy + p["light"]), fill=colour)
        if p["slot"]:  # a drive slot on the right of each unit
            d.rounded_rectangle(s(p["left"] + 11, cy - 0.75, p["right"] - 3, cy + 0.75),
                                radius=SUPERSAMPLE // 2, fill=SLATE_EDGE)
    # The badge: a white ring separates it from the rack.
    cx, cy = p["badge"]
    outer = p["r"] + p["ring"]
    d.ellipse(s(cx - outer, cy - outer, cx + outer, cy + outer), fill=(255, 255, 255))
    d.ellipse(s(cx - p["r"], cy - p["r"], cx + p["r"], cy + p["r"]),
              fill=(40, 170, 80) if ok else (214, 48, 49))
    k = p["r"] * 0.5
    width = round(p["stroke"] * SUPERSAMPLE)
    if ok:
        points = [(cx - k, cy + 0.05 * k), (cx - 0.25 * k, cy + 0.75 * k), (cx + k, cy - 0.7 * k)]
        d.line([tuple(s(*pt)) for pt in points], fill=(255, 255, 255), width=width, joint="curve")
    else:
        d.line(s(cx - 0.8 * k, cy - 0.8 * k, cx + 0.8 * k, cy + 0.8 * k), fill=(255, 255, 255), width=width)
        d.line(s(cx - 0.8 * k, cy + 0.8 * k, cx + 0.8 * k, cy - 0.8 * k), fill=(255, 255, 255), width=width)
    return reduce(im, size)


# ---- background of the sign-in page ----

def background():
    """A soft colour field: deep blue at the left corners, white and lavender across the middle,
    violet and pink at the right edge. Computed small, then enlarged and blurred."""
    w, h = 192, 108
    # (x, y, colour, reach): each spot pulls nearby pixels towards its colour.
    spots = [
        (0, 0, (12, 26, 110), 80), (0, 108, (10, 22, 96), 80),
        (30, 54, (70, 90, 190), 45),
        (96, 54, (255, 255, 255), 60), (125, 30, (236, 230, 250), 50), (120, 85, (240, 234, 252), 50),
        (192, 20, (150, 92, 210), 60), (192, 95, (240, 128, 186), 60), (175, 58, (196, 120, 220), 40),
    ]
    base = (240, 238, 250)
    small = Image.new("RGB", (w, h))
    px = small.load()
    for y in range(h):
        for x in range(w):
            weights = [(c, max(0.0, 1 - ((x - sx) ** 2 + (y - sy) ** 2) ** 0.5 / reach) ** 2)
                       for sx, sy, c, reach in spots]
            total = 0.15 + sum(wt for _, wt in weights)
            px[x, y] = tuple(round((0.15 * base[i] + sum(c[i] * wt for c, wt in weights)) / total)
                             for i in range(3))
    big = small.resize((1920, 1080), Image.BICUBIC).filter(ImageFilter.GaussianBlur(24))
    # A trace of noise keeps the smooth gradients from banding once compressed.
    rng = random.Random(7)
    noise = Image.frombytes("L", big.size, bytes(rng.randrange(126, 131) for _ in range(1920 * 1080)))
    return ImageChops.add(big, Image.merge("RGB", (noise,) * 3), offset=-128)


def main():
    (ROOT / "wwwroot/images").mkdir(parents=True, exist_ok=True)
    (ROOT / "res").mkdir(exist_ok=True)
    write_ico(ROOT / "wwwroot/favicon.ico", [favicon(16), favicon(32)])
    write_ico(ROOT / "res/active.ico", [tray_icon(32, True), tray_icon(16, True)])
    write_ico(ROOT / "res/inactive.ico", [tray_icon(32, False), tray_icon(16, False)])
    Image.new("RGBA", (57, 82), (255, 255, 255, 102)).save(ROOT / "wwwroot/images/tmbg-white.png", optimize=True)
    background().save(ROOT / "wwwroot/images/bg.jpg", quality=80, optimize=True, progressive=True)


if __name__ == "__main__":
    main()
