#!/usr/bin/python3
"""Draws the app's pictures into resources/images/ and its icon into resources/icons/.

Every picture is drawn here from vector paths, in one flat style: a teal accent,
dark-grey text colour, an amber second colour for shoutouts, coral for
favourites and red for deleting and failures; glyphs are round-capped lines of
one weight per size. Each picture NAME is written at two scales:

  NAME.png      1 pixel per point
  NAME@2x.png   2 pixels per point

Bar icons marked "template" below are black glyphs on transparent: the kit
tints them at draw time. The others are drawn in their own colours. The list
of names with what each shows is resources/images/NAMES.txt.

The app icon goes to resources/images/AppIcon.png (256 x 256) and
AppIcon@2x.png (512 x 512), and to resources/icons/hicolor/SIZE/apps/ridenear.png
for the desktop.

Needs Debian's python3-cairo (apt-get install python3-cairo) and runs with
/usr/bin/python3. It is only needed to draw the pictures again, not to build:
the PNG files are kept in the repository. Nothing here is random or depends on
installed fonts (the lettering is drawn as paths), so running the script again
gives the same files byte for byte.

Usage: scripts/make_images.py [resources-dir]
"""

import math
import os
import sys

import cairo

# --- Palette -----------------------------------------------------------------


def rgb(hex_code, alpha=1.0):
    v = int(hex_code.lstrip("#"), 16)
    return ((v >> 16) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, alpha)


TEAL = rgb("#12A594")
TEAL_DARK = rgb("#0B7A6E")
TEAL_DEEP = rgb("#075E56")
TEAL_LIGHT = rgb("#D6F2EC")
TEAL_PALE = rgb("#ECF8F5")
MINT = rgb("#7FE3C8")
TEXT = rgb("#2E3338")
GREY = rgb("#8C959C")
GREY_MID = rgb("#B4BCC2")
GREY_LIGHT = rgb("#DDE2E5")
WHITE = rgb("#FFFFFF")
BLACK = rgb("#000000")
AMBER = rgb("#F5A623")
AMBER_DARK = rgb("#D9870B")
CORAL = rgb("#F2545B")
RED = rgb("#E5484D")
RED_DARK = rgb("#C2353A")
GOLD = rgb("#F7BE3E")
GOLD_DARK = rgb("#DB951A")
GOLD_LIGHT = rgb("#FFE39A")
HAND = rgb("#FFC94D")
HAND_SHADE = rgb("#EFA92E")
ROAD = rgb("#4A5258")

# --- Drawing helpers ---------------------------------------------------------


def set_color(ctx, color):
    ctx.set_source_rgba(*color)


def rounded_rect(ctx, x, y, w, h, r):
    r = min(r, w / 2, h / 2)
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()


def circle(ctx, cx, cy, r):
    ctx.new_sub_path()
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    ctx.close_path()


def line_style(ctx, width):
    ctx.set_line_width(width)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)


def stroke_lines(ctx, color, width, *points_lists):
    """Strokes each list of points as an open polyline."""
    line_style(ctx, width)
    set_color(ctx, color)
    for points in points_lists:
        ctx.move_to(*points[0])
        for p in points[1:]:
            ctx.line_to(*p)
    ctx.stroke()


def star_path(ctx, cx, cy, outer, inner, points=5, rotation=-math.pi / 2):
    ctx.new_sub_path()
    for k in range(points * 2):
        r = outer if k % 2 == 0 else inner
        a = rotation + k * math.pi / points
        x, y = cx + r * math.cos(a), cy + r * math.sin(a)
        if k == 0:
            ctx.move_to(x, y)
        else:
            ctx.line_to(x, y)
    ctx.close_path()


def heart_path(ctx, cx, cy, size):
    """A heart whose bounding box is about size x 0.9 size, centred on (cx, cy)."""
    s = size / 2.0
    top = cy - 0.42 * s
    ctx.new_sub_path()
    ctx.move_to(cx, cy + 0.86 * s)
    ctx.curve_to(cx - 0.25 * s, cy + 0.62 * s, cx - 1.0 * s, cy + 0.18 * s, cx - 1.0 * s, top + 0.05 * s)
    ctx.curve_to(cx - 1.0 * s, top - 0.42 * s, cx - 0.62 * s, top - 0.56 * s, cx - 0.46 * s, top - 0.56 * s)
    ctx.curve_to(cx - 0.22 * s, top - 0.56 * s, cx - 0.06 * s, top - 0.42 * s, cx, top - 0.22 * s)
    ctx.curve_to(cx + 0.06 * s, top - 0.42 * s, cx + 0.22 * s, top - 0.56 * s, cx + 0.46 * s, top - 0.56 * s)
    ctx.curve_to(cx + 0.62 * s, top - 0.56 * s, cx + 1.0 * s, top - 0.42 * s, cx + 1.0 * s, top + 0.05 * s)
    ctx.curve_to(cx + 1.0 * s, cy + 0.18 * s, cx + 0.25 * s, cy + 0.62 * s, cx, cy + 0.86 * s)
    ctx.close_path()


def pin_path(ctx, cx, top, bottom, r):
    """A map pin: a circle of radius r whose top is at `top`, narrowing to a
    tip at (cx, bottom)."""
    cy = top + r
    d = bottom - cy
    a = math.acos(min(r / d, 1.0))
    start = math.pi / 2 + a
    end = math.pi / 2 - a + 2 * math.pi
    # The sides meet the tip through a short curve so the point is not sharp.
    ctx.new_sub_path()
    ctx.arc(cx, cy, r, start, end)
    ex, ey = cx + r * math.cos(end), cy + r * math.sin(end)
    tip_r = r * 0.12
    ctx.line_to(cx + (ex - cx) * 0.0 + tip_r, bottom - tip_r * 1.6)
    ctx.curve_to(cx + tip_r * 0.4, bottom, cx - tip_r * 0.4, bottom, cx - tip_r, bottom - tip_r * 1.6)
    ctx.close_path()


def person_path(ctx, cx, top, height):
    """A head and shoulders filling `height` points from `top`."""
    head_r = height * 0.24
    circle(ctx, cx, top + head_r, head_r)
    body_top = top + height * 0.56
    body_w = height * 0.86
    bottom = top + height
    ctx.new_sub_path()
    ctx.move_to(cx - body_w / 2, bottom)
    ctx.curve_to(cx - body_w / 2, body_top + height * 0.04, cx - body_w * 0.28, body_top, cx, body_top)
    ctx.curve_to(cx + body_w * 0.28, body_top, cx + body_w / 2, body_top + height * 0.04, cx + body_w / 2, bottom)
    ctx.close_path()


def car_side_path(ctx, x, y, w, h):
    """A car seen from the side, body only (no wheels), in the box x, y, w, h.
    The wheel arches are at 0.24 w and 0.76 w, at the bottom edge."""
    body_top = y + h * 0.42
    bottom = y + h * 0.86
    ctx.new_sub_path()
    ctx.move_to(x + w * 0.06, bottom)
    ctx.line_to(x + w * 0.02, bottom - h * 0.06)
    ctx.curve_to(x, body_top + h * 0.12, x + w * 0.02, body_top + h * 0.02, x + w * 0.12, body_top)
    ctx.line_to(x + w * 0.24, body_top - h * 0.02)
    ctx.curve_to(x + w * 0.3, y + h * 0.1, x + w * 0.36, y + h * 0.04, x + w * 0.46, y + h * 0.04)
    ctx.line_to(x + w * 0.64, y + h * 0.04)
    ctx.curve_to(x + w * 0.72, y + h * 0.04, x + w * 0.76, y + h * 0.12, x + w * 0.82, body_top - h * 0.02)
    ctx.curve_to(x + w * 0.96, body_top, x + w, body_top + h * 0.06, x + w, body_top + h * 0.2)
    ctx.line_to(x + w, bottom - h * 0.06)
    ctx.line_to(x + w * 0.96, bottom)
    ctx.close_path()


def car_windows_path(ctx, x, y, w, h):
    top = y + h * 0.12
    base = y + h * 0.4
    ctx.new_sub_path()
    ctx.move_to(x + w * 0.3, base)
    ctx.curve_to(x + w * 0.34, y + h * 0.2, x + w * 0.38, top, x + w * 0.47, top)
    ctx.line_to(x + w * 0.53, top)
    ctx.line_to(x + w * 0.53, base)
    ctx.close_path()
    ctx.new_sub_path()
    ctx.move_to(x + w * 0.57, top)
    ctx.line_to(x + w * 0.63, top)
    ctx.curve_to(x + w * 0.68, top, x + w * 0.71, y + h * 0.22, x + w * 0.75, base)
    ctx.line_to(x + w * 0.57, base)
    ctx.close_path()


def car_glyph(ctx, color, x, y, w, h, cutout=True):
    """A solid car glyph: body with window and wheel cut-outs (cut-outs are
    transparent, so the glyph works on any background and as a template)."""
    ctx.push_group()
    set_color(ctx, color)
    car_side_path(ctx, x, y, w, h)
    ctx.fill()
    wheel_r = h * 0.17
    wheel_y = y + h * 0.83
    ctx.set_operator(cairo.OPERATOR_CLEAR)
    if cutout:
        car_windows_path(ctx, x, y, w, h)
        ctx.fill()
    for wx in (x + w * 0.25, x + w * 0.75):
        circle(ctx, wx, wheel_y, wheel_r + h * 0.07)
        ctx.fill()
    ctx.set_operator(cairo.OPERATOR_OVER)
    set_color(ctx, color)
    for wx in (x + w * 0.25, x + w * 0.75):
        circle(ctx, wx, wheel_y, wheel_r)
        ctx.fill()
    ctx.pop_group_to_source()
    ctx.paint()


def steering_wheel(ctx, color, cx, cy, r, width):
    line_style(ctx, width)
    set_color(ctx, color)
    circle(ctx, cx, cy, r)
    ctx.stroke()
    hub = r * 0.3
    circle(ctx, cx, cy, hub)
    ctx.fill()
    # Spokes: left, right and down, joining the hub to the rim.
    ctx.move_to(cx - r, cy - r * 0.08)
    ctx.curve_to(cx - r * 0.55, cy - r * 0.2, cx - hub, cy - r * 0.1, cx, cy)
    ctx.curve_to(cx + hub, cy - r * 0.1, cx + r * 0.55, cy - r * 0.2, cx + r, cy - r * 0.08)
    ctx.move_to(cx, cy)
    ctx.line_to(cx, cy + r)
    ctx.stroke()


def envelope(ctx, color, x, y, w, h, width):
    line_style(ctx, width)
    set_color(ctx, color)
    rounded_rect(ctx, x, y, w, h, width * 1.3)
    ctx.stroke()
    ctx.move_to(x + width * 0.9, y + width * 0.9)
    ctx.line_to(x + w / 2, y + h * 0.56)
    ctx.line_to(x + w - width * 0.9, y + width * 0.9)
    ctx.stroke()


def check_mark(ctx, color, cx, cy, size, width):
    stroke_lines(ctx, color, width,
                 [(cx - size * 0.5, cy + size * 0.02), (cx - size * 0.14, cy + size * 0.36),
                  (cx + size * 0.52, cy - size * 0.34)])


def cross_mark(ctx, color, cx, cy, size, width):
    s = size / 2
    stroke_lines(ctx, color, width, [(cx - s, cy - s), (cx + s, cy + s)], [(cx + s, cy - s), (cx - s, cy + s)])


def trash_can(ctx, color, cx, cy, size, width):
    s = size
    line_style(ctx, width)
    set_color(ctx, color)
    top = cy - s * 0.5
    # Lid and handle.
    ctx.move_to(cx - s * 0.46, top + s * 0.14)
    ctx.line_to(cx + s * 0.46, top + s * 0.14)
    ctx.move_to(cx - s * 0.14, top + s * 0.14)
    ctx.line_to(cx - s * 0.12, top)
    ctx.line_to(cx + s * 0.12, top)
    ctx.line_to(cx + s * 0.14, top + s * 0.14)
    ctx.stroke()
    # Can.
    ctx.move_to(cx - s * 0.36, top + s * 0.28)
    ctx.line_to(cx - s * 0.3, top + s * 0.98)
    ctx.line_to(cx + s * 0.3, top + s * 0.98)
    ctx.line_to(cx + s * 0.36, top + s * 0.28)
    ctx.stroke()
    for dx in (-0.12, 0.12):
        ctx.move_to(cx + s * dx, top + s * 0.42)
        ctx.line_to(cx + s * dx * 0.9, top + s * 0.82)
    ctx.stroke()


def speech_bubble_path(ctx, x, y, w, h, r):
    tail_h = h * 0.26
    body_h = h - tail_h
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + body_h - r, r, 0, math.pi / 2)
    ctx.line_to(x + w * 0.42, y + body_h)
    ctx.line_to(x + w * 0.2, y + h)
    ctx.line_to(x + w * 0.24, y + body_h)
    ctx.arc(x + r, y + body_h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()


def handset(ctx, color, cx, cy, size):
    """A telephone handset, tilted as on a call button, filling about
    size x size points around (cx, cy)."""
    ctx.save()
    ctx.translate(cx, cy)
    ctx.rotate(-math.pi / 4)
    L = size * 1.22  # length along the handset
    T = size * 0.2   # thickness of the handle
    ctx.translate(0, -L * 0.05)  # centre the shape's box on (cx, cy)
    set_color(ctx, color)
    ctx.new_sub_path()
    # Outer edge of the handle, bulging away from the face.
    ctx.move_to(-L * 0.5, L * 0.02)
    ctx.curve_to(-L * 0.44, -L * 0.2, L * 0.44, -L * 0.2, L * 0.5, L * 0.02)
    # Mouthpiece: down and round.
    ctx.curve_to(L * 0.52, L * 0.12, L * 0.5, L * 0.2, L * 0.44, L * 0.24)
    ctx.curve_to(L * 0.4, L * 0.27, L * 0.3, L * 0.27, L * 0.26, L * 0.22)
    ctx.line_to(L * 0.22, L * 0.14)
    ctx.curve_to(L * 0.2, L * 0.1, L * 0.18, L * 0.08, L * 0.14, L * 0.08)
    # Inner edge of the handle.
    ctx.curve_to(L * 0.05, -L * 0.2 + T * 1.7, -L * 0.05, -L * 0.2 + T * 1.7, -L * 0.14, L * 0.08)
    # Earpiece.
    ctx.curve_to(-L * 0.18, L * 0.08, -L * 0.2, L * 0.1, -L * 0.22, L * 0.14)
    ctx.line_to(-L * 0.26, L * 0.22)
    ctx.curve_to(-L * 0.3, L * 0.27, -L * 0.4, L * 0.27, -L * 0.44, L * 0.24)
    ctx.curve_to(-L * 0.5, L * 0.2, -L * 0.52, L * 0.12, -L * 0.5, L * 0.02)
    ctx.close_path()
    ctx.fill()
    ctx.restore()


def pencil(ctx, color, cx, cy, size, width):
    ctx.save()
    ctx.translate(cx, cy)
    ctx.rotate(-math.pi / 4)
    s = size
    line_style(ctx, width)
    set_color(ctx, color)
    half_w = s * 0.15
    ctx.move_to(-s * 0.5 + s * 0.2, -half_w)
    ctx.line_to(s * 0.5, -half_w)
    ctx.line_to(s * 0.5, half_w)
    ctx.line_to(-s * 0.5 + s * 0.2, half_w)
    ctx.line_to(-s * 0.5, 0)
    ctx.close_path()
    ctx.stroke()
    ctx.move_to(s * 0.3, -half_w)
    ctx.line_to(s * 0.3, half_w)
    ctx.stroke()
    ctx.restore()


def gear_free_wheel(ctx, color, cx, cy, r, width, spokes=5):
    """A wheel rim with spokes: the rotating part of the tilt logo."""
    line_style(ctx, width)
    set_color(ctx, color)
    circle(ctx, cx, cy, r)
    ctx.stroke()
    circle(ctx, cx, cy, r * 0.8)
    ctx.set_line_width(width * 0.45)
    ctx.stroke()
    ctx.set_line_width(width * 0.8)
    for k in range(spokes):
        a = -math.pi / 2 + k * 2 * math.pi / spokes
        ctx.move_to(cx + r * 0.24 * math.cos(a), cy + r * 0.24 * math.sin(a))
        ctx.line_to(cx + r * 0.8 * math.cos(a), cy + r * 0.8 * math.sin(a))
    ctx.stroke()
    # Tread marks around the rim.
    ctx.set_line_width(width * 0.6)
    for k in range(24):
        a = k * 2 * math.pi / 24
        ctx.move_to(cx + r * 1.1 * math.cos(a), cy + r * 1.1 * math.sin(a))
        ctx.line_to(cx + r * 1.2 * math.cos(a), cy + r * 1.2 * math.sin(a))
    ctx.stroke()
    circle(ctx, cx, cy, r * 0.24)
    ctx.set_line_width(width * 0.8)
    ctx.stroke()


# --- Lettering ---------------------------------------------------------------
# "ridenear" as monoline letters, so that no font is needed. Coordinates are
# stroke centre lines: x-height X above the baseline; the d rises to 1.5 X.


def _letter(ctx, ch, x, base, X):
    """Adds the path of one letter starting at x; returns its advance."""
    rb = X / 2
    if ch == "r":
        ctx.move_to(x, base)
        ctx.line_to(x, base - X)
        ctx.move_to(x, base - X * 0.45)
        ctx.curve_to(x, base - X * 0.85, x + X * 0.2, base - X, x + X * 0.55, base - X)
        return X * 0.55
    if ch == "i":
        ctx.move_to(x, base)
        ctx.line_to(x, base - X)
        return 0
    if ch == "d":
        ctx.new_sub_path()
        ctx.arc(x + rb, base - rb, rb, 0, 2 * math.pi)
        ctx.move_to(x + X, base)
        ctx.line_to(x + X, base - X * 1.5)
        return X
    if ch == "e":
        cx, cy = x + rb, base - rb
        ctx.move_to(cx - rb, cy)
        ctx.line_to(cx + rb, cy)
        ctx.arc_negative(cx, cy, rb, 0, math.pi * 0.28)
        return X
    if ch == "n":
        w = X * 0.86
        ctx.move_to(x, base)
        ctx.line_to(x, base - X)
        ctx.move_to(x, base)
        ctx.line_to(x, base - X + w / 2)
        ctx.arc(x + w / 2, base - X + w / 2, w / 2, math.pi, 2 * math.pi)
        ctx.line_to(x + w, base)
        return w
    if ch == "a":
        ctx.new_sub_path()
        ctx.arc(x + rb, base - rb, rb, 0, 2 * math.pi)
        ctx.move_to(x + X, base - X)
        ctx.line_to(x + X, base)
        return X
    raise ValueError(ch)


def lettering_width(text, X, gap):
    # Advance of each letter as _letter returns it, without drawing.
    adv = {"r": X * 0.55, "i": 0, "d": X, "e": X, "n": X * 0.86, "a": X}
    return sum(adv[c] for c in text) + gap * (len(text) - 1)


def lettering(ctx, parts, x, base, X, weight, gap):
    """Draws the texts of `parts` (text, colour) one after the other; the dot
    of the i is drawn as a disc."""
    line_style(ctx, weight)
    for text, color in parts:
        set_color(ctx, color)
        for ch in text:
            adv = _letter(ctx, ch, x, base, X)
            ctx.stroke()
            if ch == "i":
                circle(ctx, x, base - X - weight * 1.45, weight * 0.62)
                ctx.fill()
            x += adv + gap
    return x


# --- Emblem ------------------------------------------------------------------


def emblem(ctx, cx, cy, size, pin_color, ring_color, car_color):
    """The app's mark: a round pin with a small car inside."""
    top = cy - size * 0.5
    bottom = cy + size * 0.5
    r = size * 0.36
    set_color(ctx, pin_color)
    pin_path(ctx, cx, top, bottom, r)
    ctx.fill()
    pcy = top + r
    set_color(ctx, ring_color)
    circle(ctx, cx, pcy, r * 0.7)
    ctx.fill()
    cw = r * 1.0
    ch = cw * 0.62
    car_glyph(ctx, car_color, cx - cw / 2, pcy - ch * 0.55, cw, ch)


# --- The pictures ------------------------------------------------------------
# Each entry: name as the app asks for it, size in points, drawing function.

PICTURES = []


def picture(name, w, h):
    def register(fn):
        PICTURES.append((name, w, h, fn))
        return fn
    return register


# Navigation bar: template glyphs (black, tinted when drawn).

@picture("BarIcon_Back.png", 13, 22)
def bar_back(ctx, w, h):
    stroke_lines(ctx, BLACK, 2.6, [(w - 2.5, 2.5), (2.5, h / 2), (w - 2.5, h - 2.5)])


@picture("BarIcon_Inbox", 28, 28)
def bar_inbox(ctx, w, h):
    envelope(ctx, BLACK, 3, 7, 22, 15, 2.0)


@picture("BarIcon_Inbox_Unread", 28, 28)
def bar_inbox_unread(ctx, w, h):
    # Drawn in its own colours on the brand-coloured bar: a white envelope
    # with a coral dot.
    envelope(ctx, WHITE, 3, 7, 22, 15, 2.0)
    set_color(ctx, WHITE)
    circle(ctx, 22.5, 7.5, 5.5)
    ctx.fill()
    set_color(ctx, CORAL)
    circle(ctx, 22.5, 7.5, 4.2)
    ctx.fill()


@picture("BarIcon_SetStatus_Active.png", 28, 28)
def bar_set_status_active(ctx, w, h):
    # Own colours: a bright disc with a white steering wheel, "on the road".
    set_color(ctx, TEAL)
    circle(ctx, 14, 14, 13)
    ctx.fill()
    set_color(ctx, WHITE)
    circle(ctx, 14, 14, 13)
    ctx.set_line_width(1.2)
    ctx.stroke()
    steering_wheel(ctx, WHITE, 14, 14, 7.6, 2.0)


@picture("BarIcon_SetStatus.png", 28, 28)
def bar_set_status(ctx, w, h):
    steering_wheel(ctx, BLACK, 14, 14, 10, 2.0)


@picture("BarIcon_Profile.png", 28, 28)
def bar_profile(ctx, w, h):
    line_style(ctx, 2.0)
    set_color(ctx, BLACK)
    circle(ctx, 14, 14, 11)
    ctx.stroke()
    ctx.save()
    circle(ctx, 14, 14, 11)
    ctx.clip()
    person_path(ctx, 14, 7.5, 17)
    ctx.fill()
    ctx.restore()


@picture("BarIcon_Profile_Placeholder.png", 30, 30)
def bar_profile_placeholder(ctx, w, h):
    # A grey rounded picture with the person cut out: reads the same drawn in
    # its own colours or tinted.
    ctx.push_group()
    set_color(ctx, GREY_MID)
    rounded_rect(ctx, 1, 1, 28, 28, 3)
    ctx.fill()
    ctx.save()
    rounded_rect(ctx, 1, 1, 28, 28, 3)
    ctx.clip()
    ctx.set_operator(cairo.OPERATOR_CLEAR)
    person_path(ctx, 15, 7, 24)
    ctx.fill()
    ctx.restore()
    ctx.pop_group_to_source()
    ctx.paint()


@picture("BarIcon_Info.png", 28, 28)
def bar_info(ctx, w, h):
    line_style(ctx, 2.0)
    set_color(ctx, BLACK)
    circle(ctx, 14, 14, 11)
    ctx.stroke()
    circle(ctx, 14, 8.8, 1.5)
    ctx.fill()
    ctx.move_to(14, 12.6)
    ctx.line_to(14, 19.6)
    ctx.stroke()


@picture("BarIcon_Close.png", 28, 28)
def bar_close(ctx, w, h):
    cross_mark(ctx, BLACK, 14, 14, 14, 2.2)


@picture("BarIcon_Cancel_Red", 28, 28)
def bar_cancel_red(ctx, w, h):
    cross_mark(ctx, RED, 14, 14, 14, 2.4)


@picture("BarIcon_Chat.png", 28, 28)
def bar_chat(ctx, w, h):
    line_style(ctx, 2.0)
    set_color(ctx, BLACK)
    speech_bubble_path(ctx, 3.5, 4.5, 21, 19, 5)
    ctx.stroke()
    for dx in (-5, 0, 5):
        circle(ctx, 14 + dx, 12, 1.4)
        ctx.fill()


@picture("BarIcon_Call.png", 28, 28)
def bar_call(ctx, w, h):
    handset(ctx, BLACK, 14, 15, 20)


@picture("BarIcon_Edit.png", 28, 28)
def bar_edit(ctx, w, h):
    pencil(ctx, BLACK, 14, 14, 22, 2.0)


# Table rows and cells.

@picture("DisclosureDetails.png", 10, 16)
def disclosure_details(ctx, w, h):
    stroke_lines(ctx, GREY_MID, 2.0, [(2.5, 2.5), (w - 2.5, h / 2), (2.5, h - 2.5)])


@picture("Shoutout_ButtonDelete.png", 30, 30)
def shoutout_button_delete(ctx, w, h):
    trash_can(ctx, RED, 15, 15, 20, 2.0)


def corner(ctx, w, h, color, glyph):
    set_color(ctx, color)
    ctx.move_to(0, 0)
    ctx.line_to(w, 0)
    ctx.line_to(w, h)
    ctx.close_path()
    ctx.fill()
    glyph(ctx)


@picture("Corner_driving.png", 36, 36)
def corner_driving(ctx, w, h):
    corner(ctx, w, h, TEAL, lambda c: car_glyph(c, WHITE, 19, 5, 14, 8.5))


def megaphone(ctx, color, x, y, s):
    """A small megaphone pointing right, in the box x, y, s, s."""
    set_color(ctx, color)
    ctx.move_to(x + s * 0.12, y + s * 0.38)
    ctx.line_to(x + s * 0.34, y + s * 0.38)
    ctx.line_to(x + s * 0.78, y + s * 0.12)
    ctx.line_to(x + s * 0.78, y + s * 0.88)
    ctx.line_to(x + s * 0.34, y + s * 0.62)
    ctx.line_to(x + s * 0.12, y + s * 0.62)
    ctx.close_path()
    ctx.fill()
    line_style(ctx, s * 0.1)
    ctx.move_to(x + s * 0.3, y + s * 0.62)
    ctx.line_to(x + s * 0.38, y + s * 0.9)
    ctx.stroke()
    ctx.new_sub_path()
    ctx.arc(x + s * 0.78, y + s * 0.5, s * 0.2, -0.9, 0.9)
    ctx.stroke()


@picture("Corner_shoutout.png", 36, 36)
def corner_shoutout(ctx, w, h):
    corner(ctx, w, h, AMBER, lambda c: megaphone(c, WHITE, 20, 3, 13))


@picture("FavouritedList_yes.png", 16, 16)
def favourited_list_yes(ctx, w, h):
    set_color(ctx, CORAL)
    heart_path(ctx, 8, 8.4, 13)
    ctx.fill()


@picture("FavouritedList_no.png", 16, 16)
def favourited_list_no(ctx, w, h):
    set_color(ctx, GREY)
    line_style(ctx, 1.5)
    heart_path(ctx, 8, 8.4, 12)
    ctx.stroke()


# Person screen: favourite toggle. The driver's sits on his vehicle picture,
# so it has a white badge behind it; the passenger's sits on the plain header.

def favourite_badge(ctx, w, h, filled):
    set_color(ctx, rgb("#000000", 0.12))
    circle(ctx, w / 2, h / 2 + 0.8, w / 2 - 1)
    ctx.fill()
    set_color(ctx, WHITE)
    circle(ctx, w / 2, h / 2, w / 2 - 1.5)
    ctx.fill()
    favourite_heart(ctx, w, h, filled, w * 0.5)


def favourite_heart(ctx, w, h, filled, size):
    if filled:
        set_color(ctx, CORAL)
        heart_path(ctx, w / 2, h / 2 + size * 0.03, size)
        ctx.fill()
    else:
        set_color(ctx, GREY)
        line_style(ctx, max(1.5, size * 0.09))
        heart_path(ctx, w / 2, h / 2 + size * 0.03, size * 0.94)
        ctx.stroke()


@picture("Favourited_yes.png", 32, 32)
def favourited_yes(ctx, w, h):
    favourite_badge(ctx, w, h, True)


@picture("Favourited_no.png", 32, 32)
def favourited_no(ctx, w, h):
    favourite_badge(ctx, w, h, False)


@picture("Favourited_Passenger_yes.png", 32, 32)
def favourited_passenger_yes(ctx, w, h):
    favourite_heart(ctx, w, h, True, 24)


@picture("Favourited_Passenger_no.png", 32, 32)
def favourited_passenger_no(ctx, w, h):
    favourite_heart(ctx, w, h, False, 24)


# Person screen: detail row icons, teal line glyphs on 24 x 24.

INFO_W = 1.8


def info_card(ctx):
    line_style(ctx, INFO_W)
    set_color(ctx, TEAL)
    rounded_rect(ctx, 2.5, 5.5, 19, 13, 2.5)
    ctx.stroke()


@picture("Info_Member.png", 24, 24)
def info_member(ctx, w, h):
    set_color(ctx, TEAL)
    line_style(ctx, INFO_W)
    circle(ctx, 10, 7.5, 3.8)
    ctx.stroke()
    ctx.move_to(3, 20.5)
    ctx.curve_to(3, 15.5, 6, 13.2, 10, 13.2)
    ctx.curve_to(11.5, 13.2, 12.8, 13.5, 13.8, 14.1)
    ctx.stroke()
    check_mark(ctx, TEAL, 18.2, 17.6, 7.5, INFO_W)


@picture("Info_DriversLicense.png", 24, 24)
def info_drivers_license(ctx, w, h):
    info_card(ctx)
    set_color(ctx, TEAL)
    circle(ctx, 8, 10.5, 2.1)
    ctx.fill()
    ctx.move_to(4.8, 15.8)
    ctx.curve_to(5.2, 13.8, 6.4, 13.2, 8, 13.2)
    ctx.curve_to(9.6, 13.2, 10.8, 13.8, 11.2, 15.8)
    ctx.close_path()
    ctx.fill()
    stroke_lines(ctx, TEAL, INFO_W - 0.3, [(14, 10), (18.5, 10)], [(14, 14), (17, 14)])


@picture("Info_Birthday.png", 24, 24)
def info_birthday(ctx, w, h):
    line_style(ctx, INFO_W)
    set_color(ctx, TEAL)
    rounded_rect(ctx, 4, 11.5, 16, 9.5, 2)
    ctx.stroke()
    ctx.move_to(4, 15.5)
    ctx.curve_to(6, 17.5, 8, 13.5, 10, 15.5)
    ctx.curve_to(12, 17.5, 14, 13.5, 16, 15.5)
    ctx.curve_to(17.3, 16.8, 18.7, 15.8, 20, 15.2)
    ctx.stroke()
    ctx.move_to(12, 11.5)
    ctx.line_to(12, 8)
    ctx.stroke()
    # Flame.
    ctx.move_to(12, 2.2)
    ctx.curve_to(13.8, 4.2, 14, 5.8, 12, 6.4)
    ctx.curve_to(10, 5.8, 10.2, 4.2, 12, 2.2)
    ctx.close_path()
    set_color(ctx, AMBER)
    ctx.fill()


@picture("Info_MutualFriends.png", 24, 24)
def info_mutual_friends(ctx, w, h):
    line_style(ctx, INFO_W)
    set_color(ctx, TEAL)
    for cx, r, base in ((8.5, 3.4, 20.5), (16, 3.0, 18.5)):
        circle(ctx, cx, base - 13 + r, r)
        ctx.stroke()
    ctx.move_to(2.5, 20.5)
    ctx.curve_to(2.5, 15.5, 5.2, 13.6, 8.5, 13.6)
    ctx.curve_to(11.8, 13.6, 14.5, 15.5, 14.5, 20.5)
    ctx.stroke()
    ctx.move_to(15.6, 12.6)
    ctx.curve_to(19, 12.6, 21.5, 14.4, 21.5, 18.5)
    ctx.stroke()


@picture("Info_GenderMale.png", 24, 24)
def info_gender_male(ctx, w, h):
    line_style(ctx, INFO_W)
    set_color(ctx, TEAL)
    circle(ctx, 10, 14, 5.8)
    ctx.stroke()
    stroke_lines(ctx, TEAL, INFO_W, [(14.2, 9.8), (20, 4)], [(15, 4), (20, 4), (20, 9)])


@picture("Info_GenderFemale", 24, 24)
def info_gender_female(ctx, w, h):
    line_style(ctx, INFO_W)
    set_color(ctx, TEAL)
    circle(ctx, 12, 9, 5.8)
    ctx.stroke()
    stroke_lines(ctx, TEAL, INFO_W, [(12, 14.8), (12, 22)], [(8.5, 18.6), (15.5, 18.6)])


@picture("Info_Location.png", 24, 24)
def info_location(ctx, w, h):
    line_style(ctx, INFO_W)
    set_color(ctx, TEAL)
    pin_path(ctx, 12, 2.5, 21.5, 6.8)
    ctx.stroke()
    circle(ctx, 12, 9.3, 2.4)
    ctx.stroke()


@picture("Info_Vehicle.png", 24, 24)
def info_vehicle(ctx, w, h):
    car_glyph(ctx, TEAL, 2, 5.5, 20, 13)


@picture("Info_NumSeats.png", 24, 24)
def info_num_seats(ctx, w, h):
    # A car seat from the side, facing left: cushion, reclined backrest and
    # headrest.
    set_color(ctx, TEAL)
    line_style(ctx, 4.2)
    ctx.move_to(4.5, 17.5)
    ctx.line_to(13.5, 17.5)
    ctx.curve_to(15.5, 17.5, 16, 16.5, 16.3, 14.5)
    ctx.line_to(17.6, 8.5)
    ctx.stroke()
    ctx.save()
    ctx.translate(18.9, 4.2)
    ctx.rotate(0.22)
    rounded_rect(ctx, -2.6, -2.2, 5.2, 4.4, 1.8)
    ctx.restore()
    ctx.fill()
    line_style(ctx, INFO_W)
    ctx.move_to(9, 19.5)
    ctx.line_to(9, 22)
    ctx.move_to(5.5, 22)
    ctx.line_to(13.5, 22)
    ctx.stroke()


@picture("Info_Phone.png", 24, 24)
def info_phone(ctx, w, h):
    handset(ctx, TEAL, 12, 12.8, 17)


@picture("Info_Mail.png", 24, 24)
def info_mail(ctx, w, h):
    envelope(ctx, TEAL, 2.5, 5.5, 19, 13, INFO_W)


# Maps.

def marker(ctx, w, h, color, dark, inner):
    set_color(ctx, dark)
    pin_path(ctx, w / 2, 1, h - 0.5, w / 2 - 1)
    ctx.fill()
    set_color(ctx, color)
    pin_path(ctx, w / 2, 2.2, h - 2.2, w / 2 - 2.2)
    ctx.fill()
    inner(ctx, w / 2, 1 + (w / 2 - 1))


@picture("Marker.png", 30, 40)
def marker_place(ctx, w, h):
    def dot(c, cx, cy):
        set_color(c, WHITE)
        circle(c, cx, cy, 5.2)
        c.fill()
    marker(ctx, w, h, TEAL, TEAL_DARK, dot)


@picture("Marker_Driver.png", 30, 40)
def marker_driver(ctx, w, h):
    def car(c, cx, cy):
        set_color(c, WHITE)
        circle(c, cx, cy, 9.6)
        c.fill()
        car_glyph(c, TEAL_DARK, cx - 7, cy - 4.6, 14, 8.6)
    marker(ctx, w, h, TEAL, TEAL_DARK, car)


# Nearby list header: white glyphs, they sit on the brand-coloured header.

@picture("NumMembers.png", 20, 20)
def num_members(ctx, w, h):
    ctx.push_group()
    set_color(ctx, WHITE)
    person_path(ctx, 13.4, 3.2, 13)
    ctx.fill()
    ctx.set_operator(cairo.OPERATOR_CLEAR)
    person_path(ctx, 7.8, 3.8, 15.8)
    ctx.set_line_width(3)
    ctx.stroke_preserve()
    ctx.fill()
    ctx.set_operator(cairo.OPERATOR_OVER)
    set_color(ctx, WHITE)
    person_path(ctx, 7.8, 3.8, 15.8)
    ctx.fill()
    ctx.pop_group_to_source()
    ctx.paint()


@picture("NumInactiveDrivers.png", 20, 20)
def num_inactive_drivers(ctx, w, h):
    car_glyph(ctx, WHITE, 0.5, 7.5, 15, 10)
    # Two small z's: the drivers are asleep.
    stroke_lines(ctx, WHITE, 1.3, [(12.5, 2), (15.5, 2), (12.5, 5), (15.5, 5)],
                 [(16.5, 5.5), (19, 5.5), (16.5, 8), (19, 8)])


@picture("LocationName.png", 20, 20)
def location_name(ctx, w, h):
    ctx.push_group()
    set_color(ctx, WHITE)
    pin_path(ctx, 10, 1.5, 18.5, 6.2)
    ctx.fill()
    ctx.set_operator(cairo.OPERATOR_CLEAR)
    circle(ctx, 10, 7.7, 2.4)
    ctx.fill()
    ctx.pop_group_to_source()
    ctx.paint()


# Rating: template stars.

@picture("RatingStarNotSelected.png", 24, 24)
def rating_star_not_selected(ctx, w, h):
    line_style(ctx, 1.6)
    set_color(ctx, BLACK)
    star_path(ctx, 12, 12.8, 10.2, 4.6)
    ctx.stroke()


@picture("RatingStarSelected.png", 24, 24)
def rating_star_selected(ctx, w, h):
    line_style(ctx, 1.6)
    set_color(ctx, BLACK)
    star_path(ctx, 12, 12.8, 10.2, 4.6)
    ctx.fill_preserve()
    ctx.stroke()


# Payment.

def seal(ctx, w, h, color, dark):
    cx, cy = w / 2, h / 2
    r = w / 2 - 2
    line_style(ctx, 3)
    set_color(ctx, dark)
    star_path(ctx, cx, cy + 1.2, r, r * 0.87, points=12)
    ctx.fill_preserve()
    ctx.stroke()
    set_color(ctx, color)
    star_path(ctx, cx, cy, r, r * 0.87, points=12)
    ctx.fill_preserve()
    ctx.stroke()
    set_color(ctx, rgb("#FFFFFF", 0.35))
    line_style(ctx, 1.5)
    circle(ctx, cx, cy, r * 0.72)
    ctx.stroke()


@picture("StarPaySuccess.png", 96, 96)
def star_pay_success(ctx, w, h):
    seal(ctx, w, h, TEAL, TEAL_DARK)
    check_mark(ctx, WHITE, w / 2, h / 2, 34, 7)


@picture("StarPayFailed.png", 96, 96)
def star_pay_failed(ctx, w, h):
    seal(ctx, w, h, RED, RED_DARK)
    cross_mark(ctx, WHITE, w / 2, h / 2, 28, 7)


@picture("PayCoin.png", 60, 60)
def pay_coin(ctx, w, h):
    cx, cy = w / 2, h / 2
    set_color(ctx, GOLD_DARK)
    circle(ctx, cx, cy, 29.5)
    ctx.fill()
    set_color(ctx, GOLD)
    circle(ctx, cx, cy - 0.8, 28)
    ctx.fill()
    # Milled inner ring.
    set_color(ctx, GOLD_DARK)
    line_style(ctx, 1.4)
    circle(ctx, cx, cy - 0.8, 22.5)
    ctx.stroke()
    set_color(ctx, rgb("#FFFFFF", 0.35))
    ctx.new_sub_path()
    ctx.arc(cx, cy - 0.8, 25.3, math.pi * 1.08, math.pi * 1.55)
    line_style(ctx, 2)
    ctx.stroke()


@picture("PayCoinStar.png", 30, 30)
def pay_coin_star(ctx, w, h):
    line_style(ctx, 2.2)
    set_color(ctx, GOLD_LIGHT)
    star_path(ctx, 15, 15.8, 13, 6)
    ctx.fill_preserve()
    ctx.stroke()


# Peek after a screenshot or a share: a thumbs-up rising from the bottom edge.

@picture("Pellor_ThumbsUp.png", 120, 150)
def pellor_thumbs_up(ctx, w, h):
    # Sleeve, cut by the bottom edge.
    set_color(ctx, TEAL)
    ctx.move_to(28, 150)
    ctx.line_to(32, 116)
    ctx.line_to(94, 116)
    ctx.line_to(98, 150)
    ctx.close_path()
    ctx.fill()
    set_color(ctx, TEAL_DARK)
    rounded_rect(ctx, 27, 108, 72, 14, 5)
    ctx.fill()
    # Thumb.
    set_color(ctx, HAND)
    ctx.save()
    ctx.translate(44, 66)
    ctx.rotate(-0.12)
    rounded_rect(ctx, -13, -52, 26, 66, 13)
    ctx.restore()
    ctx.fill()
    # Fist.
    rounded_rect(ctx, 26, 52, 74, 60, 16)
    ctx.fill()
    # Fingers folded over the palm: four rounded bands on the right.
    for k in range(4):
        y = 54 + k * 13.5
        set_color(ctx, HAND_SHADE)
        rounded_rect(ctx, 62, y + 1.5, 42, 13, 6.5)
        ctx.fill()
        set_color(ctx, HAND)
        rounded_rect(ctx, 62, y, 41, 12, 6)
        ctx.fill()
    # The crease between thumb and fist.
    set_color(ctx, HAND_SHADE)
    line_style(ctx, 3)
    ctx.move_to(36, 70)
    ctx.curve_to(44, 74, 52, 74, 60, 70)
    ctx.stroke()
    # Thumbnail.
    set_color(ctx, rgb("#FFFFFF", 0.4))
    ctx.save()
    ctx.translate(46, 25)
    ctx.rotate(-0.12)
    rounded_rect(ctx, -7, -10, 14, 14, 6)
    ctx.restore()
    ctx.fill()


# Profile advert: the social services the picture is meant for, as plain
# white badges on the brand-coloured screen (our own simple marks).

def social_badge(ctx, w, h):
    rounded_rect(ctx, 1, 1, w - 2, h - 2, 7)
    set_color(ctx, WHITE)
    ctx.fill()


@picture("ProfileAd_Facebook.png", 32, 32)
def profile_ad_facebook(ctx, w, h):
    social_badge(ctx, w, h)
    # A lower-case f.
    stroke_lines(ctx, TEXT, 3.2, [(20.5, 8.5), (17.5, 8.5), (15, 11), (15, 26)], [(11, 15.5), (20, 15.5)])


@picture("ProfileAd_Instagram.png", 32, 32)
def profile_ad_instagram(ctx, w, h):
    social_badge(ctx, w, h)
    # A camera: a rounded frame, its lens and a small light.
    line_style(ctx, 2.4)
    rounded_rect(ctx, 8, 8, 16, 16, 5)
    set_color(ctx, TEXT)
    ctx.stroke()
    circle(ctx, 16, 16, 3.8)
    ctx.stroke()
    circle(ctx, 21, 11, 1.1)
    ctx.fill()


@picture("ProfileAd_Snapchat.png", 32, 32)
def profile_ad_snapchat(ctx, w, h):
    social_badge(ctx, w, h)
    # A little ghost: round head, wavy hem.
    ctx.new_path()
    ctx.arc(16, 14, 6.5, math.pi, 0)
    ctx.line_to(22.5, 23)
    for i in range(3):
        x = 22.5 - (i + 1) * 13 / 3
        ctx.curve_to(x + 13 / 3 - 1.5, 25.5, x + 1.5, 25.5, x, 23)
    ctx.close_path()
    line_style(ctx, 2.2)
    set_color(ctx, TEXT)
    ctx.stroke()


@picture("ProfileAd_Weibo.png", 32, 32)
def profile_ad_weibo(ctx, w, h):
    social_badge(ctx, w, h)
    # An eye: an almond and its pupil.
    ctx.new_path()
    ctx.move_to(7, 17)
    ctx.curve_to(11, 10, 21, 10, 25, 17)
    ctx.curve_to(21, 24, 11, 24, 7, 17)
    ctx.close_path()
    line_style(ctx, 2.2)
    set_color(ctx, TEXT)
    ctx.stroke()
    circle(ctx, 16, 17, 2.8)
    ctx.fill()


# Other pictures.

@picture("Transparent.png", 1, 1)
def transparent(ctx, w, h):
    pass  # fully transparent: the placeholder while a picture loads


@picture("ToastBackground.png", 8, 8)
def toast_background(ctx, w, h):
    # One flat colour that white text reads well on; the banner stretches it.
    set_color(ctx, TEAL_DARK)
    ctx.paint()


@picture("Vomocab.png", 320, 200)
def vomocab(ctx, w, h):
    set_color(ctx, TEAL_PALE)
    ctx.paint()
    # Sun and hills.
    set_color(ctx, rgb("#FFE7A8"))
    circle(ctx, 250, 58, 26)
    ctx.fill()
    set_color(ctx, TEAL_LIGHT)
    ctx.move_to(0, 140)
    ctx.curve_to(60, 96, 120, 100, 170, 128)
    ctx.curve_to(220, 102, 280, 96, 320, 122)
    ctx.line_to(320, 200)
    ctx.line_to(0, 200)
    ctx.close_path()
    ctx.fill()
    # Road with a dashed middle line.
    set_color(ctx, ROAD)
    ctx.rectangle(0, 160, w, 40)
    ctx.fill()
    set_color(ctx, rgb("#FFFFFF", 0.8))
    for x in range(8, 320, 40):
        rounded_rect(ctx, x, 178, 22, 4, 2)
        ctx.fill()
    # The cab: body, windows, roof sign, lights, wheels.
    cx, cy, cw, chh = 62, 82, 196, 92
    set_color(ctx, rgb("#000000", 0.22))
    ctx.save()
    ctx.translate(cx + cw / 2, cy + chh * 0.99)
    ctx.scale(1, 0.06)
    circle(ctx, 0, 0, cw * 0.5)
    ctx.restore()
    ctx.fill()
    set_color(ctx, TEAL)
    car_side_path(ctx, cx, cy, cw, chh)
    ctx.fill()
    set_color(ctx, TEAL_DARK)
    ctx.save()
    car_side_path(ctx, cx, cy, cw, chh)
    ctx.clip()
    ctx.rectangle(cx, cy + chh * 0.64, cw, chh)
    ctx.fill()
    ctx.restore()
    set_color(ctx, rgb("#CDEFF7"))
    car_windows_path(ctx, cx, cy, cw, chh)
    ctx.fill()
    set_color(ctx, rgb("#FFFFFF", 0.5))
    ctx.move_to(cx + cw * 0.36, cy + chh * 0.36)
    ctx.line_to(cx + cw * 0.44, cy + chh * 0.16)
    ctx.line_to(cx + cw * 0.48, cy + chh * 0.16)
    ctx.line_to(cx + cw * 0.40, cy + chh * 0.36)
    ctx.close_path()
    ctx.fill()
    # Door line and handle.
    set_color(ctx, TEAL_DARK)
    line_style(ctx, 2)
    ctx.move_to(cx + cw * 0.55, cy + chh * 0.44)
    ctx.line_to(cx + cw * 0.55, cy + chh * 0.78)
    ctx.stroke()
    rounded_rect(ctx, cx + cw * 0.59, cy + chh * 0.5, 12, 3.5, 1.75)
    ctx.fill()
    rounded_rect(ctx, cx + cw * 0.41, cy + chh * 0.5, 12, 3.5, 1.75)
    ctx.fill()
    # Roof sign.
    set_color(ctx, AMBER)
    rounded_rect(ctx, cx + cw * 0.5 - 20, cy - 10, 40, 13, 4)
    ctx.fill()
    set_color(ctx, AMBER_DARK)
    ctx.rectangle(cx + cw * 0.5 - 14, cy + 1.5, 28, 3)
    ctx.fill()
    # Lights.
    set_color(ctx, rgb("#FFE08A"))
    rounded_rect(ctx, cx + cw - 9, cy + chh * 0.5, 8, 6, 2.5)
    ctx.fill()
    set_color(ctx, CORAL)
    rounded_rect(ctx, cx + 2, cy + chh * 0.5, 6, 7, 2.5)
    ctx.fill()
    # Wheels.
    for wx in (cx + cw * 0.25, cx + cw * 0.75):
        wy = cy + chh * 0.83
        set_color(ctx, TEXT)
        circle(ctx, wx, wy, chh * 0.2)
        ctx.fill()
        set_color(ctx, GREY_LIGHT)
        circle(ctx, wx, wy, chh * 0.095)
        ctx.fill()


# Logo and tilt logo.

LOGO_X = 19.0      # x-height of the lettering in the 60 point logo
LOGO_WEIGHT = 5.2
LOGO_GAP = 6.6


@picture("Logo.png", 216, 60)
def logo(ctx, w, h):
    emblem(ctx, 24, 30, 46, TEAL, WHITE, TEAL_DARK)
    text_w = lettering_width("ridenear", LOGO_X, LOGO_GAP)
    x = 56 + (w - 56 - text_w) / 2 - 2
    lettering(ctx, [("ride", TEXT), ("near", TEAL)], x, 40, LOGO_X, LOGO_WEIGHT, LOGO_GAP)


@picture("LogoEmblem.png", 44, 44)
def logo_emblem(ctx, w, h):
    # On the brand-coloured header: a white pin with the car in the accent.
    emblem(ctx, w / 2, h / 2, 40, WHITE, TEAL, WHITE)


@picture("LogoTiltImage.png", 240, 240)
def logo_tilt_image(ctx, w, h):
    gear_free_wheel(ctx, WHITE, w / 2, h / 2, 96, 7)


@picture("LogoTiltText.png", 216, 60)
def logo_tilt_text(ctx, w, h):
    text_w = lettering_width("ridenear", LOGO_X * 1.2, LOGO_GAP * 1.2)
    x = (w - text_w) / 2
    lettering(ctx, [("ridenear", WHITE)], x, 43, LOGO_X * 1.2, LOGO_WEIGHT * 1.2, LOGO_GAP * 1.2)


# --- App icon ----------------------------------------------------------------


def app_icon(ctx, size):
    s = size / 256.0
    ctx.scale(s, s)
    # A teal rounded square with a road curving up into the distance and the
    # white pin with the car standing on it.
    rounded_rect(ctx, 8, 8, 240, 240, 54)
    ctx.clip()
    set_color(ctx, TEAL)
    ctx.paint()
    set_color(ctx, TEAL_DARK)
    ctx.move_to(8, 248)
    ctx.curve_to(60, 200, 150, 214, 248, 150)
    ctx.line_to(248, 248)
    ctx.close_path()
    ctx.fill()
    set_color(ctx, rgb("#FFFFFF", 0.3))
    line_style(ctx, 6)
    ctx.set_dash([16, 14])
    ctx.move_to(60, 248)
    ctx.curve_to(110, 222, 180, 214, 248, 178)
    ctx.stroke()
    ctx.set_dash([])
    set_color(ctx, rgb("#000000", 0.14))
    ctx.save()
    ctx.translate(128, 204)
    ctx.scale(1, 0.3)
    circle(ctx, 0, 0, 34)
    ctx.restore()
    ctx.fill()
    emblem(ctx, 128, 118, 176, WHITE, TEAL, WHITE)


# --- Output ------------------------------------------------------------------


def file_stem(name):
    return name[:-4] if name.endswith(".png") else name


def render(path, pixel_w, pixel_h, scale, fn, w, h):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, pixel_w, pixel_h)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_GOOD)
    ctx.scale(scale, scale)
    fn(ctx, w, h)
    surface.flush()
    surface.write_to_png(path)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    resources = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources")
    images = os.path.join(resources, "images")
    os.makedirs(images, exist_ok=True)
    for name, w, h, fn in PICTURES:
        stem = file_stem(name)
        for scale, suffix in ((1, ""), (2, "@2x")):
            render(os.path.join(images, stem + suffix + ".png"),
                   int(math.ceil(w * scale)), int(math.ceil(h * scale)), scale, fn, w, h)
    for size, suffix in ((256, ""), (512, "@2x")):
        render(os.path.join(images, "AppIcon" + suffix + ".png"), size, size, 1,
               lambda ctx, w, h, size=size: app_icon(ctx, size), size, size)
    for size in (48, 64, 128, 256, 512):
        folder = os.path.join(resources, "icons", "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        render(os.path.join(folder, "ridenear.png"), size, size, 1,
               lambda ctx, w, h, size=size: app_icon(ctx, size), size, size)


if __name__ == "__main__":
    main()
