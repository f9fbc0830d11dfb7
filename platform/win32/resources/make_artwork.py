#!/usr/bin/env python3
"""Renders the program's icons, cursor and bitmaps from the shape lists in art/.

    make_artwork.py OUTPUT_DIR SOURCE.art... [--font FONT] [--png]

Each SOURCE is named after the file it makes ("ok.ico.art" makes "ok.ico"). Its first line says
what it is:

    icon sizes 16 32                     an .ico, 32-bit colour with alpha plus an AND mask
    cursor size 32 hotspot X Y           a .cur (same pixels), hot spot in pixels
    bitmap size W H bits 1               a monochrome .bmp: the shape black on white
    logo size W H background #RRGGBB matte #RRGGBB
                                         an 8-bit .bmp with a 256-entry palette; uncovered pixels
                                         take the background colour, edges are blended with matte

then `grid N`: shapes use a design square of N units, scaled to each size (logos use pixels).
The rest are layers, painted in order. A layer is a paint line followed by indented primitives
whose union it paints:

    fill COLOUR[..COLOUR] [stroke COLOUR WIDTH] [at SIZE[,SIZE...]]
        circle CX CY R
        ellipse CX CY RX RY
        rect X Y W H [RADIUS]
        lens CX CY HALF_WIDTH HALF_HEIGHT     (an eye shape: two circular arcs)
        poly X,Y X,Y ...                     (points as "X,Y" or "X Y")
        line WIDTH X,Y X,Y ...               (round caps and joins)
        arc WIDTH CX CY R FROM TO            (degrees, 0 = right, 90 = down)
        text HEIGHT X Y "TEXT"               (baseline left at X,Y; glyphs from the font)

COLOUR is #RRGGBB or #RRGGBBAA; A..B is a vertical gradient over the layer's extent; "none"
paints no fill; "clear" erases what lies below (holes). A stroke WIDTH ending in "px" is in output
pixels at every size (crisp outlines on small icons), otherwise in design units.
`at` limits a layer to the rendered sizes it names (simplified shapes for 16 pixels).
--png also writes a PNG of each picture (enlarged views for checking the artwork by eye).

The font file holds glyphs: `glyph C ADVANCE` followed by indented `line`/`arc`/`circle`
primitives in units where the x-height is 10 and the cap height 14, baseline at y = 14, y down.
Python 3 standard library only.
"""

import math
import os
import shlex
import struct
import sys
import zlib

SUPERSAMPLE = 4


# ---- geometry: signed distances (negative inside) -------------------------------------------

def _segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(qx * qx + qy * qy)


class Circle:
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r = cx, cy, r

    def distance(self, x, y):
        return math.hypot(x - self.cx, y - self.cy) - self.r

    def bounds(self):
        return (self.cx - self.r, self.cy - self.r, self.cx + self.r, self.cy + self.r)


class Ellipse:
    def __init__(self, cx, cy, rx, ry):
        self.cx, self.cy, self.rx, self.ry = cx, cy, rx, ry

    def distance(self, x, y):
        k = math.hypot((x - self.cx) / self.rx, (y - self.cy) / self.ry)
        return (k - 1.0) * min(self.rx, self.ry)

    def bounds(self):
        return (self.cx - self.rx, self.cy - self.ry, self.cx + self.rx, self.cy + self.ry)


class Rect:
    def __init__(self, x, y, w, h, radius=0.0):
        self.cx, self.cy = x + w / 2, y + h / 2
        self.hw, self.hh = w / 2, h / 2
        self.r = min(radius, self.hw, self.hh)

    def distance(self, x, y):
        qx = abs(x - self.cx) - self.hw + self.r
        qy = abs(y - self.cy) - self.hh + self.r
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - self.r

    def bounds(self):
        return (self.cx - self.hw, self.cy - self.hh, self.cx + self.hw, self.cy + self.hh)


class Lens:
    """The intersection of two circles: an eye shape with pointed corners."""

    def __init__(self, cx, cy, hw, hh):
        # Circles through (cx +- hw, cy) and (cx, cy -+ hh).
        offset = (hw * hw - hh * hh) / (2 * hh)
        radius = offset + hh
        self.upper = Circle(cx, cy + offset, radius)
        self.lower = Circle(cx, cy - offset, radius)
        self.box = (cx - hw, cy - hh, cx + hw, cy + hh)

    def distance(self, x, y):
        return max(self.upper.distance(x, y), self.lower.distance(x, y))

    def bounds(self):
        return self.box


class Polygon:
    def __init__(self, points):
        self.points = points

    def distance(self, x, y):
        pts = self.points
        best = float("inf")
        inside = False
        for i, (ax, ay) in enumerate(pts):
            bx, by = pts[i - 1]
            best = min(best, _segment_distance(x, y, ax, ay, bx, by))
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
        return -best if inside else best

    def bounds(self):
        xs = [p[0] for p in self.points]
        ys = [p[1] for p in self.points]
        return (min(xs), min(ys), max(xs), max(ys))


class Polyline:
    def __init__(self, width, points):
        self.half = width / 2
        self.points = points

    def distance(self, x, y):
        pts = self.points
        if len(pts) == 1:
            return math.hypot(x - pts[0][0], y - pts[0][1]) - self.half
        best = min(_segment_distance(x, y, *pts[i], *pts[i + 1]) for i in range(len(pts) - 1))
        return best - self.half

    def bounds(self):
        xs = [p[0] for p in self.points]
        ys = [p[1] for p in self.points]
        return (min(xs) - self.half, min(ys) - self.half, max(xs) + self.half, max(ys) + self.half)


class Arc:
    def __init__(self, width, cx, cy, r, start, end):
        self.half = width / 2
        self.cx, self.cy, self.r = cx, cy, r
        self.start = math.radians(start)
        self.sweep = math.radians(end - start)
        if self.sweep < 0:
            self.start, self.sweep = self.start + self.sweep, -self.sweep
        a, b = self.start, self.start + self.sweep
        self.ends = [(cx + r * math.cos(a), cy + r * math.sin(a)),
                     (cx + r * math.cos(b), cy + r * math.sin(b))]

    def distance(self, x, y):
        angle = math.atan2(y - self.cy, x - self.cx)
        if self.sweep >= 2 * math.pi or (angle - self.start) % (2 * math.pi) <= self.sweep:
            return abs(math.hypot(x - self.cx, y - self.cy) - self.r) - self.half
        return min(math.hypot(x - ex, y - ey) for ex, ey in self.ends) - self.half

    def bounds(self):
        e = self.r + self.half
        return (self.cx - e, self.cy - e, self.cx + e, self.cy + e)


# ---- sources -----------------------------------------------------------------------------------

def parse_colour(text):
    text = text.lstrip("#")
    if len(text) not in (6, 8):
        raise ValueError("bad colour #" + text)
    values = [int(text[i:i + 2], 16) for i in range(0, len(text), 2)]
    if len(values) == 3:
        values.append(255)
    return tuple(values)


CLEAR = "clear"


def parse_paint(text):
    if text == "none":
        return None
    if text == CLEAR:
        return CLEAR
    parts = text.split("..")
    return [parse_colour(p) for p in parts]


def parse_points(words):
    """Points written "X,Y X,Y" or "X Y X Y"."""
    numbers = [float(v) for w in words for v in w.split(",") if v]
    if len(numbers) % 2:
        raise ValueError("odd number of coordinates")
    return list(zip(numbers[0::2], numbers[1::2]))


def parse_primitive(words, font, where):
    try:
        return _make_primitive(words[0], words[1:], font)
    except (TypeError, IndexError, ValueError) as error:
        raise ValueError("%s: %s: %s" % (where, words[0], error)) from None


def _make_primitive(kind, args, font):
    if kind == "circle":
        return [Circle(*map(float, args))]
    if kind == "ellipse":
        return [Ellipse(*map(float, args))]
    if kind == "rect":
        return [Rect(*map(float, args))]
    if kind == "lens":
        return [Lens(*map(float, args))]
    if kind == "poly":
        return [Polygon(parse_points(args))]
    if kind == "line":
        return [Polyline(float(args[0]), parse_points(args[1:]))]
    if kind == "arc":
        return [Arc(*map(float, args))]
    if kind == "text":
        if font is None:
            raise ValueError("needs --font")
        return font.layout(float(args[0]), float(args[1]), float(args[2]), args[3])
    raise ValueError("unknown primitive")


class Layer:
    def __init__(self, fill, stroke, stroke_width, stroke_in_pixels, only_sizes):
        self.fill, self.stroke, self.only_sizes = fill, stroke, only_sizes
        self.stroke_width, self.stroke_in_pixels = stroke_width, stroke_in_pixels
        self.shapes = []

    def half_stroke(self, scale):
        """Half the outline's width in design units."""
        return self.stroke_width / (scale if self.stroke_in_pixels else 1.0) / 2

    def distance(self, x, y):
        return min(s.distance(x, y) for s in self.shapes)

    def bounds(self):
        boxes = [s.bounds() for s in self.shapes]
        return (min(b[0] for b in boxes), min(b[1] for b in boxes),
                max(b[2] for b in boxes), max(b[3] for b in boxes))


class Font:
    """A stroke font: glyphs of line, arc and circle strokes (see the module comment)."""

    def __init__(self, path):
        self.glyphs = {}
        self.stroke_width = 2.2
        current = None
        for number, raw in _lines(path):
            line = _strip_comment(raw)
            if not line.strip():
                continue
            words = shlex.split(line)
            if not raw[0].isspace():
                if words[0] == "stroke":
                    self.stroke_width = float(words[1])
                    continue
                if words[0] != "glyph":
                    raise ValueError("%s:%d: expected glyph" % (path, number))
                current = (float(words[2]), [])
                self.glyphs[words[1]] = current
            else:
                current[1].append(words)

    def layout(self, height, x, y, text):
        """Primitives for `text` whose cap height is `height`, baseline starting at (x, y)."""
        scale = height / 14.0
        shapes = []
        pen = x
        for ch in text:
            advance, strokes = self.glyphs[ch]
            for words in strokes:
                shapes.append(self._place(words, pen, y - 14 * scale, scale))
            pen += advance * scale
        return shapes

    def _place(self, words, ox, oy, scale):
        width = self.stroke_width * scale
        kind, args = words[0], words[1:]
        if kind == "line":
            pts = parse_points(args)
            return Polyline(width, [(ox + px * scale, oy + py * scale) for px, py in pts])
        if kind == "arc":
            cx, cy, r, a0, a1 = map(float, args)
            return Arc(width, ox + cx * scale, oy + cy * scale, r * scale, a0, a1)
        if kind == "circle":
            cx, cy, r = map(float, args)
            return Circle(ox + cx * scale, oy + cy * scale, r * scale)
        raise ValueError("glyph primitive %r" % kind)


class Artwork:
    def __init__(self, path, font):
        self.path = path
        self.layers = []
        self.grid = None
        header = None
        for number, raw in _lines(path):
            line = _strip_comment(raw)
            if not line.strip():
                continue
            where = "%s:%d" % (path, number)
            words = shlex.split(line)
            if raw[0].isspace():
                if not self.layers:
                    raise ValueError(where + ": primitive before any paint line")
                self.layers[-1].shapes.extend(parse_primitive(words, font, where))
            elif header is None:
                header = words
            elif words[0] == "grid":
                self.grid = float(words[1])
            elif words[0] == "fill":
                self.layers.append(_parse_layer(words, where))
            else:
                raise ValueError("%s: unexpected %r" % (where, words[0]))
        self.kind = header[0]
        options = _options(header[1:])
        self.options = options
        if self.kind == "icon":
            self.sizes = [int(s) for s in options["sizes"]]
        elif self.kind == "cursor":
            self.sizes = [int(options["size"][0])]
            self.hotspot = tuple(int(v) for v in options["hotspot"])
        elif self.kind in ("bitmap", "logo"):
            self.width, self.height = (int(v) for v in options["size"])
            self.sizes = [self.width]
        else:
            raise ValueError("%s: unknown kind %r" % (path, self.kind))
        if self.grid is None:
            self.grid = float(self.sizes[0]) if self.kind != "logo" else 1.0

    def render(self, width, height=None):
        """RGBA rows (straight alpha, 0-255) at `width` x `height` pixels."""
        height = height or width
        scale = width / self.grid if self.kind != "logo" else 1.0
        n = SUPERSAMPLE
        offsets = [(i + 0.5) / n for i in range(n)]
        # Premultiplied accumulators per pixel.
        acc = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]
        for layer in self.layers:
            if layer.only_sizes is not None and width not in layer.only_sizes:
                continue
            x0, y0, x1, y1 = layer.bounds()
            half_stroke = layer.half_stroke(scale)
            pad = half_stroke + 1
            erase = layer.fill == CLEAR
            paint = layer.fill if layer.fill and not erase else None
            (top, bottom) = (paint[0], paint[-1]) if paint else (None, None)
            px0 = max(0, int((x0 - pad) * scale))
            px1 = min(width, int((x1 + pad) * scale) + 1)
            py0 = max(0, int((y0 - pad) * scale))
            py1 = min(height, int((y1 + pad) * scale) + 1)
            for py in range(py0, py1):
                for px in range(px0, px1):
                    pixel = [0.0, 0.0, 0.0, 0.0]
                    for oy in offsets:
                        y = (py + oy) / scale
                        if erase:
                            fill = (0, 0, 0, 255)
                        elif paint and len(paint) > 1:
                            t = min(1.0, max(0.0, (y - y0) / max(y1 - y0, 1e-6)))
                            fill = tuple(top[c] + (bottom[c] - top[c]) * t for c in range(4))
                        else:
                            fill = top
                        for ox in offsets:
                            x = (px + ox) / scale
                            d = layer.distance(x, y)
                            sample = None
                            if fill is not None and d < 0:
                                sample = _over(None, fill)
                            if layer.stroke is not None and abs(d) < half_stroke:
                                sample = _over(sample, layer.stroke)
                            if sample is not None:
                                for c in range(4):
                                    pixel[c] += sample[c]
                    if pixel[3] == 0:
                        continue
                    count = n * n
                    cover = [v / count for v in pixel]
                    dst = acc[py * width + px]
                    keep = 1.0 - cover[3]
                    for c in range(4):
                        dst[c] = (0.0 if erase else cover[c]) + dst[c] * keep
        rows = []
        for py in range(height):
            row = []
            for px in range(width):
                r, g, b, a = acc[py * width + px]
                if a <= 0.002:
                    row.append((0, 0, 0, 0))
                else:
                    row.append(tuple(_byte(v / a * 255) for v in (r, g, b)) + (_byte(a * 255),))
            rows.append(row)
        return rows


def _lines(path):
    with open(path, encoding="utf-8") as f:
        return list(enumerate(f, 1))


def _strip_comment(raw):
    out, quoted = [], False
    for ch in raw:
        if ch == '"':
            quoted = not quoted
        if ch == "#" and not quoted and (not out or out[-1] in " \t"):
            # A "#" starting a word outside quotes begins a comment unless it is a colour.
            rest = raw[len(out):]
            word = rest.split()[0]
            if not _is_colour(word):
                break
        out.append(ch)
    return "".join(out).rstrip()


HEX_DIGITS = "0123456789abcdefABCDEF"


def _is_colour(word):
    for part in word.split(".."):
        p = part.lstrip("#")
        if not part.startswith("#") or len(p) not in (6, 8) or any(c not in HEX_DIGITS for c in p):
            return False
    return True


def _options(words):
    options, key = {}, None
    for w in words:
        if w[0].isalpha():
            key = w
            options[key] = []
        else:
            options[key].append(w)
    return options


def _parse_layer(words, where):
    fill = parse_paint(words[1])
    stroke, width, in_pixels, only = None, 0.0, False, None
    i = 2
    while i < len(words):
        if words[i] == "stroke":
            stroke = parse_colour(words[i + 1])
            in_pixels = words[i + 2].endswith("px")
            width = float(words[i + 2][:-2] if in_pixels else words[i + 2])
            i += 3
        elif words[i] == "at":
            only = [int(v) for v in words[i + 1].split(",")]
            i += 2
        else:
            raise ValueError("%s: unexpected %r" % (where, words[i]))
    return Layer(fill, stroke, width, in_pixels, only)


def _over(below, colour):
    """`colour` (straight, 0-255) over a premultiplied sample (0-1)."""
    a = colour[3] / 255.0
    top = (colour[0] / 255.0 * a, colour[1] / 255.0 * a, colour[2] / 255.0 * a, a)
    if below is None:
        return top
    return tuple(top[c] + below[c] * (1 - a) for c in range(4))


def _byte(v):
    return max(0, min(255, int(round(v))))


# ---- file formats ------------------------------------------------------------------------------

def _dib_header(width, height, bits, image_size, colours=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size, 2835, 2835,
                       colours, colours)


def _file_header(size, pixel_offset):
    return struct.pack("<2sIHHI", b"BM", size, 0, 0, pixel_offset)


def _icon_image(rows):
    """BITMAPINFOHEADER, bottom-up BGRA and the AND mask (1 = transparent) of one icon image."""
    size = len(rows)
    xor = bytearray()
    mask = bytearray()
    stride = ((size + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (r, g, b, a) in enumerate(row):
            xor += bytes((b, g, r, a))
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return _dib_header(size, size * 2, 32, len(xor) + len(mask)) + bytes(xor) + bytes(mask)


def write_icon(path, images, hotspot=None):
    """An .ico (or, with a hot spot, a .cur) holding one image per size."""
    count = len(images)
    out = bytearray(struct.pack("<HHH", 0, 2 if hotspot else 1, count))
    offset = 6 + 16 * count
    blobs = [_icon_image(rows) for rows in images]
    for rows, blob in zip(images, blobs):
        size = len(rows)
        planes, bits = hotspot if hotspot else (1, 32)
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, planes, bits, len(blob),
                           offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    _write(path, out)


def write_monochrome_bitmap(path, rows):
    """Covered pixels (alpha >= 128) black (index 0), the rest white."""
    width, height = len(rows[0]), len(rows)
    stride = ((width + 31) // 32) * 4
    pixels = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        pixels += bits
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    header = _dib_header(width, height, 1, len(pixels), 2)
    offset = 14 + len(header) + len(palette)
    _write(path, _file_header(offset + len(pixels), offset) + header + palette + pixels)


def write_palette_bitmap(path, rows, background, matte):
    """An 8-bit bitmap with a full 256-entry palette. Uncovered pixels use the background entry,
    which is the only entry holding the background colour (covered colours equal to it are
    nudged), so that a loader may swap it for another colour."""
    width, height = len(rows[0]), len(rows)
    colours = []
    for row in rows:
        for r, g, b, a in row:
            if a == 0:
                colours.append(None)
                continue
            t = a / 255.0
            c = tuple(_byte(v * t + m * (1 - t)) for v, m in zip((r, g, b), matte))
            colours.append(c)
    palette, index = _quantize([c for c in colours if c is not None], 255)
    if background in palette:
        palette[palette.index(background)] = (background[0] + 1,) + background[1:]
    palette = [background] + palette
    palette += [(0, 0, 0)] * (256 - len(palette))
    stride = (width + 3) & ~3
    pixels = bytearray()
    for y in reversed(range(height)):
        line = bytearray(stride)
        for x in range(width):
            c = colours[y * width + x]
            line[x] = 0 if c is None else 1 + index(c)
        pixels += line
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    header = _dib_header(width, height, 8, len(pixels), 256)
    offset = 14 + len(header) + len(table)
    _write(path, _file_header(offset + len(pixels), offset) + header + table + pixels)


def _quantize(colours, limit):
    """At most `limit` colours: coarser channel steps until the distinct colours fit."""
    step = 1
    while True:
        def snap(c, step=step):
            return tuple(min(255, (v + step // 2) // step * step) for v in c)
        distinct = sorted(set(snap(c) for c in colours))
        if len(distinct) <= limit:
            lookup = {c: i for i, c in enumerate(distinct)}
            return distinct, (lambda c, snap=snap: lookup[snap(c)])
        step += 1


def write_png(path, rows, zoom=1, background=None):
    """A PNG of the picture for looking at it (RGBA, or flattened on a background)."""
    raw = bytearray()
    for row in rows:
        line = bytearray()
        for px in row:
            r, g, b, a = px
            if background is not None:
                t = a / 255.0
                r, g, b = (_byte(v * t + k * (1 - t)) for v, k in zip((r, g, b), background))
                a = 255
            line += bytes((r, g, b, a)) * zoom
        for _ in range(zoom):
            raw += b"\x00" + line
    width, height = len(rows[0]) * zoom, len(rows) * zoom

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    _write(path, data)


def _write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


# ---- main --------------------------------------------------------------------------------------

def build(source, out_dir, font, png):
    art = Artwork(source, font)
    name = os.path.basename(source)[:-len(".art")]
    target = os.path.join(out_dir, name)
    if art.kind in ("icon", "cursor"):
        images = [art.render(size) for size in art.sizes]
        write_icon(target, images, art.hotspot if art.kind == "cursor" else None)
    elif art.kind == "bitmap":
        images = [art.render(art.width, art.height)]
        write_monochrome_bitmap(target, images[0])
    else:
        images = [art.render(art.width, art.height)]
        background = parse_colour(art.options["background"][0])[:3]
        matte = parse_colour(art.options["matte"][0])[:3]
        write_palette_bitmap(target, images[0], background, matte)
    if png:
        for rows in images:
            zoom = max(1, 256 // len(rows[0]))
            write_png("%s.%d.png" % (target, len(rows[0])), rows, zoom, (236, 236, 236))


def main(argv):
    args = list(argv[1:])
    png = "--png" in args
    if png:
        args.remove("--png")
    font = None
    if "--font" in args:
        i = args.index("--font")
        font = Font(args[i + 1])
        del args[i:i + 2]
    if len(args) < 2:
        sys.stderr.write(__doc__)
        return 2
    out_dir = args[0]
    os.makedirs(out_dir, exist_ok=True)
    for source in args[1:]:
        try:
            build(source, out_dir, font, png)
        except (ValueError, KeyError, IndexError, TypeError) as error:
            message = str(error)
            if not message.startswith(source):
                message = "%s: %s" % (source, message)
            sys.stderr.write(message + "\n")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
