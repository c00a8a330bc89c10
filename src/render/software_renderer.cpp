// The software renderer: a glyph's bitmap from this thread's memo, the font system's cache or
// the rasterizer, composited into the caller's buffer; decoration rectangles filled.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/base.hpp"
#include "render/composite.hpp"
#include "render/pack_draw.hpp"
#include "render/placement.hpp"
#include "render/render.hpp"

namespace lorekin {

using render_detail::bitmap_left;
using render_detail::bitmap_top;
using render_detail::cannot_touch;
using render_detail::choose_visible;
using render_detail::contains;
using render_detail::Landing;
using render_detail::NEAR;
using render_detail::Visible;
using render_detail::visible_part;

// Whole bitmaps drawn on one thread, kept for its later draws and renders: text repeats few
// glyphs, and a hit here costs neither a glyph lookup, nor the font system's cache, nor a
// copy. Direct-mapped by the key; the pixels live in `arena`, with the bitmap's groups of four
// samples in `masks` (a glyph seen whole is drawn from them, without walking its rows). Both
// start over together (forgetting every entry) rather than grow past ARENA_BYTES or MASKS. Each
// thread has one, used only by renderers over a caching font system; a key names the same bitmap
// for the whole process, so entries are never stale.
struct SoftwareRenderer::Memo {
  struct Entry {
    BitmapKey key;
    bool used = false;
    GlyphMetrics metrics;
    std::uint32_t offset = 0;  // of the coverage in the arena
    render_detail::MaskedBitmap masked;
  };
  static constexpr std::size_t ENTRIES = 1024;
  static constexpr std::size_t ARENA_BYTES = 64 * 1024;
  static constexpr std::size_t MASKS = 16 * 1024;  // 256 KiB
  // Zero bytes after each bitmap in the arena, so that every row's last group of four
  // samples can be read as a word.
  static constexpr std::size_t SLACK = 3;
  std::array<Entry, ENTRIES> entries{};
  std::vector<std::uint8_t> arena;
  std::vector<render_detail::GroupMask> masks;

  static Memo& this_thread() {
    thread_local Memo memo;
    return memo;
  }

  Entry& entry_for(const BitmapKey& key) noexcept {
    const std::uint64_t h = (std::uint64_t{key.ch} * 0x9E3779B97F4A7C15ull) ^
                            (std::uint64_t{key.size_bits} << 7) ^ key.face;
    return entries[static_cast<std::size_t>((h ^ (h >> 29)) % ENTRIES)];
  }

  // Keeps a whole bitmap for later draws in `entry`. The arena starts over when full: the memo
  // then forgets everything, and later draws fetch their glyphs again.
  void remember(const BitmapKey& key, const RasterizedWindow& glyph, Entry& entry) {
    const GlyphMetrics& m = glyph.metrics;
    const std::size_t n = std::size_t{m.width} * m.height;
    const bool whole = glyph.window.left == 0 && glyph.window.top == 0 &&
                       glyph.window.width == m.width && glyph.window.height == m.height;
    entry.used = false;
    // At most a mask for every four samples of a row (a bitmap this small has sides below
    // 2^16, as the masks need).
    const std::size_t most_masks = std::size_t{(m.width + 3) / 4} * m.height;
    if (!whole || glyph.coverage.size() < n || n + SLACK > ARENA_BYTES || most_masks > MASKS) {
      return;
    }
    if (arena.size() + n + SLACK > ARENA_BYTES || masks.size() + most_masks > MASKS) {
      arena.clear();
      masks.clear();
      for (Entry& e : entries) e.used = false;
    }
    if (arena.capacity() == 0) {
      arena.reserve(ARENA_BYTES);
      masks.reserve(MASKS);
    }
    entry.offset = static_cast<std::uint32_t>(arena.size());
    arena.insert(arena.end(), glyph.coverage.begin(),
                 glyph.coverage.begin() + static_cast<std::ptrdiff_t>(n));
    arena.insert(arena.end(), SLACK, std::uint8_t{0});
    entry.masked = render_detail::coverage_masks(glyph.coverage.data(), m.width, m.height, masks);
    entry.key = key;
    entry.metrics = m;
    entry.used = true;
  }
};

// Glyphs drawn together with their shadows on one thread (render_pair): each pair's groups,
// keyed by the glyph's bitmap, both colours and where the shadow lies from the glyph in whole
// pixels, which is all the groups depend on. Sets of four entries, the set picked by the key's
// hash and its least recently used entry replaced: a text's pairs (its glyphs times the
// shadow's two or three offsets) would often collide in a direct-mapped table, and a pair made
// again costs a hundred draws of it. The groups start over (forgetting every entry) rather
// than grow past GROUPS. A key names the same groups for the whole process, so entries are
// never stale.
struct SoftwareRenderer::PairMemo {
  struct Key {
    BitmapKey glyph;
    std::uint32_t shadow_color = 0, glyph_color = 0;
    std::uint32_t dx = 0, dy = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Entry {
    Key key;
    bool used = false;
    std::uint32_t last_use = 0;
    std::uint32_t first_group = 0;
    std::uint32_t group_count = 0;
  };
  static constexpr std::size_t SETS = 64, WAYS = 4;
  static constexpr std::size_t GROUPS = 4096;  // 112 KiB of groups
  // The shadow lies this far right and down at most: the offset is a twelfth of the size, and
  // glyphs this large are rarely drawn twice at one size anyway.
  static constexpr std::int64_t MOST_OFFSET = 15;
  std::array<std::array<Entry, WAYS>, SETS> sets{};
  std::vector<render_detail::PairGroup> groups;
  std::uint32_t uses = 0;  // wraps after 2^32 uses, which only makes one choice of way worse

  static PairMemo& this_thread() {
    thread_local PairMemo pairs;
    return pairs;
  }

  std::array<Entry, WAYS>& set_for(const Key& key) noexcept {
    std::uint64_t h = (std::uint64_t{key.glyph.ch} << 32) ^ key.glyph.size_bits ^
                      (std::uint64_t{key.glyph.face} << 48) ^
                      (std::uint64_t{key.glyph_color} * 0x9E3779B97F4A7C15ull) ^
                      (std::uint64_t{key.shadow_color} << 16) ^ (key.dx << 8) ^ (key.dy << 12);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return sets[static_cast<std::size_t>(h % SETS)];
  }

  // The groups of a pair, made from its glyph's whole bitmap when not yet held; null when
  // they would not fit.
  const Entry* find_or_make(const Key& key, Rgba shadow, Rgba glyph, const std::uint8_t* coverage,
                            const GlyphMetrics& m) {
    std::array<Entry, WAYS>& set = set_for(key);
    Entry* entry = &set[0];
    for (Entry& way : set) {
      if (way.used && way.key == key) {
        way.last_use = ++uses;
        return &way;
      }
      if (!way.used || way.last_use < entry->last_use) entry = &way;
    }
    // At most GROUPS groups: the pair's box then has sides below 2^16, as the groups need.
    const std::size_t most = std::size_t{(m.width + key.dx + 3) / 4} * (m.height + key.dy);
    if (most > GROUPS) return nullptr;
    if (groups.size() + most > GROUPS) {
      groups.clear();
      for (std::array<Entry, WAYS>& s : sets) {
        for (Entry& e : s) e.used = false;
      }
    }
    if (groups.capacity() == 0) groups.reserve(GROUPS);
    entry->first_group = static_cast<std::uint32_t>(groups.size());
    render_detail::pair_groups(shadow, glyph, coverage, m.width, m.height, key.dx, key.dy, groups);
    entry->group_count = static_cast<std::uint32_t>(groups.size() - entry->first_group);
    entry->key = key;
    entry->used = true;
    entry->last_use = ++uses;
    return entry;
  }
};

SoftwareRenderer::SoftwareRenderer(const FontSystem& fonts, std::span<std::uint8_t> buffer,
                                   std::uint32_t width, std::uint32_t height) noexcept
    : fonts_(&fonts),
      buffer_(buffer),
      width_(width),
      height_(height),
      // A system that caches nothing (an uncached handle, a cache turned off) draws every
      // glyph afresh, memo included.
      memo_(fonts.glyph_cache_limit() != 0 ? &Memo::this_thread() : nullptr),
      whole_image_(buffer.size() / 4 >= std::uint64_t{width} * height),
      plain_(memo_ != nullptr && whole_image_ && fonts.pack() == nullptr) {}

const Face& SoftwareRenderer::styled_face(FontStyle style) {
  const Face*& face = styled_[static_cast<std::size_t>(style) & 3];
  if (face == nullptr) face = &fonts_->face(style);
  return *face;
}

// The steps of drawing one glyph of a face that loaded, at a positive finite size. The glyph's
// metrics and the coverage of a window of its bitmap come from the memo or are fetched; a
// remembered glyph's metrics tell exactly whether it touches the image, for any other the
// face's bounds may tell so before it is loaded. Every step but fetch is inlined into
// render_glyph, and the steps' object never reaches a call that is not: its fields then stay
// in registers, where a glyph drawn from the memo costs no more than one function would.
struct SoftwareRenderer::GlyphSteps {
  // The coverage a glyph is drawn from: a window of its bitmap, whole groups of samples
  // readable up to `readable_end`.
  struct Source {
    const GlyphMetrics* metrics;
    PixelWindow window;
    const std::uint8_t* pixels;
    const std::uint8_t* readable_end;
  };

  SoftwareRenderer& r;
  const Face& face;
  const GlyphDraw& glyph;
  const Landing& at;
  const BitmapKey key;
  Memo::Entry* const entry;  // the glyph's place in the memo; null without one

  GlyphSteps(SoftwareRenderer& renderer, const Face& f, const GlyphDraw& draw,
             const Landing& landing) noexcept
      : r(renderer),
        face(f),
        glyph(draw),
        at(landing),
        key{f.id(), draw.ch, std::bit_cast<std::uint32_t>(draw.size)},
        entry(renderer.memo_ != nullptr ? &renderer.memo_->entry_for(key) : nullptr) {}

  bool remembered() const noexcept { return entry != nullptr && entry->used && entry->key == key; }

  // Commonly a remembered bitmap lies wholly in the image, with room for its last groups: it
  // is then drawn from its groups, and true returned.
  bool draw_whole_from_groups() const noexcept {
    const GlyphMetrics& m = entry->metrics;
    const std::int64_t gx = bitmap_left(m, at), gy = bitmap_top(m, at);
    if (!r.whole_image_ || gx < 0 || gy < 0 || m.width == 0 || m.height == 0 ||
        gx + std::int64_t{(m.width + 3) & ~3u} > std::int64_t{r.width_} ||
        gy + std::int64_t{m.height} > std::int64_t{r.height_}) {
      return false;
    }
    const auto top = static_cast<std::uint32_t>(gy), left = static_cast<std::uint32_t>(gx);
    // The groups reach the width rounded up to four.
    const bool blank =
        r.claim(top, top + m.height, left, left + m.width, left + ((m.width + 3) & ~3u));
    const auto at_pixel = static_cast<std::size_t>(gy) * r.width_ + static_cast<std::size_t>(gx);
    render_detail::composite_groups(glyph.color, r.memo_->masks.data(), entry->masked,
                                    {r.buffer_.data() + at_pixel * 4, std::size_t{r.width_} * 4,
                                     static_cast<std::uint32_t>(r.width_ - gx)},
                                    blank);
    return true;
  }

  // A remembered bitmap, whole, from the memo's arena.
  Source from_memo() const noexcept {
    const GlyphMetrics& m = entry->metrics;
    const std::uint8_t* pixels = r.memo_->arena.data() + entry->offset;
    return {&m,
            {0, 0, m.width, m.height},
            pixels,
            pixels + std::size_t{m.width} * m.height + Memo::SLACK};
  }

  // For a glyph the memo does not hold: true when the face's bounds rule out that it touches
  // the image, which spares loading it. Text running past the image's edge comes here for
  // every glyph there, so this stays inline.
  bool outside_image() const noexcept {
    if (r.bounds_face_ != &face || r.bounds_size_ != glyph.size) {
      r.bounds_ = face.pixel_bounds(glyph.size);
      r.bounds_face_ = &face;
      r.bounds_size_ = glyph.size;
    }
    return cannot_touch(r.bounds_, glyph.size, at);
  }

  // A glyph the memo does not hold, into the renderer's last rasterization: kept when it holds
  // what is visible, else from the font system (its cache, or the rasterizer), and remembered.
  // False when nothing of it can be seen. Out of line, as the rasterizing it stands for is;
  // it takes what it needs one by one, so that the steps' own state can stay in registers.
  static bool fetch(SoftwareRenderer& r, const Face& face, char32_t ch, float size,
                    const Landing& at, BitmapKey key, Memo::Entry* entry) {
    RasterizedWindow& last = r.last_;
    if (!r.has_last_ || !(r.last_key_ == key)) {
      r.has_last_ = false;  // last_ is overwritten, and may be left half written by a throw
      r.fonts_->rasterize_for_drawing(face, face.glyph_index(ch), size, choose_visible, &at, last);
      r.last_key_ = key;
      r.has_last_ = true;
      if (entry != nullptr) r.memo_->remember(key, last, *entry);
    }
    const Visible seen = visible_part(last.metrics, at);
    if (seen.empty()) return false;
    if (!contains(last.window, seen.window)) {
      // The previous draw of this glyph kept another window of a large bitmap.
      r.has_last_ = false;
      r.fonts_->rasterize_for_drawing(face, face.glyph_index(ch), size, choose_visible, &at, last);
      r.has_last_ = true;
    }
    const PixelWindow& win = last.window;
    // Less coverage than the window: the rasterizer drew nothing there.
    return last.coverage.size() >= std::size_t{win.width} * win.height;
  }

  // The last rasterization, once fetched.
  Source from_last() const noexcept {
    const RasterizedWindow& last = r.last_;
    return {&last.metrics, last.window, last.coverage.data(),
            last.coverage.data() + last.coverage.size()};
  }

  // Composites the visible part of the glyph from `source`, row by row where the buffer is
  // shorter than the image.
  void composite(const Source& source) const noexcept {
    const Visible v = visible_part(*source.metrics, at);
    if (v.empty()) return;
    const PixelWindow& want = v.window;
    const PixelWindow& win = source.window;
    if (!contains(win, want)) return;  // the rasterizer drew nothing there

    // Pixels the buffer holds whole; a pixel index below 2^64 - 2^32 never wraps.
    const std::uint64_t capacity = r.buffer_.size() / 4;
    const std::uint32_t width = r.width_;
    const auto px0 = static_cast<std::uint64_t>(v.gx + want.left);
    const auto py0 = static_cast<std::uint64_t>(v.gy + want.top);
    const std::uint8_t* k =
        source.pixels + std::size_t{want.top - win.top} * win.width + (want.left - win.left);
    const render_detail::CoverageRows coverage{k, win.width, source.readable_end};
    // The rest of each image row may be rewritten with its own bytes.
    const auto room = static_cast<std::uint32_t>(width - px0);
    r.wrote(py0, py0 + want.height, px0, px0 + want.width);
    std::uint8_t* const pixels = r.buffer_.data();
    if (r.whole_image_) {
      render_detail::composite_rows(
          glyph.color, coverage, {pixels + (py0 * width + px0) * 4, std::size_t{width} * 4, room},
          want.width, want.height);
      return;
    }
    for (std::uint32_t row = 0; row < want.height; ++row) {
      const std::uint64_t first = (py0 + row) * width + px0;  // inside the image: no overflow
      if (first >= capacity) break;                           // later rows lie beyond too
      const auto left = capacity - first;
      const auto columns = static_cast<std::uint32_t>(std::min<std::uint64_t>(want.width, left));
      const render_detail::CoverageRows one{k + std::size_t{row} * win.width, win.width,
                                            coverage.end};
      render_detail::composite_rows(
          glyph.color, one,
          {pixels + first * 4, 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(room, left))},
          columns, 1);
    }
  }
};

// The common draw, in few instructions: a glyph of a run with no extras (so of the system's
// own styled faces) of a system without packs, remembered whole, landing wholly inside the
// image. True when drawn; false leaves the glyph to the steps below, which decide everything
// again. A remembered glyph has a positive finite size, as only such are remembered.
inline bool SoftwareRenderer::draw_remembered(const GlyphDraw& glyph) noexcept {
  if (!plain_ || glyph.style.extras != nullptr) return false;
  const Face* face = styled_[static_cast<std::size_t>(font_style_of(glyph.style)) & 3];
  if (face == nullptr) return false;
  const BitmapKey key{face->id(), glyph.ch, std::bit_cast<std::uint32_t>(glyph.size)};
  const Memo::Entry& entry = memo_->entry_for(key);
  if (!entry.used || !(entry.key == key)) return false;
  const GlyphMetrics& m = entry.metrics;
  // Positions this near the origin truncate as saturating_trunc does, without its clamps.
  if (!(std::fabs(glyph.x) < NEAR) || !(std::fabs(glyph.y) < NEAR)) return false;
  const auto gx = static_cast<std::int64_t>(glyph.x + static_cast<float>(m.xmin));
  const auto gy = static_cast<std::int64_t>((glyph.y - static_cast<float>(m.height)) -
                                            static_cast<float>(m.ymin));
  // Nothing of it shows (text running past the image's right edge, commonly): nothing to draw.
  if (m.width == 0 || m.height == 0 || gx >= std::int64_t{width_} || gy >= std::int64_t{height_} ||
      gx + std::int64_t{m.width} <= 0 || gy + std::int64_t{m.height} <= 0) {
    return true;
  }
  const std::uint32_t reach = (m.width + 3) & ~3u;  // the groups' columns
  if (gx < 0 || gy < 0 || gx + std::int64_t{reach} > std::int64_t{width_} ||
      gy + std::int64_t{m.height} > std::int64_t{height_}) {
    return false;
  }
  const auto top = static_cast<std::uint32_t>(gy), left = static_cast<std::uint32_t>(gx);
  const bool blank = claim(top, top + m.height, left, left + m.width, left + reach);
  render_detail::composite_groups(glyph.color, memo_->masks.data(), entry.masked,
                                  {buffer_.data() + (std::size_t{top} * width_ + left) * 4,
                                   std::size_t{width_} * 4, width_ - left},
                                  blank);
  return true;
}

Status SoftwareRenderer::render_glyph(const GlyphDraw& glyph) {
  if (draw_remembered(glyph)) return {};
  // A resource pack's glyph draws its own texels (render/pack_draw.cpp).
  if (const PackGlyph* packed = pack_glyph_of(*fonts_, glyph.style, glyph.ch)) {
    const Rows rows = render_detail::draw_pack_glyph(*packed, glyph, buffer_, width_, height_);
    if (rows.first != rows.end) wrote(rows.first, rows.end, 0, width_);
    return {};
  }
  if (glyph.ch == U' ' || is_control(glyph.ch)) return {};  // nothing to draw
  // The face loads even for a glyph that is not drawn, so a face that will not load fails
  // the same way wherever the text lands.
  const FontFamily family = font_family_of(glyph.style);
  const Face& face = family == FontFamily::Minecraft ? styled_face(font_style_of(glyph.style))
                                                     : fonts_->font_for_family(family);
  // Sizes that are not positive finite numbers draw nothing.
  if (!(glyph.size > 0.0f) || !std::isfinite(glyph.size)) return {};

  const Landing at{glyph.x, glyph.y, width_, height_};
  GlyphSteps steps(*this, face, glyph, at);
  GlyphSteps::Source source;
  if (steps.remembered()) {
    if (steps.draw_whole_from_groups()) return {};
    source = steps.from_memo();
  } else {
    if (steps.outside_image() ||
        !GlyphSteps::fetch(*this, face, glyph.ch, glyph.size, at, steps.key, steps.entry)) {
      return {};
    }
    source = steps.from_last();
  }
  steps.composite(source);
  return {};
}

Status SoftwareRenderer::render_pair(const GlyphDraw& shadow, const GlyphDraw& glyph) {
  if (draw_pair(shadow, glyph)) return {};
  return TextRenderer::render_pair(shadow, glyph);
}

// True when the pair was drawn in one pass: the same bitmap in both copies, remembered whole,
// the shadow a few pixels right and down of the glyph, and the pair's box wholly inside the
// image with room for its last groups. Any other pair is left to render_glyph.
bool SoftwareRenderer::draw_pair(const GlyphDraw& shadow, const GlyphDraw& glyph) {
  if (memo_ == nullptr || !whole_image_ || glyph.ch != shadow.ch || &glyph.style != &shadow.style ||
      glyph.size != shadow.size) {
    return false;
  }
  // Only remembered glyphs are drawn together, and none is a space or a control character or
  // has a size that is not positive and finite. A plain run of a system without packs takes
  // its face as draw_remembered does.
  const Face* face = plain_ && glyph.style.extras == nullptr
                         ? styled_[static_cast<std::size_t>(font_style_of(glyph.style)) & 3]
                         : nullptr;
  if (face == nullptr) {
    if (glyph.ch == U' ' || is_control(glyph.ch) || !(glyph.size > 0.0f) ||
        !std::isfinite(glyph.size)) {
      return false;
    }
    // A resource pack's glyph is drawn from its texels, by render_glyph.
    if (pack_glyph_of(*fonts_, glyph.style, glyph.ch) != nullptr) return false;
    const FontFamily family = font_family_of(glyph.style);
    face = family == FontFamily::Minecraft ? &styled_face(font_style_of(glyph.style))
                                           : &fonts_->font_for_family(family);
  }
  const BitmapKey key{face->id(), glyph.ch, std::bit_cast<std::uint32_t>(glyph.size)};
  const Memo::Entry& entry = memo_->entry_for(key);
  if (!entry.used || !(entry.key == key)) return false;
  const GlyphMetrics& m = entry.metrics;
  if (m.width == 0 || m.height == 0) return false;
  // Positions this near the origin truncate as saturating_trunc does, without its clamps.
  if (!(std::fabs(glyph.x) < NEAR) || !(std::fabs(glyph.y) < NEAR) ||
      !(std::fabs(shadow.x) < NEAR) || !(std::fabs(shadow.y) < NEAR)) {
    return false;
  }
  const auto left_of = [&](float x) {
    return static_cast<std::int64_t>(x + static_cast<float>(m.xmin));
  };
  const auto top_of = [&](float y) {
    return static_cast<std::int64_t>((y - static_cast<float>(m.height)) -
                                     static_cast<float>(m.ymin));
  };
  const std::int64_t gx = left_of(glyph.x), gy = top_of(glyph.y);
  const std::int64_t dx = left_of(shadow.x) - gx, dy = top_of(shadow.y) - gy;
  if (dx < 0 || dy < 0 || dx > PairMemo::MOST_OFFSET || dy > PairMemo::MOST_OFFSET || gx < 0 ||
      gy < 0 || gx + std::int64_t{(m.width + dx + 3) & ~std::int64_t{3}} > std::int64_t{width_} ||
      gy + std::int64_t{m.height} + dy > std::int64_t{height_}) {
    return false;
  }
  if (pairs_ == nullptr) pairs_ = &PairMemo::this_thread();
  const auto word = [](Rgba c) {
    return std::uint32_t{c.r} | (std::uint32_t{c.g} << 8) | (std::uint32_t{c.b} << 16) |
           (std::uint32_t{c.a} << 24);
  };
  const PairMemo::Key pair{key, word(shadow.color), word(glyph.color),
                           static_cast<std::uint32_t>(dx), static_cast<std::uint32_t>(dy)};
  const PairMemo::Entry* made =
      pairs_->find_or_make(pair, shadow.color, glyph.color, memo_->arena.data() + entry.offset, m);
  if (made == nullptr) return false;
  const auto top = static_cast<std::uint32_t>(gy), left = static_cast<std::uint32_t>(gx);
  const auto bottom = static_cast<std::uint32_t>(top + m.height + dy);
  const auto right = static_cast<std::uint32_t>(left + m.width + dx);
  const bool blank = claim(top, bottom, left, right, left + ((right - left + 3) & ~3u));
  const auto at_pixel = static_cast<std::size_t>(gy) * width_ + static_cast<std::size_t>(gx);
  render_detail::composite_pairs(shadow.color, glyph.color,
                                 {pairs_->groups.data() + made->first_group, made->group_count},
                                 {buffer_.data() + at_pixel * 4, std::size_t{width_} * 4,
                                  static_cast<std::uint32_t>(width_ - gx)},
                                 blank);
  return true;
}

bool SoftwareRenderer::claim_elsewhere(std::uint32_t first, std::uint32_t end, std::uint32_t left,
                                       std::uint32_t right, std::uint32_t reach) noexcept {
  const auto meets = [&](const Box& b) {
    return first < b.bottom && b.top < end && left < b.right && b.left < reach;
  };
  const bool blank =
      blank_ &&
      std::none_of(boxes_.begin(), boxes_.begin() + static_cast<std::ptrdiff_t>(box_count_), meets);
  wrote(first, end, left, right);
  return blank;
}

Status SoftwareRenderer::render_rect(const RectDraw& rect) {
  // Pixel edges nearest the rectangle's edges; a line thinner than a pixel still shows.
  auto edge = [](float v) { return saturating_trunc(std::floor(v + 0.5f)); };
  std::int64_t left = edge(rect.left), right = edge(rect.right);
  std::int64_t top = edge(rect.top), bottom = edge(rect.bottom);
  if (!(rect.left < rect.right) || !(rect.top < rect.bottom)) return {};
  right = std::max(right, left + 1);
  bottom = std::max(bottom, top + 1);
  left = std::max<std::int64_t>(left, 0);
  top = std::max<std::int64_t>(top, 0);
  right = std::min<std::int64_t>(right, width_);
  bottom = std::min<std::int64_t>(bottom, height_);
  if (left < right && top < bottom) {
    wrote(static_cast<std::uint64_t>(top), static_cast<std::uint64_t>(bottom),
          static_cast<std::uint64_t>(left), static_cast<std::uint64_t>(right));
  }
  const std::uint64_t capacity = buffer_.size() / 4;
  for (std::int64_t y = top; y < bottom; ++y) {
    for (std::int64_t x = left; x < right; ++x) {
      const std::uint64_t at =
          static_cast<std::uint64_t>(y) * width_ + static_cast<std::uint64_t>(x);
      if (at >= capacity) return {};
      composite_pixel(rect.color, 255, buffer_.data() + at * 4);
    }
  }
  return {};
}

// The bottom test of cannot_touch, which holds whatever the pen's x. It holds for every lower
// baseline too: a glyph's top row, (y - height) - ymin truncated, never moves up as y grows.
bool SoftwareRenderer::below_output(FontStyle style, float size, float baseline) const {
  if (!(size > 0.0f) || !(size < NEAR) || !(std::fabs(baseline) < NEAR)) return false;
  const Face::PixelBounds b = fonts_->face(style).pixel_bounds(size);
  return double{baseline} - b.top - 1.0 >= height_;
}

}  // namespace lorekin
