#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "image/image.hpp"

namespace lorekin {
namespace {

const FontSystem& modern() {
  static const FontSystem fonts(FontEdition::Modern);
  return fonts;
}

TEST(Image, MadeZeroedOrRefusedWhole) {
  const ImageResult made = make_image(3, 2);
  ASSERT_TRUE(std::holds_alternative<Image>(made));
  const Image& image = std::get<Image>(made);
  EXPECT_EQ(image.size, 24u);
  EXPECT_TRUE(std::all_of(image.bytes().begin(), image.bytes().end(),
                          [](std::uint8_t b) { return b == 0; }));
  // No pixels: a valid image without an allocation.
  for (const auto& [w, h] : {std::pair{0u, 5u}, std::pair{5u, 0u}}) {
    const ImageResult empty = make_image(w, h);
    ASSERT_TRUE(std::holds_alternative<Image>(empty));
    EXPECT_EQ(std::get<Image>(empty).pixels, nullptr);
    EXPECT_EQ(std::get<Image>(empty).width, w);
  }
  // More bytes than a signed 64-bit size: refused before anything is asked of the allocator.
  const ImageResult huge = make_image(UINT32_MAX, UINT32_MAX);
  ASSERT_TRUE(std::holds_alternative<ImageError>(huge));
  EXPECT_EQ(std::get<ImageError>(huge), ImageError::CapacityOverflow);
  EXPECT_EQ(describe(ImageError::CapacityOverflow), "capacity overflow");
}

TEST(Image, RenderFamilyDrawsWhiteCoverageOnOneLine) {
  const ImageResult made =
      render_family_image(modern(), FontFamily::Enchanting, "ab c", 16.0f, 60, 20);
  ASSERT_TRUE(std::holds_alternative<Image>(made));
  const Image& image = std::get<Image>(made);
  std::size_t drawn = 0;
  for (std::size_t p = 0; p < image.size; p += 4) {
    const std::uint8_t* px = image.pixels.get() + p;
    if (px[3] == 0) {
      EXPECT_TRUE(px[0] == 0 && px[1] == 0 && px[2] == 0);
    } else {
      EXPECT_TRUE(px[0] == 255 && px[1] == 255 && px[2] == 255);
      ++drawn;
    }
  }
  EXPECT_GT(drawn, 0u);
  // A buffer shorter than the image it claims gets the pixels it holds whole, and no more.
  std::vector<std::uint8_t> short_buffer(60 * 4 * 9 + 3, 0);
  render_family(modern(), FontFamily::Enchanting, "ab c", 16.0f, short_buffer, 60, 20);
  EXPECT_TRUE(std::equal(short_buffer.begin(), short_buffer.end() - 3, image.pixels.get()));
  EXPECT_TRUE(std::all_of(short_buffer.end() - 3, short_buffer.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST(Image, RenderMatchesTheSoftwareRenderer) {
  const Lorekin text = Lorekin::parse("\u00A7cHi \u00A7lthere");
  const LayoutOptions options = LayoutOptions::for_size(12.0f);
  const ImageResult made = render_image(modern(), text, options, 50, 16);
  ASSERT_TRUE(std::holds_alternative<Image>(made));
  std::vector<std::uint8_t> want(50 * 16 * 4, 0);
  SoftwareRenderer renderer(modern(), want, 50, 16);
  TextRenderContext(modern()).render(renderer, text, options, 0, 0);
  const Image& image = std::get<Image>(made);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), image.pixels.get()));
}

}  // namespace
}  // namespace lorekin
