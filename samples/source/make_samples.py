#!/usr/bin/env python3
"""Writes the generated samples and the fuzz seed corpora.

    python3 samples/source/make_samples.py

samples/mixed-text.wmf  a page of text in several faces, sizes and styles
samples/drawing.wmf     lines, curves, fills, hatches and patterns
samples/photo.bmp       a landscape-like 24-bit picture
samples/poster.wmf      is not made here: it is poster.svg exported by
                        inkscape --export-type=wmf --export-filename=../poster.wmf poster.svg
fuzz/corpus/wmf/*.wmf   small metafiles, one kind of record each
fuzz/corpus/bmp/*.bmp   small BMP files, one format each

The output is the same on every run (no clock, a fixed random seed).
"""
import math
import os
import random
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# Record functions.
SETBKCOLOR, SETBKMODE, SETMAPMODE, SETROP2 = 0x0201, 0x0102, 0x0103, 0x0104
SETPOLYFILLMODE, SETSTRETCHBLTMODE, SETTEXTCHAREXTRA, SETTEXTCOLOR = 0x0106, 0x0107, 0x0108, 0x0209
SETWINDOWORG, SETWINDOWEXT, SETVIEWPORTORG, SETVIEWPORTEXT = 0x020B, 0x020C, 0x020D, 0x020E
LINETO, MOVETO, INTERSECTCLIPRECT, ARC, ELLIPSE, PIE = 0x0213, 0x0214, 0x0416, 0x0817, 0x0418, 0x081A
RECTANGLE, ROUNDRECT, PATBLT, SAVEDC, SETPIXEL, TEXTOUT = 0x041B, 0x061C, 0x061D, 0x001E, 0x041F, 0x0521
POLYGON, POLYLINE, ESCAPE, RESTOREDC, FILLREGION, FRAMEREGION = 0x0324, 0x0325, 0x0626, 0x0127, 0x0228, 0x0429
INVERTREGION, SELECTCLIPREGION, SELECTOBJECT, SETTEXTALIGN, CHORD = 0x012A, 0x012C, 0x012D, 0x012E, 0x0830
EXTTEXTOUT, POLYPOLYGON, DIBBITBLT, DIBSTRETCHBLT, DIBCREATEPATTERNBRUSH = 0x0A32, 0x0538, 0x0940, 0x0B41, 0x0142
STRETCHDIB, DELETEOBJECT, CREATEPALETTE, SELECTPALETTE, REALIZEPALETTE = 0x0F43, 0x01F0, 0x00F7, 0x0234, 0x0035
CREATEPENINDIRECT, CREATEFONTINDIRECT, CREATEBRUSHINDIRECT, CREATEREGION = 0x02FA, 0x02FB, 0x02FC, 0x06FF
SETDIBTODEV = 0x0D33

TRANSPARENT, OPAQUE = 1, 2
ALTERNATE, WINDING = 1, 2
ETO_OPAQUE, ETO_CLIPPED = 2, 4
TA_BASELINE, TA_CENTER, TA_RIGHT = 24, 6, 2
SRCCOPY, PATCOPY = 0x00CC0020, 0x00F00021
ANSI_CHARSET, RUSSIAN_CHARSET = 0, 204


def rgb(r, g, b):
    return r | (g << 8) | (b << 16)


def words_of(data):
    if len(data) % 2:
        data += b"\0"
    return list(struct.unpack("<%dH" % (len(data) // 2), data))


def s(v):
    return v & 0xFFFF


class Wmf:
    """Records with an object table that fills its first free slot."""

    def __init__(self):
        self.body = b""
        self.slots = []
        self.max_record = 0

    def rec(self, function, *words):
        size = 3 + len(words)
        self.max_record = max(self.max_record, size)
        self.body += struct.pack("<IH", size, function) + struct.pack("<%dH" % len(words), *[s(w) for w in words])

    def _new(self):
        for i, used in enumerate(self.slots):
            if not used:
                self.slots[i] = True
                return i
        self.slots.append(True)
        return len(self.slots) - 1

    def delete(self, index):
        self.rec(DELETEOBJECT, index)
        self.slots[index] = False

    def colour(self, c):
        return [c & 0xFFFF, c >> 16]

    def pen(self, style, width, c):
        self.rec(CREATEPENINDIRECT, style, width, 0, *self.colour(c))
        return self._new()

    def brush(self, style, c, hatch=0):
        self.rec(CREATEBRUSHINDIRECT, style, *self.colour(c), hatch)
        return self._new()

    def font(self, height, face, weight=400, italic=0, underline=0, charset=ANSI_CHARSET, escapement=0):
        name = face.encode("cp1252")[:31] + b"\0"
        fixed = struct.pack("<hhhhhBBBBBBBB", height, 0, escapement, escapement, weight, italic, underline, 0,
                            charset, 0, 0, 0, 0)
        self.rec(CREATEFONTINDIRECT, *words_of(fixed + name))
        return self._new()

    def use_font(self, *args, **kw):
        """Creates and selects a font, then deletes the one it replaces."""
        f = self.font(*args, **kw)
        self.select(f)
        if getattr(self, "current_font", None) is not None:
            self.delete(self.current_font)
        self.current_font = f
        return f

    def dib_brush(self, dib):
        self.rec(DIBCREATEPATTERNBRUSH, 5, 0, *words_of(dib))
        return self._new()

    def region(self, rects):
        # One scan per rectangle: the simple form every reader takes.
        scans = b""
        for (l, t, r, b) in rects:
            scans += struct.pack("<hhhhhh", 2, t, b, l, r, 2)
        bl = min(r[0] for r in rects)
        bt = min(r[1] for r in rects)
        br = max(r[2] for r in rects)
        bb = max(r[3] for r in rects)
        head = struct.pack("<hhihhhhhhh", 0, 6, 0, 22 + len(scans), len(rects), 2, bl, bt, br, bb)
        self.rec(CREATEREGION, *words_of(head + scans))
        return self._new()

    def palette(self, entries):
        data = struct.pack("<HH", 0x300, len(entries)) + b"".join(struct.pack("<BBBB", r, g, b, 0) for r, g, b in entries)
        self.rec(CREATEPALETTE, *words_of(data))
        return self._new()

    def select(self, index):
        self.rec(SELECTOBJECT, index)

    def text(self, x, y, string, encoding="cp1252"):
        data = string.encode(encoding)
        self.rec(TEXTOUT, len(data), *words_of(data), y, x)

    def ext_text(self, x, y, string, options=0, rect=None, encoding="cp1252", dx=None):
        data = string.encode(encoding)
        words = [y, x, len(data), options]
        if options & (ETO_OPAQUE | ETO_CLIPPED):
            words += list(rect)
        words += words_of(data)
        if dx:
            words += dx
        self.rec(EXTTEXTOUT, *words)

    def poly(self, function, points):
        flat = [c for p in points for c in p]
        self.rec(function, len(points), *flat)

    def bytes(self, placeable=None):
        body = self.body + struct.pack("<IH", 3, 0)
        header = struct.pack("<HHHIHIH", 1, 9, 0x0300, 9 + len(body) // 2, len(self.slots), max(self.max_record, 3), 0)
        out = header + body
        if placeable:
            l, t, r, b, inch = placeable
            ph = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, l, t, r, b, inch, 0)
            checksum = 0
            for (w,) in struct.iter_unpack("<H", ph):
                checksum ^= w
            out = ph + struct.pack("<H", checksum) + out
        return out


def packed_dib(width, height, bits, colours, rows, compression=0):
    """A BITMAPINFOHEADER, a colour table of 0xRRGGBB values, the rows."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(rows) if compression else 0,
                         2835, 2835, len(colours), 0)
    table = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0) for c in colours)
    return header + table + rows


def bmp_file(dib):
    header_size = struct.unpack_from("<I", dib)[0]
    colours = struct.unpack_from("<I", dib, 32)[0] if header_size >= 40 else 0
    bits = struct.unpack_from("<H", dib, 14 if header_size >= 40 else 10)[0]
    compression = struct.unpack_from("<I", dib, 16)[0] if header_size >= 40 else 0
    entry = 4 if header_size >= 40 else 3
    if bits <= 8 and colours == 0:
        colours = 1 << bits
    masks = 12 if header_size == 40 and compression == 3 else 0
    off = 14 + header_size + masks + colours * entry
    return b"BM" + struct.pack("<IHHI", 14 + len(dib), 0, 0, off) + dib


def write(path, data):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
    print("%-40s %8d bytes" % (path, len(data)))


# ---------------------------------------------------------------- mixed text

def mixed_text():
    # An A4 page in twips (1440 per inch), placeable.
    w = Wmf()
    W, H = 11906, 16838
    w.rec(SETWINDOWORG, 0, 0)
    w.rec(SETWINDOWEXT, H, W)
    w.rec(SETBKMODE, TRANSPARENT)
    w.rec(SETTEXTALIGN, TA_BASELINE)
    left = 1134
    y = 1700

    w.use_font(-560, "Times New Roman", weight=700, charset=RUSSIAN_CHARSET)
    w.rec(SETTEXTCOLOR, *w.colour(rgb(0x1F, 0x3A, 0x6E)))
    w.rec(SETTEXTALIGN, TA_BASELINE | TA_CENTER)
    w.text(W // 2, y, "Образцы шрифтов — Font samples", "cp1251")
    w.rec(SETTEXTALIGN, TA_BASELINE)
    y += 500
    rule = w.pen(0, 20, rgb(0x1F, 0x3A, 0x6E))
    w.select(rule)
    w.rec(MOVETO, y, left)
    w.rec(LINETO, y, W - left)
    y += 700
    w.rec(SETTEXTCOLOR, *w.colour(0))

    faces = [("Times New Roman", "Serif"), ("Arial", "Sans"), ("Courier New", "Mono")]
    sizes = [8, 10, 12, 16, 24]
    for face, kind in faces:
        w.use_font(-280, "Arial", weight=700)
        w.text(left, y, "%s (%s)" % (face, kind))
        y += 100
        for pt in sizes:
            y += int(pt * 20 * 1.35)
            w.use_font(-pt * 20, face, charset=RUSSIAN_CHARSET)
            if pt <= 12:
                line = "%d pt: Съешь же ещё этих мягких французских булок. The quick brown fox." % pt
            else:
                line = "%d pt: Съешь ещё булок. Quick fox." % pt
            w.text(left, y, line, "cp1251")
        y += 600

    styles = [
        ("Полужирный — bold", dict(weight=700)),
        ("Курсив — italic", dict(italic=1)),
        ("Подчёркнутый — underlined", dict(underline=1)),
        ("Полужирный курсив — bold italic", dict(weight=700, italic=1)),
        ("Тонкий — light", dict(weight=300)),
    ]
    for label, style in styles:
        w.use_font(-280, "Times New Roman", charset=RUSSIAN_CHARSET, **style)
        w.text(left, y, label, "cp1251")
        y += 400

    # Coloured and opaque text, right-aligned text, letter spacing, a rotated line.
    y += 200
    w.use_font(-320, "Arial", charset=RUSSIAN_CHARSET)
    for i, (c, word) in enumerate([(rgb(0xC0, 0, 0), "Красный"), (rgb(0, 0x80, 0), "Зелёный"), (rgb(0, 0, 0xC0), "Синий")]):
        w.rec(SETTEXTCOLOR, *w.colour(c))
        w.text(left + i * 2600, y, word, "cp1251")
    y += 600
    w.rec(SETBKMODE, OPAQUE)
    w.rec(SETBKCOLOR, *w.colour(rgb(0xFF, 0xF2, 0x80)))
    w.rec(SETTEXTCOLOR, *w.colour(0))
    line = "Выделенная строка (ETO_OPAQUE)"
    w.ext_text(left, y, line, ETO_OPAQUE, (left - 60, y - 300, W - left, y + 100), "cp1251")
    w.rec(SETBKMODE, TRANSPARENT)
    y += 600
    w.rec(SETTEXTALIGN, TA_BASELINE | TA_RIGHT)
    w.text(W - left, y, "Выровнено вправо — right aligned", "cp1251")
    w.rec(SETTEXTALIGN, TA_BASELINE)
    y += 500
    w.rec(SETTEXTCHAREXTRA, 80)
    w.text(left, y, "Разрядка: s p a c e d", "cp1251")
    w.rec(SETTEXTCHAREXTRA, 0)
    y += 500
    spaced = "Fixed advances"
    w.ext_text(left, y, spaced, 0, None, dx=[240] * len(spaced))
    w.use_font(-280, "Arial", charset=RUSSIAN_CHARSET, escapement=900)
    w.text(W - 500, H - 1200, "Повёрнутый текст", "cp1251")
    # Footer.
    w.use_font(-160, "Arial")
    w.rec(SETTEXTCOLOR, *w.colour(rgb(0x60, 0x60, 0x60)))
    w.rec(SETTEXTALIGN, TA_BASELINE | TA_CENTER)
    w.text(W // 2, H - 600, "mixed-text.wmf - page 1 of 1")
    return w.bytes((0, 0, W, H, 1440))


# ---------------------------------------------------------------- drawing

def drawing():
    # 8 x 6 inches at 1000 units per inch.
    w = Wmf()
    W, H = 8000, 6000
    w.rec(SETWINDOWORG, 0, 0)
    w.rec(SETWINDOWEXT, H, W)
    w.rec(SETBKMODE, TRANSPARENT)
    frame = w.pen(0, 30, 0)
    w.select(frame)
    hollow = w.brush(1, 0)
    w.select(hollow)
    w.rec(RECTANGLE, H - 100, W - 100, 100, 100)

    # Lines: widths and styles.
    for i, (style, width) in enumerate([(0, 0), (0, 20), (0, 60), (1, 0), (2, 0), (3, 0), (4, 0)]):
        p = w.pen(style, width, rgb(0, 0, 0x80) if style else 0)
        w.select(p)
        y = 300 + i * 120
        w.rec(MOVETO, y, 300)
        w.rec(LINETO, y, 2300)
        w.select(frame)
        w.delete(p)

    # A curve as a polyline: a damped sine wave.
    wave = w.pen(0, 25, rgb(0xC0, 0x20, 0x20))
    w.select(wave)
    pts = [(2600 + x * 10, 700 - int(350 * math.exp(-x / 180.0) * math.sin(x / 15.0))) for x in range(0, 260)]
    w.poly(POLYLINE, pts)
    w.select(frame)
    w.delete(wave)

    # Arcs and their kin.
    w.rec(ARC, 300, 6300, 300, 5300, 1300, 6300, 300, 5300)
    solid = w.brush(0, rgb(0xFF, 0xC0, 0x40))
    w.select(solid)
    w.rec(PIE, 1300, 7700, 300, 6700, 1300, 7700, 300, 6700)
    w.rec(CHORD, 400, 7700, 1300, 6700, 1300, 7700, 300, 6700)

    # Hatched ellipses, one per hatch style.
    for i in range(6):
        b = w.brush(2, rgb(0, 0x60, 0), i)
        w.select(b)
        x = 300 + i * 1250
        w.rec(ELLIPSE, 2600, x + 1100, 1700, x)
        w.select(solid)
        w.delete(b)

    # An 8x8 pattern brush from a DIB, in a rounded rectangle.
    rows = b""
    for y in range(8):
        bits = 0
        for x in range(8):
            if (x + y) % 4 < 2:
                bits |= 0x80 >> x
        rows += bytes([bits, 0, 0, 0])
    pattern = w.dib_brush(packed_dib(8, 8, 1, [0x2040A0, 0xE0E8FF], rows))
    w.select(pattern)
    w.rec(ROUNDRECT, 400, 400, 4100, 2300, 2800, 300)
    w.select(solid)
    w.delete(pattern)

    # Polygons under both fill rules, and a polypolygon with a hole.
    star = [(int(3400 + 500 * math.sin(k * 4 * math.pi / 5)), int(3500 - 500 * math.cos(k * 4 * math.pi / 5))) for k in range(5)]
    red = w.brush(0, rgb(0xD0, 0x30, 0x30))
    w.select(red)
    w.rec(SETPOLYFILLMODE, ALTERNATE)
    w.poly(POLYGON, star)
    w.rec(SETPOLYFILLMODE, WINDING)
    w.poly(POLYGON, [(x + 1200, y) for x, y in star])
    outer = [(5600, 3000), (6900, 3000), (6900, 4000), (5600, 4000)]
    inner = [(5900, 3250), (6600, 3250), (6600, 3750), (5900, 3750)]
    w.rec(SETPOLYFILLMODE, ALTERNATE)
    flat = [c for p in outer + inner for c in p]
    w.rec(POLYPOLYGON, 2, 4, 4, *flat)
    w.select(solid)
    w.delete(red)

    # A region: filled, framed, and used as a clip for a pattern of lines.
    rgn = w.region([(300, 4300, 1300, 4800), (800, 4800, 1800, 5300)])
    blue = w.brush(0, rgb(0x40, 0x80, 0xE0))
    w.rec(FILLREGION, rgn, blue)
    w.rec(FRAMEREGION, rgn, frame_brush(w), 30, 30)
    w.rec(SAVEDC)
    w.rec(INTERSECTCLIPRECT, 5700, 3600, 4300, 2100)
    thin = w.pen(0, 0, rgb(0x80, 0, 0x80))
    w.select(thin)
    for k in range(0, 1600, 80):
        w.rec(MOVETO, 4300, 2100 + k)
        w.rec(LINETO, 5700, 2100 + k + 600)
    w.rec(RESTOREDC, s(-1))
    w.select(frame)
    w.delete(thin)

    # A small gradient picture stretched into a box.
    gw, gh = 16, 8
    rows = b""
    for y in range(gh):
        row = b""
        for x in range(gw):
            row += bytes([255 - x * 16, y * 32, x * 16])
        rows += row + b"\0" * ((4 - len(row) % 4) % 4)
    dib = packed_dib(gw, gh, 24, [], rows)
    w.rec(DIBSTRETCHBLT, SRCCOPY & 0xFFFF, SRCCOPY >> 16, gh, gw, 0, 0, 1200, 2400, 4300, 3800, *words_of(dib))

    # Pixels and a caption.
    for k in range(40):
        w.rec(SETPIXEL, *w.colour(rgb(0, 0, 0)), 5800 + (k % 8) * 20, 7000 + k * 20)
    w.use_font(-200, "Arial", charset=RUSSIAN_CHARSET)
    w.rec(SETTEXTALIGN, TA_BASELINE)
    w.text(300, 5800, "Линии, кривые, заливки, штриховки", "cp1251")
    return w.bytes((0, 0, W, H, 1000))


def frame_brush(w):
    return w.brush(0, 0)


# ---------------------------------------------------------------- photo

def noise2(seed):
    rnd = random.Random(seed)
    grid = [[rnd.random() for _ in range(65)] for _ in range(65)]

    def at(x, y):
        xi, yi = int(x) % 64, int(y) % 64
        fx, fy = x - int(x), y - int(y)
        fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        a = grid[yi][xi] + (grid[yi][xi + 1] - grid[yi][xi]) * fx
        b = grid[yi + 1][xi] + (grid[yi + 1][xi + 1] - grid[yi + 1][xi]) * fx
        return a + (b - a) * fy

    def fbm(x, y, octaves=4):
        v, amp, f = 0.0, 0.5, 1.0
        for _ in range(octaves):
            v += amp * at(x * f, y * f)
            amp *= 0.5
            f *= 2.0
        return v

    return fbm


def photo(width=640, height=480):
    fbm = noise2(7)
    rnd = random.Random(11)
    horizon = int(height * 0.58)
    sun_x, sun_y, sun_r = width * 0.72, height * 0.22, height * 0.06
    ridge_far = [horizon - 40 - int(110 * fbm(x / 90.0, 1.5, 5)) for x in range(width)]
    ridge_near = [horizon - 10 - int(70 * fbm(x / 60.0, 7.5, 5)) for x in range(width)]
    trees = [(rnd.randrange(width), rnd.randrange(horizon + 20, height), rnd.randrange(12, 30)) for _ in range(18)]
    trees.sort(key=lambda t: t[1])
    out = bytearray()
    pad = (4 - (width * 3) % 4) % 4
    for row in range(height):
        y = height - 1 - row  # bottom-up rows
        line = bytearray()
        for x in range(width):
            if y < horizon:
                t = y / horizon
                r, g, b = 70 + 150 * t, 130 + 90 * t, 210 + 30 * t
                cloud = fbm(x / 70.0, y / 25.0)
                if cloud > 0.55:
                    k = min(1.0, (cloud - 0.55) * 4)
                    r, g, b = r + (250 - r) * k, g + (250 - g) * k, b + (250 - b) * k
                d = math.hypot(x - sun_x, y - sun_y)
                if d < sun_r:
                    r, g, b = 255, 245, 200
                elif d < sun_r * 4:
                    k = (1 - (d - sun_r) / (sun_r * 3)) ** 2 * 0.6
                    r, g, b = r + (255 - r) * k, g + (230 - g) * k, b + (170 - b) * k
                if y >= ridge_far[x]:
                    n = fbm(x / 20.0, y / 20.0)
                    r, g, b = 95 + 40 * n, 105 + 40 * n, 140 + 30 * n
                if y >= ridge_near[x]:
                    n = fbm(x / 12.0 + 9, y / 12.0)
                    r, g, b = 50 + 40 * n, 90 + 50 * n, 55 + 30 * n
            else:
                lake_edge = horizon + 40 + int(30 * math.sin(x / 80.0))
                if y < lake_edge:
                    # The lake reflects the sky, darker and rippled.
                    my = 2 * horizon - y
                    t = max(0.0, my / horizon)
                    ripple = math.sin(y * 1.7 + fbm(x / 30.0, y / 4.0) * 6) * 12
                    r, g, b = (60 + 120 * t) * 0.7 + ripple, (120 + 80 * t) * 0.75 + ripple, (200 + 30 * t) * 0.85 + ripple
                    if abs(x - sun_x) < sun_r * (1.2 - (y - horizon) / 60.0) and math.sin(y * 2.3 + x * 0.1) > 0:
                        r, g, b = 240, 225, 180
                else:
                    n = fbm(x / 8.0, y / 8.0)
                    t = (y - horizon) / (height - horizon)
                    r, g, b = 60 + 50 * n + 30 * t, 110 + 60 * n + 30 * t, 40 + 20 * n
            for tx, ty, tr in trees:
                if ty - tr * 3 < y < ty and abs(x - tx) < (y - (ty - tr * 3)) / 3.0 and y >= horizon + 30:
                    k = fbm(x / 5.0, y / 5.0)
                    r, g, b = 20 + 30 * k, 60 + 40 * k, 30 + 20 * k
                elif ty <= y < ty + tr // 2 and abs(x - tx) < 2:
                    r, g, b = 80, 50, 30
            line += bytes([max(0, min(255, int(b))), max(0, min(255, int(g))), max(0, min(255, int(r)))])
        out += line + b"\0" * pad
    dib = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(out), 3780, 3780, 0, 0) + bytes(out)
    return bmp_file(dib)


# ---------------------------------------------------------------- seeds

def wmf_seeds():
    seeds = {}
    w = Wmf()
    p = w.pen(0, 3, rgb(255, 0, 0))
    w.select(p)
    w.rec(RECTANGLE, 40, 60, 10, 5)
    w.rec(ELLIPSE, 50, 50, 0, 0)
    w.rec(MOVETO, 0, 0)
    w.rec(LINETO, 30, 30)
    seeds["shapes.wmf"] = w.bytes()

    w = Wmf()
    f = w.font(-12, "Arial", charset=RUSSIAN_CHARSET)
    w.select(f)
    w.text(5, 20, "Привет", "cp1251")
    w.ext_text(5, 40, "Opaque", ETO_OPAQUE | ETO_CLIPPED, (0, 25, 60, 45), dx=[8] * 6)
    seeds["text.wmf"] = w.bytes((0, 0, 100, 60, 96))

    w = Wmf()
    rows = bytes([0x00, 0x0F, 0, 0, 0xF0, 0xF0, 0, 0])
    dib = packed_dib(4, 2, 4, [0, 0xFFFFFF], rows)
    w.rec(STRETCHDIB, SRCCOPY & 0xFFFF, SRCCOPY >> 16, 0, 2, 4, 0, 0, 20, 40, 0, 0, *words_of(dib))
    w.rec(DIBBITBLT, SRCCOPY & 0xFFFF, SRCCOPY >> 16, 0, 0, 2, 4, 30, 0, *words_of(dib))
    w.rec(DIBBITBLT, PATCOPY & 0xFFFF, PATCOPY >> 16, 0, 0, 0, 5, 5, 40, 40)
    rle = bytes([4, 1, 0, 0, 0, 2, 0, 1])
    w.rec(STRETCHDIB, SRCCOPY & 0xFFFF, SRCCOPY >> 16, 0, 2, 4, 0, 0, 8, 16, 50, 0,
          *words_of(packed_dib(4, 2, 8, [0, 0x0000FF], rle, compression=1)))
    w.rec(SETDIBTODEV, 0, 2, 0, 0, 0, 2, 4, 60, 0, *words_of(dib))
    b = w.dib_brush(packed_dib(8, 8, 1, [0, 0xFFFFFF], bytes([0xAA, 0, 0, 0, 0x55, 0, 0, 0] * 4)))
    w.select(b)
    w.rec(PATBLT, PATCOPY & 0xFFFF, PATCOPY >> 16, 16, 16, 70, 0)
    seeds["bitmaps.wmf"] = w.bytes()

    w = Wmf()
    r = w.region([(0, 0, 10, 10), (5, 10, 20, 15)])
    b = w.brush(2, rgb(0, 0, 255), 4)
    w.rec(FILLREGION, r, b)
    w.rec(FRAMEREGION, r, b, 1, 1)
    w.rec(INVERTREGION, r)
    w.rec(SELECTCLIPREGION, r)
    pal = w.palette([(255, 0, 0), (0, 255, 0)])
    w.rec(SELECTPALETTE, pal)
    w.rec(REALIZEPALETTE)
    w.rec(ESCAPE, 0x17, 4, 0, 0)
    w.poly(POLYGON, [(0, 0), (30, 0), (15, 25)])
    w.rec(POLYPOLYGON, 2, 3, 3, 0, 0, 10, 0, 5, 8, 20, 0, 30, 0, 25, 8)
    w.rec(ARC, 0, 20, 0, 0, 20, 20, 0, 0)
    w.rec(PIE, 0, 20, 20, 0, 20, 20, 0, 0)
    w.rec(ROUNDRECT, 4, 4, 20, 20, 0, 0)
    w.rec(SAVEDC)
    w.rec(SETMAPMODE, 8)
    w.rec(SETVIEWPORTEXT, 200, 200)
    w.rec(SETROP2, 7)
    w.rec(RESTOREDC, s(-1))
    w.delete(b)
    seeds["regions_and_state.wmf"] = w.bytes()
    return seeds


def bmp_seeds():
    seeds = {}
    seeds["mono_2x2.bmp"] = bmp_file(packed_dib(2, 2, 1, [0, 0xFFFFFF], bytes([0x80, 0, 0, 0, 0x40, 0, 0, 0])))
    seeds["4bit_3x1.bmp"] = bmp_file(packed_dib(3, 1, 4, [0x111111, 0x222222, 0x333333], bytes([0x20, 0x10, 0, 0])))
    seeds["8bit_topdown.bmp"] = bmp_file(packed_dib(2, -2, 8, [0, 0xFF0000, 0xFF00, 0xFF], bytes([1, 2, 0, 0, 3, 0, 0, 0])))
    seeds["rle8.bmp"] = bmp_file(packed_dib(4, 3, 8, [0, 0xFF0000, 0xFF00, 0xFF],
                                            bytes([4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 1, 1, 0, 0, 0, 2, 2, 0, 2, 3, 0, 1]), 1))
    seeds["rle4.bmp"] = bmp_file(packed_dib(5, 2, 4, [0, 0xFF0000, 0xFF00, 0xFF], bytes([5, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1]), 2))
    seeds["24bit_3x2.bmp"] = bmp_file(packed_dib(3, 2, 24, [], bytes(range(24))))
    seeds["32bit_2x1.bmp"] = bmp_file(packed_dib(2, 1, 32, [], bytes([255, 0, 0, 0, 0, 0, 255, 0])))
    bf = struct.pack("<IiiHHIIiiII", 40, 2, 1, 1, 16, 3, 4, 0, 0, 0, 0) + struct.pack("<III", 0xF800, 0x7E0, 0x1F) + bytes([0, 0xF8, 0xE0, 0x07])
    seeds["565_bitfields.bmp"] = bmp_file(bf)
    core = struct.pack("<IHHHH", 12, 2, 1, 1, 1) + bytes([0, 0, 255, 0, 255, 0]) + bytes([0x40, 0, 0, 0])
    seeds["core_header.bmp"] = bmp_file(core)
    v5 = struct.pack("<IiiHHIIiiII", 124, 1, 1, 1, 32, 3, 4, 0, 0, 0, 0) + struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0)
    v5 += b"\0" * (124 - len(v5)) + bytes([1, 2, 3, 0])
    seeds["v5_header.bmp"] = bmp_file(v5)
    return seeds


def main():
    write("samples/mixed-text.wmf", mixed_text())
    write("samples/drawing.wmf", drawing())
    photo_bytes = photo()
    write("samples/photo.bmp", photo_bytes)
    for name, data in wmf_seeds().items():
        write("fuzz/corpus/wmf/" + name, data)
    for name, data in bmp_seeds().items():
        write("fuzz/corpus/bmp/" + name, data)
    write("fuzz/corpus/bmp/photo_small.bmp", photo(96, 72))
    # The metafile samples (the exported one too) seed the fuzzer as well.
    for name in sorted(os.listdir(os.path.join(ROOT, "samples"))):
        if name.endswith(".wmf"):
            with open(os.path.join(ROOT, "samples", name), "rb") as f:
                write("fuzz/corpus/wmf/sample-" + name, f.read())


if __name__ == "__main__":
    main()
