// web_font: a built-in face subset by HarfBuzz, then rewritten for game metrics.
//
// HarfBuzz's subsetter does the subsetting (the character map, glyph closure and every table's
// subset); what no subsetter does is ours: moving each glyph's ink to its pen, the game's
// advances, the italic shear (the faces store no italic outlines) and the line metrics. Those
// touch only glyf, loca, hmtx, hhea, head, OS/2 and post, whose layouts are fixed by the
// TrueType format; HarfBuzz's face builder writes the file.

#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "layout/layout.hpp"
#include "text/utf8.hpp"
#include "web/web.hpp"

namespace lorekin {
namespace {

// One deleter serves all five HarfBuzz types by overloading on the pointer type. Each destroy call
// drops the single reference its owner holds, so an Hb may take just those pointers that a create
// or reference call handed over, not borrowed ones.
struct HbDeleter {
  void operator()(hb_blob_t* b) const noexcept { hb_blob_destroy(b); }
  void operator()(hb_face_t* f) const noexcept { hb_face_destroy(f); }
  void operator()(hb_font_t* f) const noexcept { hb_font_destroy(f); }
  void operator()(hb_subset_input_t* i) const noexcept { hb_subset_input_destroy(i); }
  void operator()(hb_set_t* s) const noexcept { hb_set_destroy(s); }
};
template <typename T>
using Hb = std::unique_ptr<T, HbDeleter>;

// Big-endian, as TrueType stores numbers. A read past the end gives 0, so a short or absent table
// reads as zeros instead of running out of bounds.
std::uint16_t get16(const std::string& s, std::size_t at) noexcept {
  if (at + 2 > s.size()) return 0;
  return static_cast<std::uint16_t>((static_cast<unsigned char>(s[at]) << 8) |
                                    static_cast<unsigned char>(s[at + 1]));
}
std::uint32_t get32(const std::string& s, std::size_t at) noexcept {
  return (std::uint32_t{get16(s, at)} << 16) | get16(s, at + 2);
}
// Overwrites two bytes in place and does not grow the table: an offset past the end changes
// nothing. Negative values go in as two's complement, so -2 is written as FF FE.
void set16(std::string& s, std::size_t at, int value) noexcept {
  if (at + 2 > s.size()) return;
  s[at] = static_cast<char>((value >> 8) & 0xFF);
  s[at + 1] = static_cast<char>(value & 0xFF);
}
// Keeps the low 16 bits of the value, so callers must pass what fits a 16-bit field, signed or
// unsigned.
void put16(std::string& out, int value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<int>(value >> 16));
  put16(out, static_cast<int>(value & 0xFFFF));
}

// Copies the bytes out, because the blob is released on return. A table without data becomes an
// empty string, which the size checks in web_font then catch.
std::string table_of(hb_face_t* face, hb_tag_t tag) {
  const Hb<hb_blob_t> blob(hb_face_reference_table(face, tag));
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob.get(), &length);
  return data == nullptr ? std::string() : std::string(data, length);
}

// floor(y / 5): the shear of the italic styles, in font units.
int slant_of(int y) noexcept {
  // C++ division rounds toward zero, so negative heights are rounded away from it by hand: y = -7
  // gives -(11 / 5) = -2, where -7 / 5 would give -1.
  return y >= 0 ? y / 5 : -((-y + 4) / 5);
}

struct Box {
  // Starts inside out, so the first point added sets all four sides and x_min > x_max marks a box
  // that has had no point.
  int x_min = INT_MAX, y_min = INT_MAX, x_max = INT_MIN, y_max = INT_MIN;
  bool empty() const noexcept { return x_min > x_max; }
  void add(int x, int y) noexcept {
    x_min = std::min(x_min, x);
    x_max = std::max(x_max, x);
    y_min = std::min(y_min, y);
    y_max = std::max(y_max, y);
  }
};

// One simple glyph with every point moved by x += dx (+ floor(y / 5) when slanted), written
// with plain flags and 16-bit coordinates. Anything else (no contours, a composite, bytes that
// do not parse) is copied as it is: the built-in faces hold simple glyphs only.
void rewrite_glyph(std::string_view in, int dx, bool slanted, std::string& out, Box& box) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(in[at]); };
  const auto s16 = [&](std::size_t at) {
    return static_cast<std::int16_t>((byte(at) << 8) | byte(at + 1));
  };
  // The way out for every early return. Nothing is appended to `out` until the whole glyph has
  // parsed, so the copy can't follow a half-written glyph. The box then comes from the glyph's own
  // header, if it is long enough to have one.
  const auto copy = [&] {
    out.append(in);
    if (in.size() >= 10) {
      box.add(s16(2), s16(4));
      box.add(s16(6), s16(8));
    }
  };
  // The contour count is negative for a composite glyph and 0 for none. Twelve bytes are the
  // 10-byte header and one contour end point.
  if (in.size() < 12 || s16(0) <= 0) return copy();
  const auto contours = static_cast<std::size_t>(s16(0));
  std::size_t pos = 10 + 2 * contours;
  if (pos + 2 > in.size()) return copy();
  // The last contour's end point is the highest point index, so an end point of 7 means 8 points.
  const std::size_t points = static_cast<std::size_t>((byte(pos - 2) << 8) | byte(pos - 1)) + 1;
  const auto instructions = static_cast<std::size_t>((byte(pos) << 8) | byte(pos + 1));
  const std::size_t instructions_at = pos + 2;
  pos = instructions_at + instructions;
  std::vector<unsigned char> flags;
  flags.reserve(points);
  // Bit 8 says that the next byte holds a count of further points with the same flag: flag 9
  // followed by 3 covers four points. Repeats beyond the point count are dropped. As there is at
  // least one point, the first bounds check here also proves that the instructions skipped above
  // lie inside the glyph.
  while (flags.size() < points) {
    if (pos >= in.size()) return copy();
    const unsigned char f = byte(pos++);
    std::size_t times = 1;
    if ((f & 8) != 0) {
      if (pos >= in.size()) return copy();
      times += byte(pos++);
    }
    for (std::size_t k = 0; k < times && flags.size() < points; ++k) flags.push_back(f);
  }
  std::vector<int> xs(points), ys(points);
  // Turns one axis's deltas into absolute coordinates. With the short bit, one byte holds the size
  // and the other bit the sign: byte 5 adds 5 when it is set and subtracts 5 when clear. Without
  // the short bit, the other bit means no change and no bytes, and its absence means a signed
  // 16-bit delta.
  const auto read_axis = [&](std::vector<int>& values, unsigned short_bit, unsigned same_bit) {
    int v = 0;
    for (std::size_t i = 0; i < points; ++i) {
      const unsigned char f = flags[i];
      if ((f & short_bit) != 0) {
        if (pos >= in.size()) return false;
        const int d = byte(pos++);
        v += (f & same_bit) != 0 ? d : -d;
      } else if ((f & same_bit) == 0) {
        if (pos + 2 > in.size()) return false;
        v += s16(pos);
        pos += 2;
      }
      values[i] = v;
    }
    return true;
  };
  // All x deltas are stored before the y deltas and both calls advance the same `pos`, so x must
  // be read first.
  if (!read_axis(xs, 2, 16) || !read_axis(ys, 4, 32)) return copy();
  Box own;
  // Needs both axes decoded, since the shear depends on the absolute height: with dx = -100, a
  // slanted point at y = 500 moves by -100 + 100 = 0.
  for (std::size_t i = 0; i < points; ++i) {
    xs[i] += dx + (slanted ? slant_of(ys[i]) : 0);
    own.add(xs[i], ys[i]);
  }
  put16(out, static_cast<int>(contours));
  put16(out, own.x_min);
  put16(out, own.y_min);
  put16(out, own.x_max);
  put16(out, own.y_max);
  out.append(in.substr(10, 2 * contours));
  put16(out, static_cast<int>(instructions));
  out.append(in.substr(instructions_at, instructions));
  // The dropped bits described the old packing (short, repeated, same). With them clear, a reader
  // expects one flag per point and a 16-bit delta for each coordinate, which is what the two loops
  // below write.
  for (const unsigned char f : flags) out += static_cast<char>(f & 0x41);  // on-curve, overlap
  int last = 0;
  // Back to deltas, with `last` holding the previous absolute value: 10, 30, 25 is written as 10,
  // 20, -5.
  for (const int x : xs) put16(out, x - std::exchange(last, x));
  last = 0;
  for (const int y : ys) put16(out, y - std::exchange(last, y));
  box.add(own.x_min, own.y_min);
  box.add(own.x_max, own.y_max);
}

// The defaults leave a glyph where it is with the advance it had, which is what glyph 0 and glyphs
// without a character get.
struct GlyphMetric {
  int shift = 0;     // added to every x
  int advance = -1;  // -1: the subset's own
  bool slanted = false;
};

}  // namespace

// Works in three passes: HarfBuzz cuts the subset, the subset's characters give each glyph its
// shift and advance, and then the glyphs are rewritten in order while loca, hmtx and the extremes
// for head and hhea are gathered. The header fields are set last because they depend on those
// totals.
Result<std::string> web_font(FontEdition edition, WebFace face,
                             std::optional<std::string_view> chars) {
  const bool rune = face == WebFace::Enchanting || face == WebFace::Illager;
  const FontFamily family = face == WebFace::Enchanting ? FontFamily::Enchanting
                            : face == WebFace::Illager  ? FontFamily::Illager
                                                        : FontFamily::Minecraft;
  // The cast relies on the first four WebFace values numbering the styles as FontStyle does;
  // web_face_of makes the same cast the other way.
  const auto style = static_cast<FontStyle>(rune ? 0 : static_cast<int>(face));
  const bool bold = style == FontStyle::Bold || style == FontStyle::BoldItalic;
  const EmbeddedFace data = rune ? embedded_family_face(family) : embedded_face(edition, style);
  const FontSystem fonts(edition);
  const Face& drawn = rune ? fonts.font_for_family(family) : fonts.face(style);
  // Advances are measured on the regular face, so italic text is spaced like upright text. A rune
  // face is its own measure.
  const Face& upright = rune ? drawn : fonts.face(FontStyle::Regular);

  // Read-only mode makes no copy, so the embedded bytes must stay in place while `source` and
  // whatever refers to it are in use.
  const Hb<hb_blob_t> blob(hb_blob_create(reinterpret_cast<const char*>(data.data),
                                          static_cast<unsigned>(data.size), HB_MEMORY_MODE_READONLY,
                                          nullptr, nullptr));
  const Hb<hb_face_t> source(hb_face_create(blob.get(), static_cast<unsigned>(data.index)));
  const Hb<hb_subset_input_t> input(hb_subset_input_create_or_fail());
  if (!input) return ErrorCode::SubsetFailed;
  // Borrowed from `input`, which frees it, hence the plain pointer.
  hb_set_t* const wanted = hb_subset_input_unicode_set(input.get());
  if (chars) {
    for (std::size_t i = 0; i < chars->size();) {
      const utf8::Decoded d = utf8::decode(*chars, i);
      hb_set_add(wanted, d.cp);
      i += d.len;
    }
  } else {
    hb_face_collect_unicodes(source.get(), wanted);
  }
  const Hb<hb_face_t> built(hb_subset_or_fail(source.get(), input.get()));
  if (!built) return ErrorCode::SubsetFailed;
  // Read back as a file: the subsetter's own face lists no tables in every HarfBuzz version.
  const Hb<hb_blob_t> subset_file(hb_face_reference_blob(built.get()));
  const Hb<hb_face_t> subset(hb_face_create(subset_file.get(), 0));

  std::string head = table_of(subset.get(), HB_TAG('h', 'e', 'a', 'd'));
  std::string hhea = table_of(subset.get(), HB_TAG('h', 'h', 'e', 'a'));
  const std::string maxp = table_of(subset.get(), HB_TAG('m', 'a', 'x', 'p'));
  const std::string loca = table_of(subset.get(), HB_TAG('l', 'o', 'c', 'a'));
  const std::string glyf = table_of(subset.get(), HB_TAG('g', 'l', 'y', 'f'));
  const std::string hmtx = table_of(subset.get(), HB_TAG('h', 'm', 't', 'x'));
  std::string os2 = table_of(subset.get(), HB_TAG('O', 'S', '/', '2'));
  std::string post = table_of(subset.get(), HB_TAG('p', 'o', 's', 't'));
  // The least sizes that hold the fields read and written at fixed offsets below, up to head's at
  // 50, hhea's at 34 and maxp's glyph count at 4.
  if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6) return ErrorCode::SubsetFailed;
  const std::size_t glyphs = get16(maxp, 4);
  const bool long_loca = get16(head, 50) != 0;
  // At least 1, because `long_metrics - 1` below is unsigned and would wrap at 0.
  const std::size_t long_metrics = std::max<std::size_t>(1, get16(hhea, 34));
  // loca has one entry more than there are glyphs, to end the last one: 10 glyphs with long
  // offsets need 44 bytes.
  if (loca.size() < (glyphs + 1) * (long_loca ? 4 : 2) || hmtx.size() < 4 * long_metrics) {
    return ErrorCode::SubsetFailed;
  }

  // Each mapped glyph's move and advance, by the character that maps to it.
  const int step = static_cast<int>(hb_face_get_upem(subset.get()) / 12);
  std::vector<GlyphMetric> metrics(glyphs);
  for (GlyphMetric& m : metrics) m.slanted = data.slanted;
  {
    const Hb<hb_font_t> font(hb_font_create(subset.get()));
    const Hb<hb_set_t> mapped(hb_set_create());
    hb_face_collect_unicodes(subset.get(), mapped.get());
    // Starting from the invalid value makes hb_set_next return the set's first member. The walk is
    // ascending, so if two characters share a glyph, the higher one's metrics stay.
    hb_codepoint_t cp = HB_SET_VALUE_INVALID;
    while (hb_set_next(mapped.get(), &cp)) {
      hb_codepoint_t gid = 0;
      if (!hb_font_get_nominal_glyph(font.get(), cp, &gid) || gid == 0 || gid >= glyphs) continue;
      const char32_t ch = cp;
      GlyphMetric& m = metrics[gid];
      // A space has no ink to measure, so its advance is a count of design pixels.
      if (ch == U' ') {
        m.advance = static_cast<int>(game_space_advance(bold)) * step;
        continue;
      }
      // The advance less the ink advance is the left bearing: 700 against 600 gives a shift of
      // -100, which puts the ink at the pen.
      const Face::GlyphEntry own = drawn.lookup(ch);
      m.shift = -(static_cast<int>(own.advance) - Face::ink_advance(own));
      m.advance = Face::ink_advance(upright.lookup(ch)) + (bold && !rune ? step : 0);
    }
  }

  std::string new_glyf, new_loca, new_hmtx;
  new_glyf.reserve(glyf.size() + glyf.size() / 4);
  new_hmtx.reserve(4 * glyphs);
  Box all;
  int advance_max = 0, min_lsb = INT_MAX, min_rsb = INT_MAX, max_extent = INT_MIN;
  for (std::size_t g = 0; g < glyphs; ++g) {
    // Short loca entries hold half the byte offset, so 150 means byte 300.
    const std::size_t begin = long_loca ? get32(loca, 4 * g) : 2u * get16(loca, 2 * g);
    const std::size_t end = long_loca ? get32(loca, 4 * g + 4) : 2u * get16(loca, 2 * g + 2);
    // Taken before the glyph's bytes are added, so a glyph without an outline gets the same offset
    // as the next one, which is how loca marks it empty.
    put32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
    Box box;
    if (begin < end && end <= glyf.size()) {
      rewrite_glyph(std::string_view(glyf).substr(begin, end - begin), metrics[g].shift,
                    metrics[g].slanted, new_glyf, box);
      while (new_glyf.size() % 4 != 0) new_glyf += '\0';
    }
    // Glyphs past the long metrics share the last one's advance: with 3 records, glyph 7 reads
    // record 2, at byte 8.
    const std::size_t at = 4 * std::min(g, long_metrics - 1);
    const int advance = metrics[g].advance >= 0 ? metrics[g].advance : get16(hmtx, at);
    // Must equal the outline's x_min: rasterizers place the outline by the difference of the two,
    // and any gap would move the ink off the pen again.
    const int lsb = box.empty() ? 0 : box.x_min;
    put16(new_hmtx, advance);
    put16(new_hmtx, lsb);
    advance_max = std::max(advance_max, advance);
    if (!box.empty()) {
      all.add(box.x_min, box.y_min);
      all.add(box.x_max, box.y_max);
      min_lsb = std::min(min_lsb, box.x_min);
      min_rsb = std::min(min_rsb, advance - box.x_max);
      max_extent = std::max(max_extent, box.x_max);
    }
  }
  put32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
  // Without any outline the extremes still hold their INT_MAX and INT_MIN starting values, which
  // must not reach the 16-bit fields.
  if (all.empty()) all = Box{0, 0, 0, 0};
  if (min_lsb == INT_MAX) min_lsb = min_rsb = max_extent = 0;

  // Line metrics: 7 design pixels above the baseline, 2 below, no gap, in hhea and OS/2
  // alike (browsers read either); the decorations' rows as the game draws them.
  const int ascent = 7 * step, descent = 2 * step;
  set16(head, 36, all.x_min);
  set16(head, 38, all.y_min);
  set16(head, 40, all.x_max);
  set16(head, 42, all.y_max);
  set16(head, 50, 1);  // long offsets
  set16(hhea, 4, ascent);
  set16(hhea, 6, -descent);
  set16(hhea, 8, 0);
  set16(hhea, 10, advance_max);
  set16(hhea, 12, min_lsb);
  set16(hhea, 14, min_rsb);
  set16(hhea, 16, max_extent);
  // new_hmtx has a full advance and bearing record for each glyph, so the count of long records
  // becomes the glyph count.
  set16(hhea, 34, static_cast<int>(glyphs));
  // 78 bytes reach the end of the last field set here; a shorter table is passed on as it was.
  if (os2.size() >= 78) {
    set16(os2, 26, step);      // yStrikeoutSize
    set16(os2, 28, 3 * step);  // yStrikeoutPosition: the top of the row over the x-height's middle
    // The bit is defined from version 4 of the table on, so older versions are left without it.
    if (get16(os2, 0) >= 4) set16(os2, 62, get16(os2, 62) | 0x80);  // USE_TYPO_METRICS
    set16(os2, 68, ascent);
    set16(os2, 70, -descent);
    set16(os2, 72, 0);
    set16(os2, 74, ascent);
    // A positive distance here, unlike the signed descents in hhea and at offset 70.
    set16(os2, 76, descent);
  }
  if (post.size() >= 12) {
    set16(post, 8,
          -step - step / 2);  // underlinePosition: the middle of the row under the baseline
    set16(post, 10, step);
  }

  const Hb<hb_face_t> builder(hb_face_builder_create());
  // The first call asks for the number of tables, the second fills the list and sets `count` to
  // what it wrote.
  unsigned count = hb_face_get_table_tags(subset.get(), 0, nullptr, nullptr);
  std::vector<hb_tag_t> tags(count);
  hb_face_get_table_tags(subset.get(), 0, &count, tags.data());
  tags.resize(count);
  const auto add = [&](hb_tag_t tag, const std::string& bytes) {
    const Hb<hb_blob_t> b(hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()),
                                         HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr));
    hb_face_builder_add_table(builder.get(), tag, b.get());
  };
  const std::pair<hb_tag_t, const std::string*> rewritten[] = {
      {HB_TAG('h', 'e', 'a', 'd'), &head},     {HB_TAG('h', 'h', 'e', 'a'), &hhea},
      {HB_TAG('l', 'o', 'c', 'a'), &new_loca}, {HB_TAG('g', 'l', 'y', 'f'), &new_glyf},
      {HB_TAG('h', 'm', 't', 'x'), &new_hmtx}, {HB_TAG('O', 'S', '/', '2'), &os2},
      {HB_TAG('p', 'o', 's', 't'), &post},
  };
  // Goes by the subset's own list, so a table it lacks is not added, even if a rewritten string
  // exists for it.
  for (const hb_tag_t tag : tags) {
    const auto* own = std::find_if(std::begin(rewritten), std::end(rewritten),
                                   [&](const auto& r) { return r.first == tag; });
    if (own != std::end(rewritten)) {
      add(tag, *own->second);
    } else if (tag != HB_TAG('h', 'd', 'm', 'x') && tag != HB_TAG('L', 'T', 'S', 'H')) {
      // hdmx and LTSH hold per-size advances, which the new advances would contradict.
      const Hb<hb_blob_t> b(hb_face_reference_table(subset.get(), tag));
      hb_face_builder_add_table(builder.get(), tag, b.get());
    }
  }
  const Hb<hb_blob_t> file(hb_face_reference_blob(builder.get()));
  unsigned length = 0;
  const char* bytes = hb_blob_get_data(file.get(), &length);
  if (bytes == nullptr || length == 0) return ErrorCode::SubsetFailed;
  // Copies the file out before the blob that owns the bytes is released.
  return std::string(bytes, length);
}

}  // namespace lorekin
