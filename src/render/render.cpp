#include "render/render.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/base.hpp"
#include "text/utf8.hpp"

namespace lorekin {
namespace {

bool contains(const PixelWindow& outer, const PixelWindow& inner) noexcept {
  return inner.left >= outer.left && inner.top >= outer.top &&
         std::uint64_t{inner.left} + inner.width <= std::uint64_t{outer.left} + outer.width &&
         std::uint64_t{inner.top} + inner.height <= std::uint64_t{outer.top} + outer.height;
}

// Where a glyph with pen (x, baseline y) lands in a width x height image.
struct Landing {
  float x, y;
  std::uint32_t width, height;
};

// The bitmap's top-left pixel in the image, and the part of the bitmap inside the image (in
// bitmap pixels; empty when none is). 64-bit arithmetic: a glyph near the ends of the 32-bit
// range must not wrap around into view.
struct Visible {
  std::int64_t gx = 0, gy = 0;
  PixelWindow window;
  bool empty() const noexcept { return window.width == 0 || window.height == 0; }
};

// The bitmap's top-left pixel in the image.
inline std::int64_t bitmap_left(const GlyphMetrics& m, const Landing& at) noexcept {
  return saturating_trunc(at.x + static_cast<float>(m.xmin));
}
inline std::int64_t bitmap_top(const GlyphMetrics& m, const Landing& at) noexcept {
  return saturating_trunc((at.y - static_cast<float>(m.height)) - static_cast<float>(m.ymin));
}

inline Visible visible_part(const GlyphMetrics& m, const Landing& at) noexcept {
  Visible v;
  if (m.width == 0 || m.height == 0) return v;
  v.gx = bitmap_left(m, at);
  v.gy = bitmap_top(m, at);
  const std::int64_t left = std::max<std::int64_t>(0, -v.gx);
  const std::int64_t top = std::max<std::int64_t>(0, -v.gy);
  const std::int64_t right = std::min<std::int64_t>(m.width, std::int64_t{at.width} - v.gx);
  const std::int64_t bottom = std::min<std::int64_t>(m.height, std::int64_t{at.height} - v.gy);
  if (left >= right || top >= bottom) return v;
  v.window = {static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
              static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
  return v;
}

// The rasterizer's callback: the visible part of the glyph, from its metrics.
PixelWindow choose_visible(const GlyphMetrics& m, const void* landing) {
  return visible_part(m, *static_cast<const Landing*>(landing)).window;
}

// True when no glyph of `face` at `size` with this landing can touch the image, decided from
// the face's bounds without loading the glyph. Conservative: the bounds are rounded outward
// and padded by a pixel, which covers the truncation of the bitmap's position, and it only
// decides where float rounding of the position is far below a pixel.
constexpr float NEAR = 1048576.0f;  // 2^20: positions here round to 1/8 pixel or better

bool cannot_touch(const Face::PixelBounds& b, float size, const Landing& at) noexcept {
  if (!(std::fabs(at.x) < NEAR) || !(std::fabs(at.y) < NEAR) || !(size < NEAR)) return false;
  const double x = at.x, y = at.y;
  return x + b.left - 1.0 >= at.width || x + b.right + 1.0 <= 0.0 || y - b.top - 1.0 >= at.height ||
         y - b.bottom + 1.0 <= 0.0;
}

}  // namespace

// The bottom test of cannot_touch, which holds whatever the pen's x. It holds for every lower
// baseline too: a glyph's top row, (y - height) - ymin truncated, never moves up as y grows.
bool SoftwareRenderer::below_output(FontStyle style, float size, float baseline) const {
  if (!(size > 0.0f) || !(size < NEAR) || !(std::fabs(baseline) < NEAR)) return false;
  const Face::PixelBounds b = fonts_->face(style).pixel_bounds(size);
  return double{baseline} - b.top - 1.0 >= height_;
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
    wrote(static_cast<std::uint64_t>(top), static_cast<std::uint64_t>(bottom));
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

namespace {

std::size_t memo_slot(const SoftwareRenderer::BitmapKey& key) noexcept {
  const std::uint64_t h = (std::uint64_t{key.ch} * 0x9E3779B97F4A7C15ull) ^
                          (std::uint64_t{key.size_bits} << 7) ^ key.face;
  return static_cast<std::size_t>((h ^ (h >> 29)) % SoftwareRenderer::Memo::ENTRIES);
}

SoftwareRenderer::Memo& this_thread_memo() {
  thread_local SoftwareRenderer::Memo memo;
  return memo;
}

}  // namespace

SoftwareRenderer::SoftwareRenderer(const FontSystem& fonts, std::span<std::uint8_t> buffer,
                                   std::uint32_t width, std::uint32_t height) noexcept
    : fonts_(&fonts),
      buffer_(buffer),
      width_(width),
      height_(height),
      // A system that caches nothing (an uncached handle, a cache turned off) draws every
      // glyph afresh, memo included.
      memo_(fonts.glyph_cache_limit() != 0 ? &this_thread_memo() : nullptr),
      whole_image_(buffer.size() / 4 >= std::uint64_t{width} * height) {}

// Keeps a whole bitmap for later draws. The arena starts over when full: the memo then forgets
// everything, and later draws fetch their glyphs again.
void SoftwareRenderer::remember(const BitmapKey& key, const RasterizedWindow& glyph,
                                Memo::Entry& entry) {
  const GlyphMetrics& m = glyph.metrics;
  const std::size_t n = std::size_t{m.width} * m.height;
  const bool whole = glyph.window.left == 0 && glyph.window.top == 0 &&
                     glyph.window.width == m.width && glyph.window.height == m.height;
  entry.used = false;
  // At most one group for every four samples of a row (a bitmap this small has sides below
  // 2^16, as the groups need).
  const std::size_t most_groups = std::size_t{(m.width + 3) / 4} * m.height;
  if (!whole || glyph.coverage.size() < n || n + Memo::SLACK > Memo::ARENA_BYTES ||
      most_groups > Memo::GROUPS) {
    return;
  }
  std::vector<std::uint8_t>& arena = memo_->arena;
  std::vector<render_detail::CoverageGroup>& groups = memo_->groups;
  if (arena.size() + n + Memo::SLACK > Memo::ARENA_BYTES ||
      groups.size() + most_groups > Memo::GROUPS) {
    arena.clear();
    groups.clear();
    for (Memo::Entry& e : memo_->entries) e.used = false;
  }
  if (arena.capacity() == 0) arena.reserve(Memo::ARENA_BYTES);
  if (groups.capacity() == 0) groups.reserve(Memo::GROUPS);
  entry.offset = static_cast<std::uint32_t>(arena.size());
  arena.insert(arena.end(), glyph.coverage.begin(),
               glyph.coverage.begin() + static_cast<std::ptrdiff_t>(n));
  arena.insert(arena.end(), Memo::SLACK, std::uint8_t{0});
  entry.first_group = static_cast<std::uint32_t>(groups.size());
  render_detail::coverage_groups(glyph.coverage.data(), m.width, m.height, groups);
  entry.group_count = static_cast<std::uint32_t>(groups.size() - entry.first_group);
  entry.key = key;
  entry.metrics = m;
  entry.used = true;
}

const Face& SoftwareRenderer::styled_face(FontStyle style) {
  const Face*& face = styled_[static_cast<std::size_t>(style) & 3];
  if (face == nullptr) face = &fonts_->face(style);
  return *face;
}

Status SoftwareRenderer::render_glyph(const GlyphDraw& glyph) {
  const char32_t ch = glyph.ch;
  if (ch == U' ' || is_control(ch)) return {};  // nothing to draw
  const float size = glyph.size;
  const Rgba color = glyph.color;
  const Landing at{glyph.x, glyph.y, width_, height_};
  // The face loads even for a glyph that is not drawn, so a face that will not load fails
  // the same way wherever the text lands.
  const FontFamily family = font_family_of(glyph.style);
  const Face& face = family == FontFamily::Minecraft ? styled_face(font_style_of(glyph.style))
                                                     : fonts_->font_for_family(family);
  // Sizes that are not positive finite numbers draw nothing.
  if (!(size > 0.0f) || !std::isfinite(size)) return {};

  // The glyph's metrics, and the coverage of a window of its bitmap. A remembered glyph's
  // metrics tell exactly whether it touches the image; for any other, the face's bounds may
  // tell so before it is loaded.
  const BitmapKey key{face.id(), ch, std::bit_cast<std::uint32_t>(size)};
  Memo::Entry* entry = memo_ != nullptr ? &memo_->entries[memo_slot(key)] : nullptr;
  const GlyphMetrics* m = nullptr;
  PixelWindow win;
  const std::uint8_t* pixels = nullptr;
  const std::uint8_t* readable_end = nullptr;  // whole groups of samples may be read up to here
  const bool remembered = entry != nullptr && entry->used && entry->key == key;
  if (remembered) {
    m = &entry->metrics;
    // Commonly the whole bitmap lies in the image with room for its last groups: it is drawn
    // from its groups.
    const std::int64_t gx = bitmap_left(*m, at), gy = bitmap_top(*m, at);
    if (whole_image_ && gx >= 0 && gy >= 0 && m->width != 0 && m->height != 0 &&
        gx + std::int64_t{(m->width + 3) & ~3u} <= std::int64_t{width_} &&
        gy + std::int64_t{m->height} <= std::int64_t{height_}) {
      wrote(static_cast<std::uint64_t>(gy), static_cast<std::uint64_t>(gy) + m->height);
      const auto at_pixel = static_cast<std::size_t>(gy) * width_ + static_cast<std::size_t>(gx);
      render_detail::composite_groups(
          color, {memo_->groups.data() + entry->first_group, entry->group_count},
          {buffer_.data() + at_pixel * 4, std::size_t{width_} * 4,
           static_cast<std::uint32_t>(width_ - gx)});
      return {};
    }
    win = {0, 0, m->width, m->height};
    pixels = memo_->arena.data() + entry->offset;
    readable_end = pixels + std::size_t{win.width} * win.height + Memo::SLACK;
  } else {
    if (bounds_face_ != &face || bounds_size_ != size) {
      bounds_ = face.pixel_bounds(size);
      bounds_face_ = &face;
      bounds_size_ = size;
    }
    if (cannot_touch(bounds_, size, at)) return {};
    if (!has_last_ || !(last_key_ == key)) {
      has_last_ = false;  // last_ is overwritten, and may be left half written by a throw
      fonts_->rasterize_for_drawing(face, face.glyph_index(ch), size, choose_visible, &at, last_);
      last_key_ = key;
      has_last_ = true;
      if (entry != nullptr) remember(key, last_, *entry);
    }
    const Visible seen = visible_part(last_.metrics, at);
    if (seen.empty()) return {};
    if (!contains(last_.window, seen.window)) {
      // The previous draw of this glyph kept another window of a large bitmap.
      has_last_ = false;
      fonts_->rasterize_for_drawing(face, face.glyph_index(ch), size, choose_visible, &at, last_);
      has_last_ = true;
    }
    m = &last_.metrics;
    win = last_.window;
    if (last_.coverage.size() < std::size_t{win.width} * win.height) {
      return {};  // the rasterizer drew nothing there
    }
    pixels = last_.coverage.data();
    readable_end = pixels + last_.coverage.size();
  }
  const Visible v = visible_part(*m, at);
  if (v.empty()) return {};
  const PixelWindow& want = v.window;
  if (!contains(win, want)) return {};  // the rasterizer drew nothing there

  // Pixels the buffer holds whole; a pixel index below 2^64 - 2^32 never wraps.
  const std::uint64_t capacity = buffer_.size() / 4;
  const auto px0 = static_cast<std::uint64_t>(v.gx + want.left);
  const auto py0 = static_cast<std::uint64_t>(v.gy + want.top);
  const std::uint8_t* k =
      pixels + std::size_t{want.top - win.top} * win.width + (want.left - win.left);
  const render_detail::CoverageRows coverage{k, win.width, readable_end};
  // The rest of each image row may be rewritten with its own bytes.
  const auto room = static_cast<std::uint32_t>(width_ - px0);
  wrote(py0, py0 + want.height);
  if (whole_image_) {
    render_detail::composite_rows(
        color, coverage, {buffer_.data() + (py0 * width_ + px0) * 4, std::size_t{width_} * 4, room},
        want.width, want.height);
    return {};
  }
  for (std::uint32_t r = 0; r < want.height; ++r) {        // a buffer shorter than the image
    const std::uint64_t first = (py0 + r) * width_ + px0;  // both inside the image: no overflow
    if (first >= capacity) break;                          // later rows lie beyond too
    const auto left = capacity - first;
    const auto columns = static_cast<std::uint32_t>(std::min<std::uint64_t>(want.width, left));
    const render_detail::CoverageRows row{k + std::size_t{r} * win.width, win.width, coverage.end};
    render_detail::composite_rows(color, row,
                                  {buffer_.data() + first * 4, 0,
                                   static_cast<std::uint32_t>(std::min<std::uint64_t>(room, left))},
                                  columns, 1);
  }
  return {};
}

void render_family(const FontSystem& fonts, FontFamily family, std::string_view text, float size,
                   std::span<std::uint8_t> buffer, std::uint32_t width, std::uint32_t height) {
  const Face& face = fonts.font_for_family(family);
  if (buffer.empty()) return;
  // Sizes that are not positive finite numbers draw nothing.
  if (!(size > 0.0f) || !std::isfinite(size)) return;
  const std::optional<LineMetrics>& lines = face.line_metrics();
  const float baseline = lines ? (size / face.units_per_em()) * lines->ascent : 0.8f * size;
  // Pixels the buffer holds whole; an index inside the image is below 2^64 - 2^32.
  const std::uint64_t capacity = buffer.size() / 4;
  RasterizedWindow part;  // reused from glyph to glyph
  const Face::PixelBounds bounds = face.pixel_bounds(size);
  float pen = 0.0f;
  for (const char32_t ch : utf8::CodePoints(text)) {
    if (is_control(ch)) continue;
    const Face::GlyphEntry entry = face.lookup(ch);
    const Landing at{pen, baseline, width, height};
    // The advance comes from the lookup page, the same product the glyph's metrics hold.
    pen +=
        ch == U' ' ? 0.4f * size : static_cast<float>(entry.advance) * (size / face.units_per_em());
    if (cannot_touch(bounds, size, at)) continue;
    fonts.rasterize_for_drawing(face, entry.glyph, size, choose_visible, &at, part);
    const Visible v = visible_part(part.metrics, at);
    const PixelWindow& want = v.window;
    const PixelWindow& win = part.window;
    // Anything but a window holding the visible part is a rasterizer that drew nothing there.
    if (v.empty() || !contains(win, want) ||
        part.coverage.size() < std::size_t{win.width} * win.height) {
      continue;
    }
    for (std::uint32_t r = 0; r < want.height; ++r) {
      const auto py = static_cast<std::uint64_t>(v.gy + want.top + r);
      const std::uint8_t* k = part.coverage.data() +
                              std::size_t{want.top - win.top + r} * win.width +
                              (want.left - win.left);
      for (std::uint32_t c = 0; c < want.width; ++c) {
        if (k[c] == 0) continue;
        const std::uint64_t at_px = py * width + static_cast<std::uint64_t>(v.gx + want.left + c);
        if (at_px >= capacity) continue;
        std::uint8_t* p = buffer.data() + at_px * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = k[c];
      }
    }
  }
}

LayoutResult TextRenderContext::layout_at(const Lorekin& text, const LayoutOptions& options,
                                          float x, float y) const {
  return LayoutEngine(*fonts_).layout_at(text, options, x, y);
}

namespace {

// splitmix64's finaliser: consecutive inputs give unrelated outputs.
constexpr std::uint64_t mix(std::uint64_t v) noexcept {
  v += 0x9E3779B97F4A7C15ull;
  v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
  v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
  return v ^ (v >> 31);
}

}  // namespace

Status TextRenderContext::render(TextRenderer& renderer, const Lorekin& text,
                                 const LayoutOptions& options, float x, float y) const {
  // Lines the renderer cannot show are left out.
  LayoutResult layout = layout_with(*fonts_, text, options, x, y, &renderer);
  const Status status = draw(renderer, layout, options);
  recycle(std::move(layout));
  return status;
}

Status TextRenderContext::draw(TextRenderer& renderer, const LayoutResult& layout,
                               const LayoutOptions& options) const {
  // A run's two colours, worked out once per run rather than per glyph.
  const RunStyle* run = nullptr;
  Rgba text_rgba{}, shadow_rgba{};
  bool obfuscated = false;
  std::size_t next_decoration = 0;
  std::uint64_t ordinal = 0;  // of the glyph (not its shadow) being drawn, for stand-ins
  for (std::size_t i = 0; i < layout.glyphs.size(); ++i) {
    const PositionedGlyph& g = layout.glyphs[i];
    if (g.style != run) {
      run = g.style;
      // Uncoloured text is white; a shadow copy is its colour's shadow unless the run has one.
      const TextColor color = run->color.value_or(TextColor(NamedColor::White));
      const Rgb rgb = color.rgb(), shadow = color.shadow_rgb();
      text_rgba = {rgb.r, rgb.g, rgb.b, 255};
      shadow_rgba = {shadow.r, shadow.g, shadow.b, 255};
      if (const std::optional<Rgba>& own = run->extra().shadow_color) shadow_rgba = *own;
      obfuscated = options.obfuscation_seed && run->flags.has(Flag::Obfuscated);
    }
    const Rgba rgba = g.is_shadow ? shadow_rgba : text_rgba;
    if (rgba.a != 0) {
      char32_t ch = g.ch;
      if (obfuscated && ch != U' ') {
        const FontFamily family = font_family_of(*run);
        const Face& face = family == FontFamily::Minecraft ? fonts_->face(font_style_of(*run))
                                                           : fonts_->font_for_family(family);
        ch = same_advance_char(face, ch, mix(*options.obfuscation_seed ^ mix(ordinal)));
      }
      const GlyphDraw draw{ch, *run, rgba, g.x, g.y, g.size, g.is_shadow};
      if (Status drawn = renderer.render_glyph(draw); !drawn.ok()) return drawn;
    }
    for (; next_decoration < layout.decorations.size() &&
           layout.decorations[next_decoration].after == i;
         ++next_decoration) {
      const Decoration& d = layout.decorations[next_decoration];
      if (rgba.a == 0) continue;
      const RectDraw rect{*d.style, rgba, d.left, d.top, d.right, d.bottom, d.is_shadow};
      if (Status drawn = renderer.render_rect(rect); !drawn.ok()) return drawn;
    }
    if (!g.is_shadow) ++ordinal;
  }
  return {};
}

}  // namespace lorekin
