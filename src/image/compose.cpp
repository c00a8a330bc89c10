// Compositions: text placed in a sized image, the item tooltip and the server-list entry.
//
// Positions in the two game pictures are in design pixels (one twelfth of the text size, so
// `scale` image pixels at size 12 x scale), measured as the game measures them: a line's y is
// the top of its capitals, which game metrics (LayoutOptions::game) lay out from there.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "image/image.hpp"

namespace lorekin {
namespace {

std::uint32_t clamp_u32(std::int64_t v) noexcept {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, UINT32_MAX));
}

// Source-over of `color` on every pixel of [x0, x1) x [y0, y1), clipped to the image. The
// pixels under a fill are mostly one colour (blank, or an earlier fill), so each result is
// worked out once per run of equal pixels and copied along it.
void fill(Image& image, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
          Rgba color) noexcept {
  x0 = std::max<std::int64_t>(x0, 0);
  y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, image.width);
  y1 = std::min<std::int64_t>(y1, image.height);
  std::uint8_t before[4] = {}, after[4] = {};
  bool known = false;
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* p =
        image.pixels.get() +
        (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x0)) * 4;
    for (std::int64_t x = x0; x < x1; ++x, p += 4) {
      if (!known || std::memcmp(p, before, 4) != 0) {
        std::memcpy(before, p, 4);
        composite_pixel(color, 255, p);
        std::memcpy(after, p, 4);
        known = true;
      } else {
        std::memcpy(p, after, 4);
      }
    }
  }
}

// Lays text out from (x, y) and draws it into the image.
void draw_text(const FontSystem& fonts, Image& image, const Lorekin& text,
               const LayoutOptions& options, float x, float y) {
  SoftwareRenderer renderer(fonts, image.bytes(), image.width, image.height);
  TextRenderContext(fonts).render(renderer, text, options, x, y);
}

// Forwards the draws of the first lines only: glyphs whose baseline lies at or above
// `last_baseline`, and their decorations (which reach at most two design pixels below it,
// while the next line's reach no higher than six below it).
class FirstLines final : public TextRenderer {
 public:
  FirstLines(TextRenderer& inner, float last_baseline, float px) noexcept
      : inner_(&inner), last_baseline_(last_baseline), px_(px) {}
  Status render_glyph(const GlyphDraw& glyph) override {
    if (!shown(glyph)) return {};
    return inner_->render_glyph(glyph);
  }
  Status render_pair(const GlyphDraw& shadow, const GlyphDraw& glyph) override {
    if (shown(shadow) && shown(glyph)) return inner_->render_pair(shadow, glyph);
    return TextRenderer::render_pair(shadow, glyph);
  }
  Status render_rect(const RectDraw& rect) override {
    if (rect.top > last_baseline_ + 3.0f * px_) return {};
    return inner_->render_rect(rect);
  }

 private:
  bool shown(const GlyphDraw& glyph) const noexcept { return !(glyph.y > last_baseline_ + 0.5f); }

  TextRenderer* inner_;
  float last_baseline_;
  float px_;
};

// Draws at most `lines` lines of the text laid out from (x, y).
void draw_lines(const FontSystem& fonts, Image& image, const Lorekin& text,
                const LayoutOptions& options, float x, float y, int lines) {
  SoftwareRenderer renderer(fonts, image.bytes(), image.width, image.height);
  const float first = options.game_metrics
                          ? y + GAME_CAP_ROWS * (options.size / 12.0f)
                          : y + fonts.ascent_ratio(FontStyle::Regular) * options.size;
  const float last = first + static_cast<float>(lines - 1) * (options.size + options.line_spacing);
  FirstLines limited(renderer, last, options.size / 12.0f);
  TextRenderContext(fonts).render(limited, text, options, x, y);
}

// The text with `color` for every span that has none.
Lorekin with_default_color(const Lorekin& text, TextColor color) {
  Lorekin out = text;
  for (Span& span : out.spans) {
    if (!span.style.color) span.style.color = color;
  }
  return out;
}

// The text before the first line feed and the text after it (spans cut in two where needed).
std::pair<Lorekin, Lorekin> split_first_line(const Lorekin& text) {
  Lorekin head, tail;
  bool in_tail = false;
  for (const Span& span : text.spans) {
    if (in_tail) {
      tail.spans.push_back(span);
      continue;
    }
    const std::size_t feed = span.text.find('\n');
    if (feed == std::string::npos) {
      head.spans.push_back(span);
      continue;
    }
    head.spans.push_back({span.text.substr(0, feed), span.style});
    tail.spans.push_back({span.text.substr(feed + 1), span.style});
    in_tail = true;
  }
  return {std::move(head), std::move(tail)};
}

// A composition's image: width x height within `max_pixels`, else TooManyPixels; an image
// beyond any allocation is OutOfMemory (see DEFAULT_MAX_PIXELS).
ImageResult make_composed(std::uint32_t width, std::uint32_t height, std::uint64_t max_pixels) {
  if (std::uint64_t{width} * height > max_pixels) {
    Error error{ErrorCode::TooManyPixels};
    error.width = width;
    error.height = height;
    return error;
  }
  ImageResult made = make_image(width, height);
  if (!made.ok() && made.error().code == ErrorCode::CapacityOverflow) {
    Error error = made.error();
    error.code = ErrorCode::OutOfMemory;
    return error;
  }
  return made;
}

LayoutOptions game_text(std::uint32_t scale, bool shadow, float line_height, std::uint64_t seed) {
  LayoutOptions options = LayoutOptions::game(static_cast<float>(scale), line_height);
  options.shadow = shadow;
  options.obfuscation_seed = seed;
  return options;
}

// The signal bars, drawn by us: five bars one design pixel wide, 3 to 7 tall, on the bottom
// of an 8-row box, each with a darker pixel right of it. The game's grades of latency in
// milliseconds light five bars below 150, four below 300, three below 600, two below 1000 and
// one above; a negative latency (no connection) lights none and crosses them out.
void draw_signal(Image& image, std::int64_t left, std::int64_t top, std::int64_t px,
                 std::int64_t ping) {
  const int lit = ping < 0      ? 0
                  : ping < 150  ? 5
                  : ping < 300  ? 4
                  : ping < 600  ? 3
                  : ping < 1000 ? 2
                                : 1;
  constexpr Rgba LIT{0x3C, 0xDC, 0x3C, 0xFF}, LIT_SIDE{0x1A, 0x6E, 0x1A, 0xFF};
  constexpr Rgba DARK{0x50, 0x50, 0x50, 0xFF}, DARK_SIDE{0x28, 0x28, 0x28, 0xFF};
  for (std::int64_t i = 0; i < 5; ++i) {
    const bool on = i < lit;
    const std::int64_t x = left + 2 * i * px, y = top + (4 - i) * px;
    fill(image, x, y, x + px, top + 7 * px, on ? LIT : DARK);
    fill(image, x + px, y + px, x + 2 * px, top + 8 * px, on ? LIT_SIDE : DARK_SIDE);
  }
  if (ping >= 0) return;
  constexpr Rgba CROSS{0xE0, 0x20, 0x20, 0xFF};
  for (std::int64_t k = 0; k < 6; ++k) {
    const std::int64_t y = top + (1 + k) * px;
    fill(image, left + (2 + k) * px, y, left + (3 + k) * px, y + px, CROSS);
    fill(image, left + (7 - k) * px, y, left + (8 - k) * px, y + px, CROSS);
  }
}

// The icon slot without an icon, drawn by us: a dark square in a lighter frame.
void draw_empty_slot(Image& image, std::int64_t left, std::int64_t top, std::int64_t side,
                     std::int64_t px) {
  constexpr Rgba FRAME{0x6B, 0x6B, 0x6B, 0xFF}, INSIDE{0x2B, 0x2B, 0x2B, 0xFF};
  fill(image, left, top, left + side, top + side, FRAME);
  fill(image, left + px, top + px, left + side - px, top + side - px, INSIDE);
}

}  // namespace

Result<VAlign> valign_from_name(std::string_view name) noexcept {
  if (name == "top") return VAlign::Top;
  if (name == "middle") return VAlign::Middle;
  if (name == "bottom") return VAlign::Bottom;
  return ErrorCode::BadVAlign;
}

Result<std::uint32_t> checked_scale(std::int64_t scale) noexcept {
  if (scale < 1 || scale > MAX_SCALE) return ErrorCode::BadScale;
  return static_cast<std::uint32_t>(scale);
}

Result<IconPixels> icon_from_bytes(std::span<const std::uint8_t> rgba) noexcept {
  if (rgba.size() != std::size_t{ICON_SIDE} * ICON_SIDE * 4) return ErrorCode::BadIconSize;
  return IconPixels{rgba, ICON_SIDE, ICON_SIDE};
}

ImageResult render_text_image(const FontSystem& fonts, const Lorekin& text,
                              const LayoutOptions& options, const Placement& placement) {
  const BlockSize ink = LayoutEngine(fonts).size_of(text, options);
  // The block placed is the ink's: what leans left of the text's origin included.
  const BlockSize block{clamp_u32(std::int64_t{ink.width} + ink.lean_left), ink.height};
  const std::int64_t pad = placement.padding;
  const std::uint32_t width = placement.width.value_or(clamp_u32(block.width + 2 * pad));
  const std::uint32_t height = placement.height.value_or(clamp_u32(block.height + 2 * pad));
  ImageResult made = make_composed(width, height, placement.max_pixels);
  if (!made.ok()) return made;
  Image* const image = &made.value();
  if (placement.background) fill(*image, 0, 0, width, height, *placement.background);
  // Room left over inside the padding; negative when the block does not fit.
  const std::int64_t spare_x = std::int64_t{width} - 2 * pad - block.width;
  const std::int64_t spare_y = std::int64_t{height} - 2 * pad - block.height;
  auto offset = [](std::int64_t spare, int where) {
    // floor(spare / 2) for either sign, so that a centred block moves by whole pixels.
    return where == 0 ? 0 : where == 2 ? spare : (spare >= 0 ? spare / 2 : -((1 - spare) / 2));
  };
  const std::int64_t x = pad + offset(spare_x, static_cast<int>(placement.halign)) + ink.lean_left;
  const std::int64_t y = pad + offset(spare_y, static_cast<int>(placement.valign));
  draw_text(fonts, *image, text, options, static_cast<float>(x), static_cast<float>(y));
  return made;
}

ImageResult render_tooltip_image(const FontSystem& fonts, const Lorekin& text,
                                 std::int64_t scale_given, std::optional<Rgba> background,
                                 std::uint64_t max_pixels, std::uint64_t seed) {
  const Result<std::uint32_t> checked = checked_scale(scale_given);
  if (!checked.ok()) return checked.error();
  const std::uint32_t scale = checked.value();
  const std::int64_t px = scale;
  const LayoutOptions options = game_text(scale, true, 10.0f, seed);
  auto [title, body] = split_first_line(text);
  const LayoutEngine engine(fonts);
  std::int64_t lines = 1;
  for (const Span& span : text.spans) lines += std::count(span.text.begin(), span.text.end(), '\n');
  const bool has_body = lines > 1;
  const float title_width = engine.layout_at(title, options, 0, 0).width;
  const float body_width = has_body ? engine.layout_at(body, options, 0, 0).width : 0.0f;
  // The game's text box: capitals and descenders of the first line (8), then 2 more and 10
  // for each further line.
  const std::int64_t text_w =
      static_cast<std::int64_t>(std::ceil(std::max(title_width, body_width)));
  const std::int64_t text_h = px * (8 + (lines > 1 ? 2 + 10 * (lines - 1) : 0));
  // Outwards from the text: 2 clear, 1 border, and the background's one-pixel widening.
  const std::int64_t inset = 4 * px;
  ImageResult made =
      make_composed(clamp_u32(text_w + 2 * inset), clamp_u32(text_h + 2 * inset), max_pixels);
  if (!made.ok()) return made;
  Image* const image = &made.value();
  const std::int64_t w = image->width, h = image->height;
  if (background) fill(*image, 0, 0, w, h, *background);

  constexpr Rgba BACKGROUND{0x10, 0x00, 0x10, 0xF0};
  constexpr Rgba BORDER_TOP{0x50, 0x00, 0xFF, 0x50};
  constexpr Rgba BORDER_BOTTOM{0x28, 0x00, 0x7F, 0x50};
  fill(*image, px, px, w - px, h - px, BACKGROUND);  // the rectangle
  fill(*image, px, 0, w - px, px, BACKGROUND);       // and its widening, corners left out
  fill(*image, px, h - px, w - px, h, BACKGROUND);
  fill(*image, 0, px, px, h - px, BACKGROUND);
  fill(*image, w - px, px, w, h - px, BACKGROUND);
  // The border: top and bottom rows in the end colours, the sides shading between them by
  // the centre of each pixel row.
  fill(*image, px, px, w - px, 2 * px, BORDER_TOP);
  fill(*image, px, h - 2 * px, w - px, h - px, BORDER_BOTTOM);
  const std::int64_t side_top = 2 * px, side_rows = h - 4 * px;
  for (std::int64_t r = 0; r < side_rows; ++r) {
    const double t = (static_cast<double>(r) + 0.5) / static_cast<double>(side_rows);
    auto mixed = [t](std::uint8_t a, std::uint8_t b) {
      return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
    };
    const Rgba c{mixed(BORDER_TOP.r, BORDER_BOTTOM.r), mixed(BORDER_TOP.g, BORDER_BOTTOM.g),
                 mixed(BORDER_TOP.b, BORDER_BOTTOM.b), mixed(BORDER_TOP.a, BORDER_BOTTOM.a)};
    fill(*image, px, side_top + r, 2 * px, side_top + r + 1, c);
    fill(*image, w - 2 * px, side_top + r, w - px, side_top + r + 1, c);
  }

  const auto x = static_cast<float>(inset);
  draw_text(fonts, *image, title, options, x, static_cast<float>(inset));
  if (has_body) {
    const auto body_y = static_cast<float>(inset + 12 * px);
    draw_text(fonts, *image, body, options, x, body_y);
  }
  return made;
}

ImageResult render_server_entry_image(const FontSystem& fonts, const Lorekin& name,
                                      const Lorekin& motd, std::optional<IconPixels> icon,
                                      const Lorekin* status, std::int64_t scale_given,
                                      std::optional<Rgba> background, std::uint64_t max_pixels,
                                      std::optional<std::int64_t> ping, std::uint64_t seed) {
  const Result<std::uint32_t> checked = checked_scale(scale_given);
  if (!checked.ok()) return checked.error();
  const std::uint32_t scale = checked.value();
  const std::int64_t px = scale;
  ImageResult made = make_composed(static_cast<std::uint32_t>(305 * px),
                                   static_cast<std::uint32_t>(36 * px), max_pixels);
  if (!made.ok()) return made;
  Image* const image = &made.value();
  const std::int64_t w = image->width;
  if (background) fill(*image, 0, 0, w, image->height, *background);
  constexpr std::int64_t MARGIN = 2, ICON = 32, GAP = 3;

  const std::int64_t side = ICON * px, left = MARGIN * px, top = MARGIN * px;
  if (!icon) draw_empty_slot(*image, left, top, side, px);
  if (icon && icon->width > 0 && icon->height > 0 &&
      icon->rgba.size() / 4 / icon->width >= icon->height) {
    for (std::int64_t y = 0; y < side; ++y) {
      const auto sy = static_cast<std::size_t>(y * icon->height / side);
      for (std::int64_t x = 0; x < side; ++x) {
        const auto sx = static_cast<std::size_t>(x * icon->width / side);
        const std::uint8_t* s = icon->rgba.data() + (sy * icon->width + sx) * 4;
        std::uint8_t* d = image->pixels.get() + (static_cast<std::size_t>(top + y) * image->width +
                                                 static_cast<std::size_t>(left + x)) *
                                                    4;
        composite_pixel({s[0], s[1], s[2], s[3]}, 255, d);
      }
    }
  }

  const TextColor grey(NamedColor::Gray);
  const auto text_x = static_cast<float>((MARGIN + ICON + GAP) * px);
  // The name's line: the game puts its capitals one design pixel into the content.
  const auto name_y = static_cast<float>((MARGIN + 1) * px);
  const LayoutOptions one_line = game_text(scale, false, 9.0f, seed);
  draw_lines(fonts, *image, name, one_line, text_x, name_y, 1);
  // The bars sit where the game puts its signal icon, 15 design pixels left of the row's end,
  // and the status then ends 2 design pixels left of them.
  constexpr std::int64_t BARS_LEFT = MARGIN + 305 - 15;
  if (ping) draw_signal(*image, BARS_LEFT * px, MARGIN * px, px, *ping);
  if (status != nullptr) {
    const Lorekin shown = with_default_color(*status, grey);
    const float status_w = LayoutEngine(fonts).layout_at(shown, one_line, 0, 0).width;
    const std::int64_t end = ping ? (BARS_LEFT - 2) * px : w - MARGIN * px;
    const float x = static_cast<float>(end) - status_w;
    draw_lines(fonts, *image, shown, one_line, x, name_y, 1);
  }
  LayoutOptions motd_options = one_line;
  motd_options.max_width = static_cast<float>(w - MARGIN * px) - text_x;
  const auto motd_y = static_cast<float>((MARGIN + 12) * px);
  draw_lines(fonts, *image, with_default_color(motd, grey), motd_options, text_x, motd_y, 2);
  return made;
}

}  // namespace lorekin
