// Decoding providers into glyphs, with the game's width, advance and ascent rules.

#include "pack/providers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/base.hpp"
#include "image/image.hpp"
#include "system/faces.hpp"
#include "system/system.hpp"

namespace lorekin::pack_detail {

// Turns font provider definitions into drawable glyphs together with the storage they point into.
// decode_provider picks a decoder by type; the bitmap, ttf and unihex ones fetch their file
// through read_named, decode it and aim their glyphs at buffers the returned DecodedProvider owns,
// while space glyphs need no file. Within a result, chars and glyphs run in parallel: entry i of
// one belongs to entry i of the other. ReadBudget limits the file bytes read and GlyphBudget the
// memory kept for drawing. A failure throws out of the decoder, so no partly decoded provider is
// returned.
void GlyphBudget::take(std::uint64_t n, std::string_view where) {
  if (n > left) {
    fail(where,
         "the packs' glyphs need more than " + std::to_string(MAX_PACK_GLYPH_BYTES >> 20) + " MiB");
  }
  left -= n;
}

namespace {

std::string read_named(const Provider& p, PackSource& source, ReadBudget& reads,
                       const std::string& path) {
  std::optional<std::string> bytes = source.read(path, reads);
  // An absent file is only nullopt to the source, but a provider cannot do without the file it
  // names, so here it becomes a failure naming the definition.
  if (!bytes) fail(p.where, "missing file " + path);
  return std::move(*bytes);
}

// Adds `ch` unless the provider has it already: within one provider, the first place wins.
bool first_time(std::vector<bool>& seen, char32_t ch) {
  // The range test must come first, as `seen` has exactly 0x110000 entries. Out-of-range values
  // look like repeats to the callers, which skip both silently.
  if (ch >= 0x110000 || seen[ch]) return false;
  seen[ch] = true;
  return true;
}

// bitmap: the sheet divides into rows x columns cells; a glyph's width is its cell's rightmost
// column holding any texel that is not wholly transparent, plus one; its advance that width
// scaled to `height` design pixels, rounded half up, plus one; its top row `ascent` design
// pixels above the baseline (7, the default font's, puts it on a line's top).
DecodedProvider decode_bitmap(const Provider& p, PackSource& source, ReadBudget& reads,
                              GlyphBudget& memory) {
  const std::string path = "assets/" + p.file.ns + "/textures/" + p.file.path;
  const std::string png = read_named(p, source, reads, path);
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(png.data()),
                                           png.size());
  // An RGBA sheet at the side limit, 8192 x 8192 x 4 bytes, comes to exactly 256 MiB.
  const PngReadLimits limits{MAX_PACK_SHEET_SIDE, std::size_t{256} << 20};
  ImageResult image = read_png(data, limits);
  const std::string where = p.where + ": " + path;
  if (!image.ok()) {
    const Error& e = image.error();
    if (e.code == ErrorCode::PngTooLargeToRead) {
      fail(where, "a sheet of " + std::to_string(e.width) + " x " + std::to_string(e.height) +
                      ", more than " + std::to_string(MAX_PACK_SHEET_SIDE) +
                      " texels a side or 256 MiB");
    }
    fail(where, std::string("not a readable PNG: ") + std::string(e.code == ErrorCode::BadPng
                                                                      ? png_problem(e.library_error)
                                                                      : message(e.code)));
  }
  const Image& sheet = image.value();
  const auto rows = static_cast<std::uint32_t>(p.chars.size());
  // Needs at least one row, a first row that is not empty, and no row shorter than the first: the
  // column count divides below, and p.chars[r][c] is not checked.
  const auto columns = static_cast<std::uint32_t>(p.chars.front().size());
  // Integer division leaves surplus texels at the right and bottom unused: 130 texels over 16
  // columns give cells 8 wide and 2 spare columns. A sheet with fewer texels than characters gives
  // 0, which is refused next.
  const std::uint32_t cell_w = sheet.width / columns, cell_h = sheet.height / rows;
  if (cell_w == 0 || cell_h == 0 || cell_w > MAX_PACK_GLYPH_SIDE || cell_h > MAX_PACK_GLYPH_SIDE) {
    fail(where, "a sheet of " + std::to_string(sheet.width) + " x " + std::to_string(sheet.height) +
                    " texels makes cells of " + std::to_string(cell_w) + " x " +
                    std::to_string(cell_h) + " for its " + std::to_string(columns) + " x " +
                    std::to_string(rows) + " characters; a glyph has 1 to 512 texels a side");
  }
  // The whole sheet is charged, before it is copied, because glyphs point into it rather than
  // owning their cells.
  memory.take(sheet.size, where);
  DecodedProvider out;
  // The vector lives behind a unique_ptr, so handing the result on moves only that pointer and the
  // glyphs' texel addresses stay valid.
  out.bytes = std::make_unique<std::vector<std::uint8_t>>(sheet.pixels.get(),
                                                          sheet.pixels.get() + sheet.size);
  const std::uint8_t* const texels = out.bytes->data();
  const std::size_t stride = std::size_t{sheet.width} * 4;
  const float scale = static_cast<float>(p.height) / static_cast<float>(cell_h);
  std::vector<bool> seen(0x110000);
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < columns; ++c) {
      const char32_t ch = p.chars[r][c];
      // A zero character marks a cell that belongs to no character.
      if (ch == 0 || !first_time(seen, ch)) continue;
      // Skips r rows of cells and c cells along the row. In a sheet 128 wide with 8 x 8 cells the
      // stride is 512, so row 1, column 2 starts at byte 1 * 8 * 512 + 2 * 8 * 4 = 4160.
      const std::uint8_t* cell =
          texels + std::size_t{r} * cell_h * stride + std::size_t{c} * cell_w * 4;
      std::uint32_t width = 0;
      bool white = true;
      for (std::uint32_t y = 0; y < cell_h; ++y) {
        const std::uint8_t* row = cell + y * stride;
        // x is one more than the column looked at, so it is directly the width that column
        // requires. The scan does not stop at the first visible texel, because `white` depends on
        // all of them.
        for (std::uint32_t x = cell_w; x > 0; --x) {
          const std::uint8_t* t = row + (x - 1) * 4;
          // Wholly transparent texels count for neither result, whatever colour they hold.
          if (t[3] == 0) continue;
          width = std::max(width, x);
          white = white && t[0] == 255 && t[1] == 255 && t[2] == 255;
        }
      }
      PackGlyph g;
      // A cell 16 texels high drawn at height 8 has scale 0.5; a width of 9 gives 4.5, rounds to 5
      // and advances 6. An empty cell advances 1.
      g.advance = std::floor(static_cast<float>(width) * scale + 0.5f) + 1.0f;
      g.bold_offset = 1.0f;
      g.top = static_cast<float>(p.ascent);
      g.scale = scale;
      g.width = width;
      g.height = cell_h;
      // An empty cell still becomes a glyph: it draws nothing but has an advance, and it claims
      // its character within this provider.
      g.kind = width == 0 ? PackTexels::None : PackTexels::Rgba;
      g.white = white;
      // The step is a full row of the sheet, not of the cell, since the cell's rows lie between
      // those of its neighbours.
      g.stride = static_cast<std::uint32_t>(stride);
      g.texels = cell;
      out.glyphs->push_back(g);
      out.chars.push_back(ch);
    }
  }
  return out;
}

// `kind` keeps its default of None, so these glyphs only move the pen. They own no texels and take
// nothing from either budget.
DecodedProvider decode_space(const Provider& p) {
  DecodedProvider out;
  std::vector<bool> seen(0x110000);
  for (const auto& [ch, advance] : p.advances) {
    if (!first_time(seen, ch)) continue;
    PackGlyph g;
    g.advance = advance;
    g.bold_offset = 1.0f;  // bold adds its pixel to every advance, spaces' too, as the game's
    out.glyphs->push_back(g);
    out.chars.push_back(ch);
  }
  return out;
}

// ttf: every character the font maps, but those skipped, rasterized once at size x oversample
// pixels to the em (the texels the game draws from), each texel 1 / oversample design pixels,
// moved by `shift` (right, down). Bold's second copy is half a design pixel right.
DecodedProvider decode_ttf(const Provider& p, PackSource& source, ReadBudget& reads,
                           GlyphBudget& memory) {
  const std::string path = "assets/" + p.file.ns + "/font/" + p.file.path;
  const std::string bytes = read_named(p, source, reads, path);
  const std::string where = p.where + ": " + path;
  // This only points at `bytes`, which therefore has to live as long as the face is used. The
  // glyphs keep copied coverage, so nothing returned refers to the font file.
  const FaceData data{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0, false};
  Result<std::unique_ptr<Face>> loaded = Face::load(data);
  if (!loaded.ok()) {
    fail(where,
         std::string("not a usable TrueType font: ") + std::string(message(loaded.error().code)));
  }
  const Face& face = *loaded.value();
  // Size 11 with oversample 4 rasterizes at 44 texels to the em.
  const float em = p.size * p.oversample;
  // Converts font units to design pixels without oversampling: at size 11 and 1000 units to the
  // em, an advance of 600 becomes 6.6. Unlike bitmap advances it is not rounded.
  const float units = p.size / face.units_per_em();
  std::vector<bool> skipped(0x110000);
  for (const char32_t ch : p.skip) {
    // Listed characters beyond the last code point are ignored, as they would index past the
    // table.
    if (ch < 0x110000) skipped[ch] = true;
  }
  struct Placed {
    char32_t ch;
    float advance;
    RasterizedGlyph raster;
  };
  std::vector<Placed> placed;
  std::uint64_t total = 0;
  for (char32_t ch = 0; ch < 0x110000; ++ch) {
    // Surrogates are not characters, so they are never looked up.
    if ((ch >= 0xD800 && ch < 0xE000) || skipped[ch]) continue;
    const Face::GlyphEntry entry = face.lookup(ch);
    // Glyph 0 is the font's missing-character shape. Leaving the character out lets another source
    // supply it instead of drawing that box.
    if (entry.glyph == 0) continue;
    const GlyphMetrics m = face.glyph_metrics(entry.glyph, em);
    // The metrics are checked before rasterizing, so an enormous glyph is refused before its
    // coverage is made.
    if (m.width > 2 * MAX_PACK_GLYPH_SIDE || m.height > 2 * MAX_PACK_GLYPH_SIDE) {
      fail(where, "a glyph of more than 1024 texels a side at size " + std::to_string(em));
    }
    // Widening the first factor makes the product 64 bits. Counting the PackGlyph as well means
    // that blank glyphs also use up the budget.
    memory.take(std::uint64_t{m.width} * m.height + sizeof(PackGlyph), where);
    Placed one{ch, static_cast<float>(entry.advance) * units, face.rasterize(entry.glyph, em)};
    total += one.raster.coverage.size();
    placed.push_back(std::move(one));
  }
  DecodedProvider out;
  out.bytes = std::make_unique<std::vector<std::uint8_t>>();
  out.bytes->reserve(static_cast<std::size_t>(total));
  std::vector<std::size_t> offsets;
  offsets.reserve(placed.size());
  for (const Placed& one : placed) {
    // Offsets are recorded while the shared buffer fills and become pointers only in the loop
    // below, once it no longer grows.
    offsets.push_back(out.bytes->size());
    out.bytes->insert(out.bytes->end(), one.raster.coverage.begin(), one.raster.coverage.end());
  }
  const float texel = 1.0f / p.oversample;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const RasterizedGlyph& r = placed[i].raster;
    PackGlyph g;
    g.advance = placed[i].advance;
    g.bold_offset = 0.5f;
    g.left = static_cast<float>(r.xmin) * texel + p.shift_x;
    // ymin plus height is the bitmap's upper edge above the baseline. With oversample 4, ymin -2
    // and height 30 it lies 28 * 0.25 = 7 design pixels up; shift_y moves down, so a shift of 1
    // makes it 6.
    g.top = static_cast<float>(r.ymin + static_cast<std::int32_t>(r.height)) * texel - p.shift_y;
    g.scale = texel;
    // Without coverage for every texel the glyph is kept for its advance but draws nothing, so a
    // renderer never reads past its part of the buffer.
    const bool drawn = r.coverage.size() >= std::size_t{r.width} * r.height && r.width != 0;
    g.width = drawn ? r.width : 0;
    g.height = drawn ? r.height : 0;
    g.kind = drawn ? PackTexels::Coverage : PackTexels::None;
    g.white = true;
    g.stride = r.width;
    g.texels = out.bytes->data() + offsets[i];
    out.glyphs->push_back(g);
    out.chars.push_back(placed[i].ch);
  }
  return out;
}

// Hex digit values by byte, -1 for any other: the .hex reader's one lookup per digit.
constexpr std::array<std::int8_t, 256> HEX_VALUES = [] {
  std::array<std::int8_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[static_cast<std::size_t>(c)] =
        static_cast<std::int8_t>(hex_digit_value(static_cast<char32_t>(c)));
  return t;
}();

// One line of a .hex file: "XXXX:" and 32, 64, 96 or 128 hex digits, the glyph's 16 rows of 8,
// 16, 24 or 32 columns. False for a line that is not one.
bool read_hex_line(std::string_view line, char32_t& ch, std::uint32_t rows[16],
                   std::uint32_t& width) {
  const std::size_t colon = line.find(':');
  // At most six digits are accepted, so the value stays within 24 bits and cannot overflow; the
  // code point range is checked further down.
  if (colon == std::string_view::npos || colon < 4 || colon > 6) return false;
  std::uint32_t cp = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    // The cast matters for bytes of 0x80 and above, which would be negative indexes where char is
    // signed.
    const int d = HEX_VALUES[static_cast<unsigned char>(line[i])];
    if (d < 0) return false;
    cp = cp * 16 + static_cast<std::uint32_t>(d);
  }
  const std::string_view digits = line.substr(colon + 1);
  if (digits.size() != 32 && digits.size() != 64 && digits.size() != 96 && digits.size() != 128) {
    return false;
  }
  if (cp >= 0x110000) return false;
  // Each digit holds 4 columns and there are 16 rows, so the width is digits * 4 / 16: 64 digits
  // make 16 columns, 4 digits to a row.
  width = static_cast<std::uint32_t>(digits.size() / 4);
  const std::size_t per_row = digits.size() / 16;
  for (std::size_t r = 0; r < 16; ++r) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < per_row; ++i) {
      const int d = HEX_VALUES[static_cast<unsigned char>(digits[r * per_row + i])];
      if (d < 0) return false;
      v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    // Moves column 0 to the highest bit whatever the width, so later steps need not know it. The
    // 8-column row 18 becomes 0x18000000, with columns 3 and 4 set.
    rows[r] = width == 32 ? v : v << (32 - width);
  }
  // `ch` is written only on success, but `rows` and `width` may already have changed when a bad
  // digit returns false.
  ch = cp;
  return true;
}

// unihex: a zip of .hex files; a glyph spans its leftmost to its rightmost set column (or the
// columns a size override gives, both included), drawn at half size from the pen, its top
// row 7 design pixels above the baseline, advancing half its columns plus one.
DecodedProvider decode_unihex(const Provider& p, PackSource& source, ReadBudget& reads,
                              GlyphBudget& memory) {
  // The path sits directly under the namespace, unlike those of bitmap (textures/) and ttf
  // (font/).
  const std::string path = "assets/" + p.file.ns + "/" + p.file.path;
  const std::string where = p.where + ": " + path;
  std::unique_ptr<ZipArchive> zip =
      ZipArchive::open_bytes(read_named(p, source, reads, path), source.label() + ": " + path);
  DecodedProvider out;
  out.words = std::make_unique<std::vector<std::uint32_t>>();
  // Declared outside the member loop, so a character repeated in a later .hex file is dropped too:
  // the archive's entry order decides.
  std::vector<bool> seen(0x110000);
  std::vector<std::uint32_t> widths;
  for (std::size_t i = 0; i < zip->size(); ++i) {
    const std::string name = zip->name(i);
    if (name.size() < 4 || name.substr(name.size() - 4) != ".hex") continue;
    const std::string text = zip->read(i, reads, name);
    // A line of a 16-column glyph is some 70 bytes.
    const std::size_t lines = text.size() / 70;
    out.words->reserve(out.words->size() + lines * 16);
    out.chars.reserve(out.chars.size() + lines);
    widths.reserve(widths.size() + lines);
    std::size_t line_no = 0;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + at, end - at);
      // For a last line without a newline this goes one past the size, which ends the loop.
      at = end + 1;
      // Counted before blank lines are skipped, so the number in an error matches the file.
      ++line_no;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) continue;
      char32_t ch = 0;
      std::uint32_t rows[16];
      std::uint32_t width = 0;
      if (!read_hex_line(line, ch, rows, width)) {
        fail(where, name + ": line " + std::to_string(line_no) +
                        " is not a code point, a colon and 32, 64, 96 or 128 hex digits");
      }
      if (!first_time(seen, ch)) continue;
      // Sixteen rows of 4 bytes each, whatever the glyph's width, plus its record.
      memory.take(16 * 4 + sizeof(PackGlyph), where);
      out.words->insert(out.words->end(), rows, rows + 16);
      out.chars.push_back(ch);
      widths.push_back(width);
    }
  }
  out.glyphs->reserve(out.chars.size());
  for (std::size_t i = 0; i < out.chars.size(); ++i) {
    // Pointers are taken only in this second pass, because `words` may move while it grows. Glyph
    // i owns the 16 words from i * 16, in step with `chars` and `widths`.
    const std::uint32_t* rows = out.words->data() + i * 16;
    std::uint32_t bits = 0;
    // Merging the rows leaves one bit for each column used anywhere in the glyph.
    for (int r = 0; r < 16; ++r) bits |= rows[r];
    int left = 0, right = 0;  // columns [left, right)
    if (bits != 0) {
      // For merged bits 0x18000000 there are 3 leading and 27 trailing zeros, so the span is
      // columns 3 up to but not including 5: width 2, advance 2. A blank glyph keeps 0 and 0 and
      // advances 1.
      left = std::countl_zero(bits);
      right = 32 - std::countr_zero(bits);
    }
    // The first override whose range holds the character decides, both ends included. It applies
    // to blank glyphs as well, giving them the advance of its columns.
    for (const SizeOverride& o : p.overrides) {
      if (out.chars[i] >= o.from && out.chars[i] <= o.to) {
        left = std::min(o.left, static_cast<int>(widths[i]));
        // The + 1 turns an inclusive right column into an exclusive end, held between `left` and
        // the stored width. Columns 0 to 15 give a 16-column glyph an advance of 9, but an
        // 8-column one is cut to 8 and advances 5.
        right = std::clamp(o.right + 1, left, static_cast<int>(widths[i]));
        break;
      }
    }
    PackGlyph g;
    g.advance = static_cast<float>(right - left) * 0.5f + 1.0f;
    g.bold_offset = 1.0f;
    // Sixteen rows at half size are 8 design pixels high, from 7 above the baseline to 1 below it.
    g.top = 7.0f;
    g.scale = 0.5f;
    g.width = static_cast<std::uint32_t>(right - left);
    g.height = 16;
    g.kind = right > left ? PackTexels::Bits : PackTexels::None;
    g.white = true;
    // The stored rows are not shifted to the span; the reader adds this offset to reach the first
    // drawn column.
    g.bit_left = static_cast<std::uint32_t>(left);
    g.bits = rows;
    out.glyphs->push_back(g);
  }
  return out;
}

}  // namespace

DecodedProvider decode_provider(const Provider& provider, PackSource& source, ReadBudget& reads,
                                GlyphBudget& memory) {
  switch (provider.type) {
    case ProviderType::Bitmap: return decode_bitmap(provider, source, reads, memory);
    case ProviderType::Space: return decode_space(provider);
    case ProviderType::Ttf: return decode_ttf(provider, source, reads, memory);
    case ProviderType::Unihex: return decode_unihex(provider, source, reads, memory);
    // A reference has no decoder here, so it falls through to the default-made result below.
    case ProviderType::Reference: break;
  }
  return {};
}

}  // namespace lorekin::pack_detail
