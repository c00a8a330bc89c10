// Compositions: text placed in a sized image, the item tooltip and the server-list entry.
//
// Positions in the two game pictures are in design pixels (one twelfth of the text size, so
// `scale` image pixels at size 12 x scale), measured as the game measures them: a line's y is
// the top of its capitals, seven design pixels above the baseline. Our faces put the baseline
// nine design pixels below a line's top (ascent 900 of 1200 units), so a line the game places
// at y is laid out from y - 2.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "image/image.hpp"

namespace lorekin {
namespace {

// The game's line top against ours: see the comment at the top.
constexpr std::int64_t CAP_TOP = 2;

std::uint32_t clamp_u32(std::int64_t v) noexcept {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, UINT32_MAX));
}

// Source-over of `color` on every pixel of [x0, x1) x [y0, y1), clipped to the image.
void fill(Image& image, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
          Rgba color) noexcept {
  x0 = std::max<std::int64_t>(x0, 0);
  y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, image.width);
  y1 = std::min<std::int64_t>(y1, image.height);
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* p =
        image.pixels.get() +
        (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x0)) * 4;
    for (std::int64_t x = x0; x < x1; ++x, p += 4) composite_pixel(color, 255, p);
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
    if (glyph.y > last_baseline_ + 0.5f) return {};
    return inner_->render_glyph(glyph);
  }
  Status render_rect(const RectDraw& rect) override {
    if (rect.top > last_baseline_ + 3.0f * px_) return {};
    return inner_->render_rect(rect);
  }

 private:
  TextRenderer* inner_;
  float last_baseline_;
  float px_;
};

// Draws at most `lines` lines of the text laid out from (x, y).
void draw_lines(const FontSystem& fonts, Image& image, const Lorekin& text,
                const LayoutOptions& options, float x, float y, int lines) {
  SoftwareRenderer renderer(fonts, image.bytes(), image.width, image.height);
  const float first = y + fonts.ascent_ratio(FontStyle::Regular) * options.size;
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

LayoutOptions game_text(std::uint32_t scale, bool shadow, float line_height) {
  const float size = 12.0f * static_cast<float>(scale);
  LayoutOptions options = LayoutOptions::for_size(size);
  options.shadow = shadow;
  options.decorations = true;
  options.line_spacing = line_height * static_cast<float>(scale) - size;
  return options;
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
  const BlockSize block = LayoutEngine(fonts).size_of(text, options);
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
  const std::int64_t x = pad + offset(spare_x, static_cast<int>(placement.halign));
  const std::int64_t y = pad + offset(spare_y, static_cast<int>(placement.valign));
  draw_text(fonts, *image, text, options, static_cast<float>(x), static_cast<float>(y));
  return made;
}

ImageResult render_tooltip_image(const FontSystem& fonts, const Lorekin& text,
                                 std::int64_t scale_given, std::optional<Rgba> background,
                                 std::uint64_t max_pixels) {
  const Result<std::uint32_t> checked = checked_scale(scale_given);
  if (!checked.ok()) return checked.error();
  const std::uint32_t scale = checked.value();
  const std::int64_t px = scale;
  const LayoutOptions options = game_text(scale, true, 10.0f);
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
  // Outwards from the text: 4 clear, 1 border, and the background's one-pixel widening.
  const std::int64_t inset = 6 * px;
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
  draw_text(fonts, *image, title, options, x, static_cast<float>(inset - CAP_TOP * px));
  if (has_body) {
    const auto body_y = static_cast<float>(inset + (12 - CAP_TOP) * px);
    draw_text(fonts, *image, body, options, x, body_y);
  }
  return made;
}

ImageResult render_server_entry_image(const FontSystem& fonts, const Lorekin& name,
                                      const Lorekin& motd, std::optional<IconPixels> icon,
                                      const Lorekin* status, std::int64_t scale_given,
                                      std::optional<Rgba> background, std::uint64_t max_pixels) {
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

  if (icon && icon->width > 0 && icon->height > 0 &&
      icon->rgba.size() / 4 / icon->width >= icon->height) {
    const std::int64_t side = ICON * px, left = MARGIN * px, top = MARGIN * px;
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
  const auto name_y = static_cast<float>((MARGIN + 1 - CAP_TOP) * px);
  const LayoutOptions one_line = game_text(scale, false, 9.0f);
  draw_lines(fonts, *image, name, one_line, text_x, name_y, 1);
  if (status != nullptr) {
    const Lorekin shown = with_default_color(*status, grey);
    const float status_w = LayoutEngine(fonts).layout_at(shown, one_line, 0, 0).width;
    const float x = static_cast<float>(w - MARGIN * px) - status_w;
    draw_lines(fonts, *image, shown, one_line, x, name_y, 1);
  }
  LayoutOptions motd_options = one_line;
  motd_options.max_width = static_cast<float>(w - MARGIN * px) - text_x;
  const auto motd_y = static_cast<float>((MARGIN + 12 - CAP_TOP) * px);
  draw_lines(fonts, *image, with_default_color(motd, grey), motd_options, text_x, motd_y, 2);
  return made;
}

}  // namespace lorekin
