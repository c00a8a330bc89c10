// Layout and rendering of any legacy text with any options (sizes NaN, infinite, huge, negative;
// odd wrap widths and spacings; decorations and stand-ins; spans in the rune fonts and with
// their own shadow colours) into small images, some with buffers shorter than the image; then
// the same text as one line of a family's face (render_family), and short texts through the
// compositions (fitted and placed text, tooltip, server entry). Cached drawing is compared
// with the rasterizer's own output.
// Nothing may crash, hang, touch memory outside the buffer or allocate more than the image and
// the visible part of the glyphs (run with -malloc_limit_mb, see README.md).

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/base.hpp"
#include "image/image.hpp"
#include "layout/layout.hpp"
#include "render/placement.hpp"
#include "render/render.hpp"
#include "system/system_testing.hpp"
#include "text/text.hpp"
#include "text/utf8.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Loaded lazily like any user's systems, and kept for the whole run.
const lorekin::FontSystem& fonts(bool legacy) {
  static const lorekin::FontSystem LEGACY = lorekin::FontSystem::legacy();
  static const lorekin::FontSystem MODERN = lorekin::FontSystem::modern();
  return legacy ? LEGACY : MODERN;
}

// Mostly ordinary values, often the ones that break arithmetic.
float consume_float(FuzzedDataProvider& in, float lo, float hi) {
  using Limits = std::numeric_limits<float>;
  constexpr float SPECIAL[] = {Limits::quiet_NaN(),
                               Limits::infinity(),
                               -Limits::infinity(),
                               0.0f,
                               -0.0f,
                               1e30f,
                               -1e30f,
                               Limits::max(),
                               Limits::denorm_min(),
                               2147483648.0f,
                               131072.0f,
                               1e6f};
  const auto pick = in.ConsumeIntegral<std::uint8_t>();
  if (pick < std::size(SPECIAL)) return SPECIAL[pick];
  if (pick < 64) return in.ConsumeFloatingPoint<float>();
  return in.ConsumeFloatingPointInRange(lo, hi);
}

// The renderer's algorithm taken literally: the whole bitmap, every pixel tested against the
// image and the buffer. The software renderer rasterizes only the visible window and must give
// the same bytes.
class WholeGlyphRenderer final : public lorekin::TextRenderer {
 public:
  WholeGlyphRenderer(const lorekin::FontSystem& fs, std::span<std::uint8_t> buffer,
                     std::uint32_t width, std::uint32_t height)
      : fs_(fs), buffer_(buffer), width_(width), height_(height) {}

  lorekin::Status render_glyph(const lorekin::GlyphDraw& draw) override {
    const char32_t ch = draw.ch;
    if (ch == U' ' || lorekin::is_control(ch)) return lorekin::Status{};
    const lorekin::FontFamily family = lorekin::font_family_of(draw.style);
    const lorekin::Face& face = family == lorekin::FontFamily::Minecraft
                                    ? fs_.face(lorekin::font_style_of(draw.style))
                                    : fs_.font_for_family(family);
    const lorekin::RasterizedGlyph g = face.rasterize(face.glyph_index(ch), draw.size);
    const float x = draw.x, y = draw.y;
    const lorekin::Rgba color = draw.color;
    const std::int64_t gx = lorekin::saturating_trunc(x + static_cast<float>(g.xmin));
    const std::int64_t gy =
        lorekin::saturating_trunc((y - static_cast<float>(g.height)) - static_cast<float>(g.ymin));
    for (std::uint32_t r = 0; r < g.height; ++r) {
      for (std::uint32_t c = 0; c < g.width; ++c) {
        const std::int64_t px = gx + c, py = gy + r;
        const std::uint8_t k = g.coverage[std::size_t{r} * g.width + c];
        if (px < 0 || py < 0 || k == 0 || px >= width_ || py >= height_) continue;
        const auto at = static_cast<std::size_t>((py * width_ + px) * 4);
        if (at + 3 >= buffer_.size()) continue;
        lorekin::composite_pixel(color, k, buffer_.data() + at);
      }
    }
    return lorekin::Status{};
  }

  // Every pixel tested: inside when its column and row lie between the rounded edges, a
  // non-empty rectangle covering at least one of each.
  lorekin::Status render_rect(const lorekin::RectDraw& rect) override {
    if (!(rect.left < rect.right) || !(rect.top < rect.bottom)) return lorekin::Status{};
    auto edge = [](float v) {
      return std::int64_t{lorekin::saturating_trunc(std::floor(v + 0.5f))};
    };
    const std::int64_t x0 = edge(rect.left), y0 = edge(rect.top);
    const std::int64_t x1 = std::max(edge(rect.right), x0 + 1);
    const std::int64_t y1 = std::max(edge(rect.bottom), y0 + 1);
    for (std::int64_t py = 0; py < height_; ++py) {
      for (std::int64_t px = 0; px < width_; ++px) {
        if (px < x0 || px >= x1 || py < y0 || py >= y1) continue;
        const auto at = static_cast<std::size_t>((py * width_ + px) * 4);
        if (at + 3 >= buffer_.size()) continue;
        lorekin::composite_pixel(rect.color, 255, buffer_.data() + at);
      }
    }
    return lorekin::Status{};
  }

 private:
  const lorekin::FontSystem& fs_;
  std::span<std::uint8_t> buffer_;
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool legacy = in.ConsumeBool();
  const auto width = in.ConsumeIntegralInRange<std::uint32_t>(0, 64);
  const auto height = in.ConsumeIntegralInRange<std::uint32_t>(0, 64);
  const std::size_t image_bytes = std::size_t{width} * height * 4;
  const std::size_t cut = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(0, 300) : 0;

  lorekin::LayoutOptions options;
  options.size = consume_float(in, -8.0f, 48.0f);
  options.align = static_cast<lorekin::TextAlign>(in.ConsumeIntegralInRange(0, 2));
  options.shadow = in.ConsumeBool();
  if (in.ConsumeBool()) options.max_width = consume_float(in, -10.0f, 100.0f);
  options.line_spacing = consume_float(in, -20.0f, 20.0f);
  const float x = consume_float(in, -20.0f, 70.0f);
  const float y = consume_float(in, -20.0f, 70.0f);
  const auto family = static_cast<lorekin::FontFamily>(in.ConsumeIntegral<std::uint8_t>());
  options.decorations = in.ConsumeBool();
  if (in.ConsumeBool()) options.obfuscation_seed = in.ConsumeIntegral<std::uint64_t>();
  options.game_metrics = in.ConsumeBool();
  // Two bits of font and one of shadow colour per span, for the first spans.
  const auto span_fonts = in.ConsumeIntegral<std::uint16_t>();
  const auto span_shadows = in.ConsumeIntegral<std::uint8_t>();
  const auto shadow_rgba = in.ConsumeIntegral<std::uint32_t>();
  const auto composition = in.ConsumeIntegral<std::uint8_t>();
  const std::string source = in.ConsumeRemainingBytesAsString();
  lorekin::Lorekin text = lorekin::Lorekin::parse(source);
  constexpr const char* FONTS[] = {nullptr, "minecraft:alt", "minecraft:illageralt",
                                   "minecraft:default"};
  for (std::size_t i = 0; i < text.spans.size() && i < 8; ++i) {
    lorekin::RunExtras extras;
    if (const char* font = FONTS[(span_fonts >> (2 * i)) & 3]) extras.font = font;
    if ((span_shadows >> i) & 1) {
      extras.shadow_color = lorekin::Rgba{static_cast<std::uint8_t>(shadow_rgba >> 24),
                                          static_cast<std::uint8_t>(shadow_rgba >> 16),
                                          static_cast<std::uint8_t>(shadow_rgba >> 8),
                                          static_cast<std::uint8_t>(shadow_rgba)};
    }
    text.spans[i].style.set_extras(std::move(extras));
  }

  const lorekin::FontSystem& fs = fonts(legacy);
  const lorekin::TextRenderContext context(fs);
  const lorekin::LayoutResult layout = context.layout_at(text, options, x, y);
  // Each decoration follows a glyph of its own copy, in drawing order.
  for (std::size_t i = 0; i < layout.decorations.size(); ++i) {
    const lorekin::Decoration& d = layout.decorations[i];
    check(d.after < layout.glyphs.size() && layout.glyphs[d.after].is_shadow == d.is_shadow);
    check(i == 0 || layout.decorations[i - 1].after <= d.after);
  }
  if (!options.decorations) check(layout.decorations.empty());
  // At most one glyph per character, each with its shadow copy directly before it.
  std::size_t characters = 0;
  for (const lorekin::Span& span : text.spans) characters += lorekin::utf8::count(span.text);
  check(layout.glyphs.size() <= characters * (options.shadow ? 2 : 1));
  if (options.shadow) {
    check(layout.glyphs.size() % 2 == 0);
    for (std::size_t i = 0; i < layout.glyphs.size(); i += 2) {
      check(layout.glyphs[i].is_shadow && !layout.glyphs[i + 1].is_shadow &&
            layout.glyphs[i].ch == layout.glyphs[i + 1].ch);
    }
  }

  // Exactly sized (or shorter), so that a stray write lands outside the allocation.
  std::vector<std::uint8_t> image(image_bytes - std::min(cut, image_bytes));
  lorekin::SoftwareRenderer renderer(fs, image, width, height);
  check(context.render(renderer, text, options, x, y).ok());
  // Whole bitmaps stay small at modest sizes.
  if (std::fabs(options.size) <= 100.0f) {
    std::vector<std::uint8_t> whole(image.size());
    WholeGlyphRenderer reference(fs, whole, width, height);
    check(context.render(reference, text, options, x, y).ok());
    check(whole == image);
  }
  // The glyph cache never changes a pixel: the software renderer without it gives the same.
  {
    const lorekin::FontSystem uncached = uncached_handle(fs);
    std::vector<std::uint8_t> fresh(image.size());
    lorekin::SoftwareRenderer fresh_renderer(uncached, fresh, width, height);
    check(lorekin::TextRenderContext(uncached).render(fresh_renderer, text, options, x, y).ok());
    check(fresh == image);
  }
  // Compositing never lowers alpha to 0, so an untouched pixel stays transparent black.
  for (std::size_t p = 0; p + 3 < image.size(); p += 4) {
    if (image[p + 3] == 0) check(image[p] == 0 && image[p + 1] == 0 && image[p + 2] == 0);
  }

  // render_image, into new pixels or into those of an earlier image of as many bytes (zeroed
  // again only within that one's ink), draws what the software renderer draws from (0, 0),
  // and every byte outside the ink it claims is zero.
  {
    std::vector<std::uint8_t> want(image_bytes);
    lorekin::SoftwareRenderer at_origin(fs, want, width, height);
    check(context.render(at_origin, text, options, 0.0f, 0.0f).ok());
    for (int round = 0; round < 2; ++round) {
      lorekin::ImageResult made = lorekin::render_image(fs, text, options, width, height);
      lorekin::Image* got = (made.ok() ? &made.value() : nullptr);
      check(got != nullptr && got->size == want.size());
      check(std::equal(want.begin(), want.end(), got->bytes().begin()));
      for (std::size_t i = 0; i < want.size(); ++i) {
        if (i < got->ink_begin || i >= got->ink_end) check(want[i] == 0);
      }
      lorekin::recycle(std::move(*got));
    }
  }

  // render_family, with any family value (every unknown one draws as Illager), the same text
  // as one line and the same size. Each pixel is written, never read, so a short buffer holds
  // the first pixels of the whole image; a drawn pixel is white over its coverage.
  std::vector<std::uint8_t> line(image_bytes);
  lorekin::render_family(fs, family, source, options.size, line, width, height);
  {
    std::vector<std::uint8_t> fresh(image_bytes);
    lorekin::render_family(uncached_handle(fs), family, source, options.size, fresh, width, height);
    check(fresh == line);
  }
  std::vector<std::uint8_t> short_line(image.size());
  if (short_line.size() < line.size()) {
    lorekin::render_family(fs, family, source, options.size, short_line, width, height);
  } else {
    short_line = line;
  }
  // The short buffer's pixels held whole match the whole image; a torn last pixel is untouched.
  const std::size_t whole_pixels = short_line.size() / 4 * 4;
  check(std::equal(short_line.begin(),
                   short_line.begin() + static_cast<std::ptrdiff_t>(whole_pixels), line.begin()));
  check(std::all_of(short_line.begin() + static_cast<std::ptrdiff_t>(whole_pixels),
                    short_line.end(), [](std::uint8_t b) { return b == 0; }));
  for (std::size_t p = 0; p + 3 < line.size(); p += 4) {
    const bool blank = line[p] == 0 && line[p + 1] == 0 && line[p + 2] == 0 && line[p + 3] == 0;
    check(blank || (line[p] == 255 && line[p + 1] == 255 && line[p + 2] == 255 && line[p + 3] > 0));
  }

  // The compositions over short texts (their images grow with the text), checked for the sizes
  // they promise.
  // One input in eight, which keeps the target's speed (the images are larger than the rest).
  if (source.size() <= 64 && (composition & 0x38) == 0) {
    if (composition & 1) {
      lorekin::Placement placement;
      if (composition & 2) placement.width = width;
      if (composition & 4) placement.height = height;
      placement.padding = (composition >> 6) & 3;
      if (composition & 4) placement.background = lorekin::Rgba{1, 2, 3, 4};
      placement.halign = static_cast<lorekin::TextAlign>(composition % 3);
      placement.valign = static_cast<lorekin::VAlign>((composition >> 2) % 3);
      // A fitted image grows with the size and the spacing: keep it within the malloc limit.
      const bool bounded =
          std::fabs(options.size) <= 24.0f && std::fabs(options.line_spacing) <= 48.0f;
      if (bounded || (placement.width && placement.height)) {
        const lorekin::ImageResult made = lorekin::render_text_image(fs, text, options, placement);
        if (const auto* img = (made.ok() ? &made.value() : nullptr)) {
          if (!placement.width && bounded) {
            const lorekin::BlockSize block = lorekin::LayoutEngine(fs).size_of(text, options);
            check(img->width == block.width + block.lean_left + 2 * placement.padding);
          }
        }
      }
    } else {
      const std::uint32_t scale = 1 + (composition >> 7);
      const lorekin::ImageResult tooltip = lorekin::render_tooltip_image(fs, text, scale);
      check(tooltip.ok());
      const std::vector<std::uint8_t> icon(std::size_t{width} * height * 4, 200);
      const std::optional<std::int64_t> ping =
          (composition & 2)
              ? std::optional<std::int64_t>(static_cast<std::int8_t>(shadow_rgba) * 16)
              : std::nullopt;
      const lorekin::ImageResult entry = lorekin::render_server_entry_image(
          fs, text, text, lorekin::IconPixels{icon, width, height}, &text, scale, std::nullopt,
          lorekin::DEFAULT_MAX_PIXELS, ping, shadow_rgba);
      const auto& img = entry.value();
      check(img.width == 305 * scale && img.height == 36 * scale);
    }
    // Fitted lines: each within the width, or a glyph wider than it on a line of its own
    // (after any of no width), and together every character that is not a space, a line feed
    // or a control character.
    const float room = static_cast<float>(composition & 0x7F) - 8.0f;
    std::size_t shown = 0, kept = 0;
    for (const lorekin::Span& span : text.spans) {
      for (const char32_t ch : lorekin::utf8::CodePoints(span.text)) {
        shown += (ch != U' ' && ch != U'\n' && !lorekin::is_control(ch)) ? 1 : 0;
      }
    }
    for (const lorekin::Lorekin& fitted : lorekin::fit_lines(fs, text, room)) {
      float widest = std::max(room, 0.0f);  // an empty line is 0 wide
      for (const lorekin::Span& span : fitted.spans) {
        for (const char32_t ch : lorekin::utf8::CodePoints(span.text)) {
          kept += ch != U' ' ? 1 : 0;
          std::string one;
          lorekin::utf8::append(one, ch);
          const lorekin::Lorekin glyph{{lorekin::Span{one, span.style}}};
          widest = std::max(widest, lorekin::game_width(fs, glyph));
        }
      }
      check(!(lorekin::game_width(fs, fitted) > widest));
    }
    check(kept == shown);
  }
  return 0;
}
