"""Builds lorekin's ten TrueType faces from the pixel sources in fonts/src.

    python fonts/build_faces.py --out DIR [--jobs N] [--faces NAME,...] [--sizes-header PATH]

Faces: legacy-{regular,bold,italic,bolditalic}.ttf, modern-{...}.ttf, enchanting.ttf and
illager.ttf. Every glyph is a bitmap on one of two grids: 100 font units a pixel (our Latin
designs, the misc-fixed glyphs, the rune alphabets) or 50 units a pixel (GNU Unifont). A glyph's
outline is the traced boundary of its pixels. Bold ORs the pixels with themselves shifted one
pixel right; italic shears the outline by x += y / 5. Each bitmap is traced once per weight and
the result serves both editions; the output is byte-identical from run to run.
"""

from __future__ import annotations

import argparse
import multiprocessing
import os
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import glyph_sources as sources  # noqa: E402  (fonts/glyph_sources.py)
from outline import EMPTY, encode, trace  # noqa: E402

UPEM = 1200
ASCENT = 900
DESCENT = -200
# Fixed creation/modification time (2024-01-01T00:00:00Z, seconds since 1904) keeps the output
# byte-identical between runs.
TIMESTAMP = 3786825600
STYLES = ("regular", "bold", "italic", "bolditalic")
FACES = [f"{ed}-{st}" for ed in ("legacy", "modern") for st in STYLES] + ["enchanting", "illager"]

def outline_all(item):
    """Traces one bitmap in both weights; returns the regular advance and four encodings."""
    bitmap = sources.decode(item)
    rows, top, unit = bitmap.rows, bitmap.top, bitmap.unit
    regular = trace(rows, top)
    bold = trace([r | (r << 1) for r in rows], top)
    return bitmap.advance, (
        encode(regular, unit, False),
        encode(bold, unit, False),
        encode(regular, unit, True),
        encode(bold, unit, True),
    )


def _outline_chunk(items):
    return [outline_all(item) for item in items]


# ---------------------------------------------------------------------------------------------
# Face assembly.

# Filled in the parent before the face workers fork, so that they inherit them instead of
# receiving them pickled: source key -> (advance, four encodings), and the glyph sources.
_OUTLINES = {}
_CATALOG = None


def face_plan(name, catalog):
    """Returns (glyph list, edition, style) where the glyph list holds (glyph name, code point
    or None, source key, extra advance) in glyph order; glyph 0 is the missing-glyph box."""
    if name in ("enchanting", "illager"):
        glyphs = [(".notdef", None, ("latin", ".notdef"), 0), (".null", None, None, 0)]
        for cp, key in sorted(catalog.runes(name).items()):
            glyphs.append((sources.glyph_name(cp), cp, key, 0))
        return glyphs, None, "regular"
    edition, style = name.split("-")
    glyphs = [(".notdef", None, ("latin", ".notdef"), 0)]
    for cp, key in sorted(catalog.repertoire(edition).items()):
        extra = sources.LEGACY_WIDER.get(cp, 0) if edition == "legacy" else 0
        glyphs.append((sources.glyph_name(cp), cp, key, extra))
    return glyphs, edition, style


def build_face(name, catalog, out_dir):
    from fontTools.ttLib import TTFont, newTable
    from fontTools.ttLib.tables.DefaultTable import DefaultTable
    from fontTools.ttLib.tables.O_S_2f_2 import Panose
    from fontTools.ttLib.tables._c_m_a_p import cmap_classes

    plan, edition, style = face_plan(name, catalog)
    si = STYLES.index(style)
    bold = style in ("bold", "bolditalic")
    italic = style in ("italic", "bolditalic")

    names = []
    glyf = []
    loca = [0]
    hmtx = []
    offset = 0
    bbox = [0x7FFF, 0x7FFF, -0x8000, -0x8000]
    max_points = max_contours = 0
    adv_max = 0
    min_lsb = min_rsb = 0x7FFF
    max_extent = -0x8000
    adv_sum = adv_count = 0
    cmap = {}
    for gname, cp, key, extra in plan:
        names.append(gname)
        if cp is not None:
            cmap[cp] = gname
        if key is None:  # .null and the zero-width non-joiner
            adv, enc = 0, EMPTY
        else:
            adv, encs = _OUTLINES[key]
            enc = encs[si]
            if bold:
                adv += sources.grid_unit(key)
            adv += extra
        data, x0, y0, x1, y1, npts, ncont = enc
        glyf.append(data)
        offset += len(data)
        loca.append(offset)
        hmtx.append((adv, x0))
        adv_max = max(adv_max, adv)
        if adv:
            adv_sum += adv
            adv_count += 1
        if ncont:
            bbox = [min(bbox[0], x0), min(bbox[1], y0), max(bbox[2], x1), max(bbox[3], y1)]
            min_lsb = min(min_lsb, x0)
            min_rsb = min(min_rsb, adv - x1)
            max_extent = max(max_extent, x1)
            max_points = max(max_points, npts)
            max_contours = max(max_contours, ncont)
    num_glyphs = len(names)
    assert num_glyphs < 65536, num_glyphs

    font = TTFont(recalcBBoxes=False, recalcTimestamp=False)
    font.setGlyphOrder(names)

    head = font["head"] = newTable("head")
    head.tableVersion = 1.0
    head.fontRevision = 1.0
    head.checkSumAdjustment = 0
    head.magicNumber = 0x5F0F3CF5
    head.flags = 0x0003  # baseline at y = 0, left side bearing at x = xMin
    head.unitsPerEm = UPEM
    head.created = head.modified = TIMESTAMP
    head.xMin, head.yMin, head.xMax, head.yMax = bbox
    head.macStyle = (1 if bold else 0) | (2 if italic else 0)
    head.lowestRecPPEM = 6
    head.fontDirectionHint = 2
    head.indexToLocFormat = 1
    head.glyphDataFormat = 0

    hhea = font["hhea"] = newTable("hhea")
    hhea.tableVersion = 0x00010000
    hhea.ascent = ASCENT
    hhea.descent = DESCENT
    hhea.lineGap = 0
    hhea.advanceWidthMax = adv_max
    hhea.minLeftSideBearing = min_lsb
    hhea.minRightSideBearing = min_rsb
    hhea.xMaxExtent = max_extent
    hhea.caretSlopeRise, hhea.caretSlopeRun = (5, 1) if italic else (1, 0)
    hhea.caretOffset = 0
    hhea.reserved0 = hhea.reserved1 = hhea.reserved2 = hhea.reserved3 = 0
    hhea.metricDataFormat = 0
    hhea.numberOfHMetrics = num_glyphs

    maxp = font["maxp"] = newTable("maxp")
    maxp.tableVersion = 0x00010000
    maxp.numGlyphs = num_glyphs
    maxp.maxPoints = max_points
    maxp.maxContours = max_contours
    maxp.maxCompositePoints = maxp.maxCompositeContours = 0
    maxp.maxZones = 1
    maxp.maxTwilightPoints = maxp.maxStorage = maxp.maxFunctionDefs = 0
    maxp.maxInstructionDefs = maxp.maxStackElements = maxp.maxSizeOfInstructions = 0
    maxp.maxComponentElements = maxp.maxComponentDepth = 0

    os2 = font["OS/2"] = newTable("OS/2")
    os2.version = 4
    os2.xAvgCharWidth = round(adv_sum / adv_count) if adv_count else 0
    os2.usWeightClass = 700 if bold else 400
    os2.usWidthClass = 5
    os2.fsType = 0
    os2.ySubscriptXSize = os2.ySuperscriptXSize = 780
    os2.ySubscriptYSize = os2.ySuperscriptYSize = 720
    os2.ySubscriptXOffset = os2.ySuperscriptXOffset = 0
    os2.ySubscriptYOffset = 140
    os2.ySuperscriptYOffset = 480
    os2.yStrikeoutSize = 100
    os2.yStrikeoutPosition = 300
    os2.sFamilyClass = 0
    os2.panose = Panose()
    for field in ("bFamilyType", "bSerifStyle", "bWeight", "bProportion", "bContrast",
                  "bStrokeVariation", "bArmStyle", "bLetterForm", "bMidline", "bXHeight"):
        setattr(os2.panose, field, 0)
    os2.ulUnicodeRange1 = os2.ulUnicodeRange2 = os2.ulUnicodeRange3 = os2.ulUnicodeRange4 = 0
    os2.achVendID = "LRKN"
    os2.fsSelection = (0x20 if bold else 0) | (0x01 if italic else 0) | (
        0x40 if not (bold or italic) else 0) | 0x80  # 0x80: use the typo metrics
    os2.usFirstCharIndex = os2.usLastCharIndex = 0  # set from the cmap when compiled
    os2.sTypoAscender = ASCENT
    os2.sTypoDescender = DESCENT
    os2.sTypoLineGap = 0
    os2.usWinAscent = ASCENT
    os2.usWinDescent = -DESCENT
    os2.ulCodePageRange1 = 1  # Latin 1
    os2.ulCodePageRange2 = 0
    os2.sxHeight = 500
    os2.sCapHeight = 700
    os2.usDefaultChar = 0
    os2.usBreakChar = 32
    os2.usMaxContext = 0

    post = font["post"] = newTable("post")
    post.formatType = 3.0
    post.italicAngle = -11.3099 if italic else 0.0  # atan(1 / 5)
    post.underlinePosition = -100
    post.underlineThickness = 100
    post.isFixedPitch = 0
    post.minMemType42 = post.maxMemType42 = post.minMemType1 = post.maxMemType1 = 0

    cmap_table = font["cmap"] = newTable("cmap")
    cmap_table.tableVersion = 0
    bmp = {cp: g for cp, g in cmap.items() if cp <= 0xFFFF}
    sub4 = cmap_classes[4](4)
    sub4.platformID, sub4.platEncID, sub4.language = 3, 1, 0
    sub4.cmap = bmp
    cmap_table.tables = [sub4]
    if len(bmp) != len(cmap):
        # The 32-bit map holds every character, as readers expect of a (3, 10) subtable.
        sub12 = cmap_classes[12](12)
        sub12.platformID, sub12.platEncID, sub12.language = 3, 10, 0
        sub12.cmap = dict(cmap)
        cmap_table.tables.append(sub12)

    family, subfamily = sources.face_names(name)
    name_table = font["name"] = newTable("name")
    name_table.names = []
    full = f"{family} {subfamily}" if subfamily != "Regular" else family
    ps = full.replace(" ", "-") if subfamily != "Regular" else f"{family.replace(' ', '')}-Regular"
    for nid, text in ((0, sources.COPYRIGHT), (1, family), (2, subfamily),
                      (3, f"lorekin: {full} 1.0"), (4, full), (5, "Version 1.0"),
                      (6, ps.replace(" ", "")), (13, sources.LICENSE_NOTE)):
        name_table.setName(text, nid, 3, 1, 0x409)

    raw = DefaultTable("glyf")
    raw.data = b"".join(glyf)
    font["glyf"] = raw
    raw = DefaultTable("loca")
    raw.data = struct.pack(f">{len(loca)}L", *loca)
    font["loca"] = raw
    raw = DefaultTable("hmtx")
    raw.data = b"".join(struct.pack(">Hh", a, l) for a, l in hmtx)
    font["hmtx"] = raw

    os2.recalcUnicodeRanges(font)

    path = os.path.join(out_dir, f"{name}.ttf")
    tmp = path + ".tmp"
    font.save(tmp, reorderTables=None)
    os.replace(tmp, path)
    return name, os.path.getsize(path), num_glyphs, len(cmap)


def _build_face_job(args):
    name, out_dir = args
    return build_face(name, _CATALOG, out_dir)


def available_cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on Linux
        return os.cpu_count() or 1


def build(out_dir, faces=FACES, jobs=None, verbose=True):
    global _CATALOG
    t0 = time.perf_counter()
    jobs = jobs or available_cores()
    catalog = sources.Catalog()
    keys = set()
    for name in faces:
        plan, _, _ = face_plan(name, catalog)
        keys.update(key for _, _, key, _ in plan if key is not None)
    keys = sorted(keys, key=sources.sort_key)
    items = [catalog.item(key) for key in keys]
    ctx = multiprocessing.get_context("fork")
    chunk = max(1, min(2000, len(items) // (jobs * 4) + 1))
    chunks = [items[i:i + chunk] for i in range(0, len(items), chunk)]
    if jobs > 1 and len(chunks) > 1:
        with ctx.Pool(jobs) as pool:
            results = [r for part in pool.map(_outline_chunk, chunks) for r in part]
    else:
        results = [r for part in map(_outline_chunk, chunks) for r in part]
    _OUTLINES.clear()
    _OUTLINES.update(zip(keys, results))
    t1 = time.perf_counter()

    os.makedirs(out_dir, exist_ok=True)
    _CATALOG = catalog
    order = sorted(faces, key=lambda f: f in ("enchanting", "illager"))  # big faces first
    work = [(f, out_dir) for f in order]
    if jobs > 1 and len(work) > 1:
        with ctx.Pool(min(jobs, len(work))) as pool:
            done = pool.map(_build_face_job, work, chunksize=1)
    else:
        done = [_build_face_job(w) for w in work]
    t2 = time.perf_counter()
    if verbose:
        for name, size, nglyphs, nchars in sorted(done):
            print(f"{name}.ttf: {size} bytes, {nglyphs} glyphs, {nchars} characters")
        print(f"traced {len(items)} bitmaps in {t1 - t0:.1f} s, wrote {len(done)} faces "
              f"in {t2 - t1:.1f} s ({jobs} jobs)")
    return {name: size for name, size, _, _ in done}


def write_sizes_header(path, sizes):
    lines = ["// Generated by fonts/build_faces.py: byte sizes of the embedded faces.",
             "#pragma once"]
    for name in sorted(sizes):
        macro = "LOREKIN_FACE_SIZE_" + name.upper().replace("-", "_")
        lines.append(f"#define {macro} {sizes[name]}u")
    text = "\n".join(lines) + "\n"
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="directory for the .ttf files")
    parser.add_argument("--jobs", type=int, default=None,
                        help="worker processes (default: the cores this process may use)")
    parser.add_argument("--faces", default=None,
                        help="comma-separated subset of: " + ", ".join(FACES))
    parser.add_argument("--sizes-header", default=None,
                        help="also write a C header with the byte size of each face")
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args(argv)
    try:
        import fontTools  # noqa: F401
    except ImportError:
        parser.exit(1, "build_faces.py needs fontTools: python -m pip install fonttools\n")
    faces = FACES if args.faces is None else args.faces.split(",")
    unknown = [f for f in faces if f not in FACES]
    if unknown:
        parser.error("unknown face(s): " + ", ".join(unknown))
    if args.sizes_header and faces != FACES:
        parser.error("--sizes-header needs all ten faces")
    sizes = build(args.out, faces, args.jobs, verbose=not args.quiet)
    if args.sizes_header:
        write_sizes_header(args.sizes_header, sizes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
