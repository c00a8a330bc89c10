#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "render/composite.hpp"
#include "render/placement.hpp"
#include "render/render.hpp"
#include "system/system_testing.hpp"

namespace lorekin {
namespace {

TEST(Composite, DivisionsAreExactOverTheirWholeRange) {
  for (std::uint32_t n = 0; n <= 255u * 255u * 255u; ++n) {
    ASSERT_EQ(render_detail::div255(n), n / 255) << n;
  }
  // The numerator of a channel is at most 255 * 255 + 255 * 255.
  for (std::uint32_t q = 1; q <= 255; ++q) {
    for (std::uint32_t n = 0; n <= 2u * 255u * 255u; ++n) {
      ASSERT_EQ(render_detail::div_small(n, q), n / q) << n << " / " << q;
    }
  }
}

TEST(Composite, SourceOverCases) {
  struct Case {
    Rgba src;
    std::uint8_t k;
    Rgba dst;
    Rgba want;
  };
  const Case cases[] = {
      {{255, 128, 0, 255}, 200, {0, 0, 0, 0}, {255, 128, 0, 200}},        // fresh pixel
      {{0, 0, 0, 255}, 128, {255, 255, 255, 255}, {127, 127, 127, 255}},  // over opaque white
      {{10, 20, 30, 255}, 255, {200, 100, 50, 77}, {10, 20, 30, 255}},    // full coverage wins
      {{10, 20, 30, 255}, 0, {200, 100, 50, 77}, {200, 100, 50, 77}},     // no coverage
      {{10, 20, 30, 1}, 254, {200, 100, 50, 77}, {200, 100, 50, 77}},     // k * A < 255
      {{255, 0, 0, 255}, 100, {0, 0, 255, 100}, {159, 0, 96, 160}},
      // The rounded-down alpha (1) is smaller than the weights: 509 / 1 clamps to 255.
      {{255, 255, 255, 255}, 1, {255, 255, 255, 1}, {255, 255, 255, 1}},
  };
  for (const Case& c : cases) {
    std::uint8_t px[4] = {c.dst.r, c.dst.g, c.dst.b, c.dst.a};
    composite_pixel(c.src, c.k, px);
    EXPECT_EQ((Rgba{px[0], px[1], px[2], px[3]}), c.want);
  }
}

TEST(Composite, MatchesTheDefiningFormulaOnEveryAlphaPair) {
  // All coverage, destination alpha and two channel values each: the formula with plain
  // integer division as the reference.
  for (std::uint32_t k = 1; k < 256; ++k) {
    for (std::uint32_t d = 0; d < 256; ++d) {
      for (std::uint32_t s : {0u, 77u, 255u}) {
        for (std::uint32_t t : {0u, 128u, 255u}) {
          const std::uint32_t a = k * 255 / 255;
          const std::uint32_t i = 255 - a;
          const std::uint32_t na = a + i * d / 255;
          const std::uint32_t want = std::min((s * a + t * i * d / 255) / na, 255u);
          std::uint8_t px[4] = {static_cast<std::uint8_t>(t), 0, 0, static_cast<std::uint8_t>(d)};
          composite_pixel({static_cast<std::uint8_t>(s), 0, 0, 255}, static_cast<std::uint8_t>(k),
                          px);
          ASSERT_EQ(px[0], want);
          ASSERT_EQ(px[3], na);
        }
      }
    }
  }
}

// The vectorised rows against composite_pixel, pixel by pixel, over random blocks in which
// blank, opaque, translucent and untouched pixels meet in every combination of a group. Each
// block's samples sit in rows with gaps between them and nothing after the last, and the
// pixels after each row (its room) stay as they were. The same samples drawn from their
// groups (as a remembered glyph is) give the same bytes where the room allows it.
TEST(Composite, RowsAndGroupsMatchThePixelReference) {
  std::mt19937 rng(7);  // 32-bit results
  const auto byte = [&](std::uint32_t n) { return static_cast<std::uint8_t>(rng() % n); };
  const auto pick = [&](std::initializer_list<std::uint8_t> values) {
    return values.begin()[rng() % values.size()];
  };
  for (int round = 0; round < 100000; ++round) {
    const auto n = static_cast<std::uint32_t>(1 + rng() % 13);
    const auto rows = static_cast<std::uint32_t>(1 + rng() % 3);
    const auto stride = n + static_cast<std::uint32_t>(rng() % 4);
    const auto room = n + static_cast<std::uint32_t>(rng() % 6);
    const Rgba src{byte(256), byte(256), byte(256), rng() % 4 == 0 ? byte(256) : std::uint8_t{255}};
    std::vector<std::uint8_t> k(std::size_t{stride} * (rows - 1) + n);
    std::vector<std::uint8_t> got(std::size_t{room} * rows * 4);
    for (std::uint8_t& sample : k)
      sample = rng() % 3 == 0 ? byte(256) : pick({0, 255, 1, 254, 128});
    for (std::size_t i = 0; i < got.size(); i += 4) {
      for (std::uint32_t c = 0; c < 3; ++c) got[i + c] = byte(256);
      got[i + 3] = rng() % 3 == 0 ? byte(256) : pick({0, 255, 1, 254});
    }
    std::vector<std::uint8_t> want = got;
    for (std::uint32_t r = 0; r < rows; ++r) {
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t sample = k[std::size_t{r} * stride + i];
        if (sample != 0) composite_pixel(src, sample, &want[(std::size_t{r} * room + i) * 4]);
      }
    }
    std::vector<std::uint8_t> from_groups = got;
    render_detail::composite_rows(src, {k.data(), stride, k.data() + k.size()},
                                  {got.data(), std::size_t{room} * 4, room}, n, rows);
    ASSERT_EQ(got, want) << "round " << round;
    if (room < ((n + 3) & ~3u)) continue;
    std::vector<std::uint8_t> bitmap;  // the rows without their gaps
    for (std::uint32_t r = 0; r < rows; ++r) {
      bitmap.insert(bitmap.end(), k.begin() + r * stride, k.begin() + r * stride + n);
    }
    std::vector<render_detail::GroupMask> masks;
    const render_detail::MaskedBitmap masked =
        render_detail::coverage_masks(bitmap.data(), n, rows, masks);
    render_detail::composite_groups(src, masks.data(), masked,
                                    {from_groups.data(), std::size_t{room} * 4, room});
    ASSERT_EQ(from_groups, want) << "groups, round " << round;
  }
}

// The vectorised row against composite_pixel on every coverage, destination alpha and
// destination channel value: each case of the general formula, the exact float division most of
// all.
TEST(Composite, RowsMatchThePixelReferenceOnEveryInput) {
  std::vector<std::uint8_t> k(255), got(255 * 4), want(255 * 4);
  for (std::uint32_t i = 0; i < 255; ++i) k[i] = static_cast<std::uint8_t>(i + 1);
  for (const Rgba src : {Rgba{0, 77, 255, 255}, Rgba{255, 3, 128, 200}}) {
    for (std::uint32_t d = 0; d < 256; ++d) {
      for (std::uint32_t t = 0; t < 256; ++t) {
        for (std::uint32_t i = 0; i < 255; ++i) {
          const std::uint8_t px[4] = {
              static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(255 - t),
              static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(d)};
          std::memcpy(&got[i * 4], px, 4);
          std::memcpy(&want[i * 4], px, 4);
          composite_pixel(src, k[i], &want[i * 4]);
        }
        render_detail::composite_rows(src, {k.data(), 255, k.data() + 255}, {got.data(), 0, 255},
                                      255, 1);
        ASSERT_EQ(got, want) << "d " << d << " t " << t;
      }
    }
  }
}

TEST(Saturation, TruncatesTowardZeroAndSaturates) {
  EXPECT_EQ(saturating_trunc(2.9f), 2);
  EXPECT_EQ(saturating_trunc(-0.5f), 0);
  EXPECT_EQ(saturating_trunc(-1.5f), -1);
  EXPECT_EQ(saturating_trunc(3e9f), INT32_MAX);
  EXPECT_EQ(saturating_trunc(-3e9f), INT32_MIN);
  EXPECT_EQ(saturating_trunc(std::numeric_limits<float>::infinity()), INT32_MAX);
  EXPECT_EQ(saturating_trunc(std::numeric_limits<float>::quiet_NaN()), 0);
}

// Draws one glyph of a run whose flags select the face `style`.
template <typename Renderer>
Status draw_glyph(Renderer&& renderer, char32_t ch, Rgba color, FontStyle style, float x, float y,
                  float size) {
  RunStyle run;
  run.flags.set(Flag::Bold, style == FontStyle::Bold || style == FontStyle::BoldItalic);
  run.flags.set(Flag::Italic, style == FontStyle::Italic || style == FontStyle::BoldItalic);
  return renderer.render_glyph({ch, run, color, x, y, size, false});
}

// What drawing one glyph must produce: the whole bitmap rasterized, clipped pixel by pixel.
std::vector<std::uint8_t> reference_draw(const FontSystem& fonts, std::vector<std::uint8_t> image,
                                         std::uint32_t width, std::uint32_t height, char32_t ch,
                                         Rgba color, FontStyle style, float x, float y,
                                         float size) {
  const RasterizedGlyph g = rasterize(fonts, ch, style, size);
  const std::int64_t gx = saturating_trunc(x + static_cast<float>(g.xmin));
  const std::int64_t gy =
      saturating_trunc((y - static_cast<float>(g.height)) - static_cast<float>(g.ymin));
  for (std::uint32_t r = 0; r < g.height; ++r) {
    for (std::uint32_t c = 0; c < g.width; ++c) {
      const std::int64_t px = gx + c, py = gy + r;
      const std::uint8_t k = g.coverage[std::size_t{r} * g.width + c];
      if (px < 0 || py < 0 || px >= width || py >= height || k == 0) continue;
      composite_pixel(color, k, &image[static_cast<std::size_t>((py * width + px) * 4)]);
    }
  }
  return image;
}

struct Image {
  std::uint32_t width, height;
  std::vector<std::uint8_t> pixels;
  Image(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t{w} * h * 4) {}
  SoftwareRenderer renderer(const FontSystem& fonts) { return {fonts, pixels, width, height}; }
  Rgba at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

const FontSystem& modern() {
  static const FontSystem fonts(FontEdition::Modern);
  return fonts;
}

TEST(SoftwareRenderer, ClipsAtEveryEdgeLikeAWholeGlyphClipped) {
  const Rgba gold{255, 170, 0, 255};
  struct Case {
    float x, y, size;
  };
  const Case cases[] = {
      {2.9f, 12.0f, 12.0f},     // truncation toward zero: left column 2
      {-0.5f, 12.0f, 12.0f},    // -0.5 truncates to 0
      {-3.0f, 9.0f, 12.0f},     // left edge
      {17.0f, 9.0f, 24.0f},     // right edge: nothing wraps into the next row
      {4.0f, 3.0f, 12.0f},      // top edge
      {4.0f, 22.0f, 12.0f},     // bottom edge
      {-40.0f, -40.0f, 12.0f},  // wholly outside
      {1.3f, 7.7f, 13.7f},      // fractional size: partial coverage
  };
  for (const Case& c : cases) {
    for (const char32_t ch : {U'A', U'g', U'\u4E00'}) {
      Image img(20, 20);
      img.pixels.assign(img.pixels.size(), 40);  // not blank: blending shows
      const auto want = reference_draw(modern(), img.pixels, 20, 20, ch, gold, FontStyle::Italic,
                                       c.x, c.y, c.size);
      draw_glyph(img.renderer(modern()), ch, gold, FontStyle::Italic, c.x, c.y, c.size);
      EXPECT_EQ(img.pixels, want) << c.x << "," << c.y << " size " << c.size;
    }
  }
}

// One renderer drawing many glyphs, repeated in between others, at sizes up to large ones
// that come as windows, gives what drawing each on its own gives: the bitmaps it keeps for
// later draws (and forgets when they fill its room) are the right ones.
TEST(SoftwareRenderer, ManyDrawsOfOneRendererMatchEachDrawnAlone) {
  std::mt19937 rng(11);
  const char32_t chars[] = {U'A', U'g', U'W', U'.', U'\u00E9', U'\u4E00', U'j', U'M'};
  const float sizes[] = {8.0f, 9.5f, 16.0f, 24.0f, 40.0f, 56.0f, 300.0f};
  const FontStyle styles[] = {FontStyle::Regular, FontStyle::Bold, FontStyle::Italic};
  Image img(64, 48);
  img.pixels.assign(img.pixels.size(), 40);
  std::vector<std::uint8_t> want = img.pixels;
  SoftwareRenderer renderer = img.renderer(modern());
  for (int i = 0; i < 600; ++i) {
    const char32_t ch = chars[rng() % std::size(chars)];
    const float size = sizes[rng() % (i < 300 ? 6 : std::size(sizes))];
    const FontStyle style = styles[rng() % std::size(styles)];
    const Rgba color{static_cast<std::uint8_t>(rng()), 200, 30,
                     static_cast<std::uint8_t>(rng() | 1)};
    const float x = static_cast<float>(static_cast<int>(rng() % 90) - 20) + 0.25f;
    const float y = static_cast<float>(rng() % 80) + (size > 100.0f ? 150.0f : 0.0f);
    want = reference_draw(modern(), want, 64, 48, ch, color, style, x, y, size);
    draw_glyph(renderer, ch, color, style, x, y, size);
    ASSERT_EQ(img.pixels, want) << "draw " << i;
  }
}

TEST(SoftwareRenderer, PlacesTheBitmapByItsBounds) {
  Image img(8, 16);
  draw_glyph(img.renderer(modern()), U'A', {255, 255, 255, 255}, FontStyle::Regular, 2.9f, 12.0f,
             12.0f);
  // "A" at size 12 is 5 x 7 with xmin 0 and ymin 0: columns 2..6, rows 5..11.
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      if (img.at(x, y).a != 0) {
        EXPECT_TRUE(x >= 2 && x <= 6 && y >= 5 && y <= 11) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(img.at(2, 11).a, 255);
}

TEST(SoftwareRenderer, HugeAndOddSizesAreHarmless) {
  for (const float size : {1e6f, 1e30f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), 0.0f, -12.0f}) {
    Image img(200, 40);
    draw_glyph(img.renderer(modern()), U'A', {255, 255, 255, 255}, FontStyle::Regular, 0.0f, 30.0f,
               size);
  }
  // Size 2000: only the visible top of the glyph is drawn, exactly as a clipped whole glyph.
  Image img(400, 400);
  const auto want = reference_draw(modern(), img.pixels, 400, 400, U'A', {9, 99, 199, 255},
                                   FontStyle::Bold, 10.0f, 1500.0f, 2000.0f);
  draw_glyph(img.renderer(modern()), U'A', {9, 99, 199, 255}, FontStyle::Bold, 10.0f, 1500.0f,
             2000.0f);
  EXPECT_EQ(img.pixels, want);
  EXPECT_NE(img.at(200, 399).a, 0);
}

TEST(SoftwareRenderer, ShortBuffersAndEmptyImagesAreNeverOverrun) {
  std::vector<std::uint8_t> short_buffer(10 * 4 + 2, 0);  // claims 10 x 10, holds 10.5 pixels
  SoftwareRenderer r(modern(), short_buffer, 10, 10);
  draw_glyph(r, U'A', {255, 255, 255, 255}, FontStyle::Regular, 0.0f, 9.0f, 12.0f);
  Image empty(0, 0);
  draw_glyph(empty.renderer(modern()), U'A', {1, 2, 3, 255}, FontStyle::Regular, 0, 9, 12);
  Image zero_width(0, 5);
  draw_glyph(zero_width.renderer(modern()), U'A', {1, 2, 3, 255}, FontStyle::Regular, 0, 9, 12);
  EXPECT_TRUE(zero_width.pixels.empty());
}

TEST(SoftwareRenderer, PixelOffsetsOfHugeImagesDoNotWrapIntoAShortBuffer) {
  // In a claimed 4294967295 x 4294967295 image, pixel (2^30, 2^30) starts at byte
  // (2^30 * (2^32 - 1) + 2^30) * 4 = 2^64: modulo 2^64 that is byte 0 of the buffer.
  std::vector<std::uint8_t> buffer(64 * 4, 0);
  SoftwareRenderer r(modern(), buffer, UINT32_MAX, UINT32_MAX);
  const float at = 1073741824.0f;  // 2^30; "A" at size 12 is 7 rows high above the baseline
  draw_glyph(r, U'A', {255, 255, 255, 255}, FontStyle::Regular, at, at + 7.0f, 12.0f);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(SoftwareRenderer, SameGlyphDrawnTwiceEqualsTwoWholeGlyphDraws) {
  // Shadow then glyph, as a layout emits them, clipped differently at each edge.
  const Rgba shade{63, 42, 0, 255}, gold{255, 170, 0, 255};
  struct Case {
    float x, y;
  };
  for (const Case c :
       {Case{0.0f, 12.0f}, Case{-1.7f, 5.0f}, Case{15.2f, 21.4f}, Case{8.0f, 9.9f}}) {
    for (const float size : {12.0f, 16.0f, 23.5f}) {
      const float s = 0.083333336f * size;
      Image img(20, 20);
      auto want = reference_draw(modern(), img.pixels, 20, 20, U'g', shade, FontStyle::Italic,
                                 c.x + s, c.y + s, size);
      want = reference_draw(modern(), want, 20, 20, U'g', gold, FontStyle::Italic, c.x, c.y, size);
      want = reference_draw(modern(), want, 20, 20, U'g', gold, FontStyle::Bold, c.x, c.y, size);
      SoftwareRenderer r = img.renderer(modern());
      draw_glyph(r, U'g', shade, FontStyle::Italic, c.x + s, c.y + s, size);
      draw_glyph(r, U'g', gold, FontStyle::Italic, c.x, c.y, size);
      draw_glyph(r, U'g', gold, FontStyle::Bold, c.x, c.y, size);
      EXPECT_EQ(img.pixels, want) << c.x << "," << c.y << " size " << size;
    }
  }
}

TEST(TextRenderContext, TypicalRequestDrawsGlyphsAndShadows) {
  const FontSystem fonts(FontEdition::Modern);
  const Lorekin text = Lorekin::parse("\u00A7cHello \u00A7lworld");
  LayoutOptions options{16.0f, TextAlign::Left, true, std::nullopt, -1.0f};
  Image img(200, 40);
  SoftwareRenderer renderer = img.renderer(fonts);
  // Faces are loaded once per process: an earlier test may have loaded the italic one.
  const bool italic_before = is_loaded(fonts, FontStyle::Italic);
  ASSERT_TRUE(TextRenderContext(fonts).render(renderer, text, options, 0, 0).ok());

  // Replay the first two draws (the shadow of "H", then "H") by hand.
  const float s = 0.083333336f * 16.0f;
  auto want = reference_draw(fonts, std::vector<std::uint8_t>(200 * 40 * 4), 200, 40, U'H',
                             {63, 21, 21, 255}, FontStyle::Regular, s, s + 12.0f, 16.0f);
  want = reference_draw(fonts, want, 200, 40, U'H', {255, 85, 85, 255}, FontStyle::Regular, 0.0f,
                        12.0f, 16.0f);
  const float h_advance = fonts.measure_char(U'H', FontStyle::Regular, 16.0f);
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(h_advance); ++x) {
      const std::uint8_t* p = &want[(std::size_t{y} * 200 + x) * 4];
      ASSERT_EQ(img.at(x, y), (Rgba{p[0], p[1], p[2], p[3]})) << x << "," << y;
    }
  }
  EXPECT_EQ(img.at(0, 3), (Rgba{255, 85, 85, 255}));  // top-left of "H": red, opaque
  // "world" is bold: drawn with the bold face, so the system loaded it.
  EXPECT_TRUE(is_loaded(fonts, FontStyle::Bold));
  EXPECT_EQ(is_loaded(fonts, FontStyle::Italic), italic_before);  // no face it did not draw with
}

TEST(TextRenderContext, UncolouredTextIsWhiteWithGreyShadows) {
  Image img(30, 20);
  SoftwareRenderer renderer = img.renderer(modern());
  TextRenderContext(modern()).render(renderer, Lorekin::parse("I"),
                                     {12.0f, TextAlign::Left, true, std::nullopt, 0.0f}, 0, 0);
  // At size 12 the shadow is one pixel right and down, and the baseline is at 9. Every ink
  // pixel is white; a pixel whose only ink is the shadow is (63, 63, 63).
  const RasterizedGlyph g = rasterize(modern(), U'I', FontStyle::Regular, 12.0f);
  auto ink = [&](std::int64_t x, std::int64_t y) {
    const std::int64_t c = x - g.xmin, r = y - (9 - std::int64_t{g.height} - g.ymin);
    return c >= 0 && r >= 0 && c < g.width && r < g.height &&
           g.coverage[static_cast<std::size_t>(r * g.width + c)] != 0;
  };
  int shadow_only = 0;
  for (std::uint32_t y = 0; y < 20; ++y) {
    for (std::uint32_t x = 0; x < 30; ++x) {
      if (ink(x, y)) {
        EXPECT_EQ(img.at(x, y), (Rgba{255, 255, 255, 255}));
      } else if (ink(std::int64_t{x} - 1, std::int64_t{y} - 1)) {
        EXPECT_EQ(img.at(x, y), (Rgba{63, 63, 63, 255}));
        ++shadow_only;
      } else {
        EXPECT_EQ(img.at(x, y).a, 0);
      }
    }
  }
  EXPECT_GT(shadow_only, 0);
}

// Fails on the third glyph it is given.
struct FailingRenderer final : TextRenderer {
  int calls = 0;
  Status render_glyph(const GlyphDraw&) override {
    return ++calls == 3 ? ErrorCode::RendererStopped : Status{};
  }
};

// A cache of 16 KiB: 256 bytes a shard, a couple of small glyphs each.
constexpr std::size_t SMALL_CACHE_BYTES = 16 * 1024;

// A large mixed text (every face, sizes from tiny to larger than the whole-glyph limit, wide
// characters, glyphs half off the image) drawn warm from the cache, through a cache too small
// to hold it (evicting all the time), and without the cache: the same bytes each time.
TEST(GlyphCache, NeverChangesAPixel) {
  std::string source;
  const char* pieces[] = {"§lBold §oand italic§r plain ", "§6gold ÄÖÜ ß €™ ", "一二三 ☃ ",
                          "§kobf§r §n§mlines§r ",         "\U0001F600 ",      "Wqj@#%&*() "};
  for (int i = 0; i < 60; ++i) source += pieces[i % 6];
  const Lorekin text = Lorekin::parse(source);
  const FontSystem& cached = modern();
  const FontSystem uncached = uncached_handle(cached);
  FaceDataForTesting small_data{
      {MODERN_FACES[0], MODERN_FACES[1], MODERN_FACES[2], MODERN_FACES[3]},
      ENCHANTING_FACE_DATA,
      ILLAGER_FACE_DATA,
      SMALL_CACHE_BYTES};
  const FontSystem small = make_testing_system(small_data);
  EXPECT_EQ(uncached.glyph_cache_limit(), 0u);
  for (const float size : {5.0f, 8.0f, 9.7f, 16.0f, 23.3f, 70.0f, 150.0f}) {
    for (const bool shadow : {false, true}) {
      LayoutOptions options = LayoutOptions::for_size(size);
      options.shadow = shadow;
      options.max_width = 300.0f;
      const auto draw = [&](const FontSystem& fs) {
        Image img(310, 250);
        SoftwareRenderer renderer = img.renderer(fs);
        TextRenderContext(fs).render(renderer, text, options, -3.5f, -2.0f);
        return img.pixels;
      };
      const std::vector<std::uint8_t> want = draw(uncached);
      EXPECT_EQ(draw(cached), want) << size;
      EXPECT_EQ(draw(cached), want) << size;  // warm
      EXPECT_EQ(draw(small), want) << size;
      EXPECT_LE(glyph_cache_bytes(small), SMALL_CACHE_BYTES);
    }
  }
  EXPECT_GT(glyph_cache_bytes(cached), 0u);
  EXPECT_LE(glyph_cache_bytes(cached), cached.glyph_cache_limit());
}

// Hands every glyph to a software renderer but rules out no line, and counts the glyphs.
struct SeeingEveryLine final : TextRenderer {
  SoftwareRenderer& inner;
  bool cull;
  int calls = 0;
  SeeingEveryLine(SoftwareRenderer& r, bool c) : inner(r), cull(c) {}
  Status render_glyph(const GlyphDraw& glyph) override {
    ++calls;
    return inner.render_glyph(glyph);
  }
  bool below_output(FontStyle style, float size, float baseline) const override {
    return cull && inner.below_output(style, size, baseline);
  }
};

// Lines below the image are left out, and the pixels are those of drawing every line: every
// alignment, line spacings that keep baselines in place or move them up (no culling there),
// images that end inside a line, a block starting above the image.
TEST(TextRenderContext, LinesBelowTheImageAreLeftOutWithoutChangingAPixel) {
  std::string source;
  const char* pieces[] = {"§lBold §oand italic§r plain ", "§6gold ÄÖÜ ß ", "一二三 ☃ ",
                          "Wqj@#%&*()\n", "§ofrom here on italic "};
  for (int i = 0; i < 200; ++i) source += pieces[i % 5];
  const Lorekin text = Lorekin::parse(source);
  for (const TextAlign align : {TextAlign::Left, TextAlign::Center, TextAlign::Right}) {
    for (const float spacing : {-1.0f, 0.0f, 3.5f, -9.0f, -10.0f, -11.0f, -40.0f}) {
      for (const std::uint32_t height : {0u, 5u, 37u, 120u}) {
        LayoutOptions options = LayoutOptions::for_size(10.0f);
        options.align = align;
        options.shadow = true;
        options.max_width = 150.0f;
        options.line_spacing = spacing;
        const auto draw = [&](bool cull, int& calls) {
          Image img(160, height);
          SoftwareRenderer software = img.renderer(modern());
          SeeingEveryLine renderer(software, cull);
          TextRenderContext(modern()).render(renderer, text, options, 1.5f, -12.0f);
          calls = renderer.calls;
          return img.pixels;
        };
        int all = 0, culled = 0;
        const std::vector<std::uint8_t> want = draw(false, all);
        EXPECT_EQ(draw(true, culled), want) << spacing << " " << height;
        if (spacing >= -1.0f) {
          EXPECT_LT(culled, all / 2) << spacing << " " << height;  // lines run off the image
        } else if (spacing < -10.0f) {
          EXPECT_EQ(culled, all) << spacing << " " << height;  // lines move up: none is culled
        }
      }
    }
  }
}

TEST(TextRenderContext, StopsAtTheFirstFailure) {
  FailingRenderer r;
  LayoutOptions options;
  options.size = 16.0f;
  EXPECT_EQ(TextRenderContext(modern()).render(r, Lorekin::parse("abcdef"), options, 0, 0).error(),
            Error{ErrorCode::RendererStopped});
  EXPECT_EQ(r.calls, 3);
}

// Where each glyph went, as a layout or the draws tell it.
struct Seen {
  char32_t ch;
  float x, y;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen> seen(const LayoutResult& layout) {
  std::vector<Seen> out;
  for (const PositionedGlyph& g : layout.glyphs) out.push_back({g.ch, g.x, g.y});
  return out;
}

struct Recorder : TextRenderer {
  std::vector<Seen> draws;
  Status render_glyph(const GlyphDraw& g) override {
    draws.push_back({g.ch, g.x, g.y});
    return Status{};
  }
};

// At every draw, lays `inner` out and renders it.
struct Nesting final : Recorder {
  const Lorekin* inner = nullptr;
  LayoutOptions options;
  std::vector<std::vector<Seen>> inner_layouts, inner_draws;
  Status render_glyph(const GlyphDraw& g) override {
    inner_layouts.push_back(seen(LayoutEngine(modern()).layout_at(*inner, options, 0, 0)));
    Recorder nested;
    TextRenderContext(modern()).render(nested, *inner, options, 0, 0);
    inner_draws.push_back(nested.draws);
    return Recorder::render_glyph(g);
  }
};

// Layout keeps its working lists per thread and hands a render's glyph list on to the next
// layout. A layout or render started from inside a draw sees every result as it is alone.
TEST(TextRenderContext, LayoutsAndRendersInsideADrawAreUnchanged) {
  const Lorekin outer = Lorekin::parse("\u00a7aab cd\nef"), inner = Lorekin::parse("xyz w");
  LayoutOptions options = LayoutOptions::for_size(16.0f);
  options.shadow = true;
  const std::vector<Seen> outer_alone =
      seen(LayoutEngine(modern()).layout_at(outer, options, 0, 0));
  const std::vector<Seen> inner_alone =
      seen(LayoutEngine(modern()).layout_at(inner, options, 0, 0));
  Nesting r;
  r.inner = &inner;
  r.options = options;
  ASSERT_TRUE(TextRenderContext(modern()).render(r, outer, options, 0, 0).ok());
  EXPECT_EQ(r.draws, outer_alone);
  ASSERT_EQ(r.inner_layouts.size(), outer_alone.size());
  for (std::size_t i = 0; i < outer_alone.size(); ++i) {
    EXPECT_EQ(r.inner_layouts[i], inner_alone) << i;
    EXPECT_EQ(r.inner_draws[i], inner_alone) << i;
  }
}

// --- Decorations, stand-ins, fonts and shadow colours ---------------------------------------
// At size 24 one design pixel is 2 image pixels and the first baseline lies at 18.

RunStyle font_run(const char* font) {
  RunExtras extras;
  extras.font = font;
  RunStyle style;
  style.set_extras(std::move(extras));
  return style;
}

RunStyle shadow_run(Rgba color) {
  RunExtras extras;
  extras.shadow_color = color;
  RunStyle style;
  style.set_extras(std::move(extras));
  return style;
}

Lorekin with_style(std::string text, const RunStyle& style) {
  return Lorekin{{Span{std::move(text), style}}};
}

RunStyle flagged(std::initializer_list<Flag> flags) {
  RunStyle style;
  style.flags = Style(flags);
  return style;
}

LayoutOptions size24(bool shadow = false, bool decorations = false) {
  LayoutOptions options = LayoutOptions::for_size(24.0f);
  options.shadow = shadow;
  options.decorations = decorations;
  return options;
}

Image render_at(const Lorekin& text, const LayoutOptions& options, float x = 10.0f) {
  Image img(48, 30);
  SoftwareRenderer renderer = img.renderer(modern());
  TextRenderContext(modern()).render(renderer, text, options, x, 0);
  return img;
}

// Columns [first, end) of row y holding exactly `c`; (0, 0) when none. Asserts they are
// contiguous.
std::pair<std::uint32_t, std::uint32_t> run_of(const Image& img, std::uint32_t y, Rgba c) {
  std::uint32_t first = img.width, end = 0, count = 0;
  for (std::uint32_t x = 0; x < img.width; ++x) {
    if (img.at(x, y) == c) {
      first = std::min(first, x);
      end = x + 1;
      ++count;
    }
  }
  if (count == 0) return {0, 0};
  EXPECT_EQ(count, end - first) << "row " << y;
  return {first, end};
}

TEST(Decorations, UnderlineRowsAndExtent) {
  const Rgba white{255, 255, 255, 255};
  const Lorekin text = with_style("x", flagged({Flag::Underlined}));
  const Image img = render_at(text, size24(false, true));
  // One design pixel below the baseline (rows 20, 21), from one design pixel left of the pen
  // (x 8) to the end of the advance (10 + 12).
  for (std::uint32_t y : {20u, 21u}) EXPECT_EQ(run_of(img, y, white), (std::pair{8u, 22u}));
  for (std::uint32_t y : {18u, 19u, 22u}) EXPECT_EQ(run_of(img, y, white), (std::pair{0u, 0u}));
  // Off, the default: nothing below the baseline, and the same pixels as plain text.
  const Image plain = render_at(text, size24());
  EXPECT_EQ(run_of(plain, 20, white), (std::pair{0u, 0u}));
  EXPECT_EQ(plain.pixels, render_at(with_style("x", {}), size24()).pixels);
}

TEST(Decorations, StrikethroughRowsWithTheirShadow) {
  const Rgba white{255, 255, 255, 255}, grey{63, 63, 63, 255};
  const Image img = render_at(with_style("x", flagged({Flag::Strikethrough})), size24(true, true));
  // The middle row of the five-row x-height: 3 to 2 design pixels above the baseline.
  for (std::uint32_t y : {12u, 13u}) EXPECT_EQ(run_of(img, y, white), (std::pair{8u, 22u}));
  // The shadow line, one design pixel right and down, shows where the line does not cover it.
  EXPECT_EQ(img.at(22, 14), grey);
  EXPECT_EQ(img.at(23, 15), grey);
  EXPECT_EQ(img.at(24, 15).a, 0);
}

TEST(Decorations, LayoutEmitsEachLineAfterItsGlyph) {
  const Lorekin text = with_style("ab", flagged({Flag::Underlined, Flag::Strikethrough}));
  const LayoutResult layout = LayoutEngine(modern()).layout_at(text, size24(true, true), 0, 0);
  ASSERT_EQ(layout.decorations.size(), 8u);  // 2 glyphs x 2 copies x 2 lines
  for (const Decoration& d : layout.decorations) {
    const PositionedGlyph& g = layout.glyphs[d.after];
    EXPECT_EQ(d.is_shadow, g.is_shadow);
    EXPECT_EQ(d.left, g.x - 2.0f);
    EXPECT_EQ(d.bottom - d.top, 2.0f);
  }
  EXPECT_TRUE(LayoutEngine(modern()).layout_at(text, size24(true), 0, 0).decorations.empty());
}

TEST(Obfuscation, SeededStandInsKeepAdvancesAndRepeat) {
  const Lorekin text = with_style("Hello world 123", flagged({Flag::Obfuscated}));
  LayoutOptions options = size24(true);
  auto seeded = [&](std::uint64_t seed) {
    options.obfuscation_seed = seed;
    Image img(300, 30);
    SoftwareRenderer renderer = img.renderer(modern());
    TextRenderContext(modern()).render(renderer, text, options, 0, 0);
    return img.pixels;
  };
  Image real(300, 30);
  SoftwareRenderer renderer = real.renderer(modern());
  TextRenderContext(modern()).render(renderer, text, size24(true), 0, 0);
  EXPECT_EQ(seeded(7), seeded(7));
  EXPECT_NE(seeded(7), seeded(8));
  EXPECT_NE(seeded(7), real.pixels);
  // Without a seed, the real glyphs.
  options.obfuscation_seed.reset();
  Image again(300, 30);
  SoftwareRenderer r2 = again.renderer(modern());
  TextRenderContext(modern()).render(r2, text, options, 0, 0);
  EXPECT_EQ(again.pixels, real.pixels);
}

TEST(Obfuscation, StandInsComeFromTheBlockWithTheSameAdvance) {
  const Face& face = modern().face(FontStyle::Regular);
  for (const char32_t ch : {U'a', U'i', U'W', U'\u00E9', U'\u4E00', U'\u0416', U'\u3042'}) {
    bool changed = false;
    for (std::uint64_t pick = 0; pick < 64; ++pick) {
      const char32_t s = same_advance_char(face, ch, pick);
      EXPECT_EQ(face.lookup(s).advance, face.lookup(ch).advance);
      EXPECT_NE(face.lookup(s).glyph, 0);
      EXPECT_EQ(s < 0x80, ch < 0x80);
      if (ch >= 0x100) {
        EXPECT_EQ(s >> 8, ch >> 8);
      }
      EXPECT_EQ(s, same_advance_char(face, ch, pick));
      changed = changed || s != ch;
      // Game metrics' stand-ins keep the ink's advance, which they are drawn by.
      const char32_t g = same_advance_char(face, ch, pick, true);
      EXPECT_EQ(Face::ink_advance(face.lookup(g)), Face::ink_advance(face.lookup(ch)));
    }
    EXPECT_TRUE(changed) << static_cast<std::uint32_t>(ch);
  }
}

TEST(RunFonts, AltAndIllagerRunsDrawInTheirFacesInsideALatinLine) {
  const RunStyle alt = font_run("minecraft:alt");
  const Lorekin line{{Span{"ab", {}}, Span{"cd", alt}, Span{"ef", {}}}};
  const float latin = modern().measure_char(U'a', FontStyle::Regular, 24) +
                      modern().measure_char(U'b', FontStyle::Regular, 24);
  const float runes = modern().measure_char_family(U'c', FontFamily::Enchanting, 24) +
                      modern().measure_char_family(U'd', FontFamily::Enchanting, 24);
  const LayoutResult layout = LayoutEngine(modern()).layout_at(line, size24(), 0, 0);
  EXPECT_EQ(layout.glyphs[4].x, latin + runes);  // "e" follows the runes' advances
  // The runes' pixels are those of the runes drawn alone where they stand.
  const Image mixed = render_at(Lorekin{{Span{"ab", {}}, Span{"cd", alt}}}, size24(), 0);
  const Image alone = render_at(Lorekin{{Span{"cd", alt}}}, size24(), latin);
  const Image plain = render_at(Lorekin{{Span{"cd", {}}}}, size24(), latin);
  auto right_part = [&](const Image& img) {
    std::vector<Rgba> px;
    for (std::uint32_t y = 0; y < img.height; ++y) {
      for (auto x = static_cast<std::uint32_t>(latin); x < img.width; ++x)
        px.push_back(img.at(x, y));
    }
    return px;
  };
  EXPECT_EQ(right_part(mixed), right_part(alone));
  EXPECT_NE(right_part(alone), right_part(plain));
  // Illager, and names that mean the system's faces.
  RunStyle named;
  for (const char* font : {"minecraft:default", "minecraft:uniform", "other:thing"}) {
    named = font_run(font);
    EXPECT_EQ(font_family_of(named), FontFamily::Minecraft) << font;
  }
  named = font_run("minecraft:illageralt");
  EXPECT_EQ(font_family_of(named), FontFamily::Illager);
}

TEST(ShadowColor, ReplacesTheComputedShadowAndAlphaZeroRemovesIt) {
  const RunStyle red_shadow = shadow_run(Rgba{255, 0, 0, 255});
  const Image img = render_at(with_style("I", red_shadow), size24(true));
  const Image plain = render_at(with_style("I", {}), size24(true));
  int red = 0;
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    const Rgba want =
        plain.at(static_cast<std::uint32_t>(i / 4 % 48), static_cast<std::uint32_t>(i / 4 / 48));
    const Rgba got{img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]};
    if (want == Rgba{63, 63, 63, 255}) {
      EXPECT_EQ(got, (Rgba{255, 0, 0, 255}));
      ++red;
    } else {
      EXPECT_EQ(got, want);
    }
  }
  EXPECT_GT(red, 0);
  const RunStyle none = shadow_run(Rgba{255, 0, 0, 0});
  EXPECT_EQ(render_at(with_style("I", none), size24(true)).pixels,
            render_at(with_style("I", {}), size24()).pixels);
}
// Hands each glyph on alone: the pairs of a shadow and its glyph go through the default
// render_pair, one render_glyph after the other.
struct OneByOne final : TextRenderer {
  SoftwareRenderer& inner;
  explicit OneByOne(SoftwareRenderer& r) : inner(r) {}
  Status render_glyph(const GlyphDraw& glyph) override { return inner.render_glyph(glyph); }
  Status render_rect(const RectDraw& rect) override { return inner.render_rect(rect); }
};

// A glyph drawn together with its shadow gives the bytes of the two drawn one after the
// other: over blank and drawn-on pixels, neighbours overlapping, shadows opaque, translucent
// or absent, text colours translucent too, sizes whose shadow lands one or two pixels off,
// decorations and stand-ins between the copies, text running off every edge, and each case
// drawn twice, the second time from the thread's memo of pairs.
TEST(SoftwareRenderer, GlyphsDrawnWithTheirShadowsMatchThemDrawnOneByOne) {
  const std::string texts[] = {"§bDiamond Sword §7(§a+7 §7Attack Damage)",
                               "§lWWW§r§ojjj §nunder§r §mstruck §kxyz", "Ä一☃g\nline two MM"};
  const RunStyle shadows[] = {shadow_run(Rgba{255, 0, 0, 255}), shadow_run(Rgba{0, 0, 255, 128}),
                              shadow_run(Rgba{9, 9, 9, 0})};
  std::vector<Lorekin> cases;
  for (const std::string& t : texts) cases.push_back(Lorekin::parse(t));
  for (const RunStyle& style : shadows) cases.push_back(with_style("Shadowed AbgW", style));
  Lorekin translucent = Lorekin::parse("see-through text");
  translucent.spans[0].style.color = TextColor(Rgb{10, 200, 90});
  cases.push_back(translucent);
  std::ptrdiff_t drawn = 0;
  for (const Lorekin& text : cases) {
    for (const float size : {8.0f, 10.0f, 16.0f, 17.3f, 24.0f}) {
      for (const std::pair<float, float>& at :
           {std::pair{0.5f, 0.0f}, {-3.3f, -4.0f}, {60.2f, 20.7f}}) {
        for (const std::uint8_t under : {std::uint8_t{0}, std::uint8_t{90}}) {
          LayoutOptions options = LayoutOptions::for_size(size);
          options.shadow = true;
          options.decorations = true;
          options.obfuscation_seed = 7;
          options.max_width = 100.0f;
          const auto draw = [&](bool pairs) {
            Image img(120, 64);
            img.pixels.assign(img.pixels.size(), under);
            SoftwareRenderer software = img.renderer(modern());
            OneByOne alone(software);
            TextRenderer& renderer = pairs ? static_cast<TextRenderer&>(software) : alone;
            EXPECT_TRUE(TextRenderContext(modern())
                            .render(renderer, text, options, at.first, at.second)
                            .ok());
            return img.pixels;
          };
          const std::vector<std::uint8_t> want = draw(false);
          EXPECT_EQ(draw(true), want) << text.spans[0].text << " " << size << " " << at.first;
          EXPECT_EQ(draw(true), want) << text.spans[0].text << " " << size << " " << at.first;
          drawn +=
              std::count_if(want.begin(), want.end(), [&](std::uint8_t b) { return b != under; });
        }
      }
    }
  }
  EXPECT_GT(drawn, 0);
}

// A renderer told that its buffer starts blank stores the glyphs that land on pixels it has
// not drawn without reading them: the bytes are those of a renderer that reads every pixel.
// Lines of glyphs whose boxes touch (italic, bold, wide), lines close enough for their boxes
// to meet, more lines than boxes, decorations, shadows, translucent text and text running off
// the edges; each drawn twice, the second time from the thread's memos.
TEST(SoftwareRenderer, ABlankBufferKnownSoDrawsTheBytesOfOneRead) {
  std::string many;
  for (int i = 0; i < 12; ++i) many += "§" + std::string(1, "0123456789ab"[i]) + "line " + "WMgj\n";
  const std::string texts[] = {"§bDiamond Sword §7(§a+7 §7Attack Damage)",
                               "§o§lWWWjjj §r§nunder§r §mstruck\nÄ一☃g yy", many};
  Lorekin translucent = Lorekin::parse("see-through text\nsecond");
  translucent.spans[0].style = shadow_run(Rgba{0, 0, 255, 128});
  translucent.spans[0].style.color = TextColor(Rgb{10, 200, 90});
  std::vector<Lorekin> cases{translucent};
  for (const std::string& t : texts) cases.push_back(Lorekin::parse(t));
  for (const Lorekin& text : cases) {
    for (const float size : {8.0f, 16.0f, 17.3f, 24.0f}) {
      for (const float spacing : {-1.0f, -6.0f}) {
        for (const bool shadow : {false, true}) {
          for (const std::pair<float, float>& at : {std::pair{0.5f, 0.0f}, {-3.3f, 50.7f}}) {
            LayoutOptions options = LayoutOptions::for_size(size);
            options.shadow = shadow;
            options.decorations = true;
            options.line_spacing = spacing;
            const auto draw = [&](bool blank) {
              Image img(120, 96);
              SoftwareRenderer software = img.renderer(modern());
              if (blank) software.assume_blank();
              EXPECT_TRUE(TextRenderContext(modern())
                              .render(software, text, options, at.first, at.second)
                              .ok());
              return img.pixels;
            };
            const std::vector<std::uint8_t> want = draw(false);
            EXPECT_EQ(draw(true), want) << text.spans[0].text << " " << size << " " << shadow;
            EXPECT_EQ(draw(true), want) << text.spans[0].text << " " << size << " " << shadow;
          }
        }
      }
    }
  }
  // A glyph's groups reach past its width to the next multiple of four: a pixel drawn there
  // before is not blank.
  for (const char32_t ch : {U'W', U'i', U'l', U'.', U'g'}) {
    const GlyphMetrics m = glyph_metrics(modern(), ch, FontStyle::Regular, 16.0f);
    const float x = 10.0f, y = 20.0f;
    const auto gx = static_cast<float>(saturating_trunc(x + static_cast<float>(m.xmin)));
    for (std::uint32_t past = 0; past < 4; ++past) {
      const auto draw = [&](bool blank) {
        Image img(40, 30);
        SoftwareRenderer software = img.renderer(modern());
        if (blank) software.assume_blank();
        const float left = gx + static_cast<float>(m.width + past);
        EXPECT_TRUE(
            software.render_rect({{}, Rgba{1, 2, 3, 255}, left, 0.0f, left + 1.0f, 30.0f, false})
                .ok());
        EXPECT_TRUE(
            draw_glyph(software, ch, Rgba{200, 100, 50, 255}, FontStyle::Regular, x, y, 16.0f)
                .ok());
        return img.pixels;
      };
      draw(false);  // remembered, so that the next draws come from the memo
      EXPECT_EQ(draw(true), draw(false)) << static_cast<std::uint32_t>(ch) << " " << past;
    }
  }
}

// Decorated and obfuscated lines are culled like any others, and a text with a rune run is
// laid out whole (the cull judges only the system's faces): the pixels never change.
TEST(TextRenderContext, CullingKeepsDecorationsStandInsAndRuneRuns) {
  std::string source;
  for (int i = 0; i < 120; ++i) source += "§nunder §mstruck §kmagic§r plain\n";
  Lorekin text = Lorekin::parse(source);
  for (const bool runes : {false, true}) {
    if (runes) text.spans[3].style = font_run("minecraft:alt");
    LayoutOptions options = LayoutOptions::for_size(12.0f);
    options.shadow = true;
    options.decorations = true;
    options.obfuscation_seed = 7;
    const auto draw = [&](bool cull, int& calls) {
      Image img(200, 60);
      SoftwareRenderer software = img.renderer(modern());
      SeeingEveryLine renderer(software, cull);
      TextRenderContext(modern()).render(renderer, text, options, 0.0f, 0.0f);
      calls = renderer.calls;
      return img.pixels;
    };
    int all = 0, culled = 0;
    const std::vector<std::uint8_t> want = draw(false, all);
    EXPECT_EQ(draw(true, culled), want) << runes;
    if (runes) {
      EXPECT_EQ(culled, all);
    } else {
      EXPECT_LT(culled, all / 10);
    }
  }
}

}  // namespace
}  // namespace lorekin
