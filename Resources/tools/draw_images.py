#!/usr/bin/python3
"""Draws every picture compiled into the client under images/.

    draw_images.py --list        prints the relative path of every picture, one a line
    draw_images.py OUTPUT_DIR    draws them all into OUTPUT_DIR/images/...

The output depends only on this script, Pillow and the DejaVu fonts: no clock, no randomness,
so two runs give the same bytes. Shapes are drawn four times larger and scaled down for smooth edges.
"""
import math
import os
import sys

SCALE = 4
FONT_DIR = "/usr/share/fonts/truetype/dejavu"

BRAND = (31, 122, 140)
BRAND_DARK = (18, 78, 92)
ACCENT = (224, 122, 47)
GREY = (110, 118, 126)
LIGHT = (236, 240, 243)
WHITE = (255, 255, 255)
GREEN = (58, 160, 84)
RED = (200, 52, 52)
YELLOW = (236, 190, 40)


class Pen:
    """Draws in unit coordinates (0..1 on both axes) on a supersampled RGBA canvas."""

    def __init__(self, width, height):
        from PIL import Image, ImageDraw
        self.w, self.h = width, height
        self.image = Image.new("RGBA", (width * SCALE, height * SCALE), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.image)

    def p(self, x, y):
        return (x * self.w * SCALE, y * self.h * SCALE)

    def box(self, x0, y0, x1, y1):
        return [self.p(x0, y0), self.p(x1, y1)]

    def line_width(self, t):
        return max(1, int(round(t * min(self.w, self.h) * SCALE)))

    def circle(self, cx, cy, r, fill=None, outline=None, width=0.0):
        rx, ry = r, r * self.w / self.h
        self.draw.ellipse(self.box(cx - rx, cy - ry, cx + rx, cy + ry), fill=fill, outline=outline,
                          width=self.line_width(width) if outline else 0)

    def rect(self, x0, y0, x1, y1, fill=None, outline=None, width=0.0, radius=0.0):
        self.draw.rounded_rectangle(self.box(x0, y0, x1, y1), radius=radius * min(self.w, self.h) * SCALE,
                                    fill=fill, outline=outline, width=self.line_width(width) if outline else 0)

    def poly(self, points, fill):
        self.draw.polygon([self.p(x, y) for x, y in points], fill=fill)

    def line(self, points, fill, width):
        self.draw.line([self.p(x, y) for x, y in points], fill=fill, width=self.line_width(width), joint="curve")

    def text(self, x, y, text, size, fill, bold=False):
        # size, like every other measure here, is a fraction of the height.
        from PIL import ImageFont
        font = ImageFont.truetype(os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"),
                                  max(1, int(size * self.h * SCALE)))
        self.draw.text(self.p(x, y), text, font=font, fill=fill, anchor="mm")

    def result(self):
        from PIL import Image
        return self.image.resize((self.w, self.h), Image.LANCZOS)


# Glyphs: each draws one motif into the unit square in the given colour.

def g_people(d, c):
    d.circle(0.36, 0.34, 0.13, fill=c)
    d.rect(0.14, 0.52, 0.58, 0.84, fill=c, radius=0.16)
    d.circle(0.68, 0.40, 0.10, fill=c)
    d.rect(0.54, 0.56, 0.88, 0.84, fill=c, radius=0.12)


def g_person(d, c):
    d.circle(0.5, 0.34, 0.15, fill=c)
    d.rect(0.24, 0.54, 0.76, 0.86, fill=c, radius=0.18)


def g_join(d, c):
    d.rect(0.52, 0.16, 0.84, 0.84, outline=c, width=0.08, radius=0.04)
    d.line([(0.14, 0.5), (0.56, 0.5)], c, 0.1)
    d.poly([(0.48, 0.32), (0.68, 0.5), (0.48, 0.68)], c)


def g_stack(d, c):
    for i, y in enumerate((0.22, 0.42, 0.62)):
        d.rect(0.18 + 0.04 * i, y, 0.82 - 0.04 * i, y + 0.14, fill=c, radius=0.04)


def g_gear(d, c):
    for k in range(8):
        a = k * math.pi / 4
        x, y = 0.5 + 0.3 * math.cos(a), 0.5 + 0.3 * math.sin(a)
        d.circle(x, y, 0.09, fill=c)
    d.circle(0.5, 0.5, 0.28, fill=c)
    d.circle(0.5, 0.5, 0.11, fill=(0, 0, 0, 0))


def g_play(d, c):
    d.poly([(0.3, 0.18), (0.82, 0.5), (0.3, 0.82)], c)


def g_file(d, c):
    d.poly([(0.22, 0.12), (0.6, 0.12), (0.78, 0.3), (0.78, 0.88), (0.22, 0.88)], c)
    d.line([(0.5, 0.36), (0.5, 0.72)], WHITE, 0.08)
    d.poly([(0.36, 0.6), (0.5, 0.76), (0.64, 0.6)], WHITE)


def g_calendar(d, c):
    d.rect(0.16, 0.2, 0.84, 0.86, outline=c, width=0.08, radius=0.06)
    d.rect(0.16, 0.2, 0.84, 0.38, fill=c, radius=0.06)
    for i in range(3):
        for j in range(2):
            d.rect(0.26 + 0.18 * i, 0.48 + 0.18 * j, 0.36 + 0.18 * i, 0.58 + 0.18 * j, fill=c)


def g_windows(d, c):
    d.rect(0.12, 0.18, 0.62, 0.58, outline=c, width=0.08, radius=0.03)
    d.rect(0.38, 0.42, 0.88, 0.82, fill=c, radius=0.03)


def g_bubble(d, c):
    d.rect(0.12, 0.18, 0.88, 0.66, fill=c, radius=0.14)
    d.poly([(0.26, 0.6), (0.44, 0.6), (0.22, 0.86)], c)


def g_keyboard(d, c):
    d.rect(0.08, 0.28, 0.92, 0.74, outline=c, width=0.07, radius=0.06)
    for i in range(5):
        d.rect(0.18 + 0.14 * i, 0.38, 0.26 + 0.14 * i, 0.46, fill=c)
    d.rect(0.28, 0.56, 0.72, 0.63, fill=c)


def g_pen(d, c):
    d.poly([(0.68, 0.12), (0.88, 0.32), (0.4, 0.8), (0.2, 0.6)], c)
    d.poly([(0.2, 0.6), (0.4, 0.8), (0.12, 0.88)], c)


def g_bars(d, c):
    for i, y in enumerate((0.26, 0.46, 0.66)):
        d.rect(0.16, y, 0.84, y + 0.1, fill=c, radius=0.04)


def g_building(d, c):
    d.rect(0.22, 0.18, 0.62, 0.86, fill=c)
    d.rect(0.62, 0.44, 0.82, 0.86, fill=c)
    for j in range(3):
        d.rect(0.3, 0.26 + 0.18 * j, 0.38, 0.34 + 0.18 * j, fill=WHITE)
        d.rect(0.46, 0.26 + 0.18 * j, 0.54, 0.34 + 0.18 * j, fill=WHITE)


def g_sliders(d, c):
    for i, (y, x) in enumerate(((0.3, 0.34), (0.5, 0.66), (0.7, 0.46))):
        d.line([(0.14, y), (0.86, y)], c, 0.06)
        d.circle(x, y, 0.08, fill=c)


def g_screen(d, c):
    d.rect(0.1, 0.16, 0.9, 0.7, outline=c, width=0.08, radius=0.05)
    d.rect(0.4, 0.7, 0.6, 0.82, fill=c)
    d.rect(0.28, 0.8, 0.72, 0.88, fill=c, radius=0.03)


def g_eye(d, c):
    d.poly([(0.08, 0.5), (0.3, 0.28), (0.7, 0.28), (0.92, 0.5), (0.7, 0.72), (0.3, 0.72)], c)
    d.circle(0.5, 0.5, 0.16, fill=WHITE)
    d.circle(0.5, 0.5, 0.08, fill=c)


def g_mouse(d, c):
    d.rect(0.3, 0.14, 0.7, 0.86, fill=c, radius=0.2)
    d.line([(0.5, 0.16), (0.5, 0.42)], WHITE, 0.05)
    d.line([(0.3, 0.42), (0.7, 0.42)], WHITE, 0.05)


def g_swap(d, c):
    d.line([(0.18, 0.34), (0.7, 0.34)], c, 0.1)
    d.poly([(0.64, 0.16), (0.88, 0.34), (0.64, 0.52)], c)
    d.line([(0.3, 0.66), (0.82, 0.66)], c, 0.1)
    d.poly([(0.36, 0.48), (0.12, 0.66), (0.36, 0.84)], c)


def g_dots(d, c):
    for i in range(3):
        d.circle(0.24 + 0.26 * i, 0.5, 0.09, fill=c)


def g_info(d, c):
    d.circle(0.5, 0.5, 0.44, fill=c)
    d.circle(0.5, 0.28, 0.07, fill=WHITE)
    d.rect(0.43, 0.42, 0.57, 0.78, fill=WHITE, radius=0.03)


def g_cross(d, c):
    d.line([(0.26, 0.26), (0.74, 0.74)], c, 0.14)
    d.line([(0.74, 0.26), (0.26, 0.74)], c, 0.14)


def g_plus(d, c):
    d.line([(0.5, 0.2), (0.5, 0.8)], c, 0.16)
    d.line([(0.2, 0.5), (0.8, 0.5)], c, 0.16)


def g_folder(d, c):
    d.poly([(0.1, 0.22), (0.4, 0.22), (0.48, 0.32), (0.9, 0.32), (0.9, 0.82), (0.1, 0.82)], c)
    d.rect(0.1, 0.4, 0.9, 0.82, fill=tuple(min(255, v + 40) for v in c[:3]))


def g_crown(d, c):
    d.poly([(0.14, 0.76), (0.14, 0.3), (0.34, 0.5), (0.5, 0.22), (0.66, 0.5), (0.86, 0.3), (0.86, 0.76)], c)


def g_envelope(d, c):
    d.rect(0.1, 0.22, 0.9, 0.78, fill=c, radius=0.04)
    d.line([(0.12, 0.26), (0.5, 0.56), (0.88, 0.26)], WHITE, 0.07)


def g_pause(d, c):
    d.rect(0.24, 0.18, 0.42, 0.82, fill=c, radius=0.04)
    d.rect(0.58, 0.18, 0.76, 0.82, fill=c, radius=0.04)


def g_record(d, c):
    d.circle(0.5, 0.5, 0.32, fill=c)


def g_lock(closed):
    def draw(d, c):
        d.rect(0.2, 0.46, 0.8, 0.88, fill=c, radius=0.08)
        if closed:
            d.line([(0.32, 0.48), (0.32, 0.3), (0.68, 0.3), (0.68, 0.48)], c, 0.1)
        else:
            d.line([(0.32, 0.48), (0.32, 0.3), (0.68, 0.3), (0.68, 0.38)], c, 0.1)
        d.circle(0.5, 0.64, 0.07, fill=WHITE)
    return draw


def g_zoom(plus):
    def draw(d, c):
        d.circle(0.42, 0.42, 0.26, outline=c, width=0.1)
        d.line([(0.6, 0.6), (0.86, 0.86)], c, 0.14)
        d.line([(0.3, 0.42), (0.54, 0.42)], c, 0.08)
        if plus:
            d.line([(0.42, 0.3), (0.42, 0.54)], c, 0.08)
    return draw


def g_arrow(d, c):
    d.poly([(0.2, 0.08), (0.2, 0.84), (0.4, 0.66), (0.54, 0.94), (0.66, 0.88), (0.52, 0.6), (0.78, 0.6)], c)


def g_eye_slash(d, c):
    g_eye(d, c)
    d.line([(0.14, 0.86), (0.86, 0.14)], RED, 0.1)


def g_pin(pinned):
    def draw(d, c):
        if pinned:
            d.rect(0.36, 0.12, 0.64, 0.5, fill=c, radius=0.04)
            d.rect(0.2, 0.46, 0.8, 0.56, fill=c)
            d.line([(0.5, 0.56), (0.5, 0.9)], c, 0.08)
        else:
            d.rect(0.5, 0.36, 0.88, 0.64, fill=c, radius=0.04)
            d.rect(0.44, 0.2, 0.54, 0.8, fill=c)
            d.line([(0.1, 0.5), (0.44, 0.5)], c, 0.08)
    return draw


def g_restore(d, c):
    d.rect(0.34, 0.18, 0.82, 0.62, outline=c, width=0.08)
    d.rect(0.18, 0.38, 0.66, 0.82, fill=WHITE, outline=c, width=0.08)


def g_minimize(d, c):
    d.rect(0.2, 0.68, 0.8, 0.8, fill=c)


def g_palette(d, c):
    d.circle(0.5, 0.5, 0.4, fill=c)
    for x, y, col in ((0.34, 0.36, RED), (0.56, 0.28, YELLOW), (0.7, 0.48, GREEN), (0.36, 0.62, BRAND)):
        d.circle(x, y, 0.08, fill=col)


def g_taskbar(d, c):
    d.rect(0.1, 0.2, 0.9, 0.8, outline=c, width=0.06)
    d.rect(0.1, 0.68, 0.9, 0.8, fill=c)


def g_wallpaper(d, c):
    d.rect(0.1, 0.2, 0.9, 0.8, outline=c, width=0.06)
    d.poly([(0.14, 0.76), (0.4, 0.42), (0.58, 0.62), (0.7, 0.5), (0.86, 0.76)], c)


def g_new_apps(d, c):
    g_windows(d, c)
    d.circle(0.78, 0.24, 0.16, fill=GREEN)
    d.line([(0.78, 0.14), (0.78, 0.34)], WHITE, 0.06)
    d.line([(0.68, 0.24), (0.88, 0.24)], WHITE, 0.06)


def g_panel(d, c):
    d.rect(0.12, 0.16, 0.88, 0.84, outline=c, width=0.08, radius=0.05)
    d.rect(0.62, 0.16, 0.88, 0.84, fill=c, radius=0.05)


def g_face(mouth, mark=None):
    """A status face: mouth is the curve's bend (-1 sad .. 1 happy); mark draws an extra sign."""
    def draw(d, c):
        d.circle(0.5, 0.5, 0.44, fill=c)
        d.circle(0.36, 0.4, 0.06, fill=WHITE)
        d.circle(0.64, 0.4, 0.06, fill=WHITE)
        pts = [(0.3 + 0.04 * i, 0.66 + 0.1 * mouth * math.sin(math.pi * i / 10)) for i in range(11)]
        d.line(pts, WHITE, 0.07)
        if mark:
            mark(d)
    return draw


def mark_question(d):
    d.text(0.82, 0.2, "?", 0.5, ACCENT, bold=True)


def mark_talk(d):
    d.circle(0.84, 0.16, 0.14, fill=ACCENT)


def g_arrows(direction):
    def draw(d, c):
        for off in (0.0, 0.3):
            x = 0.2 + off
            if direction > 0:
                d.poly([(x, 0.2), (x + 0.3, 0.5), (x, 0.8)], c)
            else:
                d.poly([(x + 0.3, 0.2), (x, 0.5), (x + 0.3, 0.8)], c)
    return draw


def g_thumb(up):
    def draw(d, c):
        d.circle(0.5, 0.5, 0.44, fill=c)
        if up:
            d.poly([(0.5, 0.18), (0.74, 0.5), (0.58, 0.5), (0.58, 0.8), (0.42, 0.8), (0.42, 0.5), (0.26, 0.5)], WHITE)
        else:
            d.poly([(0.5, 0.82), (0.74, 0.5), (0.58, 0.5), (0.58, 0.2), (0.42, 0.2), (0.42, 0.5), (0.26, 0.5)], WHITE)
    return draw


def g_text_bold(d, c):
    d.text(0.5, 0.55, "B", 0.8, c, bold=True)


def g_text_italic(d, c):
    d.line([(0.62, 0.15), (0.38, 0.85)], c, 0.14)
    d.line([(0.46, 0.15), (0.78, 0.15)], c, 0.08)
    d.line([(0.22, 0.85), (0.54, 0.85)], c, 0.08)


def g_text_under(d, c):
    d.text(0.5, 0.42, "U", 0.75, c, bold=True)
    d.line([(0.18, 0.9), (0.82, 0.9)], c, 0.08)


def g_moon(d, c):
    d.circle(0.5, 0.5, 0.4, fill=c)
    d.circle(0.66, 0.38, 0.32, fill=(0, 0, 0, 0))


# Picture builders.

def icon(size, glyph, colour, background=None, shape="circle"):
    def make():
        d = Pen(size, size)
        if background is not None:
            if shape == "circle":
                d.circle(0.5, 0.5, 0.48, fill=background)
            else:
                d.rect(0.02, 0.02, 0.98, 0.98, fill=background, radius=0.2)
        glyph(inner(d, 0.18 if background is not None else 0.0), colour)
        return finish(d)
    return make


class inner:
    """A Pen that draws into a sub-square of another (centred by margin, or at x0, y0 of side k),
    so glyphs sit inside a background or in a corner."""

    def __init__(self, pen, margin, x0=None, y0=None, k=None):
        self.pen = pen
        self.x0 = margin if x0 is None else x0
        self.y0 = margin if y0 is None else y0
        self.k = 1 - 2 * margin if k is None else k

    def _t(self, x, y):
        return self.x0 + self.k * x, self.y0 + self.k * y

    def circle(self, cx, cy, r, **kw):
        x, y = self._t(cx, cy)
        if "width" in kw:
            kw["width"] *= self.k
        self.pen.circle(x, y, r * self.k, **kw)

    def rect(self, x0, y0, x1, y1, **kw):
        a, b = self._t(x0, y0)
        c, e = self._t(x1, y1)
        if "width" in kw:
            kw["width"] *= self.k
        if "radius" in kw:
            kw["radius"] *= self.k
        self.pen.rect(a, b, c, e, **kw)

    def poly(self, points, fill):
        self.pen.poly([self._t(x, y) for x, y in points], fill)

    def line(self, points, fill, width):
        self.pen.line([self._t(x, y) for x, y in points], fill, width * self.k)

    def text(self, x, y, text, size, fill, bold=False):
        a, b = self._t(x, y)
        self.pen.text(a, b, text, size * self.k, fill, bold)


def finish(pen):
    return pen.result()


def tool_button(glyph, checked):
    # The unchecked face is a quiet glyph on a light tile; the checked face is the brand tile.
    def make():
        d = Pen(34, 34)
        if checked:
            d.rect(0.03, 0.03, 0.97, 0.97, fill=BRAND, radius=0.18)
            glyph(inner(d, 0.2), WHITE)
        else:
            d.rect(0.03, 0.03, 0.97, 0.97, fill=LIGHT, outline=(200, 206, 212), width=0.03, radius=0.18)
            glyph(inner(d, 0.2), GREY)
        return d.result()
    return make


def tray(overlay, overlay_colour, blink_colour=BRAND, size=22):
    def make():
        d = Pen(size, size)
        d.circle(0.5, 0.5, 0.47, fill=blink_colour)
        g_screen(inner(d, 0.2), WHITE)
        if overlay:
            d.circle(0.76, 0.76, 0.24, fill=WHITE)
            overlay(inner(d, 0, x0=0.54, y0=0.54, k=0.44), overlay_colour)
        return d.result()
    return make


def logo(size):
    """The program's own icon (window, desktop entry): the idle tray icon's picture at that size."""
    return tray(None, None, size=size)


def tool_cursor(glyph):
    """A 24-px whiteboard cursor: a dark mark on the hot spot at the top-left, the tool beside it."""
    def make():
        d = Pen(24, 24)
        d.line([(0.0, 0.0), (0.25, 0.0)], (20, 20, 20), 0.06)
        d.line([(0.0, 0.0), (0.0, 0.25)], (20, 20, 20), 0.06)
        glyph(inner(d, 0.0), BRAND_DARK)
        return finish(d)
    return make


def g_shape(kind, filled):
    def draw(d, c):
        fill = c if filled else None
        width = 0.0 if filled else 0.08
        if kind == "rect":
            d.rect(0.36, 0.42, 0.92, 0.86, fill=fill, outline=None if filled else c, width=width)
        elif kind == "ellipse":
            d.circle(0.64, 0.64, 0.26, fill=fill, outline=None if filled else c, width=width)
        elif kind == "line":
            d.line([(0.34, 0.9), (0.9, 0.34)], c, 0.08)
        elif kind in ("right", "left"):
            pts = [(0.34, 0.56), (0.64, 0.56), (0.64, 0.4), (0.92, 0.66), (0.64, 0.92), (0.64, 0.76), (0.34, 0.76)]
            if kind == "left":
                pts = [(1.26 - x, y) for x, y in pts]
            if filled:
                d.poly(pts, c)
            else:
                d.line(pts + [pts[0]], c, 0.06)
    return draw


def g_eraser_cursor(d, c):
    # The tip, the hot spot at (9, 19) of 24, is the block's lower left corner.
    d.poly([(0.375, 0.79), (0.7, 0.46), (0.92, 0.68), (0.6, 1.0)], (236, 140, 160))
    d.poly([(0.375, 0.79), (0.6, 1.0), (0.5, 1.0), (0.3, 0.86)], GREY)


def pointer_picture(on):
    def make():
        d = Pen(16, 16)
        if on:
            d.circle(0.5, 0.5, 0.46, fill=(255, 60, 60, 90))
            d.circle(0.5, 0.5, 0.26, fill=(230, 20, 20, 255))
        else:
            d.circle(0.5, 0.5, 0.36, outline=(200, 30, 30, 255), width=0.1)
        return finish(d)
    return make


def blank(w, h):
    def make():
        from PIL import Image
        return Image.new("RGBA", (w, h), (0, 0, 0, 0))
    return make


def gradient(w, h, top, bottom, rule=None):
    def make():
        from PIL import Image, ImageDraw
        image = Image.new("RGBA", (w, h))
        draw = ImageDraw.Draw(image)
        for y in range(h):
            t = y / max(1, h - 1)
            draw.line([(0, y), (w - 1, y)], fill=tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,))
        if rule:
            draw.line([(0, h - 1), (w - 1, h - 1)], fill=rule + (255,))
        return image
    return make


def divider():
    def make():
        from PIL import Image
        image = Image.new("RGBA", (250, 1))
        for x in range(250):
            # Fades out at both ends.
            a = int(255 * min(1.0, x / 40.0, (249 - x) / 40.0))
            image.putpixel((x, 0), (200, 206, 212, a))
        return image
    return make


def notification():
    # A rounded card with a soft tail; the alpha channel is the popup window's shape.
    def make():
        d = Pen(200, 86)
        d.rect(0.0, 0.0, 1.0, 1.0, fill=(120, 130, 140), radius=0.16)
        d.rect(0.01, 0.02, 0.99, 0.98, fill=WHITE, radius=0.15)
        d.rect(0.01, 0.02, 0.99, 0.22, fill=BRAND, radius=0.15)
        d.rect(0.01, 0.14, 0.99, 0.22, fill=BRAND)
        return d.result()
    return make


def waiting_lounge():
    def make():
        w, h = 600, 294
        d = Pen(w, h)
        d.rect(0.0, 0.0, 1.0, 1.0, fill=(232, 241, 244))
        for i in range(6):
            d.circle(0.1 + 0.17 * i, 0.86, 0.09 + 0.015 * (i % 3), fill=(200, 224, 230))
        d.rect(0.33, 0.16, 0.67, 0.62, fill=BRAND_DARK, radius=0.03)
        d.rect(0.35, 0.2, 0.65, 0.58, fill=WHITE, radius=0.02)
        d.circle(0.5, 0.39, 0.06, fill=ACCENT)
        d.rect(0.47, 0.62, 0.53, 0.7, fill=BRAND_DARK)
        d.rect(0.42, 0.7, 0.58, 0.73, fill=BRAND_DARK, radius=0.01)
        d.text(0.5, 0.84, "Orvane", 0.075, BRAND_DARK, bold=True)
        return d.result()
    return make


def loading_frames():
    frames = []
    for k in range(12):
        d = Pen(30, 30)
        for i in range(12):
            a = 2 * math.pi * i / 12
            level = ((i - k) % 12) / 11.0
            colour = tuple(int(v + (255 - v) * level) for v in BRAND)
            d.circle(0.5 + 0.34 * math.sin(a), 0.5 - 0.34 * math.cos(a), 0.07, fill=colour)
        frames.append(d.result())
    return frames


def disconnected():
    def make():
        d = Pen(320, 200)
        d.rect(0, 0, 1, 1, fill=(60, 66, 72))
        g_screen(inner(d, 0.3), (180, 186, 192))
        d.line([(0.36, 0.24), (0.64, 0.76)], RED, 0.03)
        return d.result()
    return make


def header(glyph, big, on=None):
    size = 32 if big else 20
    colour = ACCENT if on else WHITE
    return icon(size, glyph, colour, background=BRAND_DARK, shape="square")


PANEL_GLYPHS = [
    ("participants", g_people),
    ("account_information", g_person),
    ("join_session", g_join),
    ("profile_manager", g_stack),
    ("settings", g_gear),
    ("start_session", g_play),
    ("file_transfer", g_file),
    ("scheduler", g_calendar),
    ("app_selection", g_windows),
    ("chat", g_bubble),
    ("remote_keyboard", g_keyboard),
    ("whiteboard", g_pen),
    ("session_toolbar", g_bars),
    ("company_logo", g_building),
    ("controlbar", g_sliders),
]


def pictures():
    """Every picture: relative path and a function that draws it."""
    out = {}
    for name, glyph in PANEL_GLYPHS:
        out["images/panels/%s.png" % name] = tool_button(glyph, False)
        out["images/panels/%s_active.png" % name] = tool_button(glyph, True)

    out["images/tray/dlv_icon.png"] = tray(None, None)
    out["images/tray/ti_viewer.png"] = tray(g_eye, BRAND_DARK)
    out["images/tray/ti_connecting.png"] = tray(g_dots, ACCENT, blink_colour=GREY)
    out["images/tray/ti_viewers.png"] = tray(g_people, BRAND_DARK)
    out["images/tray/ti_active.png"] = tray(g_record, GREEN)
    out["images/tray/ti_remote_control.png"] = tray(g_mouse, ACCENT)
    out["images/tray/ti_switching_presenter.png"] = tray(g_swap, ACCENT)
    out["images/icon_blank.png"] = blank(22, 22)
    out["images/icon_32x32.png"] = logo(32)
    # The window and desktop icon.
    out["images/orvane_48x48.png"] = logo(48)
    out["images/orvane_128x128.png"] = logo(128)
    out["images/viewer_16x16.png"] = icon(16, g_screen, WHITE, background=BRAND)
    out["images/viewer_48x48.png"] = icon(48, g_screen, WHITE, background=BRAND)
    out["images/default_cursor.png"] = icon(16, g_arrow, (20, 20, 20))
    out["images/viewer_arrow.png"] = icon(24, g_arrow, ACCENT)
    out["images/disconnected.png"] = disconnected()
    out["images/waitinglounge.png"] = waiting_lounge()

    out["images/decoration/notification.png"] = notification()
    out["images/decoration/information.png"] = icon(32, g_info, BRAND)
    out["images/decoration/close_balloon.png"] = icon(16, g_cross, GREY)
    out["images/decoration/divider.png"] = divider()
    out["images/decoration/presenter.png"] = icon(20, g_crown, ACCENT)
    out["images/decoration/remote_control.png"] = icon(20, g_mouse, GREY)
    out["images/decoration/remote_control_active.png"] = icon(20, g_mouse, ACCENT)
    out["images/decoration/blank.png"] = blank(20, 20)
    out["images/decoration/combobox_button.png"] = icon(12, lambda d, c: d.poly([(0.15, 0.3), (0.85, 0.3), (0.5, 0.75)], c), GREY)
    out["images/decoration/settings.png"] = icon(20, g_gear, GREY)
    out["images/decoration/folder.png"] = icon(16, g_folder, YELLOW)
    out["images/decoration/circle_minus.png"] = icon(16, lambda d, c: d.rect(0.25, 0.44, 0.75, 0.56, fill=c), GREY, background=LIGHT)
    out["images/decoration/circle_plus.png"] = icon(
        16, lambda d, c: (d.rect(0.25, 0.44, 0.75, 0.56, fill=c), d.rect(0.44, 0.25, 0.56, 0.75, fill=c)), GREY, background=LIGHT)
    out["images/dlvinfo.png"] = icon(20, g_info, BRAND)
    out["images/decoration/main_toolbar_bg.png"] = gradient(250, 44, (250, 252, 253), (218, 226, 231), rule=(190, 198, 204))
    out["images/decoration/roll_up.png"] = icon(10, lambda d, c: d.poly([(0.1, 0.75), (0.5, 0.25), (0.9, 0.75)], c), WHITE)
    out["images/decoration/roll_down.png"] = icon(10, lambda d, c: d.poly([(0.1, 0.25), (0.9, 0.25), (0.5, 0.75)], c), WHITE)
    out["images/decoration/close.png"] = icon(10, g_cross, WHITE)
    out["images/decoration/title_bg.png"] = gradient(250, 21, (44, 140, 160), BRAND_DARK)

    out["images/moods/agree.png"] = icon(16, g_thumb(True), GREEN)
    out["images/moods/disagree.png"] = icon(16, g_thumb(False), RED)
    out["images/moods/faster.png"] = icon(16, g_arrows(1), BRAND)
    out["images/moods/slower.png"] = icon(16, g_arrows(-1), BRAND)
    out["images/moods/satisfied.png"] = icon(16, g_face(1), GREEN)
    out["images/moods/unsatisfied.png"] = icon(16, g_face(-1), RED)
    out["images/moods/question.png"] = icon(16, g_face(0, mark_question), BRAND)
    out["images/moods/want_to_talk.png"] = icon(16, g_face(0.5, mark_talk), BRAND)
    out["images/moods/away.png"] = icon(16, g_moon, GREY)

    out["images/session_toolbar/background.png"] = gradient(250, 28, (246, 248, 250), (214, 222, 228), rule=(190, 198, 204))
    out["images/session_toolbar/pause_on.png"] = icon(22, g_pause, BRAND)
    out["images/session_toolbar/pause_off.png"] = icon(22, g_play, ACCENT)
    out["images/session_toolbar/recorder_off.png"] = icon(22, g_record, GREY)
    out["images/session_toolbar/recorder_on.png"] = icon(22, g_record, RED)
    out["images/session_toolbar/lock_off.png"] = icon(22, g_lock(False), GREY)
    out["images/session_toolbar/lock_on.png"] = icon(22, g_lock(True), ACCENT)
    out["images/session_toolbar/zoom_off.png"] = icon(22, g_zoom(True), BRAND)
    out["images/session_toolbar/zoom_on.png"] = icon(22, g_zoom(False), BRAND)

    out["images/scheduler/invitation.png"] = icon(22, g_envelope, BRAND)
    out["images/scheduler/make_default.png"] = icon(22, g_crown, BRAND)
    out["images/scheduler/load_default.png"] = icon(22, g_folder, BRAND)
    out["images/scheduler/reset.png"] = icon(22, g_swap, GREY)
    out["images/scheduler/new.png"] = icon(22, g_plus, GREEN)
    out["images/scheduler/delete.png"] = icon(22, g_cross, RED)
    out["images/scheduler/edit.png"] = icon(22, g_pen, BRAND)
    out["images/scheduler/today_session.png"] = icon(20, g_calendar, ACCENT)
    out["images/startsession.png"] = icon(20, g_play, ACCENT)
    out["images/profiles/make_default.png"] = icon(22, g_crown, BRAND)

    for name, glyph in (("line", g_shape("line", False)), ("pencil", g_pen), ("rect", g_shape("rect", True)),
                        ("ellipse", g_shape("ellipse", False)), ("ellipseFill", g_shape("ellipse", True)),
                        ("rightarrow", g_shape("right", False)), ("leftarrow", g_shape("left", False)),
                        ("rightarrowFill", g_shape("right", True)), ("leftarrowFill", g_shape("left", True)),
                        ("text", lambda d, c: d.text(0.66, 0.66, "T", 0.5, c, bold=True))):
        out["images/whiteboard/cursor_%s.png" % name] = tool_cursor(glyph)
    out["images/whiteboard/cursor_eraser.png"] = icon(24, g_eraser_cursor, GREY)
    out["images/whiteboard/cursor_pointer_on.png"] = pointer_picture(True)
    out["images/whiteboard/cursor_pointer_off.png"] = pointer_picture(False)
    out["images/whiteboard/textboxbg.png"] = gradient(8, 8, (255, 255, 250), (250, 250, 240))
    out["images/whiteboard/btn_textbold.png"] = icon(16, g_text_bold, BRAND_DARK)
    out["images/whiteboard/btn_textitalic.png"] = icon(16, g_text_italic, BRAND_DARK)
    out["images/whiteboard/btn_textunder.png"] = icon(16, g_text_under, BRAND_DARK)

    # The drawing toolbar: 30-px buttons, the tools bar's entries, the pen widths and the submenu mark.
    shapes = (("pen", "freehand", g_pen), ("line", "line", g_shape("line", False)),
              ("frame", "rectangle", g_shape("rect", False)), ("rect", "rectangle_full", g_shape("rect", True)),
              ("ellipse", "ellipse", g_shape("ellipse", False)), ("ellipseFill", "ellipse_full", g_shape("ellipse", True)),
              ("rightarrow", "arrow_right", g_shape("right", False)), ("leftarrow", "arrow_left", g_shape("left", False)),
              ("frightarrow", "arrow_right_full", g_shape("right", True)),
              ("fleftarrow", "arrow_left_full", g_shape("left", True)),
              ("laserpointer", "laser_pointer", lambda d, c: d.circle(0.6, 0.6, 0.22, fill=RED)))
    for entry, tool, glyph in shapes:
        out["images/whiteboard/btn_%s.png" % entry] = icon(24, glyph, BRAND_DARK)
        out["images/whiteboard/tool_%s.png" % tool] = icon(30, glyph, BRAND_DARK)
    out["images/whiteboard/tool_cursor.png"] = icon(30, g_arrow, BRAND_DARK)
    out["images/whiteboard/tool_color.png"] = icon(30, g_palette, GREY)
    out["images/whiteboard/tool_text.png"] = icon(30, lambda d, c: d.text(0.5, 0.5, "T", 0.8, c, bold=True), BRAND_DARK)
    out["images/whiteboard/tool_erase.png"] = icon(30, g_eraser_cursor, GREY)
    out["images/whiteboard/tool_save.png"] = icon(30, g_folder, BRAND_DARK)
    out["images/whiteboard/tool_participants.png"] = icon(30, g_people, BRAND_DARK)
    out["images/whiteboard/submenu.png"] = icon(30, lambda d, c: d.poly([(0.78, 0.86), (0.96, 0.86), (0.96, 0.68)], c), GREY)
    for row, width in enumerate((0.03, 0.12, 0.22, 0.32, 0.42)):
        out["images/whiteboard/btn_width_%d.png" % (row + 1)] = icon(
            31, lambda d, c, w=width: d.line([(0.15, 0.5), (0.85, 0.5)], c, w), (20, 20, 20))

    out["images/app_sel/showAll.png"] = icon(16, g_eye, BRAND)
    out["images/app_sel/hideall.png"] = icon(16, g_eye_slash, GREY)
    out["images/app_sel/set_color.png"] = icon(16, g_palette, GREY)
    out["images/app_sel/desktop.png"] = icon(16, g_screen, BRAND)
    out["images/app_sel/new_apps.png"] = icon(16, g_new_apps, BRAND)
    out["images/app_sel/taskbar.png"] = icon(16, g_taskbar, BRAND)
    out["images/app_sel/wallpaper.png"] = icon(16, g_wallpaper, BRAND)

    for big in (True, False):
        suffix = "big" if big else "small"
        out["images/fullscreen_header/panel_%s.png" % suffix] = header(g_panel, big)
        out["images/fullscreen_header/zoom_%s.png" % suffix] = header(g_zoom(True), big)
        out["images/fullscreen_header/zoom_on_%s.png" % suffix] = header(g_zoom(False), big, on=True)
        out["images/fullscreen_header/zoom_off_%s.png" % suffix] = header(g_zoom(True), big, on=False)
        # The header's own buttons: 16-px normal pictures, 20-px hover pictures.
        for name, glyph in (("pinned", g_pin(True)), ("unpinned", g_pin(False)), ("close", g_cross),
                            ("restore", g_restore), ("minimize", g_minimize)):
            out["images/fullscreen_header/%s_%s.png" % (name, suffix)] = icon(
                20 if big else 16, glyph, WHITE, background=BRAND_DARK, shape="square")
    return out


ANIMATIONS = {"images/decoration/loading_animated.gif": loading_frames}


def save_png(image, path):
    # No text chunks, no time: the bytes depend on the pixels alone.
    image.save(path, format="PNG", optimize=False, compress_level=9)


def save_gif(frames, path):
    from PIL import Image
    # GIF keeps no alpha: flatten onto the white the busy overlay shows it on, not onto black.
    frames = [Image.alpha_composite(Image.new("RGBA", f.size, (255, 255, 255, 255)), f.convert("RGBA")) for f in frames]
    # One fixed palette for every frame keeps the bytes stable and the colours equal between frames.
    palette = frames[0].convert("RGB").quantize(colors=64, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    converted = [f.convert("RGB").quantize(palette=palette, dither=Image.Dither.NONE) for f in frames]
    converted[0].save(path, format="GIF", save_all=True, append_images=converted[1:], duration=80, loop=0,
                      disposal=2, optimize=False)


def names():
    return sorted(list(pictures().keys()) + list(ANIMATIONS.keys()))


def main(argv):
    if len(argv) == 2 and argv[1] == "--list":
        print("\n".join(names()))
        return 0
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    root = argv[1]
    for name, make in sorted(pictures().items()):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        save_png(make(), path)
    for name, make in sorted(ANIMATIONS.items()):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        save_gif(make(), path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
