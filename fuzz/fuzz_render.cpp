// Layout and rendering of any legacy text with any options (sizes NaN, infinite, huge, negative;
// odd wrap widths and spacings) into small images, some with buffers shorter than the image;
// then the same text as one line of a family's face (render_family).
// Nothing may crash, hang, touch memory outside the buffer or allocate more than the image and
// the visible part of the glyphs (run with -malloc_limit_mb, see README.md).

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/base.hpp"
#include "layout/layout.hpp"
#include "render/render.hpp"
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

  lorekin::RenderStatus render_glyph(const lorekin::GlyphDraw& draw) override {
    const char32_t ch = draw.ch;
    if (ch == U' ' || lorekin::is_control(ch)) return lorekin::RenderStatus::Ok;
    const lorekin::RasterizedGlyph g =
        fs_.rasterize(ch, lorekin::font_style_of(draw.style), draw.size);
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
    return lorekin::RenderStatus::Ok;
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
  const std::string source = in.ConsumeRemainingBytesAsString();
  const lorekin::Lorekin text = lorekin::Lorekin::parse(source);

  const lorekin::FontSystem& fs = fonts(legacy);
  const lorekin::TextRenderContext context(fs);
  const lorekin::LayoutResult layout = context.layout_at(text, options, x, y);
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
  check(context.render(renderer, text, options, x, y) == lorekin::RenderStatus::Ok);
  // Whole bitmaps stay small at modest sizes.
  if (std::fabs(options.size) <= 100.0f) {
    std::vector<std::uint8_t> whole(image.size());
    WholeGlyphRenderer reference(fs, whole, width, height);
    check(context.render(reference, text, options, x, y) == lorekin::RenderStatus::Ok);
    check(whole == image);
  }
  // Compositing never lowers alpha to 0, so an untouched pixel stays transparent black.
  for (std::size_t p = 0; p + 3 < image.size(); p += 4) {
    if (image[p + 3] == 0) check(image[p] == 0 && image[p + 1] == 0 && image[p + 2] == 0);
  }

  // render_family, with any family value (every unknown one draws as Illager), the same text
  // as one line and the same size. Each pixel is written, never read, so a short buffer holds
  // the first pixels of the whole image; a drawn pixel is white over its coverage.
  std::vector<std::uint8_t> line(image_bytes);
  lorekin::render_family(fs, family, source, options.size, line, width, height);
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
  return 0;
}
