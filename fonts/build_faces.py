"""Builds lorekin's ten TrueType faces from the pixel sources in fonts/src.

    python fonts/build_faces.py --out DIR [--jobs N] [--faces NAME,...]
    python fonts/build_faces.py --collection FILE.ttc [--table FILE.inc] [--out DIR]

--out writes standalone faces for other readers: legacy-{regular,bold,italic,bolditalic}.ttf,
modern-{...}.ttf, enchanting.ttf and illager.ttf (the list is FACES in glyph_sources.py).
--collection writes what the module embeds: one TrueType collection of the six upright faces,
in which the two editions of a weight share one glyf, loca and hmtx; the italic styles are drawn
from their upright face sheared at load (`--table` writes the C++ table that says so). Every glyph is a bitmap on one of two grids: 100 font units a pixel (our Latin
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
FACES = sources.FACE_NAMES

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


def glyph_tables(glyphs, style):
    """The glyf, loca and hmtx bytes of glyphs [(glyph name, code point, source key, extra
    advance)] in one style, their character map and the statistics the other tables need."""
    si = STYLES.index(style)
    bold = style in ("bold", "bolditalic")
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
    for gname, cp, key, extra in glyphs:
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
    assert len(glyphs) < 65536, len(glyphs)
    return {
        "names": [g[0] for g in glyphs],
        "glyf": b"".join(glyf),
        "loca": struct.pack(f">{len(loca)}L", *loca),
        "hmtx": b"".join(struct.pack(">Hh", a, l) for a, l in hmtx),
        "cmap": cmap,
        "bbox": bbox, "adv_max": adv_max, "min_lsb": min_lsb, "min_rsb": min_rsb,
        "max_extent": max_extent, "max_points": max_points, "max_contours": max_contours,
        "avg_width": round(adv_sum / adv_count) if adv_count else 0,
    }


def make_font(name, face, glyphs, cmap):
    """The TTFont of one face: `face` (glyph_tables of the face's own glyphs) gives the values
    of its head, hhea and OS/2 tables; `glyphs` (glyph_tables of the glyphs it is stored with,
    the same for a standalone file) its glyph order, glyf, loca, hmtx and maxp; `cmap` maps its
    characters to glyph names of `glyphs`."""
    from fontTools.ttLib import TTFont, newTable
    from fontTools.ttLib.tables.DefaultTable import DefaultTable
    from fontTools.ttLib.tables.O_S_2f_2 import Panose
    from fontTools.ttLib.tables._c_m_a_p import cmap_classes

    style = sources.FACE_BY_NAME[name].style
    bold = style in ("bold", "bolditalic")
    italic = style in ("italic", "bolditalic")
    num_glyphs = len(glyphs["names"])

    font = TTFont(recalcBBoxes=False, recalcTimestamp=False)
    font.setGlyphOrder(glyphs["names"])

    head = font["head"] = newTable("head")
    head.tableVersion = 1.0
    head.fontRevision = 1.0
    head.checkSumAdjustment = 0
    head.magicNumber = 0x5F0F3CF5
    head.flags = 0x0003  # baseline at y = 0, left side bearing at x = xMin
    head.unitsPerEm = UPEM
    head.created = head.modified = TIMESTAMP
    head.xMin, head.yMin, head.xMax, head.yMax = face["bbox"]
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
    hhea.advanceWidthMax = face["adv_max"]
    hhea.minLeftSideBearing = face["min_lsb"]
    hhea.minRightSideBearing = face["min_rsb"]
    hhea.xMaxExtent = face["max_extent"]
    hhea.caretSlopeRise, hhea.caretSlopeRun = (5, 1) if italic else (1, 0)
    hhea.caretOffset = 0
    hhea.reserved0 = hhea.reserved1 = hhea.reserved2 = hhea.reserved3 = 0
    hhea.metricDataFormat = 0
    hhea.numberOfHMetrics = num_glyphs

    maxp = font["maxp"] = newTable("maxp")
    maxp.tableVersion = 0x00010000
    maxp.numGlyphs = num_glyphs
    maxp.maxPoints = glyphs["max_points"]
    maxp.maxContours = glyphs["max_contours"]
    maxp.maxCompositePoints = maxp.maxCompositeContours = 0
    maxp.maxZones = 1
    maxp.maxTwilightPoints = maxp.maxStorage = maxp.maxFunctionDefs = 0
    maxp.maxInstructionDefs = maxp.maxStackElements = maxp.maxSizeOfInstructions = 0
    maxp.maxComponentElements = maxp.maxComponentDepth = 0

    os2 = font["OS/2"] = newTable("OS/2")
    os2.version = 4
    os2.xAvgCharWidth = face["avg_width"]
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

    for tag in ("glyf", "loca", "hmtx"):
        raw = DefaultTable(tag)
        raw.data = glyphs[tag]
        font[tag] = raw

    os2.recalcUnicodeRanges(font)
    return font


def build_face(name, catalog, out_dir):
    """Writes <out_dir>/<name>.ttf, a standalone face."""
    plan, _, _ = face_plan(name, catalog)
    tables = glyph_tables(plan, sources.FACE_BY_NAME[name].style)
    font = make_font(name, tables, tables, tables["cmap"])
    path = os.path.join(out_dir, f"{name}.ttf")
    tmp = path + ".tmp"
    font.save(tmp, reorderTables=None)
    os.replace(tmp, path)
    return name, os.path.getsize(path), len(plan), len(tables["cmap"])


def collection_glyphs(catalog):
    """The glyphs both editions of one upright style draw from, in glyph order: the modern
    edition's, then the legacy edition's that differ from them (its Unifont drawings of
    characters the modern edition draws on the 100 grid, and its six wider marks). Returns the
    glyph list and each edition's {code point: glyph name}."""
    shared, _, _ = face_plan("modern-regular", catalog)
    names = {(key, extra): gname for gname, _, key, extra in shared}
    cmaps = {"modern": {cp: gname for gname, cp, _, _ in shared if cp is not None}}
    legacy, _, _ = face_plan("legacy-regular", catalog)
    cmap = {}
    for gname, cp, key, extra in legacy:
        if (key, extra) not in names:
            names[(key, extra)] = f"{gname}.legacy"
            shared.append((names[(key, extra)], None, key, extra))
        if cp is not None:
            cmap[cp] = names[(key, extra)]
    cmaps["legacy"] = cmap
    return shared, cmaps


def _collection_font_job(name):
    """The TTFont of one face of the collection, pickled back to the parent."""
    face = sources.FACE_BY_NAME[name]
    plan, _, _ = face_plan(name, _CATALOG)
    own = glyph_tables(plan, face.style)
    if face.edition is None:
        return make_font(name, own, own, own["cmap"])
    shared, cmaps = collection_glyphs(_CATALOG)
    return make_font(name, own, glyph_tables(shared, face.style), cmaps[face.edition])


def _compiled_font_job(name):
    import io
    buffer = io.BytesIO()
    _collection_font_job(name).save(buffer, reorderTables=None)
    return buffer.getvalue()


def _reload(data):
    import io
    from fontTools.ttLib import TTFont
    return TTFont(io.BytesIO(data), recalcBBoxes=False, recalcTimestamp=False, lazy=True)


def _build_face_job(args):
    name, out_dir = args
    return build_face(name, _CATALOG, out_dir)


def available_cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on Linux
        return os.cpu_count() or 1


def build(out_dir=None, faces=FACES, jobs=None, verbose=True, collection=None):
    """Writes the standalone faces `faces` into out_dir (if given) and the collection (if
    given a path); returns {face name: bytes} of what it wrote, "collection" included."""
    global _CATALOG
    t0 = time.perf_counter()
    jobs = jobs or available_cores()
    catalog = sources.Catalog()
    keys = set()
    for name in (faces if out_dir is not None else []) + (FACES if collection else []):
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

    _CATALOG = catalog
    work = []
    if out_dir is not None:
        os.makedirs(out_dir, exist_ok=True)
        order = sorted(faces, key=lambda f: f in ("enchanting", "illager"))  # big faces first
        work = [(f, out_dir) for f in order]
    sizes = {}
    pool = ctx.Pool(min(jobs, max(len(work), len(sources.COLLECTION)))) if jobs > 1 else None
    try:
        if collection:
            pending = pool.map_async(_compiled_font_job, sources.COLLECTION) if pool else None
        if pool is not None and len(work) > 1:
            done = pool.map(_build_face_job, work, chunksize=1)
        else:
            done = [_build_face_job(w) for w in work]
        if collection:
            from fontTools.ttLib import TTCollection
            compiled = pending.get() if pending else list(map(_compiled_font_job,
                                                              sources.COLLECTION))
            ttc = TTCollection()
            ttc.fonts = [_reload(b) for b in compiled]
            os.makedirs(os.path.dirname(os.path.abspath(collection)), exist_ok=True)
            tmp = collection + ".tmp"
            ttc.save(tmp, shareTables=True)
            os.replace(tmp, collection)
            sizes["collection"] = os.path.getsize(collection)
    finally:
        if pool is not None:
            pool.close()
            pool.join()
    t2 = time.perf_counter()
    if verbose:
        for name, size, nglyphs, nchars in sorted(done):
            print(f"{name}.ttf: {size} bytes, {nglyphs} glyphs, {nchars} characters")
        if collection:
            print(f"{os.path.basename(collection)}: {sizes['collection']} bytes, "
                  f"{len(sources.COLLECTION)} faces")
        print(f"traced {len(items)} bitmaps in {t1 - t0:.1f} s, wrote {len(done)} faces "
              f"{'and the collection ' if collection else ''}in {t2 - t1:.1f} s ({jobs} jobs)")
    sizes.update({name: size for name, size, _, _ in done})
    return sizes


def write_table(path, collection_size):
    """The C++ face table (included by fonts/faces.cpp): where each face of FACES is found in
    the embedded collection, by edition and FontStyle."""
    def entry(face):
        index = sources.COLLECTION.index(face.upright)
        slanted = "true" if face.slanted else "false"
        return f"{{LOREKIN_FACES_BYTES, {collection_size}u, {index}, {slanted}}}"

    lines = ["// Generated by fonts/build_faces.py from FACES in fonts/glyph_sources.py.", ""]
    for edition in ("legacy", "modern"):
        faces = sorted((f for f in sources.FACES if f.edition == edition),
                       key=lambda f: STYLES.index(f.style))
        lines.append(f"const FaceData {edition.upper()}_FACES[4] = {{")
        lines += [f"    {entry(face)},  // {face.name}" for face in faces]
        lines.append("};")
    for face in sources.FACES:
        if face.edition is None:
            lines.append(f"const FaceData {face.name.upper()}_FACE_DATA = {entry(face)};")
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=None, help="directory for the standalone .ttf files")
    parser.add_argument("--jobs", type=int, default=None,
                        help="worker processes (default: the cores this process may use)")
    parser.add_argument("--faces", default=None,
                        help="comma-separated subset of: " + ", ".join(FACES))
    parser.add_argument("--collection", default=None,
                        help="also write the collection the module embeds (a .ttc file)")
    parser.add_argument("--table", default=None,
                        help="with --collection: also write the C++ face table")
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args(argv)
    try:
        import fontTools  # noqa: F401
    except ImportError:
        parser.exit(1, "build_faces.py needs fontTools: python -m pip install fonttools\n")
    if args.out is None and args.collection is None:
        parser.error("nothing to write: give --out, --collection or both")
    faces = FACES if args.faces is None else args.faces.split(",")
    unknown = [f for f in faces if f not in FACES]
    if unknown:
        parser.error("unknown face(s): " + ", ".join(unknown))
    if args.table and not args.collection:
        parser.error("--table needs --collection")
    sizes = build(args.out, faces, args.jobs, verbose=not args.quiet,
                  collection=args.collection)
    if args.table:
        write_table(args.table, sizes["collection"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
