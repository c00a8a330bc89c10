"""Pixel bitmaps to TrueType outlines: boundary tracing and direct glyf encoding."""

from __future__ import annotations

import struct

# ---------------------------------------------------------------------------------------------
# Tracing: pixel rows -> closed rectilinear contours (corner points only).
#
# A bitmap is a list of row masks, top row first; bit c is column c (x = c). Row i spans
# y = top - i - 1 .. top - i, in pixels. Contours run with the ink on their right, which makes
# outer contours clockwise and holes counter-clockwise in y-up coordinates, as TrueType wants.


def _runs(mask):
    """Yields (first, end) for each run of set bits, end exclusive."""
    while mask:
        low = mask & -mask
        carry = mask + low
        yield low.bit_length() - 1, (carry & ~mask).bit_length() - 1
        mask &= carry


def _bits(mask):
    while mask:
        low = mask & -mask
        yield low.bit_length() - 1
        mask ^= low


def trace(rows, top):
    """Returns the contours of the pixel region as lists of (x, y) corners, in pixels.

    Boundary edges are collected as maximal straight runs, so every run end is a corner and no
    collinear points appear. Where two pixels touch only at a corner the walk turns right, so
    each pixel group gets its own contour.
    """
    out = {}  # start point -> list of end points
    n = len(rows)
    prev = 0
    for i in range(n + 1):
        cur = rows[i] if i < n else 0
        y = top - i
        for a, b in _runs(cur & ~prev):  # ink below, empty above: run rightwards
            out.setdefault((a, y), []).append((b, y))
        for a, b in _runs(prev & ~cur):  # ink above, empty below: run leftwards
            out.setdefault((b, y), []).append((a, y))
        prev = cur
    open_left = {}
    open_right = {}
    prev_l = prev_r = 0
    for i in range(n + 1):
        r = rows[i] if i < n else 0
        left = r & ~(r << 1)  # pixel c inked, c - 1 empty: edge at x = c, upwards
        right = r & ~(r >> 1)  # pixel c inked, c + 1 empty: edge at x = c + 1, downwards
        for c in _bits(prev_l & ~left):
            out.setdefault((c, top - i), []).append((c, top - open_left.pop(c)))
        for c in _bits(left & ~prev_l):
            open_left[c] = i
        for c in _bits(prev_r & ~right):
            out.setdefault((c + 1, top - open_right.pop(c)), []).append((c + 1, top - i))
        for c in _bits(right & ~prev_r):
            open_right[c] = i
        prev_l, prev_r = left, right

    contours = []
    while out:
        start = next(iter(out))
        point = start
        dx = dy = 0
        contour = []
        while True:
            ends = out[point]
            if len(ends) == 1:
                nxt = ends[0]
                del out[point]
            else:
                # Two ways on: take the right turn (dy, -dx) of the incoming direction.
                k = 0
                for j, (ex, ey) in enumerate(ends):
                    sx = (ex > point[0]) - (ex < point[0])
                    sy = (ey > point[1]) - (ey < point[1])
                    if (sx, sy) == (dy, -dx):
                        k = j
                        break
                nxt = ends.pop(k)
            contour.append(point)
            dx = (nxt[0] > point[0]) - (nxt[0] < point[0])
            dy = (nxt[1] > point[1]) - (nxt[1] < point[1])
            point = nxt
            if point == start:
                break
        contours.append(contour)
    return contours


# ---------------------------------------------------------------------------------------------
# glyf encoding. Built directly as bytes: the outlines are known to be all on-curve points, so
# there is nothing for a general compiler to decide.

EMPTY = (b"", 0, 0, 0, 0, 0, 0)


def encode(contours, unit, slant):
    """Returns (glyf bytes, xMin, yMin, xMax, yMax, points, contours) for pixel contours."""
    if not contours:
        return EMPTY
    xs = []
    ys = []
    ends = []
    for contour in contours:
        for x, y in contour:
            yu = y * unit
            xs.append(x * unit + yu // 5 if slant else x * unit)
            ys.append(yu)
        ends.append(len(xs) - 1)
    flags = bytearray()
    xb = bytearray()
    yb = bytearray()
    px = py = 0
    for x, y in zip(xs, ys):
        dx = x - px
        dy = y - py
        px = x
        py = y
        f = 0x01
        if dx == 0:
            f |= 0x10
        elif -256 < dx < 256:
            if dx > 0:
                f |= 0x12
                xb.append(dx)
            else:
                f |= 0x02
                xb.append(-dx)
        else:
            xb += struct.pack(">h", dx)
        if dy == 0:
            f |= 0x20
        elif -256 < dy < 256:
            if dy > 0:
                f |= 0x24
                yb.append(dy)
            else:
                f |= 0x04
                yb.append(-dy)
        else:
            yb += struct.pack(">h", dy)
        flags.append(f)
    packed = bytearray()
    i = 0
    n = len(flags)
    while i < n:
        f = flags[i]
        j = i + 1
        while j < n and j - i <= 255 and flags[j] == f:
            j += 1
        if j - i > 1:
            packed.append(f | 0x08)
            packed.append(j - i - 1)
        else:
            packed.append(f)
        i = j
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    data = b"".join((
        struct.pack(">hhhhh", len(ends), x0, y0, x1, y1),
        struct.pack(f">{len(ends)}H", *ends),
        b"\0\0",
        packed,
        xb,
        yb,
    ))
    if len(data) % 4:
        data += b"\0" * (4 - len(data) % 4)
    return (data, x0, y0, x1, y1, len(xs), len(ends))
